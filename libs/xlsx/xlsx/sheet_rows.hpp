#pragma once
// One sheet of a workbook file read row by row, for a caller that looks at
// each cell once and keeps only what it needs of it (the join):
//
//   struct Keys : xlsx::RowVisitor {
//       bool row(const xlsx::Row& row, std::size_t left_out) override { ...; return true; }  // false stops
//       void restart() override { ...forget the rows seen... }
//   } keys;
//   const std::uint32_t columns[] = {1, 3};                 // A and C: the others' cells are not built
//   auto found = xlsx::read_sheet_rows("in.xlsx", xlsx::SheetChoice{std::string("Sheet1")}, keys, {},
//                                      xlsx::ColumnSet(columns));
//   if (!found) { log(found.error().text()); }      // the file could not be read
//   else if (!*found) { ... }                       // the workbook has no such sheet
//
// The rows come as Workbook::read would hold them: in row order, each once,
// its cells by column, one per column; a row given to the visitor lives only
// during the call. From an .xlsx package only the chosen sheet's part is read
// (the other sheets, and what a written copy would carry, are never looked
// at), a row at a time, so the sheet's cells are never held together; other
// formats (.xls, text tables) are read whole and their rows handed over.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <xlsx/error.hpp>
#include <xlsx/workbook.hpp>
#include <xlsx/worksheet.hpp>

namespace xlsx {

// A sheet by its position among the workbook's sheets (chart sheets count),
// or by its name: the first sheet whose name is equal byte for byte.
using SheetChoice = std::variant<std::size_t, std::string>;

// The columns whose cells a reading hands over; empty: every column.
class ColumnSet {
public:
    ColumnSet() = default;
    explicit ColumnSet(std::span<const std::uint32_t> columns);
    bool every_column() const { return m_wanted.empty(); }
    bool has(std::uint32_t col) const { return m_wanted.empty() || (col < m_wanted.size() && m_wanted[col]); }

private:
    std::vector<bool> m_wanted;  // by column number
};

class RowVisitor {
public:
    virtual ~RowVisitor() = default;
    // One row, holding the cells of the chosen columns only; `left_out`
    // counts the cells of the other columns it held, which were not built
    // (a row of none of the chosen cells still holds cells when it is not 0).
    // False stops the reading, which then succeeds.
    virtual bool row(const Row& row, std::size_t left_out) = 0;
    // The rows start over from the first: a sheet whose rows are out of
    // order in its file (Excel never writes them so) is read again whole.
    virtual void restart() = 0;
};

// Reads the chosen sheet of the workbook at `path`, handing each row to
// `visitor` with the cells of `columns`. True when the sheet was read (a
// chart sheet gives no rows), false when the workbook has no such sheet; an
// error names the file and what is wrong with it, as Workbook::read would
// (a sheet not found in a package that does not read whole is its error).
// The cells of other columns are checked as XML and counted, not read: a
// fault in their values or styles goes unnoticed. The limits count the
// chosen sheet's cells and every part inflated.
std::expected<bool, Error> read_sheet_rows(const std::filesystem::path& path, const SheetChoice& sheet,
                                           RowVisitor& visitor, const ReadOptions& options = {},
                                           const ColumnSet& columns = {});

}  // namespace xlsx
