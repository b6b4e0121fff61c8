// Reading what other writers produce: openpyxl, XlsxWriter, LibreOffice and
// hand-made packages (prefixes, absolute targets, Strict namespaces).

#include <gtest/gtest.h>

#include <support/files.hpp>
#include <support/temp_dir.hpp>

#include "sample_books.hpp"
#include <xlsx/workbook.hpp>

namespace {

using test_support::fixture_path;
using xlsx::Color;

// Reads a fixture by name. A failed read is recorded as a non-fatal failure and a freshly created
// workbook is returned in its place, so the calling test goes on and its own expectations fail
// against that book.
xlsx::Workbook read_fixture(std::string_view name) {
    auto book = xlsx::Workbook::read(fixture_path(name));
    if (!book) ADD_FAILURE() << book.error().text();
    return book ? std::move(*book) : xlsx::Workbook::create();
}

std::string text_at(const xlsx::Worksheet& sheet, std::string_view a1) {
    const xlsx::Cell* cell = sheet.find_cell(a1);
    return cell ? cell->text() : "<none>";
}

// A missing cell fails the expectation, but style id 0 is still looked up so the returned
// reference stays usable. The reference points into the book's style table and is valid only while
// that book lives.
const xlsx::Style& style_at(const xlsx::Workbook& book, const xlsx::Worksheet& sheet, std::string_view a1) {
    const xlsx::Cell* cell = sheet.find_cell(a1);
    EXPECT_NE(cell, nullptr) << a1;
    return book.style(cell ? cell->style : 0);
}

TEST(ReadFixtures, values_of_every_kind_render_as_text) {
    auto book = read_fixture("values_openpyxl.xlsx");
    const xlsx::Worksheet& sheet = *book.sheet(0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"B1", "hello"}, {"B2", "3"}, {"B3", "0.1"}, {"B4", "-0.5"}, {"B5", "10000000000000000"},
        {"B6", "0.00000015"}, {"B7", "42"}, {"B8", "TRUE"}, {"B9", "FALSE"}, {"B10", "00123"},
        {"B11", "nan"}, {"B12", "12 kg"}, {"B13", "a\tb\nc\\d"}, {"B14", "中文数据"}, {"C2", "#N/A"},
        {"D1", ""}};
    for (const auto& [a1, text] : expected) EXPECT_EQ(text_at(sheet, a1), text) << a1;
    // The rendered "TRUE" alone would not tell a boolean from the text "TRUE", so the value kind
    // is checked here directly.
    EXPECT_EQ(sheet.find_cell("B8")->value(), xlsx::CellValue(true));
    EXPECT_EQ(sheet.find_cell("B10")->value(), xlsx::CellValue(std::string("00123")));
    EXPECT_EQ(sheet.find_cell("C1")->formula().text(), "B2*2");
}

