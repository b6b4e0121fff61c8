// The preview filled from real workbooks through the preview reader, as the
// rule-building steps fill it.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <xlsx/workbook.hpp>

#include "ui/trans/preview/table_data.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "utils/xlsx/reader.hpp"

namespace talvorlib::ui::trans::preview {
namespace {

using utils::xlsx::reader::SheetReader;

// Builds the preview as the rule-building steps do: opens Sheet1, reads its data, applies the
// preview settings, then loads the reader's rows. If the open fails, the test is marked failed and
// an empty table is returned.
PreviewTable preview_of(const std::filesystem::path& workbook) {
    auto reader = SheetReader::open(workbook.string(), "Sheet1");
    EXPECT_TRUE(reader.has_value()) << workbook;
    PreviewTable table;
    if (!reader) {
        return table;
    }
    // With both limits at their maximum, the reader returns the whole sheet and leaves no row or
    // column out.
    reader->max_rows = std::numeric_limits<std::uint64_t>::max();
    reader->max_cols = std::numeric_limits<std::uint64_t>::max();
    EXPECT_TRUE(reader->read_data().has_value());
    apply_preview_settings(table);
    update_table_data(table, *reader);
    return table;
}

std::vector<std::string> column_names(const PreviewTable& table) {
    std::vector<std::string> names;
    for (const TblHeader& column : table.columns) {
        names.push_back(column.name);
    }
    return names;
}

// A workbook of `folder` made by an openpyxl script, which saves to sys.argv[1].
std::filesystem::path made_by_openpyxl(const test_support::TempDir& folder, const std::string& name,
                                       const std::string& script) {
    const auto path = folder.file(name);
    auto made = test_support::run_process({"/usr/bin/python3", "-c", script, test_support::outside_path(path)});
    // A failed start or a non-zero exit fails the test with the process description. The path is
    // returned anyway, so the later open reports the missing file.
    EXPECT_TRUE(made && made->ok()) << (made ? made->describe() : made.error());
    return path;
}

// A1:C2 written by openpyxl, with texts around the cutting length.
std::filesystem::path a1_to_c2(const test_support::TempDir& folder) {
    // Row 1 holds a 10-character text, an 11-character text and a 12-character non-ASCII text, one
    // on each side of the cut. Row 2 mixes numbers with text.
    return made_by_openpyxl(folder, "a1_c2.xlsx", R"(
import sys, openpyxl
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Sheet1"
sheet.append(["0123456789", "0123456789A", "一二三四五六七八九十壹贰"])
sheet.append([10, "b2", 9])
book.save(sys.argv[1])
)");
}

TEST(PreviewFromWorkbook, a1_to_c2_gives_three_columns_two_rows_and_b2) {
    const test_support::TempDir folder("talvor-preview");
    PreviewTable table = preview_of(a1_to_c2(folder));
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(table.display_rows.size(), 2u);
    // The 10-character text stays whole, and the 11-character one becomes seven characters plus
    // "..". The non-ASCII text is cut by characters, not bytes.
    EXPECT_EQ(table.display_rows[0].data.cells,
              (std::vector<std::string>{"0123456789", "0123456..", "一二三四五六七.."}));

    // Row id 1 is sheet row 2 and column index 1 is B, so the address is B2.
    ASSERT_TRUE(table.select_single_row_cell(1, table.columns[1]));
    EXPECT_EQ(get_selected_coordinate(table), std::vector<std::string>{"B2"});

    // Descending by column A puts sheet row 2 ("10") above row 1 ("0123456789");
    // its cell in column B is still B2.
    ASSERT_TRUE(table.change_sorted_by(table.columns[0]));
    // The direction is set after change_sorted_by. recreate_rows then rebuilds display_rows in
    // that order.
    table.sort_direction = selectable_table::SortDirection::Descending;
    table.recreate_rows();
    // Bytes put "10" above "0123456789" because '1' > '0', so descending puts id 1 (sheet row 2)
    // first.
    ASSERT_EQ(table.display_rows[0].id, 1);
    // Sorting cleared the selection, so B2 has to be selected again.
    EXPECT_TRUE(get_selected_coordinate(table).empty());
    ASSERT_TRUE(table.select_single_row_cell(table.display_rows[0].id, table.columns[1]));
    EXPECT_EQ(get_selected_coordinate(table), std::vector<std::string>{"B2"});
}

TEST(PreviewFromWorkbook, an_empty_sheet_shows_columns_a_to_c_and_no_rows) {
    // A sheet with no cells still gets the three columns A to C.
    PreviewTable table = preview_of(test_support::fixture_path("empty_sheet.xlsx"));
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(table.display_rows.empty());
}

TEST(PreviewFromWorkbook, gaps_in_a_sparse_sheet_show_as_empty_cells) {
    PreviewTable table = preview_of(test_support::fixture_path("sparse.xlsx"));
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(table.display_rows.size(), 3u);
    // Missing cells come back as empty strings, so every row has one cell per column.
    EXPECT_EQ(table.display_rows[0].data.cells, (std::vector<std::string>{"a", "", ""}));
    EXPECT_EQ(table.display_rows[2].data.cells, (std::vector<std::string>{"", "", "x"}));
    // Key "2" is C's zero-based column index; it selects C in all three rows.
    mark_column_selected(table, "2");
    EXPECT_EQ(get_selected_coordinate(table), (std::vector<std::string>{"C1", "C2", "C3"}));
}

// A filled-in form as a user's spreadsheet program saves it: the values are
// serials and fractions, the sheet shows them through number formats.
TEST(PreviewFromWorkbook, cells_show_as_the_spreadsheet_shows_them_while_the_values_stay) {
    const test_support::TempDir folder("talvor-preview");
    // Row 1 gets eight values, each with a number format: a date, a percent, thousands grouping, a
    // month-day pattern with quoted text, a time, a boolean, General, and [DBNum1].
    const auto path = made_by_openpyxl(folder, "form.xlsx", R"(
import sys, datetime, openpyxl
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Sheet1"
cells = [(datetime.date(2024, 1, 31), "yyyy-mm-dd"), (0.125, "0.00%"), (12345.5, "#,##0.00"),
         (45322, 'm"月"d"日"'), (0.75, "h:mm"), (True, "0.00"), (45322, "General"), (1234.5, "[DBNum1]0")]
for column, (value, number_format) in enumerate(cells, start=1):
    cell = sheet.cell(row=1, column=column, value=value)
    cell.number_format = number_format
book.save(sys.argv[1])
)");
    PreviewTable table = preview_of(path);
    ASSERT_EQ(table.display_rows.size(), 1u);
    // Each text follows its format: 0.125 shows as 12.50%, 0.75 of a day as 18:00 (0.75 × 24), a
    // boolean as TRUE despite "0.00", General as the bare serial, and [DBNum1] as the plain
    // number.
    EXPECT_EQ(table.display_rows[0].data.cells,
              (std::vector<std::string>{"2024-01-31", "12.50%", "12,345.50", "1月31日", "18:00", "TRUE", "45322",
                                        "1234.5"}));

    // The workbook itself keeps its values: a date is still its serial.
    auto book = xlsx::Workbook::read(path);
    ASSERT_TRUE(book);
    // openpyxl stores the date as a serial, so the workbook library reads 45322.0 in A1 while the
    // preview shows 2024-01-31.
    EXPECT_EQ(book->sheet(0)->find_cell("A1")->value(), xlsx::CellValue(45322.0));
}

TEST(BoundedPreview, a_stray_far_cell_does_not_make_the_preview_huge_and_is_said_to_be_cut) {
    struct Case {
        std::string name;
        std::vector<std::string> addresses;  // cells holding "x"
        // The sheet's row count, its column count, and whether anything was left out.
        PreviewExtent expected;
    };
    // With XFD1048576 set, the extent stays at A1:C2's 2 rows and 3 columns and is marked cut. ALM
    // is column 1001 (676 + 312 + 13), so B3 alone gives 3 rows and 2 columns. ALL is column 1000,
    // which fits, while 20,000 rows are capped at 2000.
    const std::vector<Case> cases{
        {"a stray cell at the sheet's last cell", {"A1", "C2", "XFD1048576"}, {2, 3, true}},
        {"a stray cell beyond 1,000 columns", {"B3", "ALM1"}, {3, 2, true}},
        {"a block within the limits", {"A1", "D5"}, {5, 4, false}},
        {"more cells than the preview holds", {"A1", "ALL20000"}, {2000, 1000, true}},
        {"an empty sheet", {}, {0, 0, false}},
    };
    test_support::TempDir folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xlsx::Workbook book = xlsx::Workbook::create();
        for (const std::string& address : c.addresses) (*book.sheet(0)->get_or_create_cell(address))->assign_text("x");
        const auto path = folder.file("sheet.xlsx");
        ASSERT_TRUE(book.write(path));

        PreviewTable table;
        auto extent = load_preview(table, path, "Sheet1");
        ASSERT_TRUE(extent) << extent.error().chain();
        EXPECT_EQ(*extent, c.expected);
        // rows_by_id holds every loaded row, so its size equals the extent's row count.
        EXPECT_EQ(table.rows_by_id.size(), c.expected.rows);
        // An empty sheet still shows columns A to C, so three columns are expected when no rows
        // loaded, not the extent's 0.
        EXPECT_EQ(table.columns.size(), c.expected.rows == 0 ? 3u : c.expected.cols);
        // cut_notice gives text only for an extent marked cut.
        EXPECT_EQ(cut_notice(*extent).empty(), !c.expected.cut);
    }
}

TEST(BoundedPreview, a_missing_sheet_is_an_error_naming_the_file_and_the_sheet) {
    test_support::TempDir folder;
    const auto path = folder.file("no_sheet1.xlsx");
    ASSERT_TRUE(xlsx::Workbook::create().write(path));
    PreviewTable table;
    auto extent = load_preview(table, path, "Data");
    ASSERT_FALSE(extent);
    // The error chain gives the file's name without its folder, then the sheet in quotes, then the
    // reader's reason after a colon.
    EXPECT_EQ(extent.error().chain(), "no_sheet1.xlsx has no sheet \"Data\": not found the sheet");
}

}  // namespace
}  // namespace talvorlib::ui::trans::preview
