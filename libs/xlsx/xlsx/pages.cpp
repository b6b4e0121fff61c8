/*
 * Asks Linux, through madvise, to back a buffer with 2 MiB huge pages and to take back the pages
 * of text already read. Every range is shrunk inward to whole huge pages. Elsewhere these calls do
 * nothing, and can_let_go_of_pages returns false.
 */
#include <xlsx/detail/pages.hpp>

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace xlsx::detail {

namespace {

constexpr std::uintptr_t huge_page = std::uintptr_t{2} << 20;

// With huge_page at 2 MiB, an address at 3 MiB rounds up to 4 MiB and down to 2 MiB.
std::uintptr_t round_up(std::uintptr_t at) { return (at + huge_page - 1) / huge_page * huge_page; }
std::uintptr_t round_down(std::uintptr_t at) { return at / huge_page * huge_page; }

}  // namespace

void advise_huge_pages([[maybe_unused]] char* data, [[maybe_unused]] std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const auto base = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t begin = round_up(base), end = round_down(base + size);
    // Advice only: a system without huge pages serves the buffer as before.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

const char* let_go_of_pages(const char* begin, [[maybe_unused]] const char* end) {
#if defined(__linux__)
    const std::uintptr_t from = round_up(reinterpret_cast<std::uintptr_t>(begin));
    const std::uintptr_t to = round_down(reinterpret_cast<std::uintptr_t>(end));
    // Begin at 1 MiB and end at 7 MiB drop the pages from 2 to 6 MiB, and the call returns the
    // address at 6 MiB; an empty range or a failed call returns begin.
    if (to > from && madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED) == 0)
        return begin + (to - reinterpret_cast<std::uintptr_t>(begin));
#endif
    return begin;
}

bool can_let_go_of_pages() {
#if defined(__linux__)
    return true;
#else
    return false;
#endif
}

void reserve_big_buffer(std::string& buffer, std::size_t size) {
    buffer.clear();
    // A buffer already big enough is reused as it is; clear() empties it but keeps its capacity.
    if (buffer.capacity() >= size) return;
    // The old buffer goes first, so that the two are never held together.
    std::string().swap(buffer);
    buffer.reserve(size);
    advise_huge_pages(buffer.data(), buffer.capacity());
}

}  // namespace xlsx::detail
