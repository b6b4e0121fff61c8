// The sheet accessor: which workbook and sheet it opens, what it reads, what it
// writes, and when the file on disk changes. Files are checked with openpyxl.
// An accessor may write its file, so every test opens copies of the fixtures.

#include <ctime>
#include <expected>
#include <functional>
#include <limits>
#include <regex>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/libreoffice.hpp"
#include "support/openpyxl_view.hpp"
#include "support/temp_dir.hpp"
#include "utils/xlsx/sheet.hpp"

namespace {

using talvorlib::defs::error::Errorx;
using talvorlib::defs::table::table::SheetID;
using talvorlib::utils::xlsx::sheet::default_book_path;
using talvorlib::utils::xlsx::sheet::SheetReaderWriter;
using namespace test_support;
using testing::HasSubstr;

// Opens the accessor and throws with the path and the error's debug form if that fails, so a setup
// failure shows which file it was.
SheetReaderWriter open_or_fail(const std::filesystem::path& path, SheetID sheet = SheetID::name("Sheet1")) {
    auto accessor = SheetReaderWriter::open(path.string(), std::move(sheet));
    if (!accessor) {
        throw std::runtime_error("open " + path.string() + ": " + accessor.error().debug());
    }
    return std::move(*accessor);
}

// Reads the workbook back through openpyxl, a separate reader, so assertions check what is on disk
// rather than the accessor's own view; its failure text becomes an exception.
OpenpyxlBook outside_view(const std::filesystem::path& path) {
    auto book = openpyxl_read(path);
    if (!book) {
        throw std::runtime_error(book.error());
    }
    return std::move(*book);
}

TEST(SheetAccessor, a_new_file_starts_empty_and_is_written_with_one_sheet1_at_release) {
    TempDir dir;
    const auto path = dir.file("new.xlsx");
    {
        // A path that does not exist gives a new, empty book, so the highest column and row are
        // both 0.
        auto accessor = open_or_fail(path);
        EXPECT_EQ(accessor.get_highest_col_and_row(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
        ASSERT_TRUE(accessor.set_cell_value("B2", 42.0).has_value());
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is written before the release";
    }
    // The inner scope has ended, so the release has written the file: one sheet, Sheet1, with B2
    // stored as the number kind n and shown as 42.
    auto book = outside_view(path);
    EXPECT_EQ(book.sheet_names(), std::vector<std::string>{"Sheet1"});
    ASSERT_NE(book.sheets[0].cell("B2"), nullptr);
    EXPECT_EQ(book.sheets[0].cell("B2")->kind, "n");
    EXPECT_EQ(book.sheets[0].text("B2"), "42");
}

TEST(SheetAccessor, a_created_workbook_is_written_even_when_nothing_was_set) {
    TempDir dir;
    const auto path = dir.file("untouched-new.xlsx");
    { auto accessor = open_or_fail(path); }
    auto book = outside_view(path);
    EXPECT_EQ(book.sheet_names(), std::vector<std::string>{"Sheet1"});
    EXPECT_TRUE(book.sheets[0].cells.empty());
}

TEST(SheetAccessor, reads_come_from_the_sheet_as_it_was_opened) {
    TempDir dir;
    const auto path = copy_fixture("values_openpyxl.xlsx", dir.path());
    {
        auto accessor = open_or_fail(path);
        // B2 holds the number 3 at open; after 99 is written there the read below still gives 3.
        EXPECT_EQ(accessor.get_value("B2"), "3");
        const auto highest = accessor.get_highest_col_and_row();
        ASSERT_TRUE(accessor.set_value("B2", "99").has_value());
        ASSERT_TRUE(accessor.set_value("Z40", "new").has_value());
        EXPECT_EQ(accessor.get_value("B2"), "3");
        // A read of a missing cell prints a notice to stdout; capturing it keeps the test output
        // clean.
        testing::internal::CaptureStdout();
        EXPECT_EQ(accessor.get_value("Z40"), std::nullopt);
        testing::internal::GetCapturedStdout();
        // Writes, even to Z40 far outside the opened area, do not move the highest column and row.
        EXPECT_EQ(accessor.get_highest_col_and_row(), highest);
    }
    // The file written at release has both writes, though the reads never saw them.
    auto sheet = outside_view(path).sheets.at(0);
    EXPECT_EQ(sheet.text("B2"), "99");
    EXPECT_EQ(sheet.text("Z40"), "new");
}

// The sheet is shared with the workbook until the first write; whichever write
// comes first, and even after the accessor has moved, reads stay as opened.
TEST(SheetAccessor, reads_stay_as_opened_whatever_the_first_write) {
    TempDir dir;
    using Write = std::function<bool(SheetReaderWriter&)>;
    // Each entry is a different first write; every one must leave later reads showing the sheet as
    // opened.
    const std::pair<const char*, Write> first_writes[] = {
        {"set_value by address", [](SheetReaderWriter& a) { return a.set_value("B2", "99").has_value(); }},
        {"set_value by row and column", [](SheetReaderWriter& a) { return a.set_value(2, 2, "99").has_value(); }},
        {"set_style", [](SheetReaderWriter& a) { return a.set_style("B2", ::xlsx::Style{}).has_value(); }},
        {"add_merge", [](SheetReaderWriter& a) { return a.add_merge("B2:C3").has_value(); }},
    };
    for (const auto& [name, write] : first_writes) {
        // A fresh copy for each case, so writes from an earlier case do not carry over.
        const auto path = copy_fixture("values_openpyxl.xlsx", dir.path());
        auto opened = open_or_fail(path);
        const auto highest = opened.get_highest_col_and_row();
        // Moving the accessor before its first write checks that the opened sheet moves with it.
        SheetReaderWriter accessor = std::move(opened);
        ASSERT_TRUE(write(accessor)) << name;
        ASSERT_TRUE(accessor.set_value("Z40", "new").has_value()) << name;
        // Row 3, column 2 is B3, which holds 0.1 at open; writing 77 there does not change the
        // read below.
        ASSERT_TRUE(accessor.set_value(3, 2, "77").has_value()) << name;
        EXPECT_EQ(accessor.get_value("B2"), "3") << name;
        EXPECT_EQ(accessor.get_value(3, 2), "0.1") << name;
        EXPECT_EQ(accessor.get_highest_col_and_row(), highest) << name;
        testing::internal::CaptureStdout();
        EXPECT_EQ(accessor.get_value("Z40"), std::nullopt) << name;
        testing::internal::GetCapturedStdout();
        // book() gives the workbook being written, which does hold Z40, unlike the reads.
        const ::xlsx::Cell* written = accessor.book().sheet(0)->find_cell("Z40");
        ASSERT_NE(written, nullptr) << name << ": the book has the write";
        EXPECT_EQ(written->text(), "new") << name;
    }
}

TEST(SheetAccessor, cells_by_row_and_column_are_the_cells_of_their_address) {
    TempDir dir;
    const auto accessor = open_or_fail(copy_fixture("values_openpyxl.xlsx", dir.path()));
    struct Case {
        std::uint32_t row, col;
        const char* address;
    };
    // Row and column are 1-based: (1, 2) is B1 and (10, 2) is B10.
    const Case cases[] = {{1, 2, "B1"}, {2, 3, "C2"}, {1, 4, "D1"}, {10, 2, "B10"}};
    for (const auto& c : cases) {
        EXPECT_EQ(accessor.get_value(c.row, c.col), accessor.get_value(c.address)) << c.address;
        EXPECT_TRUE(accessor.get_value(c.row, c.col).has_value()) << c.address;
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(accessor.get_value(1, 5), std::nullopt);
    // Row 1048576, column 16384 is XFD1048576, the last cell of a sheet: it is in range but
    // absent, so it reads as missing instead of failing.
    EXPECT_EQ(accessor.get_value(1048576, 16384), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "the coordinate E1 is NULL\nthe coordinate XFD1048576 is NULL\n");
}

TEST(SheetAccessor, writes_outside_the_sheet_fail_naming_the_cell_and_change_nothing) {
    TempDir dir;
    const auto path = copy_fixture("values_openpyxl.xlsx", dir.path());
    // The bytes before opening, to show that failed writes leave the file as it was.
    const auto before = read_bytes(path);
    {
        auto accessor = open_or_fail(path);
        struct Case {
            std::expected<void, Errorx> result;
            const char* named;
        };
        // Each write runs while the array is built, and every one must fail: row 0, column XFE
        // (16385, one past XFD), row 1048577, text that is no address, and the empty string; the
        // error names the address as given, or as built from row and column.
        const Case cases[] = {
            {accessor.set_value("B0", "x"), "B0"},
            {accessor.set_value("XFE1", "x"), "XFE1"},
            {accessor.set_value("not a cell", "x"), "not a cell"},
            {accessor.set_value("", "x"), ""},
            {accessor.set_value(0, 2, "x"), "B0"},
            {accessor.set_value(1, 16385, "x"), "XFE1"},
            {accessor.set_value(1048577, 1, "x"), "A1048577"},
            {accessor.set_style("A0", ::xlsx::Style{}), "A0"},
            {accessor.add_merge("A1:XFE2"), "A1:XFE2"},
        };
        for (const auto& c : cases) {
            ASSERT_FALSE(c.result.has_value()) << c.named;
            EXPECT_EQ(c.result.error(), Errorx::invalid_coordinate(c.named));
        }
        // No unsaved changes, so the release writes nothing.
        EXPECT_FALSE(accessor.has_unsaved_changes());
    }
    EXPECT_EQ(read_bytes(path), before);
}

TEST(SheetAccessor, reads_render_values_and_report_missing_cells) {
    TempDir dir;
    const auto accessor = open_or_fail(copy_fixture("values_openpyxl.xlsx", dir.path()));
    struct Case {
        const char* address;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"B1", "hello"}, {"B2", "3"},     {"B3", "0.1"}, {"B8", "TRUE"},
        {"C2", "#N/A"},  {"C1", "6"},     // a formula gives its cached value
        {"D1", ""},                        // an existing cell without a value
        {"b10", "00123"},                  // letters of any case
    };
    for (const auto& c : cases) {
        EXPECT_EQ(accessor.get_value(c.address), c.value) << c.address;
    }
    // Column comes first in the pair: 4 is column D, the rightmost column read here.
    EXPECT_EQ(accessor.get_highest_col_and_row(), (std::pair<std::uint32_t, std::uint32_t>{4, 14}));

    testing::internal::CaptureStdout();
    EXPECT_EQ(accessor.get_value("E1"), std::nullopt);
    // get_style on a missing cell prints the same notice as get_value.
    EXPECT_EQ(accessor.get_style("F7"), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "the coordinate E1 is NULL\nthe coordinate F7 is NULL\n");
}

TEST(SheetAccessor, sheets_are_chosen_by_exact_name_or_by_position) {
    TempDir dir;
    const auto path = copy_fixture("no_sheet1.xlsx", dir.path());  // sheets "sheet1" and "Data"
    auto upper = SheetReaderWriter::open(path.string(), SheetID::name("Sheet1"));
    ASSERT_FALSE(upper.has_value());
    EXPECT_TRUE(upper.error().is<Errorx::SheetNotFound>());
    // The display text is fixed, whatever name was asked for.
    EXPECT_EQ(upper.error().display(), "not found the sheet");

    struct Case {
        SheetID sheet;
        const char* address;
        const char* value;
    };
    // Names and positions reach the same sheets: position 0 is sheet1 and position 1 is Data.
    const Case cases[] = {
        {SheetID::name("sheet1"), "A1", "lower-case name"},
        {SheetID::index(0), "A1", "lower-case name"},
        {SheetID::index(1), "B2", "5"},
        {SheetID::name("Data"), "B2", "5"},
    };
    for (const auto& c : cases) {
        auto accessor = SheetReaderWriter::open(path.string(), c.sheet);
        ASSERT_TRUE(accessor.has_value()) << c.sheet.debug();
        EXPECT_EQ(accessor->get_value(c.address), c.value) << c.sheet.debug();
    }
    // A position past the last sheet and a name with a trailing space both fail, so names must
    // match exactly.
    for (const SheetID& missing : {SheetID::index(2), SheetID::name("Data ")}) {
        auto accessor = SheetReaderWriter::open(path.string(), missing);
        ASSERT_FALSE(accessor.has_value()) << missing.debug();
        EXPECT_TRUE(accessor.error().is<Errorx::SheetNotFound>());
    }
}

TEST(SheetAccessor, a_new_file_offers_only_sheet1) {
    TempDir dir;
    // A path that does not exist gets a new book whose only sheet is Sheet1, so asking for Data
    // fails, and nothing is created on disk.
    auto accessor = SheetReaderWriter::open(dir.file("fresh.xlsx").string(), SheetID::name("Data"));
    ASSERT_FALSE(accessor.has_value());
    EXPECT_TRUE(accessor.error().is<Errorx::SheetNotFound>());
    EXPECT_FALSE(std::filesystem::exists(dir.file("fresh.xlsx")));
}

TEST(SheetAccessor, an_accessor_that_only_reads_leaves_the_file_untouched) {
    TempDir dir;
    const auto path = copy_fixture("styles_openpyxl.xlsx", dir.path());
    const std::string before = read_bytes(path);
    // The modification time is kept as well, so a rewrite that produced the same bytes would still
    // be caught.
    const auto modified = std::filesystem::last_write_time(path);
    {
        auto accessor = open_or_fail(path, SheetID::index(0));
        EXPECT_EQ(accessor.get_value("A1"), "bold");
        EXPECT_TRUE(accessor.get_style("A1").has_value());
        // Only a read; the result is not needed.
        accessor.get_highest_col_and_row();
        // Failed writes change nothing, so they do not make the release write either.
        EXPECT_FALSE(accessor.set_value("not an address", "x").has_value());
        EXPECT_FALSE(accessor.add_merge("A1-C3").has_value());
        EXPECT_FALSE(accessor.has_unsaved_changes());
    }
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(std::filesystem::last_write_time(path), modified);
}

// A text the program writes stays text, whatever it looks like: an address,
// a code with leading zeros, a word that reads as a boolean or an error.
TEST(SheetAccessor, texts_are_written_as_text_whatever_they_look_like) {
    TempDir dir;
    const auto path = copy_fixture("values_openpyxl.xlsx", dir.path());
    struct Case {
        const char* address;
        const char* text;
        const char* kind;
    };
    const Case cases[] = {
        {"F1", "12", "s"},    {"F2", "1e3", "s"},   {"F3", "00123", "s"}, {"F4", "true", "s"},
        {"F5", "#N/A", "s"},  {"F6", "nan", "s"},   {"F7", " 42", "s"},   {"F8", "C5", "s"},
        {"B1", "", "empty"},  // the empty text empties the cell
        {"C1", "7", "s"},     // replaces a formula cell: the formula goes
    };
    {
        auto accessor = open_or_fail(path);
        for (const auto& c : cases) {
            // A writing failure stops the loop; the checks below use openpyxl after the release
            // has written the file.
            ASSERT_TRUE(accessor.set_value(c.address, c.text).has_value()) << c.address;
        }
    }
    const auto sheet = outside_view(path).sheets.at(0);
    for (const auto& c : cases) {
        // Every case but B1 expects the kind s: the text is stored as given, never as a number,
        // boolean, error or formula.
        const auto* cell = sheet.cell(c.address);
        ASSERT_NE(cell, nullptr) << c.address;
        EXPECT_EQ(cell->kind, c.kind) << c.address;
        EXPECT_EQ(cell->text, c.text) << c.address;
    }
    // C1 was a formula cell; after 7 is written the formula is gone.
    EXPECT_EQ(sheet.cell("C1")->formula, std::nullopt);
    EXPECT_EQ(sheet.text("A1"), "text") << "cells not written keep their values";
}

// What get_cell_value reads, set_cell_value writes back unchanged: each kind
// of value with its type and bits, a formula cell as its cached value.
TEST(SheetAccessor, cell_values_are_copied_with_their_types) {
    TempDir dir;
    const auto source = open_or_fail(copy_fixture("values_openpyxl.xlsx", dir.path()));
    const auto out_path = dir.file("copied.xlsx");
    // B2 the number 3, B3 0.1, B8 TRUE, B10 the text "00123", C1 a formula
    // cached 6, C2 the error #N/A, D1 a cell without a value.
    const char* const addresses[] = {"B1", "B2", "B3", "B5", "B8", "B10", "B11", "C1", "C2", "D1"};
    {
        auto out = open_or_fail(out_path);
        for (const char* address : addresses) {
            // The typed value read from the source is written unchanged to the same address in a
            // new book.
            auto value = source.get_cell_value(address);
            ASSERT_TRUE(value.has_value()) << address;
            ASSERT_TRUE(out.set_cell_value(address, *value).has_value()) << address;
        }
        // Rich text arrives as its plain text.
        ASSERT_TRUE(out.set_cell_value(1, 7, ::xlsx::RichText{{{"rich ", std::nullopt}, {"text", ::xlsx::Font{}}}})
                        .has_value());
        // An empty string gives a cell of kind empty, as the empty text does with set_value.
        ASSERT_TRUE(out.set_cell_value("H1", std::string()).has_value());
    }
    EXPECT_EQ(source.get_cell_value("B10"), ::xlsx::CellValue(std::string("00123")));
    EXPECT_EQ(source.get_cell_value(1, 3), ::xlsx::CellValue(6.0));
    // D1 exists without a value, so it reads as an empty CellValue, not nullopt; only absent cells
    // give nullopt.
    EXPECT_EQ(source.get_cell_value("D1"), ::xlsx::CellValue());
    testing::internal::CaptureStdout();
    EXPECT_EQ(source.get_cell_value("E1"), std::nullopt);
    // Row 1, column 6 is F1, absent like E1, so both print a notice.
    EXPECT_EQ(source.get_cell_value(1, 6), std::nullopt);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "the coordinate E1 is NULL\nthe coordinate F1 is NULL\n");

    // The fixture itself is the reference; source read a copy of it.
    const auto theirs = outside_view(fixture_path("values_openpyxl.xlsx")).sheets.at(0);
    const auto ours = outside_view(out_path).sheets.at(0);
    for (const char* address : addresses) {
        SCOPED_TRACE(address);
        ASSERT_NE(ours.cell(address), nullptr);
        EXPECT_EQ(ours.cell(address)->kind, theirs.cell(address)->kind);
        EXPECT_EQ(ours.cell(address)->text, theirs.cell(address)->text);
        // Formula cells are copied as their cached values, so no output cell has a formula.
        EXPECT_EQ(ours.cell(address)->formula, std::nullopt);
    }
    EXPECT_EQ(ours.cell("G1")->kind, "s");
    EXPECT_EQ(ours.cell("G1")->text, "rich text");
    EXPECT_EQ(ours.cell("H1")->kind, "empty");
}

TEST(SheetAccessor, libreoffice_opens_what_the_accessor_writes) {
    TempDir dir;
    const auto path = dir.file("for-calc.xlsx");
    {
        auto accessor = open_or_fail(path);
        ASSERT_TRUE(accessor.set_value("A1", "名称").has_value());
        ASSERT_TRUE(accessor.set_cell_value("B1", 3.5).has_value());
        ASSERT_TRUE(accessor.set_cell_value("A2", true).has_value());
        ASSERT_TRUE(accessor.set_cell_value("B2", ::xlsx::ErrorValue{"#DIV/0!"}).has_value());
        ASSERT_TRUE(accessor.add_merge("A3:B3").has_value());
        ASSERT_TRUE(accessor.set_value("A3", "merged").has_value());
    }
    // LibreOffice converts each sheet to CSV, showing that another application opens the file.
    auto sheets = libreoffice_csv_sheets(path);
    ASSERT_TRUE(sheets.has_value()) << sheets.error();
    ASSERT_EQ(sheets->size(), 1u);
    // The merge A3:B3 keeps its text in A3 and leaves B3 blank; the boolean and the error come out
    // as TRUE and #DIV/0!.
    EXPECT_EQ(sheets->at("Sheet1"), "名称,3.5\nTRUE,#DIV/0!\nmerged,\n");
}

TEST(SheetAccessor, styles_and_merges_are_written_to_the_selected_sheet) {
    TempDir dir;
    const auto out_path = dir.file("styled.xlsx");
    // The sheet is chosen by name, and the styles come from its cells A1 and E3.
    const auto source = open_or_fail(copy_fixture("styles_openpyxl.xlsx", dir.path()), SheetID::name("Styles"));
    const auto bold = source.get_style("A1");
    const auto money = source.get_style("E3");
    ASSERT_TRUE(bold.has_value());
    ASSERT_TRUE(money.has_value());
    EXPECT_TRUE(bold->font.bold);
    EXPECT_EQ(bold->font.name, "Arial");
    EXPECT_EQ(money->number_format.code, "#,##0.00 \"kg\"");
    {
        auto out = open_or_fail(out_path);
        // A style and a value can go to the same cell in either order; A1 keeps both.
        ASSERT_TRUE(out.set_style("A1", *bold).has_value());
        ASSERT_TRUE(out.set_value("A1", "title").has_value());
        ASSERT_TRUE(out.set_style("C5", *money).has_value());  // a style alone creates the cell
        ASSERT_TRUE(out.add_merge("A1:C1").has_value());
        ASSERT_TRUE(out.add_merge("B1:B2").has_value());  // overlaps are not refused
        ASSERT_TRUE(out.add_merge("A1:C1").has_value());  // nor repeats
        ASSERT_TRUE(out.add_merge("E5:F6").has_value());
    }
    const auto sheet = outside_view(out_path).sheets.at(0);
    // Excel calls a file with overlapping merges damaged: the file keeps the
    // first of them, and every range that overlaps none.
    EXPECT_EQ(sheet.merges, (std::vector<std::string>{"A1:C1", "E5:F6"}));
    EXPECT_EQ(sheet.text("A1"), "title");
    ASSERT_NE(sheet.cell("C5"), nullptr);
    // openpyxl sees the same formats in the output as in the source workbook.
    const auto source_sheet = outside_view(fixture_path("styles_openpyxl.xlsx")).sheets.at(0);
    // Through openpyxl, the copied styles match the source cells', with E3's style now on C5.
    EXPECT_EQ(sheet.cell("A1")->style, source_sheet.cell("A1")->style);
    EXPECT_EQ(sheet.cell("C5")->style, source_sheet.cell("E3")->style);

    // Reopening with the accessor gives back the same Style values that were read from the source.
    const auto reopened = open_or_fail(out_path);
    EXPECT_EQ(reopened.get_style("A1"), bold);
    EXPECT_EQ(reopened.get_style("C5"), money);
}

TEST(SheetAccessor, opening_a_file_that_is_no_workbook_names_the_file) {
    TempDir dir;
    // A file that is not a zip, a cut-off archive and a zip without a workbook all fail as
    // BookNotFound, with the source text naming the file.
    for (const char* name : {"not_a_zip.xlsx", "truncated.xlsx", "missing_workbook.xlsx"}) {
        const auto path = copy_fixture(name, dir.path());
        const std::string before = read_bytes(path);
        auto accessor = SheetReaderWriter::open(path.string(), SheetID::name("Sheet1"));
        ASSERT_FALSE(accessor.has_value()) << name;
        ASSERT_TRUE(accessor.error().is<Errorx::BookNotFound>()) << name;
        EXPECT_THAT(accessor.error().source_text().value_or(""), HasSubstr(name));
        EXPECT_EQ(read_bytes(path), before) << "a bad input is never replaced";
    }
    // A folder is no workbook either.
    auto folder = SheetReaderWriter::open(dir.path().string(), SheetID::name("Sheet1"));
    ASSERT_FALSE(folder.has_value());
    EXPECT_TRUE(folder.error().is<Errorx::BookNotFound>());
}

TEST(SheetAccessor, opening_an_existing_book_never_makes_a_missing_one) {
    TempDir dir;
    const auto missing = dir.file("missing.xlsx");
    auto refused = SheetReaderWriter::open_existing(missing.string(), SheetID::name("Sheet1"));
    ASSERT_FALSE(refused.has_value());
    // open_existing fails with a Missing error carrying the path and creates nothing.
    EXPECT_EQ(refused.error(), Errorx(Errorx::BookNotFound{::xlsx::Error(::xlsx::ErrorKind::Missing, missing.string(), "no such file")}));
    EXPECT_FALSE(std::filesystem::exists(missing));

    const auto path = copy_fixture("values_openpyxl.xlsx", dir.path());
    // An existing file opens as with open.
    auto opened = SheetReaderWriter::open_existing(path.string(), SheetID::name("Sheet1"));
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->get_value("B2"), "3");
}

TEST(SheetAccessor, save_returns_the_write_error_and_the_release_still_reports_it) {
    TempDir dir;
    // The parent folder does not exist, so every write of this path fails.
    const auto path = dir.file("no-such-folder") / "out.xlsx";
    testing::internal::CaptureStdout();
    {
        auto accessor = open_or_fail(path);
        ASSERT_TRUE(accessor.set_value("A1", "x").has_value());
        // save returns the error and keeps the changes marked unsaved, so the release tries again
        // and prints its own failure.
        auto saved = accessor.save();
        ASSERT_FALSE(saved.has_value());
        EXPECT_THAT(saved.error().text(), HasSubstr("out.xlsx"));
        EXPECT_TRUE(accessor.has_unsaved_changes());
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, testing::StartsWith("Failed to write Excel file: "));
    EXPECT_FALSE(std::filesystem::exists(path));
    // Neither failed write leaves a temporary file in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "no temporary file is left behind";
}

TEST(SheetAccessor, after_a_successful_save_the_release_writes_only_new_changes) {
    TempDir dir;
    const auto path = dir.file("saved.xlsx");
    {
        auto accessor = open_or_fail(path);
        ASSERT_TRUE(accessor.set_value("A1", "first").has_value());
        // A successful save clears the unsaved mark.
        ASSERT_TRUE(accessor.save().has_value());
        EXPECT_EQ(outside_view(path).sheets.at(0).text("A1"), "first");
        // Removing the file shows whether the release writes it again.
        std::filesystem::remove(path);
    }
    // The release did not write again, because nothing changed after the save.
    EXPECT_FALSE(std::filesystem::exists(path));

    {
        auto accessor = open_or_fail(path);
        // Saving a fresh book and then writing again makes the release write that later change.
        ASSERT_TRUE(accessor.save().has_value());
        ASSERT_TRUE(accessor.set_value("A2", "second").has_value());
    }
    const auto sheet = outside_view(path).sheets.at(0);
    EXPECT_EQ(sheet.text("A2"), "second");
}

TEST(SheetAccessor, the_default_path_is_the_local_time) {
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 1 May 2024, 13:45:09; tm_isdst -1
    // lets mktime decide daylight saving.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 4;
    local.tm_mday = 1;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 9;
    local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(std::mktime(&local));
    // The fields are joined by dashes and zero-padded, so 9 seconds becomes 09.
    EXPECT_EQ(default_book_path(when), "2024-05-01-13-45-09.xlsx");
}

// Runs in a fresh folder and goes back to the previous one, so that a file the
// test makes under a relative name lands in the folder and goes with it.
class InFreshFolder {
public:
    // Keeps the current working folder, then moves into the temporary one.
    InFreshFolder() : m_previous(std::filesystem::current_path()) { std::filesystem::current_path(m_dir.path()); }
    // The destructor body runs before the members are destroyed, so the old folder is current
    // again before the TempDir goes.
    ~InFreshFolder() { std::filesystem::current_path(m_previous); }
    // A copy would restore the working folder a second time.
    InFreshFolder(const InFreshFolder&) = delete;
    InFreshFolder& operator=(const InFreshFolder&) = delete;
    const std::filesystem::path& path() const { return m_dir.path(); }

private:
    // Declared before m_previous, so it is built before the constructor body moves into it.
    TempDir m_dir;
    std::filesystem::path m_previous;
};

TEST(SheetAccessor, the_default_accessor_makes_a_book_named_by_the_time_in_the_working_folder) {
    InFreshFolder folder;
    // Names taken just before and just after the open bracket the name the accessor picks.
    const std::string before = default_book_path();
    std::string path;
    {
        auto accessor = SheetReaderWriter::open_default();
        ASSERT_TRUE(accessor.has_value()) << accessor.error().debug();
        const std::string after = default_book_path();
        // The path is relative: only the file name, with no folder.
        path = accessor->path();
        // std::regex: GoogleTest's own on Windows knows no classes or counts.
        EXPECT_TRUE(std::regex_match(path, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}-[0-9]{2}\\.xlsx")))
            << path;
        // The names sort as the times do, so the name lies between the two taken around the call.
        EXPECT_LE(before, path);
        EXPECT_LE(path, after);
        // The default accessor selects the sheet named Sheet1 in a new, empty book.
        EXPECT_EQ(accessor->sheet_id(), SheetID::name("Sheet1"));
        EXPECT_EQ(accessor->get_highest_col_and_row(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
        EXPECT_TRUE(accessor->has_unsaved_changes()) << "a created book is written at release";
        ASSERT_TRUE(accessor->set_value("A1", "made").has_value());
        EXPECT_FALSE(std::filesystem::exists(path)) << "nothing is written before the release";
    }
    // The relative name is resolved against the fresh working folder, where the release wrote the
    // file.
    ASSERT_TRUE(std::filesystem::exists(folder.path() / path)) << "written relative to the working folder";
    auto book = outside_view(folder.path() / path);
    EXPECT_EQ(book.sheet_names(), std::vector<std::string>{"Sheet1"});
    EXPECT_EQ(book.sheets[0].text("A1"), "made");
}

}  // namespace
