#pragma once
// The memory pages under the layer's big buffers. One of the layer's platform
// files: only Linux lets a program choose how a buffer's pages are backed and
// give them back early; elsewhere these do nothing.

#include <cstddef>
#include <string>

namespace xlsx::detail {

// Asks for the untouched pages of a big buffer to come in huge pages (2 MiB
// on x86-64): a buffer of megabytes filled once then takes a few hundred
// times fewer page faults, which otherwise cost more than inflating into it.
void advise_huge_pages(char* data, std::size_t size);

// Gives the pages wholly inside [begin, end) of a buffer back to the system;
// the bytes there read as zeros afterwards. Rounded to huge pages, so that a
// buffer advised above frees whole ones instead of splitting them. Returns
// where what has been given back ends (`begin` when nothing was).
const char* let_go_of_pages(const char* begin, const char* end);

// Whether let_go_of_pages gives anything back on this system.
bool can_let_go_of_pages();

// Empties `buffer` and makes it hold at least `size` bytes of capacity; when
// it has to grow, the new room is advised for huge pages.
void reserve_big_buffer(std::string& buffer, std::size_t size);

}  // namespace xlsx::detail