TEST(ReadFixtures, styles_keep_fonts_fills_borders_alignment_protection_and_formats) {
    auto book = read_fixture("styles_openpyxl.xlsx");
    const xlsx::Worksheet& sheet = *book.sheet(0);

    const auto& bold = style_at(book, sheet, "A1").font;
    EXPECT_EQ(bold.name, "Arial");
    EXPECT_TRUE(bold.bold);
    EXPECT_EQ(bold.size, 14.0);
    const auto& italic = style_at(book, sheet, "A2").font;
    EXPECT_TRUE(italic.italic);
    // Colours are compared field by field: kind, RGB text, index and tint. An Rgb colour must
    // therefore also read back with index 0 and tint 0.0, and a theme colour must carry its tint,
    // such as 0.4 on A3.
    EXPECT_EQ(italic.color, (Color{Color::Kind::Rgb, "FFFF0000", 0, 0.0}));
    const auto& underline = style_at(book, sheet, "A3").font;
    EXPECT_EQ(underline.underline, "double");
    EXPECT_EQ(underline.color, (Color{Color::Kind::Theme, "", 4, 0.4}));
    const auto& strike = style_at(book, sheet, "A4").font;
    EXPECT_TRUE(strike.strike);
    EXPECT_EQ(strike.color, (Color{Color::Kind::Indexed, "", 12, 0.0}));

    EXPECT_EQ(style_at(book, sheet, "B1").fill.pattern, "solid");
    EXPECT_EQ(style_at(book, sheet, "B1").fill.fg, (Color{Color::Kind::Rgb, "FFFFFF00", 0, 0.0}));
    EXPECT_EQ(style_at(book, sheet, "B2").fill.fg, (Color{Color::Kind::Theme, "", 5, -0.25}));
    const auto& grid = style_at(book, sheet, "B3").fill;
    EXPECT_EQ(grid.pattern, "darkGrid");
    EXPECT_EQ(grid.fg, (Color{Color::Kind::Indexed, "", 10, 0.0}));
    EXPECT_EQ(grid.bg, (Color{Color::Kind::Indexed, "", 13, 0.0}));

    const auto& box = style_at(book, sheet, "C1").border;
    // All four outer sides of C1 must be thin. The diagonal is not part of this loop.
    for (const auto* side : {&box.left, &box.right, &box.top, &box.bottom}) EXPECT_EQ(side->style, "thin");
    const auto& mixed = style_at(book, sheet, "C2").border;
    EXPECT_EQ(mixed.left.style, "medium");
    EXPECT_EQ(mixed.bottom.style, "dashed");
    // A side that the file gives no style reads back as an empty string.
    EXPECT_EQ(mixed.top.style, "");
    EXPECT_EQ(mixed.diagonal.style, "thin");
    EXPECT_TRUE(mixed.diagonal_up);

    const auto& centre = style_at(book, sheet, "D1").alignment;
    EXPECT_EQ(centre.horizontal, "center");
    EXPECT_EQ(centre.vertical, "top");
    EXPECT_TRUE(centre.wrap_text);
    EXPECT_EQ(style_at(book, sheet, "D2").alignment.text_rotation, 45);
    // Only a positive indent is required, not a particular value.
    EXPECT_GT(style_at(book, sheet, "D2").alignment.indent, 0);
    EXPECT_FALSE(style_at(book, sheet, "D3").protection.locked);
    EXPECT_TRUE(style_at(book, sheet, "D3").protection.hidden);

    const std::vector<std::pair<std::string, std::string>> formats = {
        {"E1", "0.000"}, {"E2", "yyyy-mm-dd"}, {"E3", "#,##0.00 \"kg\""}, {"E4", "0.0%"}};
    // Codes are compared as raw text, so E3 must keep its quoted unit with the quotes in place.
    for (const auto& [a1, code] : formats) EXPECT_EQ(style_at(book, sheet, a1).number_format.code, code) << a1;
    EXPECT_TRUE(style_at(book, sheet, "E2").number_format.is_date());
}

TEST(ReadFixtures, merges_widths_heights_and_hidden_rows_and_columns) {
    auto book = read_fixture("merges_openpyxl.xlsx");
    const xlsx::Worksheet& sheet = *book.sheet(0);
    std::vector<std::string> merges;
    for (const auto& range : sheet.merged_ranges()) merges.push_back(range.text());
    // Merges are compared as an ordered list, so they must come back in exactly this order.
    EXPECT_EQ(merges, (std::vector<std::string>{"A1:C1", "B3:C5", "E2:E4"}));
    EXPECT_EQ(sheet.find_column(1)->width, 24.5);
    EXPECT_TRUE(sheet.find_column(1)->custom_width);
    // Columns 4, 5 and 6 must each have an entry of their own with width 15.
    for (std::uint32_t c : {4u, 5u, 6u}) EXPECT_EQ(sheet.find_column(c)->width, 15.0) << c;
    EXPECT_TRUE(sheet.find_column(7)->hidden);
    EXPECT_EQ(sheet.find_row(1)->height, 30.0);
    EXPECT_TRUE(sheet.find_row(1)->custom_height);
    EXPECT_EQ(sheet.find_row(3)->height, 12.75);
    EXPECT_TRUE(sheet.find_row(8)->hidden);
    // Row 2 has an entry, but its height reads as 0.0.
    EXPECT_EQ(sheet.find_row(2)->height, 0.0);
    // Columns and rows that hold a cell always have an entry, even without <col>.
    ASSERT_NE(sheet.find_column(2), nullptr);
    // Column 2 holds a cell but no <col>, so its entry carries the library's default width.
    EXPECT_EQ(sheet.find_column(2)->width, xlsx::default_column_width);
    EXPECT_EQ(sheet.find_column(3), nullptr);  // no cell, no <col>
    // Every cell's column must resolve to an entry, whichever way that entry came about.
    for (const auto& row : sheet.rows())
        for (const auto& cell : row.cells) EXPECT_NE(sheet.find_column(cell.col), nullptr);
    // The highest column and row are 7 and 8, the hidden column and row checked above.
    EXPECT_EQ(sheet.highest_col(), 7u);
    EXPECT_EQ(sheet.highest_row(), 8u);
}

