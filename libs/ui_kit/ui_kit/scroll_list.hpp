#pragma once
// File lists of the wizard pages: a framed, scrolling list of file rows.

#include <filesystem>
#include <span>
#include <string_view>

namespace ui_kit::scroll_list {

// One file row: a small orange bar, "📄" and the path in grey.
void show_file_item(const std::filesystem::path& path);
// The same row with the file's identifier ("A", "B", ...) in place of "📄".
void show_id_file_item(std::string_view id, const std::filesystem::path& path);

// A framed list of file rows, as high as the room left (less 10 points) and
// scrolling when the rows need more. `dark_mode` picks the dark frame fill.
void show_scroll_list(std::span<const std::filesystem::path> items, bool dark_mode = false);

}  // namespace ui_kit::scroll_list
