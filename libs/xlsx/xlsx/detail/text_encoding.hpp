#pragma once
// GB18030 through the platform's own converter: glibc's iconv on Linux, the
// code page 54936 conversion on Windows. The rest of the text table reader
// works on UTF-8 and never sees the platform.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx::detail {

// Appends the GB18030 bytes to `out` as UTF-8, within the room it has when
// that is enough (a big file's halves go into one string); on failure the
// offset of the first byte that starts no valid character (or of a character
// cut off at the end), and `out` holds what it held.
std::expected<void, std::size_t> append_gb18030_as_utf8(std::string_view bytes, std::string& out);

// How many bytes the UTF-8 text takes in GB18030; nullopt when it cannot be
// encoded. Only error messages need it, to turn a place in the converted text
// back into a byte offset of the file.
std::optional<std::size_t> gb18030_size(std::string_view utf8);

}  // namespace xlsx::detail
