/*
 * Tests the preview table's data layer without any workbook. sheet() builds rows shaped like the
 * reader's, with 1-based coordinates, and loaded() applies the preview settings before
 * update_table_data. The cases cover column naming, row ids, addresses after sorting, the cutting
 * of long texts, byte ordering per column, column selection by key, and the copy and coordinate
 * texts. Cells are selected by row id and column through select_single_row_cell and read back as
 * sheet addresses.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "defs/table/coordinate.hpp"
#include "defs/table/table.hpp"
#include "ui/trans/preview/table_data.hpp"

namespace talvorlib::ui::trans::preview {
namespace {

using defs::table::coordinate::Coordinate;
using defs::table::table::Cell;
using defs::table::table::Row;

// Rows as the preview reader gives them: one cell per column from A, sheet
// row 1 first.
std::vector<Row> sheet(const std::vector<std::vector<std::string>>& values) {
    std::vector<Row> rows;
    for (std::uint32_t r = 0; r < values.size(); ++r) {
        // Row takes the 1-based sheet row, and Coordinate(row, column) is 1-based in both parts,
        // so values[0][0] lands at A1.
        Row row{{}, r + 1};
        for (std::uint32_t c = 0; c < values[r].size(); ++c) {
            row.add(Cell{Coordinate(r + 1, c + 1), values[r][c]});
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

PreviewTable loaded(const std::vector<std::vector<std::string>>& values) {
    PreviewTable table;
    apply_preview_settings(table);
    update_table_data(table, sheet(values));
    return table;
}

std::vector<std::string> column_names(const PreviewTable& table) {
    std::vector<std::string> names;
    for (const TblHeader& column : table.columns) {
        names.push_back(column.name);
    }
    return names;
}

TblHeader column(const PreviewTable& table, std::size_t index) { return table.columns.at(index); }

TEST(UpdateTableData, a_two_by_three_sheet_gives_columns_a_to_c_and_rows_0_and_1) {
    PreviewTable table = loaded({{"a1", "b1", "c1"}, {"a2", "b2", "c2"}});
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"A", "B", "C"}));
    ASSERT_EQ(table.display_rows.size(), 2u);
    // Row ids are zero-based and follow sheet order at load time.
    EXPECT_EQ(table.display_rows[0].id, 0);
    EXPECT_EQ(table.display_rows[1].id, 1);
    EXPECT_EQ(table.display_rows[1].data.cells, (std::vector<std::string>{"a2", "b2", "c2"}));

    // Row id 1 with column index 1 is sheet row 2, column B, so the address is B2.
    ASSERT_TRUE(table.select_single_row_cell(1, column(table, 1)));
    EXPECT_EQ(get_selected_coordinate(table), std::vector<std::string>{"B2"});
}

TEST(UpdateTableData, addresses_name_the_sheet_row_after_a_sort) {
    PreviewTable table = loaded({{"2", "x"}, {"1", "y"}, {"3", "z"}});
    // Ascending by A compares "2", "1" and "3" and shows sheet rows 2, 1, 3. Row ids stay with
    // their data, so an address still names the sheet row.
    ASSERT_TRUE(table.change_sorted_by(column(table, 0)));
    table.recreate_rows();
    // Display order is now sheet rows 2, 1, 3.
    ASSERT_EQ(table.display_rows[0].data.cells[1], "y");
    ASSERT_TRUE(table.select_single_row_cell(table.display_rows[0].id, column(table, 1)));
    ASSERT_TRUE(table.select_single_row_cell(table.display_rows[2].id, column(table, 0)));
    EXPECT_EQ(get_selected_coordinate(table), (std::vector<std::string>{"B2", "A3"}));
}

TEST(UpdateTableData, a_sheet_without_cells_shows_three_empty_columns) {
    PreviewTable table = loaded({});
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(table.display_rows.empty());
    EXPECT_TRUE(get_selected_coordinate(table).empty());
}

TEST(UpdateTableData, a_new_sheet_replaces_rows_selection_and_sort) {
    PreviewTable table = loaded({{"1", "2"}, {"3", "4"}, {"5", "6"}});
    ASSERT_TRUE(table.change_sorted_by(column(table, 1)));
    table.sort_direction = selectable_table::SortDirection::Descending;
    table.recreate_rows();
    table.select_all();

    // Loading a new sheet resets the columns, the row ids, next_row_id, the selection and the sort
    // column.
    update_table_data(table, sheet({{"p", "q", "r", "s"}}));
    EXPECT_EQ(column_names(table), (std::vector<std::string>{"A", "B", "C", "D"}));
    ASSERT_EQ(table.display_rows.size(), 1u);
    EXPECT_EQ(table.display_rows[0].id, 0);
    EXPECT_EQ(table.next_row_id, 1);
    EXPECT_TRUE(table.selection_rows.empty());
    EXPECT_TRUE(table.get_selected_coordinates().empty());
    EXPECT_EQ(table.sort_column, TblHeader{});
    // The preview settings belong to the table, not to the sheet.
    EXPECT_TRUE(table.row_numbers && table.scroll_area && table.ctrl_a_disabled && table.edge_scroll.enabled);
}

TEST(UpdateTableData, many_columns_get_their_excel_letters) {
    PreviewTable table = loaded({std::vector<std::string>(28, "v")});
    ASSERT_EQ(table.columns.size(), 28u);
    // Index 25 is Z, index 26 is AA, and index stays the zero-based position.
    EXPECT_EQ(column(table, 25).name, "Z");
    EXPECT_EQ(column(table, 26).name, "AA");
    EXPECT_EQ(column(table, 27).index, 27u);
}

TEST(DisplayText, texts_over_ten_characters_are_cut_to_seven_and_two_dots) {
    // Length counts characters: ten or fewer stay whole, eleven or more become the first seven
    // plus "..". The last text has 11 characters (two Latin, nine CJK), so it keeps "ab" and five
    // CJK characters.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"", ""},
        {"0123456789", "0123456789"},
        {"0123456789A", "0123456.."},
        {"一二三四五六七八九十", "一二三四五六七八九十"},
        {"一二三四五六七八九十壹贰", "一二三四五六七.."},
        {"ab一二三四五六七八九", "ab一二三四五.."},
    };
    for (const auto& [value, shown] : cases) {
        EXPECT_EQ(display_text(value), shown) << value;
    }
}

TEST(DisplayText, the_copy_holds_the_cut_text_and_addresses_do_not_depend_on_it) {
    PreviewTable table = loaded({{"short", "a very long cell text"}});
    ASSERT_TRUE(table.select_single_row_cell(0, column(table, 1)));
    // The copy holds the cut text, "a very .." (its first seven characters include the space),
    // then a space and a newline. B1 comes from the row id and column, not from the text.
    EXPECT_EQ(table.copy_selected_cells(), "a very .. \n");
    EXPECT_EQ(get_selected_coordinate(table), std::vector<std::string>{"B1"});
}

TEST(TblHeader, orders_cells_by_bytes_and_rows_without_the_cell_as_equal) {
    const TblHeader first{"A", 0};
    // Ordering is by bytes. "10" comes before "9" since '1' < '9', and 'Z' (0x5A) before 'a'
    // (0x61). The UTF-8 lead byte of é (0xC3) is above 'z'. A row without the column's cell ranks
    // equivalent to anything.
    const std::vector<std::tuple<std::vector<std::string>, std::vector<std::string>, std::weak_ordering>> cases{
        {{"10"}, {"9"}, std::weak_ordering::less},
        {{"9"}, {"10"}, std::weak_ordering::greater},
        {{"ab"}, {"abc"}, std::weak_ordering::less},
        {{"Z"}, {"a"}, std::weak_ordering::less},
        {{"é"}, {"z"}, std::weak_ordering::greater},
        {{"same"}, {"same"}, std::weak_ordering::equivalent},
        {{}, {"anything"}, std::weak_ordering::equivalent},
        {{"anything"}, {}, std::weak_ordering::equivalent},
    };
    for (const auto& [a, b, expected] : cases) {
        EXPECT_TRUE(first.order_by(TblRow{a}, TblRow{b}) == expected)
            << (a.empty() ? "<none>" : a[0]) << " vs " << (b.empty() ? "<none>" : b[0]);
    }
    // A row with fewer cells than the column's index gives empty text. index_text is the
    // zero-based index in decimal.
    EXPECT_EQ(TblHeader({"B", 1}).column_text(TblRow{{"only A"}}), "");
    EXPECT_EQ(TblHeader({"B", 1}).index_text(), "1");
}

TEST(MarkColumnSelected, selects_the_column_in_every_row_and_keeps_other_cells) {
    PreviewTable table = loaded({{"a", "b", "c"}, {"d", "e", "f"}, {"g", "h", "i"}});
    ASSERT_TRUE(table.select_single_row_cell(0, column(table, 0)));
    // The earlier A1 selection is kept alongside C1 to C3.
    mark_column_selected(table, "2");
    EXPECT_EQ(get_selected_coordinate(table), (std::vector<std::string>{"A1", "C1", "C2", "C3"}));
}

TEST(MarkColumnSelected, an_unknown_key_changes_nothing) {
    PreviewTable table = loaded({{"a", "b", "c"}, {"d", "e", "f"}});
    ASSERT_TRUE(table.select_single_row_cell(1, column(table, 1)));
    // With three columns, "3" and "99" are past the last index. "", "C" and "02" are not taken as
    // column indexes either, and the selection is left as it was.
    for (const char* key : {"99", "3", "", "C", "02"}) {
        mark_column_selected(table, key);
        EXPECT_EQ(get_selected_coordinate(table), std::vector<std::string>{"B2"}) << key;
    }
}

TEST(SelectedCoordinatesText, pairs_are_one_based_column_then_row) {
    std::vector<std::vector<std::string>> values(9, std::vector<std::string>(6, "v"));
    PreviewTable table = loaded(values);
    EXPECT_EQ(selected_coordinates_text(table), "");
    ASSERT_TRUE(table.select_single_row_cell(4, column(table, 2)));
    ASSERT_TRUE(table.select_single_row_cell(8, column(table, 5)));
    // Pairs are (column, row), both 1-based and separated by a space. Row id 4 with column index 2
    // gives (3, 5), and row id 8 with column index 5 gives (6, 9). With nothing selected the text
    // is empty.
    EXPECT_EQ(selected_coordinates_text(table), "(3, 5) (6, 9)");
}

}  // namespace
}  // namespace talvorlib::ui::trans::preview
