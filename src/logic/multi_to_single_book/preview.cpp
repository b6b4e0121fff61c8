/*
 * Builds what the window shows before a stacking run: a text grid from the first chosen sheet of
 * the first file and, when columns are matched by header, the output columns and which file
 * supplies each one. Every file is read in order into one shared column union, so a file's sheets
 * can add columns that later files reuse. The presence table is only filled in after all files are
 * read. Without matching, only the first file is opened.
 */
#include "logic/multi_to_single_book/preview.hpp"

#include <algorithm>

#include <xlsx/workbook.hpp>

#include "logic/common/failure.hpp"
#include "logic/multi_to_single_book/columns.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::logic::multi_to_single_book::preview {

namespace fs = std::filesystem;
using defs::error::Report;
using defs::error::Result;
using utils::xlsx::path::to_utf8;

namespace {

// Copies the top-left text into a dense grid sized to the smaller of the request and the sheet's
// highest row and column; a request of 8 rows on a 5-row sheet gives 5 rows. The breaks assume
// rows and cells come in ascending order. Positions with no cell stay as empty strings.
std::vector<std::vector<std::string>> head_of(const xlsx::Worksheet& sheet, std::size_t rows, std::size_t cols) {
    const std::size_t height = std::min<std::size_t>(rows, sheet.highest_row());
    const std::size_t width = std::min<std::size_t>(cols, sheet.highest_col());
    std::vector<std::vector<std::string>> head(height, std::vector<std::string>(width));
    for (const xlsx::Row& row : sheet.rows()) {
        if (row.number > height) break;
        for (const xlsx::Cell& cell : row.cells) {
            if (cell.col > width) break;
            head[row.number - 1][cell.col - 1] = cell.text();
        }
    }
    return head;
}

}  // namespace

Result<StackPreview> make_preview(std::span<const fs::path> files, const handle::Options& options,
                                  std::size_t head_rows, std::size_t head_cols) {
    StackPreview preview;
    // Matching needs header rows to take keys from: align_columns with header_rows 0 previews only
    // the first file's head.
    const bool matching = options.align_columns && options.header_rows > 0;
    columns::ColumnUnion output_columns;
    std::vector<std::vector<std::uint32_t>> placed_by_file;
    for (std::size_t f = 0; f < files.size() && (f == 0 || matching); ++f) {
        auto book = xlsx::Workbook::read(files[f]);
        // The page shows the failure's line, which names the file and says what to do.
        if (!book) return common::read_failed(files[f], book, "reading the file for the preview");
        // No file name and an empty warn are passed, so a named sheet a file lacks is not reported
        // here.
        const std::vector<std::size_t> chosen = stacking::chosen_sheets(*book, options.sheets, "", {});
        // A first file with no chosen sheet leaves head empty.
        if (f == 0 && !chosen.empty()) preview.head = head_of(*book->sheet(chosen.front()), head_rows, head_cols);
        if (!matching) break;
        preview.files.push_back(to_utf8(files[f].filename()));
        std::vector<std::uint32_t> placed;
        for (std::size_t s : chosen) {
            const xlsx::Worksheet& sheet = *book->sheet(s);
            // The width is widened to the farthest corner of any merged range, so a header merged
            // past the last cell still gets its key.
            std::uint32_t cols = sheet.highest_col();
            for (const auto& merged : sheet.merged_ranges()) {
                if (merged.last) cols = std::max({cols, merged.first.col, merged.last->col});
            }
            const auto keys = columns::column_keys(sheet, options.header_rows, cols);
            const auto indices = output_columns.place(keys);
            placed.insert(placed.end(), indices.begin(), indices.end());
        }
        placed_by_file.push_back(std::move(placed));
    }
    for (const std::string& key : output_columns.keys()) preview.columns.push_back(columns::shown_key(key));
    for (const auto& placed : placed_by_file) {
        // Built only after every file is placed, so each row spans the final union, including
        // columns added by files read later.
        std::vector<bool> has(output_columns.size(), false);
        for (std::uint32_t i : placed) has[i] = true;
        preview.has.push_back(std::move(has));
    }
    return preview;
}

}  // namespace talvorlib::logic::multi_to_single_book::preview
