#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "letter_column.hpp"

namespace selectable_table::testing {
namespace {

// Selected cells as "B2", rows by display position.
std::set<std::string> selected(const Table& table) {
    std::set<std::string> cells;
    for (std::size_t position = 0; position < table.display_rows.size(); ++position) {
        for (const Letter& column : table.display_rows[position].selected) {
            cells.insert(column.name + std::to_string(position + 1));
        }
    }
    return cells;
}

TEST(PointerInput, a_click_selects_one_cell_and_a_kept_selection_grows) {
    Table table = grid(4, 4);
    ASSERT_TRUE(table.click_cell(1, letter('B'), false));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2"}));
    ASSERT_TRUE(table.click_cell(2, letter('C'), true));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2", "C3"}));
    ASSERT_TRUE(table.click_cell(3, letter('D'), false));
    EXPECT_EQ(selected(table), (std::set<std::string>{"D4"}));
}

TEST(PointerInput, a_drag_selects_once_it_leaves_the_anchor_and_stops_on_release) {
    Table table = grid(4, 4);
    ASSERT_TRUE(table.click_cell(0, letter('A'), false));
    ASSERT_TRUE(table.begin_drag(1, letter('B'), false));
    EXPECT_TRUE(selected(table).empty());

    // Still on the anchor cell: nothing yet, the press may turn into a click.
    ASSERT_TRUE(table.hover_cell(1, letter('B'), false));
    EXPECT_TRUE(selected(table).empty());
    ASSERT_TRUE(table.hover_cell(2, letter('C'), false));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2", "C2", "B3", "C3"}));
    // Back on the anchor after moving: the rectangle shrinks to it.
    ASSERT_TRUE(table.hover_cell(1, letter('B'), false));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2"}));

    table.end_drag();
    EXPECT_FALSE(table.drag_anchor.has_value());
    EXPECT_FALSE(table.drag_moved);
    ASSERT_TRUE(table.hover_cell(3, letter('D'), false));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2"}));
}

TEST(PointerInput, a_drag_started_with_ctrl_keeps_the_earlier_selection) {
    Table table = grid(4, 4);
    ASSERT_TRUE(table.click_cell(0, letter('A'), false));
    ASSERT_TRUE(table.begin_drag(2, letter('C'), true));
    ASSERT_TRUE(table.hover_cell(3, letter('C'), true));
    EXPECT_TRUE(selected(table).contains("A1"));
    EXPECT_TRUE(selected(table).contains("C4"));
}

TEST(PointerInput, header_clicks_sort_ascending_then_flip_and_clear_the_selection) {
    Table table;
    table.set_columns({letter('A'), letter('B')});
    for (const char* key : {"b", "c", "a"}) {
        table.add_row(Texts{key, key});
    }
    auto first_column = [&] {
        std::string keys;
        for (const auto& row : table.display_rows) {
            keys += row.data[0];
        }
        return keys;
    };

    table.select_all();
    ASSERT_TRUE(table.click_header(letter('A')));
    EXPECT_EQ(first_column(), "abc");
    EXPECT_EQ(table.sort_direction, SortDirection::Ascending);
    EXPECT_TRUE(selected(table).empty());

    ASSERT_TRUE(table.click_cell(0, letter('A'), false));
    ASSERT_TRUE(table.click_header(letter('A')));
    EXPECT_EQ(first_column(), "cba");
    EXPECT_EQ(table.sort_direction, SortDirection::Descending);
    EXPECT_TRUE(selected(table).empty());

    ASSERT_TRUE(table.click_header(letter('B')));
    EXPECT_EQ(table.sort_column, letter('B'));
    EXPECT_EQ(table.sort_direction, SortDirection::Ascending);
    EXPECT_EQ(first_column(), "abc");
}

struct EdgeCase {
    float pointer_y;
    float offset_before;
    bool scrolls;
    float offset_after;
};

TEST(PointerInput, scrolls_faster_the_deeper_the_pointer_is_in_an_edge_margin) {
    // Region 0..1000: the top margin ends at 200, the bottom one starts at 880.
    const std::vector<EdgeCase> cases{
        {150.0f, 100.0f, true, 85.0f},   // 50 into the top margin: half speed up
        {50.0f, 100.0f, true, 70.0f},    // 150 in: full speed
        {199.0f, 100.0f, true, 97.0f},   // just inside: the slowest step
        {500.0f, 100.0f, false, 100.0f}, // between the margins
        {900.0f, 100.0f, true, 106.0f},  // 20 into the bottom margin
        {0.0f, 10.0f, true, 0.0f},       // never above the top
    };
    for (const EdgeCase& edge : cases) {
        Table table = grid(2, 2);
        table.edge_scroll.enabled = true;
        table.edge_scroll.offset = edge.offset_before;
        ASSERT_TRUE(table.begin_drag(0, letter('A'), false));
        EXPECT_EQ(table.scroll_at_edges(edge.pointer_y, 0.0f, 1000.0f), edge.scrolls) << edge.pointer_y;
        EXPECT_FLOAT_EQ(table.edge_scroll.offset, edge.offset_after) << edge.pointer_y;
    }
}

TEST(PointerInput, no_edge_scrolling_without_a_drag_or_when_disabled) {
    Table table = grid(2, 2);
    table.edge_scroll.enabled = true;
    EXPECT_FALSE(table.scroll_at_edges(0.0f, 0.0f, 1000.0f));
    ASSERT_TRUE(table.begin_drag(0, letter('A'), false));
    table.edge_scroll.enabled = false;
    EXPECT_FALSE(table.scroll_at_edges(0.0f, 0.0f, 1000.0f));
    EXPECT_EQ(table.edge_scroll.offset, 0.0f);
}

}  // namespace
}  // namespace selectable_table::testing
