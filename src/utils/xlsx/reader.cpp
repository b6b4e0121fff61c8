/*
 * Turns the top-left block of one sheet into rows of display text. open reads the whole workbook
 * and starts with a 5 by 5 block. read_data looks the sheet up on each call and appends a full
 * rectangle of cells, each formatted through its style's number format. read_bounded first scans
 * every stored cell to size the block within the limits, then sets max_rows and max_cols and hands
 * over to read_data.
 */
#include "utils/xlsx/reader.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include <xlsx/number_format.hpp>

#include "defs/table/coordinate.hpp"
#include "utils/xlsx/path.hpp"
#include "utils/xlsx/sheet.hpp"

namespace talvorlib::utils::xlsx::reader {

namespace {

using defs::table::coordinate::Coordinate;
using defs::table::table::Cell;

// Keeps the low 32 bits: a max_rows of 2^32 + 3 counts as 3, and UINT64_MAX as 4294967295.
std::uint32_t low_32_bits(std::uint64_t value) {
    return static_cast<std::uint32_t>(value & 0xFFFF'FFFFu);
}

}  // namespace

std::expected<SheetReader, ::xlsx::Error> SheetReader::open(std::string path, SheetID sheet_id) {
    auto book = ::xlsx::Workbook::read(path::from_utf8(path));
    if (!book) {
        return std::unexpected(std::move(book.error()));
    }
    return SheetReader{.path = std::move(path),
                       .sheet_param = SheetParam{},
                       .rows = {},
                       .sheet_id = std::move(sheet_id),
                       .book = std::move(*book),
                       .max_rows = 5,
                       .max_cols = 5};
}

std::expected<void, Errorx> SheetReader::read_data() {
    const ::xlsx::Worksheet* sheet = sheet::find_sheet(book, sheet_id);
    if (sheet == nullptr) {
        return std::unexpected(Errorx::sheet_not_found());
    }
    const std::uint32_t row_count = std::min(sheet->highest_row(), low_32_bits(max_rows));
    const std::uint32_t col_count = std::min(sheet->highest_col(), low_32_bits(max_cols));

    // Cells show as the user's spreadsheet shows them: a date as a date, a
    // share as a percentage. Only the preview sees these texts; rules name
    // cells by address and the engines read the values themselves. A sheet
    // has few formats, each read once.
    std::unordered_map<::xlsx::StyleId, ::xlsx::CellFormatter> formatters;
    // Formatters are cached per style id, so each distinct style builds its CellFormatter once;
    // the workbook's 1904 flag picks the date origin.
    auto shown_text = [&](const ::xlsx::Cell& cell) {
        auto found = formatters.find(cell.style);
        if (found == formatters.end())
            found = formatters.emplace(cell.style, ::xlsx::CellFormatter(book.style(cell.style).number_format)).first;
        return found->second.shown_text(cell.value(), book.date1904());
    };
    rows.reserve(rows.size() + row_count);
    for (std::uint32_t r = 1; r <= row_count; ++r) {
        Row row;
        row.index = r;
        row.cells.reserve(col_count);
        for (std::uint32_t c = 1; c <= col_count; ++c) {
            const ::xlsx::Cell* cell = sheet->find_cell(c, r);
            // An absent cell still gets a Cell with empty text, so each row has exactly col_count
            // entries.
            row.cells.push_back(Cell{Coordinate(r, c), cell != nullptr ? shown_text(*cell) : std::string()});
        }
        rows.push_back(std::move(row));
    }
    return {};
}

std::expected<SheetReader::Extent, Errorx> SheetReader::read_bounded(const Limits& limits) {
    const ::xlsx::Worksheet* sheet = sheet::find_sheet(book, sheet_id);
    if (sheet == nullptr) {
        return std::unexpected(Errorx::sheet_not_found());
    }
    Extent extent;
    for (const ::xlsx::Row& row : sheet->rows()) {
        for (const ::xlsx::Cell& cell : row.cells) {
            // Cells beyond the limits widen nothing but mark the extent as cut; with cols 1000, a
            // cell in column 1001 only sets cut.
            if (row.number > limits.rows || cell.col > limits.cols) {
                extent.cut = true;
                continue;
            }
            extent.rows = std::max(extent.rows, row.number);
            extent.cols = std::max(extent.cols, cell.col);
        }
    }
    // The product is taken in 64 bits so it cannot wrap; rows shrink to fit, never below one:
    // 100000 rows by 1000 columns under 2000000 cells gives 2000 rows.
    if (extent.cols > 0 && std::uint64_t{extent.rows} * extent.cols > limits.cells) {
        extent.rows = static_cast<std::uint32_t>(std::max<std::uint64_t>(1, limits.cells / extent.cols));
        extent.cut = true;
    }
    max_rows = extent.rows;
    max_cols = extent.cols;
    if (auto read = read_data(); !read) return std::unexpected(read.error());
    return extent;
}

}  // namespace talvorlib::utils::xlsx::reader
