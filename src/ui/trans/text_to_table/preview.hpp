#pragma once
// The preview of "识别设置": the first rows of the first chosen file as the
// reader reads them under the settings on screen, each cell as it will be
// written (typed, header rows as text) and as a spreadsheet will show it.
// Screen state: the engine never sees it. No ImGui here; the page draws it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <xlsx/text_table.hpp>

#include "logic/config.hpp"

namespace talvorlib::ui::trans::text_to_table {

// How many rows the preview shows.
inline constexpr std::size_t preview_rows = 200;
// A bigger file is previewed from its first this many bytes (cut at a line
// end), so that changing a setting does not decode a whole 100 MB export.
inline constexpr std::size_t preview_bytes = std::size_t{4} << 20;

struct PreviewCell {
    std::string shown;  // what a spreadsheet shows in the written cell
    xlsx::TextFieldKind kind = xlsx::TextFieldKind::Empty;

    bool operator==(const PreviewCell&) const = default;
};

struct TextPreview {
    // What was read and under which options: the preview is read again when
    // either changes.
    std::filesystem::path file;
    xlsx::TextTableOptions options;

    // What the reader settled on: the options given, the rest detected.
    xlsx::TextTableSettings settings;
    std::vector<std::vector<PreviewCell>> rows;
    std::size_t columns = 0;  // of the widest row
    // The file holds more rows than are shown.
    bool cut = false;
    // The reader's error (file, line, byte offset and what is wrong) when the
    // file cannot be read under the options; there are no rows then.
    std::string failure;

    bool failed() const { return !failure.empty(); }
    bool shows(const std::filesystem::path& first_file, const xlsx::TextTableOptions& chosen) const {
        return file == first_file && options == chosen;
    }
};

// Reads the first `max_rows` rows of `file` under `options`, the first
// `max_bytes` bytes of a bigger file.
TextPreview read_preview(const std::filesystem::path& file, const xlsx::TextTableOptions& options,
                         std::size_t max_rows = preview_rows, std::size_t max_bytes = preview_bytes);

// The preview of the first chosen file under the chosen options, kept in
// `preview` and read again only when the file or an option changed; nullptr
// while no file is chosen.
const TextPreview* current_preview(std::optional<TextPreview>& preview, const logic::config::TextToTable& input);

}  // namespace talvorlib::ui::trans::text_to_table
