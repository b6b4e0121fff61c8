#pragma once
// Paths arrive as UTF-8 text (from dialogs, configurations and the command
// line); on Windows a plain narrow string would be read in the ANSI code page
// and lose Chinese file names, so the conversion is spelled out once here.

#include <filesystem>
#include <string>
#include <string_view>

namespace talvorlib::utils::xlsx::path {

inline std::filesystem::path from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace talvorlib::utils::xlsx::path
