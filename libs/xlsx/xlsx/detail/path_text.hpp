#pragma once
// A path as the UTF-8 text errors show. path::string() would use the Windows
// code page there and throw on, or garble, a Chinese file name.

#include <filesystem>
#include <string>

namespace xlsx::detail {

inline std::string path_text(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace xlsx::detail