TEST(ReadFixtures, rich_text_keeps_its_runs_and_their_fonts) {
    auto book = read_fixture("rich_text_xlsxwriter.xlsx");
    const xlsx::Worksheet& sheet = *book.sheet(0);
    EXPECT_EQ(text_at(sheet, "A1"), "plain bold and red italic");
    EXPECT_EQ(text_at(sheet, "A4"), " lead mid trail ");
    EXPECT_EQ(text_at(sheet, "A3"), "just text");
    // This is asserted rather than expected so that rich_text() below is only reached on a rich
    // text cell.
    ASSERT_EQ(sheet.find_cell("A2")->kind(), xlsx::ValueKind::RichText);
    const xlsx::RichText* rich = &sheet.find_cell("A2")->rich_text();
    ASSERT_GE(rich->runs.size(), 2u);
    ASSERT_TRUE(rich->runs[0].font);
    EXPECT_TRUE(rich->runs[0].font->bold);
    // plain_text() joins the text of all runs, while the first run alone must carry a bold font.
    EXPECT_EQ(rich->plain_text(), "all bold then red");
}

TEST(ReadFixtures, inline_strings_join_their_runs_and_may_be_empty) {
    auto book = read_fixture("inline_strings.xlsx");
    const xlsx::Worksheet& sheet = *book.sheet(0);
    EXPECT_EQ(text_at(sheet, "A1"), "inline text");
    EXPECT_EQ(text_at(sheet, "A2"), "multi run text ");
    // A3 is an empty inline string and reads as "". B3 is empty too, but it keeps its cell because
    // it has a non-default style.
    EXPECT_EQ(text_at(sheet, "A3"), "");
    EXPECT_EQ(text_at(sheet, "B3"), "");
    EXPECT_NE(sheet.find_cell("B3")->style, 0u);
    EXPECT_EQ(text_at(sheet, "A4"), "  spaced\tand\nbroken  ");
    EXPECT_EQ(text_at(sheet, "B4"), "中文 & <tags>");
    EXPECT_EQ(text_at(sheet, "B1"), "42");
    // With no <dimension> to go by, the highest row has to come from the cells that were actually
    // read.
    EXPECT_EQ(sheet.highest_row(), 4u);  // no <dimension> in the file
}

TEST(ReadFixtures, shared_formulas_expand_with_their_cached_values) {
    auto book = read_fixture("shared_formulas.xlsx");
    const xlsx::Worksheet& sheet = *book.sheet(0);
    // Each tuple is a cell, its cached value as text, and its expanded formula. An empty formula
    // only requires that some formula is present. The shared A1*2 must shift by row, becoming
    // A2*2, A3*2 and A4*2.
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {"B1", "2", "A1*2"}, {"B2", "4", "A2*2"}, {"B3", "7", "A3*2"}, {"B4", "-8", "A4*2"},
        {"C1", "n=1", "\"n=\"&A1"}, {"C2", "TRUE", ""}, {"C3", "#DIV/0!", ""}, {"C4", "2.5", "SUM(A1:A4)"}};
    for (const auto& [a1, text, formula] : expected) {
        EXPECT_EQ(text_at(sheet, a1), text) << a1;
        if (!formula.empty()) EXPECT_EQ(sheet.find_cell(a1)->formula().text(), formula) << a1;
        else EXPECT_FALSE(sheet.find_cell(a1)->formula().empty()) << a1;
    }
}

