#include "core_utils/heap.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace core_utils::heap {

#if defined(__GLIBC__)

namespace {

constexpr int mapped_from = 128 * 1024;
constexpr int room_ahead = 256 * 1024 * 1024;
constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;

std::uintptr_t heap_top() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

// Grows the heap by its padding now, while we know where it grows, and asks
// for huge pages over the new room. glibc grows it only when its free top is
// too small for a block, so blocks below the mapping threshold are taken until
// it does (a few at most), then given back. A heap the system will not grow
// (glibc then maps its blocks elsewhere) is left as it is.
void make_room_on_huge_pages() {
    const std::uintptr_t start = heap_top();
    constexpr int most_blocks = 64;
    void* held[most_blocks];
    int count = 0;
    while (count < most_blocks && heap_top() == start) held[count++] = std::malloc(mapped_from / 2);
    while (count > 0) std::free(held[--count]);
    const std::uintptr_t end = heap_top();
    const std::uintptr_t from = (start + huge_page - 1) & ~(huge_page - 1);
    // Without transparent huge pages in the kernel this fails, and pages stay small.
    if (end > from) madvise(reinterpret_cast<void*>(from), end - from, MADV_HUGEPAGE);
}

}  // namespace

void set_up() {
    mallopt(M_MMAP_THRESHOLD, mapped_from);
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TOP_PAD, room_ahead);
    mallopt(M_TRIM_THRESHOLD, room_ahead);
    make_room_on_huge_pages();
}

void give_back_free_memory() {
    malloc_trim(0);
    make_room_on_huge_pages();
}

#else

void set_up() {}
void give_back_free_memory() {}

#endif

}  // namespace core_utils::heap
