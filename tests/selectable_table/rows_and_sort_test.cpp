/*
 * Checks how the table stores and orders rows. Each row gets an id from next_row_id and is kept in
 * rows_by_id, shown in display_rows, and mapped back to its display position through
 * row_positions. Sorting is driven by change_sorted_by followed by recreate_rows. The tests expect
 * a stable sort in both directions that rebuilds the display from the stored rows, keeps
 * row_positions consistent and clears the selection. Other tests cover clearing rows, replacing
 * the column list and copying a table.
 */
#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "letter_column.hpp"

namespace selectable_table::testing {
namespace {

// Row ids in display order, top to bottom.
std::vector<RowId> display_ids(const Table& table) {
    std::vector<RowId> ids;
    for (const auto& row : table.display_rows) {
        ids.push_back(row.id);
    }
    return ids;
}

// row_positions must find every display row where it is, and nothing else.
void expect_positions_match(const Table& table) {
    // Equal sizes plus a correct entry for every display row leave no room for stale ids in the
    // map.
    ASSERT_EQ(table.row_positions.size(), table.display_rows.size());
    for (std::size_t position = 0; position < table.display_rows.size(); ++position) {
        EXPECT_EQ(table.row_positions.at(table.display_rows[position].id), position);
    }
}

// Column A holds the sort key and column B the row's insertion index as text, so ties can be told
// apart.
Table single_column(const std::vector<std::string>& keys) {
    Table table;
    table.set_columns({letter('A'), letter('B')});
    for (std::size_t i = 0; i < keys.size(); ++i) {
        table.add_row(Texts{keys[i], std::to_string(i)});
    }
    return table;
}

TEST(Rows, a_new_table_has_nothing_to_copy_or_report) {
    Table table;
    EXPECT_EQ(table.copy_selected_cells(), "");
    EXPECT_TRUE(table.get_selected_coordinates().empty());
    EXPECT_EQ(table.next_row_id, 0);
}

TEST(Rows, ids_start_again_from_zero_after_clear_rows) {
    Table table = grid(3, 5);
    table.select_all();
    // A drag anchor is set by hand so the test can check that clear_rows drops it too.
    table.drag_anchor = std::pair{RowId{4}, letter('A')};
    table.clear_rows();
    for (const char* first_cell : {"x", "y", "z"}) {
        table.add_row(Texts{first_cell});
    }

    EXPECT_EQ(display_ids(table), (std::vector<RowId>{0, 1, 2}));
    EXPECT_EQ(table.display_rows[0].data, Texts{"x"});
    EXPECT_EQ(table.display_rows[2].data, Texts{"z"});
    EXPECT_EQ(table.next_row_id, 3);
    expect_positions_match(table);
    EXPECT_TRUE(table.selection_rows.empty());
    EXPECT_TRUE(table.selection_columns.empty());
    EXPECT_FALSE(table.drag_anchor.has_value());
    // The old table's row 4 is gone for good.
    table.mark_row_as_selected(4);
    EXPECT_TRUE(table.selection_rows.empty());
}

TEST(Rows, added_rows_keep_their_order_until_sorted) {
    Table table = single_column({"b", "c", "a"});
    EXPECT_EQ(display_ids(table), (std::vector<RowId>{0, 1, 2}));
    expect_positions_match(table);
    ASSERT_EQ(table.rows_by_id.size(), 3u);
    // Stored rows start with empty per-row selections.
    EXPECT_TRUE(table.rows_by_id.at(1).selected.empty());
}

TEST(Sort, sorts_by_the_chosen_column_in_both_directions_and_clears_the_selection) {
    // Keys b, c, a, b get ids 0 to 3.
    Table table = single_column({"b", "c", "a", "b"});
    table.select_all();
    // Descending is set first to show that choosing a sort column resets the direction to
    // ascending.
    table.sort_direction = SortDirection::Descending;

    ASSERT_TRUE(table.change_sorted_by(letter('A')));
    EXPECT_EQ(table.sort_column, letter('A'));
    EXPECT_EQ(table.sort_direction, SortDirection::Ascending);
    // The display changes only on recreate_rows; ascending gives a(2), b(0), b(3), c(1).
    table.recreate_rows();
    // Equal keys keep the order in which they were added, in either direction.
    EXPECT_EQ(display_ids(table), (std::vector<RowId>{2, 0, 3, 1}));
    expect_positions_match(table);
    EXPECT_TRUE(table.get_selected_coordinates().empty());
    EXPECT_TRUE(table.selection_rows.empty());
    EXPECT_TRUE(std::ranges::all_of(table.display_rows, [](const auto& row) { return row.selected.empty(); }));

    // Descending reverses the keys but not the ties: c(1), b(0), b(3), a(2).
    table.sort_direction = SortDirection::Descending;
    table.recreate_rows();
    EXPECT_EQ(display_ids(table), (std::vector<RowId>{1, 0, 3, 2}));
    expect_positions_match(table);
}

TEST(Sort, large_tables_sort_stably_on_every_thread) {
    // Large enough for the halves to be sorted in parallel.
    std::vector<std::string> keys;
    for (int i = 0; i < 20000; ++i) {
        // Multiplying by 7919 and keeping the rest by 13 spreads 13 distinct keys, "0" to "12", so
        // each recurs many times. They compare as bytes, so "10" sorts before "2".
        keys.push_back(std::to_string((i * 7919) % 13));
    }
    Table table = single_column(keys);
    ASSERT_TRUE(table.change_sorted_by(letter('A')));
    for (const SortDirection direction : {SortDirection::Ascending, SortDirection::Descending}) {
        table.sort_direction = direction;
        table.recreate_rows();
        ASSERT_EQ(table.display_rows.size(), keys.size());
        expect_positions_match(table);
        for (std::size_t position = 1; position < table.display_rows.size(); ++position) {
            const auto& above = table.display_rows[position - 1];
            const auto& below = table.display_rows[position];
            // Among equal keys the smaller id, added earlier, must come first in both directions.
            const int order = above.data[0].compare(below.data[0]);
            if (order == 0) {
                ASSERT_LT(above.id, below.id) << "equal keys out of insertion order at " << position;
            } else {
                ASSERT_EQ(order < 0, direction == SortDirection::Ascending) << "keys out of order at " << position;
            }
        }
    }
}

TEST(Sort, rows_without_the_cell_still_come_back_exactly_once) {
    // A row without the sort column's cell equals every row, so the order is
    // not a strict weak order; the sort must still keep every row.
    Table table;
    table.set_columns({letter('A')});
    for (int i = 0; i < 12000; ++i) {
        // Every third row has no cells at all, so order_by reports it equivalent to any row.
        table.add_row(i % 3 == 0 ? Texts{} : Texts{std::to_string((i * 31) % 101)});
    }
    ASSERT_TRUE(table.change_sorted_by(letter('A')));
    table.recreate_rows();

    // Sorting the ids throws away the display order, leaving a check that each of the 12000 ids
    // appears exactly once.
    std::vector<RowId> ids = display_ids(table);
    std::ranges::sort(ids);
    std::vector<RowId> expected(12000);
    std::iota(expected.begin(), expected.end(), RowId{0});
    EXPECT_EQ(ids, expected);
    expect_positions_match(table);
}

TEST(Sort, rebuilds_from_the_stored_rows_when_an_id_was_given_twice) {
    Table table = single_column({"c", "a", "b"});
    // Only a caller that rewinds next_row_id can do this; the stored row of id
    // 1 is replaced while the display still shows both.
    table.next_row_id = 1;
    // With next_row_id rewound, this row reuses id 1, so rows_by_id holds 0:c, 1:d, 2:b while the
    // display still lists four rows.
    table.add_row(Texts{"d", "again"});
    ASSERT_EQ(table.display_rows.size(), 4u);

    ASSERT_TRUE(table.change_sorted_by(letter('A')));
    // Rebuilt from the stored rows, the three ids sort as b(2), c(0), d(1).
    table.recreate_rows();
    EXPECT_EQ(display_ids(table), (std::vector<RowId>{2, 0, 1}));
    EXPECT_EQ(table.display_rows[2].data, (Texts{"d", "again"}));
    expect_positions_match(table);
}

TEST(Columns, the_later_of_two_equal_columns_wins_and_gone_columns_leave_the_selection) {
    Table table = grid(3, 2);
    // Two entries name A, and the lookup gives the later one, index 2.
    table.set_columns({letter('A'), letter('B'), letter('A')});
    EXPECT_EQ(table.column_to_num(letter('A')), 2u);
    EXPECT_EQ(table.column_to_num(letter('B')), 1u);

    table.select_all();
    // Dropping column C must remove it from selection_columns and from every row's selected set,
    // while B stays.
    table.set_columns({letter('A'), letter('B')});
    EXPECT_FALSE(table.selection_columns.contains(letter('C')));
    EXPECT_FALSE(table.display_rows[0].selected.contains(letter('C')));
    EXPECT_TRUE(table.display_rows[0].selected.contains(letter('B')));
    EXPECT_FALSE(table.column_to_num(letter('C')).has_value());
}

TEST(Rows, a_copied_table_is_independent) {
    Table original = grid(2, 2);
    // The copy must share no state: selecting and adding rows in it leave the original unselected
    // with two rows.
    Table copy = original;
    copy.select_all();
    copy.add_row(Texts{"new"});
    EXPECT_TRUE(original.selection_rows.empty());
    EXPECT_EQ(original.display_rows.size(), 2u);
    EXPECT_EQ(copy.display_rows.size(), 3u);
}

}  // namespace
}  // namespace selectable_table::testing