TEST(ReadFixtures, hidden_and_very_hidden_sheets_in_workbook_order) {
    auto book = read_fixture("hidden_sheets.xlsx");
    // Names come back in workbook order, hidden and very hidden sheets included.
    EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Visible", "Hidden", "VeryHidden", "Last"}));
    EXPECT_EQ(book.sheet(0)->visibility(), xlsx::Visibility::Visible);
    EXPECT_EQ(book.sheet(1)->visibility(), xlsx::Visibility::Hidden);
    EXPECT_EQ(book.sheet(2)->visibility(), xlsx::Visibility::VeryHidden);
    // A very hidden sheet's cells are read like those of any other sheet.
    EXPECT_EQ(text_at(*book.sheet(2), "A1"), "VeryHidden A1");
}

TEST(ReadFixtures, a_1904_workbook_keeps_its_serials_and_flag) {
    auto book = read_fixture("date1904.xlsx");
    EXPECT_TRUE(book.date1904());
    const xlsx::Worksheet& sheet = *book.sheet(0);
    // The serial 43951 is kept as stored, not shifted between date systems, and the date format
    // stays on the cell.
    EXPECT_EQ(text_at(sheet, "A1"), "43951");
    EXPECT_EQ(text_at(sheet, "A2"), "1.5");
    EXPECT_EQ(style_at(book, sheet, "A1").number_format.code, "yyyy-mm-dd");
}

TEST(ReadFixtures, prefixed_elements_are_matched_by_namespace) {
    auto book = read_fixture("prefixed_x.xlsx");
    const xlsx::Worksheet& sheet = *book.sheet(0);
    EXPECT_EQ(sheet.name(), "Prefixed");
    EXPECT_EQ(text_at(sheet, "A1"), "shared text");
    EXPECT_EQ(text_at(sheet, "B1"), "12.5");
    EXPECT_EQ(text_at(sheet, "A2"), "TRUE");
    EXPECT_EQ(text_at(sheet, "B2"), "second string");
    EXPECT_EQ(text_at(sheet, "C3"), "25");
    EXPECT_TRUE(style_at(book, sheet, "C2").font.bold);
    EXPECT_EQ(style_at(book, sheet, "C2").number_format.id, 2u);
    ASSERT_EQ(sheet.merged_ranges().size(), 1u);
    EXPECT_EQ(sheet.merged_ranges()[0].text(), "A4:B4");
    // A near comparison is used because the width read is not a whole number.
    EXPECT_NEAR(sheet.find_column(1)->width, 18.71, 0.01);
    EXPECT_EQ(sheet.find_row(2)->height, 22.0);
}

