#pragma once
// Paths as UTF-8 text, the one conversion of the program and its libraries
// (the program's src/utils/xlsx/path.hpp names these). On Windows
// path::string() converts through the ANSI code page: it throws on, or
// garbles, a Chinese file name.

#include <filesystem>
#include <string>
#include <string_view>

namespace core_utils::utf8_path {

inline std::filesystem::path from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// With forward slashes on every system.
inline std::string to_generic_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.generic_u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace core_utils::utf8_path
