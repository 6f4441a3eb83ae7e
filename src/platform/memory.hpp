#pragma once

namespace ew::platform {

// Hands the pages that the allocator holds free back to the system. Small blocks freed in the
// middle of the heap otherwise stay resident, so a program that swaps one large data set for
// another would peak at both.
void releaseFreeMemory();

}  // namespace ew::platform
