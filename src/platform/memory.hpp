#pragma once

#include <cstddef>

namespace ew::platform {

// Hands the pages that the allocator holds free back to the system. Small blocks freed in the
// middle of the heap otherwise stay resident, so a program that swaps one large data set for
// another would peak at both.
void releaseFreeMemory();

// Keeps every thread of the process on one heap. The allocator would give each thread that
// allocates a heap of its own, so work spread over a few threads would hold more memory than
// the same work done by one. Called before any thread starts.
void shareOneHeap();

// Asks for large pages behind a buffer of many megabytes that is filled once from its start
// (a decoded download): one page fault every 2 MiB instead of every 4 KiB, which is most of
// the cost of filling fresh memory where faults are dear, as on virtual machines. Pages not
// yet touched stay unbacked; at most one partly used large page is held beyond what is
// written. Only Linux offers them on request; elsewhere nothing changes.
void adviseLargePages(void* start, std::size_t size);

}  // namespace ew::platform
