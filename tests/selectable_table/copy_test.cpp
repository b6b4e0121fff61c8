/*
 * Builds tables of text rows under single-letter columns and checks copy_selected_cells. Selected
 * cells are copied row by row in display order with columns in display order, one line per row.
 * Each field is padded to its column's widest text plus one, measured in bytes and padded in
 * characters. A column not selected in a row gives blanks, and an empty selection gives an empty
 * text.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "letter_column.hpp"

namespace selectable_table::testing {
namespace {

// Columns are named from A upwards, so column_count must stay within the alphabet. Rows get ids 0,
// 1 and so on in the order added, which the selections below rely on.
Table rows_of(const std::vector<Texts>& rows, std::size_t column_count) {
    Table table;
    std::vector<Letter> columns;
    for (std::size_t c = 0; c < column_count; ++c) {
        columns.push_back(letter(static_cast<char>('A' + c)));
    }
    table.set_columns(columns);
    for (const Texts& row : rows) {
        table.add_row(row);
    }
    return table;
}

TEST(Copy, pads_every_cell_to_its_column_width) {
    Table table = rows_of({{"", "a"}, {"", "bbb"}, {"", "cc"}}, 2);
    for (RowId id : {0, 1, 2}) {
        ASSERT_TRUE(table.select_single_row_cell(id, letter('B')));
    }
    // The widest text, bbb, is 3, so each field is 4 wide: "a" plus 3 spaces.
    EXPECT_EQ(table.copy_selected_cells(), "a   \nbbb \ncc  \n");
}

TEST(Copy, a_column_not_selected_in_a_row_leaves_a_blank_field) {
    Table table = rows_of({{"", "x", "yy"}, {"", "zzz", "w"}}, 3);
    ASSERT_TRUE(table.select_single_row_cell(0, letter('C')));
    ASSERT_TRUE(table.select_single_row_cell(0, letter('B')));
    ASSERT_TRUE(table.select_single_row_cell(1, letter('B')));
    // B is 4 wide (zzz), C is 3 wide (yy); row 2 has no C, so 3 blanks follow.
    EXPECT_EQ(table.copy_selected_cells(), "x   yy \nzzz    \n");
}

TEST(Copy, measures_in_bytes_and_pads_in_characters) {
    Table table = rows_of({{"中文"}, {"x"}}, 1);
    table.select_all();
    // "中文" is 6 bytes, so the column is 7 wide, counted in characters.
    EXPECT_EQ(table.copy_selected_cells(), "中文     \nx      \n");
}

TEST(Copy, follows_the_display_order_of_rows_and_columns) {
    Table table = rows_of({{"b", "2"}, {"a", "1"}, {"c", "3"}}, 2);
    // Sorting by A shows the rows as a, b, c, while ids stay 1, 0, 2. The output lists row 1
    // before row 2, and A before B even though B was selected first.
    ASSERT_TRUE(table.change_sorted_by(letter('A')));
    table.recreate_rows();
    ASSERT_TRUE(table.select_single_row_cell(2, letter('B')));
    ASSERT_TRUE(table.select_single_row_cell(1, letter('B')));
    ASSERT_TRUE(table.select_single_row_cell(1, letter('A')));
    EXPECT_EQ(table.copy_selected_cells(), "a 1 \n  3 \n");
}

TEST(Copy, full_row_selection_copies_whole_rows) {
    Table table = rows_of({{"p", "q"}, {"r", "s"}}, 2);
    // Selecting one cell of row 1 copies both its cells.
    table.full_row_selection = true;
    ASSERT_TRUE(table.select_single_row_cell(1, letter('A')));
    EXPECT_EQ(table.copy_selected_cells(), "r s \n");
}

TEST(Copy, nothing_selected_gives_the_empty_text) {
    Table table = rows_of({{"p"}}, 1);
    EXPECT_EQ(table.copy_selected_cells(), "");
}

}  // namespace
}  // namespace selectable_table::testing