TEST(ReadFixtures, absolute_and_backslashed_targets_are_found) {
    auto book = read_fixture("absolute_targets.xlsx");
    ASSERT_EQ(book.sheet_names(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(text_at(*book.sheet(0), "A1"), "first sheet");
    EXPECT_EQ(text_at(*book.sheet(1), "A1"), "second sheet");
    EXPECT_EQ(text_at(*book.sheet(1), "B2"), "2");
}

TEST(ReadFixtures, strict_namespaces_are_read_like_transitional_ones) {
    auto book = read_fixture("strict_namespaces.xlsx");
    const xlsx::Worksheet& sheet = *book.sheet(0);
    EXPECT_EQ(sheet.name(), "Strict");
    EXPECT_EQ(text_at(sheet, "A1"), "strict text");
    EXPECT_EQ(text_at(sheet, "B1"), "2.5");
    EXPECT_EQ(text_at(sheet, "B2"), "FALSE");
    EXPECT_EQ(text_at(sheet, "C2"), "5");
}

TEST(ReadFixtures, libreoffice_dialect_with_true_false_attributes) {
    auto book = read_fixture("libreoffice.xlsx");
    const xlsx::Worksheet& sheet = *book.sheet(0);
    EXPECT_EQ(text_at(sheet, "B4"), "7.25");
    EXPECT_EQ(sheet.find_cell("B4")->formula().text(), "SUM(B2:B3)");
    EXPECT_EQ(text_at(sheet, "E1"), "TRUE");
    EXPECT_TRUE(style_at(book, sheet, "A4").font.bold);
    EXPECT_FALSE(style_at(book, sheet, "A1").font.bold);
    EXPECT_EQ(sheet.find_column(1)->width, 20.0);
    EXPECT_EQ(sheet.find_row(1)->height, 24.75);
    // Row 1's custom height flag must read as set and row 2's as clear.
    EXPECT_TRUE(sheet.find_row(1)->custom_height);
    EXPECT_FALSE(sheet.find_row(2)->custom_height);
    ASSERT_EQ(sheet.merged_ranges().size(), 1u);
    EXPECT_EQ(sheet.merged_ranges()[0].text(), "C1:D2");
}

TEST(ReadFixtures, empty_and_sparse_sheets) {
    auto empty = read_fixture("empty_sheet.xlsx");
    // A sheet with no cells reports 0 as its highest column and row.
    EXPECT_EQ(empty.sheet(0)->highest_col(), 0u);
    EXPECT_EQ(empty.sheet(0)->highest_row(), 0u);
    auto sparse = read_fixture("sparse.xlsx");
    // Only two cells exist. Column 3 is the highest one used, and the empty B2 in between gets no
    // cell.
    EXPECT_EQ(sparse.sheet(0)->cell_count(), 2u);
    EXPECT_EQ(sparse.sheet(0)->highest_col(), 3u);
    EXPECT_EQ(sparse.sheet(0)->find_cell("B2"), nullptr);
}

// Big sheets are read a window at a time; any window must give what reading
// the part whole gives, for good files and bad: the same sheets, or an error.
TEST(ReadFixtures, every_fixture_reads_the_same_through_windows_of_any_size) {
    std::vector<std::filesystem::path> fixtures;
    // Every .xlsx in the fixture folder is checked, whether it reads or fails. The size check
    // below catches a wrong or empty folder.
    for (const auto& entry : std::filesystem::directory_iterator(fixture_path("")))
        if (entry.path().extension() == ".xlsx") fixtures.push_back(entry.path());
    ASSERT_GT(fixtures.size(), 30u);
    test_support::TempDir dir;
    // Every sheet written anew from what was read of it, kept parts included.
    auto rewritten = [&](xlsx::Workbook& book, std::string_view name) {
        // find_row is called on each sheet through a mutable pointer before writing. This is the
        // same step the malformed-workbook test uses to have every sheet written from its cells.
        for (std::size_t i = 0; i < book.sheet_count(); ++i) book.sheet(i)->find_row(1);
        EXPECT_TRUE(book.write(dir.file(name)));
        return xlsx_test::parts_of(dir.file(name));
    };
    for (const auto& path : fixtures) {
        auto whole = xlsx::Workbook::read(path);
        // A fixture that fails to read gets an empty parts map; it only has to fail the same way
        // for every window.
        const auto whole_parts = whole ? rewritten(*whole, "whole.xlsx") : std::map<std::string, std::string>{};
        // Windows of a few bytes, and parts read whole whose pages are let go of as they are read.
        for (auto [window, whole_bytes] : {std::pair<std::size_t, std::size_t>{1, 0}, {2, 0}, {3, 0}, {7, 0}, {64, 0},
                                           {1000, 0}, {1, 1u << 30}, {100, 1u << 30}}) {
            // small is never used by name. Constructing it for this pass is what sets the window
            // and the whole-read limit for the read below.
            xlsx_test::SheetWindow small(window, whole_bytes);
            auto windowed = xlsx::Workbook::read(path);
            // Both reads must succeed or both must fail. The error printed comes from whichever
            // read failed: if the whole read succeeded, it is the windowed one.
            ASSERT_EQ(bool(whole), bool(windowed))
                << path.filename() << " with a window of " << window << " (whole up to " << whole_bytes << "): "
                                                  << (whole ? windowed.error().text() : whole.error().text());
            if (!whole) continue;
            ASSERT_EQ(whole->sheet_count(), windowed->sheet_count());
            for (std::size_t i = 0; i < whole->sheet_count(); ++i)
                EXPECT_TRUE(*whole->sheet(i) == *windowed->sheet(i))
                    << path.filename() << ", sheet " << i << ", window of " << window;
            // Writing out the windowed book must give the same parts, byte for byte, as writing
            // out the whole one.
            EXPECT_EQ(rewritten(*windowed, "windowed.xlsx"), whole_parts) << path.filename() << ", window of " << window;
        }
    }
}

}  // namespace
