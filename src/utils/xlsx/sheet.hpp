#pragma once
// SheetReaderWriter: one sheet of one workbook file, read and written by A1
// address. The rule-based modes read their source sheets and write their
// output sheet through it.
//
//   auto out = SheetReaderWriter::open("out.xlsx", SheetID::name("Sheet1"));
//   if (!out) { log(out.error().display()); return; }
//   out->set_cell_value("B2", *in->get_cell_value("C5"));  // the value as read: "007" stays text
//   out->set_value("B1", "C5");                             // a text the program made: text
//   if (auto saved = out->save(); !saved) { report(saved.error().text()); }
//
// Reads see the sheet as it was when the accessor was opened, so a value
// written through the accessor is not seen by its own get_value. The sheet is
// only copied for that before the first write: an accessor that only reads
// (every source sheet of the rule modes) reads the workbook's own sheet.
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
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <xlsx/error.hpp>
#include <xlsx/style.hpp>
#include <xlsx/value.hpp>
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

// The line a read of a cell the sheet lacks prints: "the coordinate B7 is NULL\n".
std::string missing_cell_line(std::string_view address);

class SheetReaderWriter {
public:
    // Reads the workbook at `path` if a file is there, otherwise starts a new
    // one (a single sheet, "Sheet1") without writing anything yet, then selects
    // the sheet. Errors: Errorx::BookNotFound carrying the reader's error when
    // the file cannot be read as a workbook; Errorx::SheetNotFound when the
    // workbook has no such sheet.
    static std::expected<SheetReaderWriter, Errorx> open(std::string path, SheetID sheet_id);
    // open() for a workbook that must already be there, such as a rule mode's
    // input: no file at the path is Errorx::BookNotFound ("no such file"), so
    // a missing input is never made, and then written, by its reader.
    static std::expected<SheetReaderWriter, Errorx> open_existing(std::string path, SheetID sheet_id);
    // open() on default_book_path() with the sheet "Sheet1".
    static std::expected<SheetReaderWriter, Errorx> open_default();

    SheetReaderWriter(SheetReaderWriter&& other) noexcept;
    SheetReaderWriter& operator=(SheetReaderWriter&& other) noexcept;
    SheetReaderWriter(const SheetReaderWriter&) = delete;
    SheetReaderWriter& operator=(const SheetReaderWriter&) = delete;
    // The release: writes the workbook back when the rule above says so.
    ~SheetReaderWriter();

    // The cell's value as text, as the sheet was at open. Nothing, and the
    // line "the coordinate <address> is NULL" on standard output (buffered:
    // flush stdout where its order against other output matters), when there
    // was no such cell; an existing empty cell gives "".
    std::optional<std::string> get_value(std::string_view address) const;
    // The same for the cell at (row, col), one-based, for callers that hold
    // numbers rather than an address; the printed line names the A1 address.
    std::optional<std::string> get_value(std::uint32_t row, std::uint32_t col) const;
    // The cell's value itself, as the sheet was at open, for copying it to
    // another cell: its type and bits as read, rich text as its plain text, a
    // formula cell's cached value. Nothing (with the same printed line) when
    // there was no such cell; an existing empty cell gives the empty value.
    std::optional<::xlsx::CellValue> get_cell_value(std::string_view address) const;
    std::optional<::xlsx::CellValue> get_cell_value(std::uint32_t row, std::uint32_t col) const;
    // The cell's whole style, as the sheet was at open; nothing (with the
    // same printed line) when there is no such cell.
    std::optional<::xlsx::Style> get_style(std::string_view address) const;
    // (highest column, highest row) holding a cell at open; (0, 0) when there was none.
    std::pair<std::uint32_t, std::uint32_t> get_highest_col_and_row() const;

    // Stores the text as text, whatever it looks like ("007", "TRUE"; "" empties
    // the cell), creating the cell if needed and removing any formula.
    std::expected<void, Errorx> set_value(std::string_view address, std::string_view value);
    // The same for the cell at (row, col), one-based.
    std::expected<void, Errorx> set_value(std::uint32_t row, std::uint32_t col, std::string_view value);
    // Stores the value as it is (rich text as its plain text; text without
    // characters empties the cell), creating the cell if needed and removing
    // any formula.
    std::expected<void, Errorx> set_cell_value(std::string_view address, const ::xlsx::CellValue& value);
    std::expected<void, Errorx> set_cell_value(std::uint32_t row, std::uint32_t col, const ::xlsx::CellValue& value);
    // Replaces the whole style of the cell (created if needed).
    std::expected<void, Errorx> set_style(std::string_view address, const ::xlsx::Style& style);
    // Appends the range ("A1:C3") to the merged ranges; overlaps and repeats are
    // not refused, but the written file keeps only the first of overlapping ones.
    std::expected<void, Errorx> add_merge(std::string_view range);
    // The writes fail with Errorx::InvalidCoordinate when the address or range
    // is not one within A1:XFD1048576; the workbook is then unchanged.

    // Writes the workbook to its path now and returns the writer's error.
    std::expected<void, ::xlsx::Error> save();

    const std::string& path() const { return m_path; }
    const SheetID& sheet_id() const { return m_sheet_id; }
    const ::xlsx::Workbook& book() const { return m_book; }
    // Whether the release would write the workbook.
    bool has_unsaved_changes() const { return m_unsaved; }
    // Forgets the changes not yet saved: the release writes nothing, so the
    // file stays as it was (a run stopped halfway leaves no half-written output).
    void discard() { m_unsaved = false; }

private:
    SheetReaderWriter(std::string path, SheetID sheet_id, ::xlsx::Workbook book, ::xlsx::Worksheet* selected,
                      bool created);
    // The sheet reads go to: the copy once there is one, else the book's own.
    const ::xlsx::Worksheet& read_sheet() const { return m_snapshot ? *m_snapshot : *m_selected; }
    const ::xlsx::Cell* find_read_cell(std::uint32_t row, std::uint32_t col) const;
    const ::xlsx::Cell* read_cell(std::string_view address) const;
    const ::xlsx::Cell* read_cell(std::uint32_t row, std::uint32_t col) const;
    // Keeps the sheet as it was for reads before the book's sheet changes.
    void copy_before_write();
    std::expected<::xlsx::Cell*, Errorx> cell_for_write(std::uint32_t row, std::uint32_t col,
                                                        std::optional<std::string_view> address_text);
    std::expected<void, Errorx> store(std::uint32_t row, std::uint32_t col,
                                      std::optional<std::string_view> address_text, ::xlsx::CellValue value);

    std::string m_path;
    SheetID m_sheet_id;
    ::xlsx::Workbook m_book;
    // The selected sheet inside m_book. The book owns each sheet on the heap,
    // so the pointer survives moving the book; no sheet is removed through the
    // accessor, so it stays valid as long as m_book.
    ::xlsx::Worksheet* m_selected = nullptr;
    // The selected sheet as it was at open, taken before the first write.
    std::unique_ptr<::xlsx::Worksheet> m_snapshot;
    // Position in the read sheet's rows of the row read last; only a hint, so
    // reads stay const (an accessor is not shared between threads).
    mutable std::size_t m_row_hint = 0;
    // Set when the accessor created the workbook or changed it, cleared by a
    // successful save; the release writes only when it is set.
    bool m_unsaved = false;
    // False once moved from: a moved-from accessor releases nothing.
    bool m_owns_book = true;
};

}  // namespace talvorlib::utils::xlsx::sheet
