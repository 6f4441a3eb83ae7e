#include "platform/memory.hpp"

#include <cstdlib>  // defines __GLIBC__ where it applies

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#endif

namespace ew::platform {

void releaseFreeMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    // Elsewhere the allocator returns large free regions on its own.
}

void shareOneHeap() {
#if defined(__GLIBC__)
    ::mallopt(M_ARENA_MAX, 1);
#endif
    // Elsewhere the allocator's own choice stands.
}

void adviseLargePages(void* start, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Smaller buffers would only round their last page up to 2 MiB.
    if (size < (std::size_t{4} << 20)) return;
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(start) + page - 1) / page * page;
    const auto to = reinterpret_cast<std::uintptr_t>(start) + size;
    // Advice only: where it is refused, the buffer works as it is.
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)start;
    (void)size;
#endif
}

}  // namespace ew::platform
