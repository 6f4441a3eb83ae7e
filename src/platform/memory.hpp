#pragma once

namespace ew::platform {

// Hands the pages that the allocator holds free back to the system. Small blocks freed in the
// middle of the heap otherwise stay resident, so a program that swaps one large data set for
// another would peak at both.
void releaseFreeMemory();

// Keeps every thread of the process on one heap. The allocator would give each thread that
// allocates a heap of its own, so work spread over a few threads would hold more memory than
// the same work done by one. Called before any thread starts.
void shareOneHeap();

}  // namespace ew::platform
