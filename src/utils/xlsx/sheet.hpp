#pragma once
// SheetReaderWriter: one sheet of one workbook file, read and written by A1
// address. The rule-based modes read their source sheets and write their
// output sheet through it.
//
//   auto out = SheetReaderWriter::open("out.xlsx", SheetID::name("Sheet1"));
//   if (!out) { log(out.error().display()); return; }
//   out->set_value("B2", "42");            // stored as the number 42
//   if (auto saved = out->save(); !saved) { report(saved.error().text()); }
//
// Reads come from a copy of the sheet taken when the accessor was opened, so a
// value written through the accessor is not seen by its own get_value.
//
// Writing back: the workbook is written to its path when the accessor is
// released, if the accessor created the workbook (no file was at the path) or
// changed it (a successful set_value, set_style or add_merge); a write failure
// at release is only printed. Callers that must know whether the file reached
// the disk call save() first: it returns the write error, and after it
// succeeds the release does not write again unless there are new changes. An
// accessor that only read an existing file never writes it.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <xlsx/error.hpp>
#include <xlsx/style.hpp>
#include <xlsx/workbook.hpp>
#include <xlsx/worksheet.hpp>

#include "defs/error.hpp"
#include "defs/table/table.hpp"

namespace talvorlib::utils::xlsx::sheet {

using defs::error::Errorx;
using defs::table::table::SheetID;

// "%Y-%m-%d-%H-%M-%S.xlsx" of the given local time (2024-05-01-13-45-09.xlsx).
std::string default_book_path(std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// The sheet a SheetID names in a workbook: by position, or the first sheet
// whose name is byte-for-byte equal; nullptr when there is none.
::xlsx::Worksheet* find_sheet(::xlsx::Workbook& book, const SheetID& sheet_id);
const ::xlsx::Worksheet* find_sheet(const ::xlsx::Workbook& book, const SheetID& sheet_id);

class SheetReaderWriter {
public:
    // Reads the workbook at `path` if a file is there, otherwise starts a new
    // one (a single sheet, "Sheet1") without writing anything yet, then selects
    // the sheet. Errors: Errorx::BookNotFound carrying the reader's error when
    // the file cannot be read as a workbook; Errorx::SheetNotFound when the
    // workbook has no such sheet.
    static std::expected<SheetReaderWriter, Errorx> open(std::string path, SheetID sheet_id);
    // open() on default_book_path() with the sheet "Sheet1".
    static std::expected<SheetReaderWriter, Errorx> open_default();

    SheetReaderWriter(SheetReaderWriter&& other) noexcept;
    SheetReaderWriter& operator=(SheetReaderWriter&& other) noexcept;
    SheetReaderWriter(const SheetReaderWriter&) = delete;
    SheetReaderWriter& operator=(const SheetReaderWriter&) = delete;
    // The release: writes the workbook back when the rule above says so.
    ~SheetReaderWriter();

    // The cell's value as text, from the copy taken at open. Nothing, and the
    // line "the coordinate <address> is NULL" on standard output, when the
    // copy has no such cell; an existing empty cell gives "".
    std::optional<std::string> get_value(std::string_view address) const;
    // The cell's whole style, from the copy taken at open; nothing (with the
    // same printed line) when there is no such cell.
    std::optional<::xlsx::Style> get_style(std::string_view address) const;
    // (highest column, highest row) holding a cell in the copy; (0, 0) when it has none.
    std::pair<std::uint32_t, std::uint32_t> get_highest_col_and_row() const;

    // Stores the text with the type it reads as (number, boolean, error, text;
    // "" empties the cell), creating the cell if needed and removing any formula.
    std::expected<void, Errorx> set_value(std::string_view address, std::string_view value);
    // Replaces the whole style of the cell (created if needed).
    std::expected<void, Errorx> set_style(std::string_view address, const ::xlsx::Style& style);
    // Appends the range ("A1:C3") to the merged ranges; overlaps and repeats stay.
    std::expected<void, Errorx> add_merge(std::string_view range);
    // The three writes fail with Errorx::SheetNotFound when the selected sheet is
    // no longer in the workbook, and with Errorx::InvalidCoordinate when the
    // address or range is not one; the workbook is then unchanged.

    // Writes the workbook to its path now and returns the writer's error.
    std::expected<void, ::xlsx::Error> save();

    const std::string& path() const { return m_path; }
    const SheetID& sheet_id() const { return m_sheet_id; }
    const ::xlsx::Workbook& book() const { return m_book; }
    // Whether the release would write the workbook.
    bool has_unsaved_changes() const { return m_unsaved; }

private:
    SheetReaderWriter(std::string path, SheetID sheet_id, ::xlsx::Workbook book, ::xlsx::Worksheet sheet,
                      bool created);
    const ::xlsx::Cell* read_cell(std::string_view address) const;
    std::expected<::xlsx::Cell*, Errorx> cell_for_write(std::string_view address);

    std::string m_path;
    SheetID m_sheet_id;
    ::xlsx::Workbook m_book;
    ::xlsx::Worksheet m_sheet;
    // Set when the accessor created the workbook or changed it, cleared by a
    // successful save; the release writes only when it is set.
    bool m_unsaved = false;
    // False once moved from: a moved-from accessor releases nothing.
    bool m_owns_book = true;
};

}  // namespace talvorlib::utils::xlsx::sheet
