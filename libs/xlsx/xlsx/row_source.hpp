#pragma once
// Rows handed to the writer one at a time as it writes a sheet, for a sheet
// too big to hold as cells (a text table of a million rows): the workbook
// keeps the sheet's name, styles and the rest, and the rows come from a
// RowSource while the sheet's XML is produced.
//
//   class Rows : public xlsx::RowSource { ... };
//   Rows rows(...);
//   xlsx::RowSource* sources[] = {&rows};           // one per sheet, nullptr for a sheet of cells
//   auto written = xlsx::write_with_row_sources(book, "out.xlsx", sources);
//
// The file written is byte for byte the one Workbook::write gives when the
// sheet holds the same rows as cells.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>

#include <xlsx/cell_ref.hpp>
#include <xlsx/error.hpp>
#include <xlsx/workbook.hpp>
#include <xlsx/worksheet.hpp>

namespace xlsx {

// The first and last row and column holding a cell.
struct UsedRange {
    CellRef first;
    CellRef last;
    bool operator==(const UsedRange&) const = default;
};

class RowSource {
public:
    virtual ~RowSource() = default;
    // The range the rows will cover, nothing when no row holds a cell. Asked
    // once, before the first row: the sheet's XML names it before its rows.
    virtual std::expected<std::optional<UsedRange>, Error> used_range() = 0;
    // Fills `row` (as left by the last call) with the next row, in ascending
    // order of row numbers and within the range said; false once none is left.
    // A failure stops the writing, and the write fails with it.
    virtual std::expected<bool, Error> next_row(Row& row) = 0;
};

// Workbook::write, with the rows of sheet i taken from `sources[i]` where it
// is not null (that sheet's own rows are not written then). A source may only
// stand for a sheet the workbook created, not one read from a file.
std::expected<void, Error> write_with_row_sources(const Workbook& book, const std::filesystem::path& path,
                                                  std::span<RowSource* const> sources);

}  // namespace xlsx
