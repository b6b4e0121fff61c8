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

// The GB18030 bytes as UTF-8; on failure the offset of the first byte that
// starts no valid character (or of a character cut off at the end).
std::expected<std::string, std::size_t> gb18030_to_utf8(std::string_view bytes);

// How many bytes the UTF-8 text takes in GB18030; nullopt when it cannot be
// encoded. Only error messages need it, to turn a place in the converted text
// back into a byte offset of the file.
std::optional<std::size_t> gb18030_size(std::string_view utf8);

}  // namespace xlsx::detail
