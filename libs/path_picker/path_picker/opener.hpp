#pragma once
// Hands a file or folder to the desktop's own opener, as a double click in the
// file manager would: xdg-open on Linux, the shell's "open" verb on Windows.
// The path goes as one argument (UTF-16 on Windows), never through a shell,
// so blanks, quotes and Chinese characters in it pass untouched.
//
// The call does not wait for the application that opens the path: it returns
// once the opener has been started.

#include <expected>
#include <filesystem>
#include <string>

namespace path_picker::opener {

// The program started on Linux, looked up on PATH.
inline constexpr const char* linux_opener = "xdg-open";

// Fails with a description when the opener cannot be started (none installed,
// or the shell refuses the path).
std::expected<void, std::string> open_path(const std::filesystem::path& path);

}  // namespace path_picker::opener
