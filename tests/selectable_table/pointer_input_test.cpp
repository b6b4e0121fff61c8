/*
 * Drives the table through the entry points a view would call. Presses go through click_cell and
 * click_header, and a drag goes through begin_drag, pointer_travelled, hover_cell and end_drag.
 * Scrolling during a drag goes through scroll_at_edges and the free functions edge_margin and
 * edge_scroll_step. A drag is expected to select nothing until pointer_travelled has reported at
 * least the threshold and the pointer has left the anchor cell. end_drag must reset the drag state
 * so that later hovers change nothing. Each test builds its own table with grid, so no state
 * carries from one to the next.
 */
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "letter_column.hpp"

namespace selectable_table::testing {
namespace {

// Selected cells as "B2", rows by display position.
std::set<std::string> selected(const Table& table) {
    // Names come from the display position rather than the row id, so after a sort they follow
    // what the user sees, and the std::set makes the comparison ignore order.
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
    // Row 1 in column B of an unsorted grid is the cell holding "B2"; the last argument keeps the
    // earlier selection.
    ASSERT_TRUE(table.click_cell(1, letter('B'), false));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2"}));
    ASSERT_TRUE(table.click_cell(2, letter('C'), true));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2", "C3"}));
    // Without the keep flag, a click drops both earlier cells instead of adding to them.
    ASSERT_TRUE(table.click_cell(3, letter('D'), false));
    EXPECT_EQ(selected(table), (std::set<std::string>{"D4"}));
}

TEST(PointerInput, a_drag_selects_once_it_leaves_the_anchor_and_stops_on_release) {
    Table table = grid(4, 4);
    // A drag begun without the keep flag is expected to drop this A1 selection, so the selection
    // is empty right after begin_drag.
    ASSERT_TRUE(table.click_cell(0, letter('A'), false));
    ASSERT_TRUE(table.begin_drag(1, letter('B'), false));
    EXPECT_TRUE(selected(table).empty());
    // 10 points against a threshold of 6 marks the drag as travelled, so only leaving the anchor
    // cell is still missing before anything is selected.
    table.pointer_travelled(10.0f, 6.0f);

    // Still on the anchor cell: nothing yet, the press may turn into a click.
    ASSERT_TRUE(table.hover_cell(1, letter('B'), false));
    EXPECT_TRUE(selected(table).empty());
    // Row 2 column C is C3, so the selection spans the anchor B2 to C3, a 2×2 rectangle.
    ASSERT_TRUE(table.hover_cell(2, letter('C'), false));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2", "C2", "B3", "C3"}));
    // Back on the anchor after moving: the rectangle shrinks to it.
    ASSERT_TRUE(table.hover_cell(1, letter('B'), false));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2"}));

    // Releasing keeps the rectangle as it stands and must reset all three drag fields checked
    // below.
    ASSERT_TRUE(table.end_drag());
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2"}));
    EXPECT_FALSE(table.drag_anchor.has_value());
    EXPECT_FALSE(table.drag_moved);
    EXPECT_FALSE(table.drag_travelled);
    // With no anchor left, hovering after the release adds nothing.
    ASSERT_TRUE(table.hover_cell(3, letter('D'), false));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2"}));
}

TEST(PointerInput, a_drag_started_with_ctrl_keeps_the_earlier_selection) {
    Table table = grid(4, 4);
    ASSERT_TRUE(table.click_cell(0, letter('A'), false));
    // Passing true keeps A1 while the drag adds its own rectangle.
    ASSERT_TRUE(table.begin_drag(2, letter('C'), true));
    // 25 against 6 counts as travelled, and row 3 leaves the anchor C3, so C3:C4 is selected
    // alongside A1.
    table.pointer_travelled(25.0f, 6.0f);
    ASSERT_TRUE(table.hover_cell(3, letter('C'), true));
    EXPECT_TRUE(selected(table).contains("A1"));
    EXPECT_TRUE(selected(table).contains("C4"));
}

TEST(PointerInput, header_clicks_sort_ascending_then_flip_and_clear_the_selection) {
    Table table;
    table.set_columns({letter('A'), letter('B')});
    // Column A holds b, c, a in insertion order, and column B repeats them.
    for (const char* key : {"b", "c", "a"}) {
        table.add_row(Texts{key, key});
    }
    // Joins the column-A cell of each display row from top to bottom, so "abc" means ascending.
    auto first_column = [&] {
        std::string keys;
        for (const auto& row : table.display_rows) {
            keys += row.data[0];
        }
        return keys;
    };

    // Everything is selected first, so the header click can be seen to clear it.
    table.select_all();
    ASSERT_TRUE(table.click_header(letter('A')));
    EXPECT_EQ(first_column(), "abc");
    EXPECT_EQ(table.sort_direction, SortDirection::Ascending);
    EXPECT_TRUE(selected(table).empty());

    // A fresh cell selection, which the second header click must also clear.
    ASSERT_TRUE(table.click_cell(0, letter('A'), false));
    // Clicking the sorted column again flips the direction.
    ASSERT_TRUE(table.click_header(letter('A')));
    EXPECT_EQ(first_column(), "cba");
    EXPECT_EQ(table.sort_direction, SortDirection::Descending);
    EXPECT_TRUE(selected(table).empty());

    // A different column starts over at ascending whatever the previous direction, and since both
    // columns hold the same keys the order is "abc" again.
    ASSERT_TRUE(table.click_header(letter('B')));
    EXPECT_EQ(table.sort_column, letter('B'));
    EXPECT_EQ(table.sort_direction, SortDirection::Ascending);
    EXPECT_EQ(first_column(), "abc");
}

// A press is a click until the pointer has gone the threshold from it: the
// cells it crosses before then and the edge bands change nothing, and the
// release selects the pressed cell.
TEST(PointerInput, a_press_stays_a_click_until_the_pointer_travels) {
    // Each case records how far the pointer went since the press, the cells hovered in turn and
    // the cells expected after the release.
    struct Case {
        const char* what;
        float travelled;
        std::vector<std::pair<RowId, char>> hovered;
        std::set<std::string> after_release;
    };
    const std::vector<Case> cases{
        {"held still", 0.0f, {{1, 'B'}}, {"B2"}},
        {"trembling across a border", 3.0f, {{1, 'B'}, {2, 'B'}, {2, 'C'}}, {"B2"}},
        {"dragged about inside the cell", 12.0f, {{1, 'B'}}, {"B2"}},
        {"dragged onto another cell", 30.0f, {{1, 'B'}, {2, 'C'}}, {"B2", "C2", "B3", "C3"}},
        {"dragged away and back", 30.0f, {{1, 'B'}, {3, 'D'}, {1, 'B'}}, {"B2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table table = grid(4, 4);
        // Edge scrolling is on and there is room to scroll up, so any scroll that should not
        // happen shows as a changed offset.
        table.edge_scroll.enabled = true;
        table.edge_scroll.offset = 100.0f;
        // begin_drag without the flag drops this D4 selection, which is why a release after no
        // travel leaves only B2.
        ASSERT_TRUE(table.click_cell(3, letter('D'), false));
        ASSERT_TRUE(table.begin_drag(1, letter('B'), false));
        table.pointer_travelled(c.travelled, 6.0f);
        // Travel counts from 6 points up: the cases with 0 and 3 fall short, and those with 12 and
        // 30 reach it.
        EXPECT_EQ(table.drag_travelled, c.travelled >= 6.0f);
        for (const auto& [row, column] : c.hovered) {
            ASSERT_TRUE(table.hover_cell(row, letter(column), false));
            // The pointer on the bottom edge of a 200-point view.
            EXPECT_EQ(table.scroll_at_edges(200.0f, 0.0f, 200.0f), table.drag_travelled);
        }
        // Below the threshold, neither the hovered cells nor the bottom edge may have acted yet.
        if (!table.drag_travelled) {
            EXPECT_TRUE(selected(table).empty()) << "nothing but the press happened yet";
            EXPECT_EQ(table.edge_scroll.offset, 100.0f);
        }
        // Release turns an untravelled press into a click on B2, while a travelled drag keeps its
        // rectangle, which is only B2 when it ended on the anchor or never left it.
        ASSERT_TRUE(table.end_drag());
        EXPECT_EQ(selected(table), c.after_release);
    }
}

TEST(PointerInput, the_edge_bands_are_a_share_of_the_view_with_a_small_cap) {
    const EdgeScroll settings;
    struct Case {
        float visible;
        float margin;
    };
    // The cases fit a band of one fifth of the view height capped at 40: 100 gives 20, 180 gives
    // 36, from 200 up it stays 40, and an empty view gets none.
    for (const Case& c : {Case{0.0f, 0.0f}, Case{100.0f, 20.0f}, Case{180.0f, 36.0f}, Case{200.0f, 40.0f},
                          Case{250.0f, 40.0f}, Case{560.0f, 40.0f}, Case{5000.0f, 40.0f}}) {
        EXPECT_FLOAT_EQ(edge_margin(settings, c.visible), c.margin) << c.visible;
    }
    // Whatever the height, the middle three fifths of the view never scroll.
    for (float visible = 20.0f; visible <= 2000.0f; visible += 7.0f) {
        for (float share = 0.21f; share < 0.8f; share += 0.02f) {
            // The pointer sits at a share of the height below the top at 50, and shares from 0.21
            // to 0.79 stay clear of bands at most a fifth deep, so the step must be exactly zero.
            ASSERT_EQ(edge_scroll_step(settings, 50.0f + visible * share, 50.0f, 50.0f + visible), 0.0f)
                << visible << " at " << share;
        }
    }
}

TEST(PointerInput, the_edge_step_grows_with_the_distance_past_the_band) {
    // A view from 100 to 300: bands of 40, the middle from 140 to 260.
    struct Case {
        float pointer_y;
        float step;
    };
    // The cases fit a step of three quarters of the distance past a band's inner line, at least 3
    // and at most 90. So 20 past gives 15, 40 gives 30, 80 gives 60, and 640 is capped at 90;
    // upward steps are negative.
    const std::vector<Case> cases{
        {200.0f, 0.0f},   {140.0f, 0.0f},  {260.0f, 0.0f},   // the middle and the bands' inner lines
        {261.0f, 3.0f},   {139.0f, -3.0f},                   // just inside a band: the slowest step
        {280.0f, 15.0f},  {120.0f, -15.0f},                  // half way through a band
        {300.0f, 30.0f},  {100.0f, -30.0f},                  // on the edge
        {340.0f, 60.0f},  {60.0f, -60.0f},                   // a band's height past it
        {900.0f, 90.0f},  {-500.0f, -90.0f},                 // far past: the cap
    };
    const EdgeScroll settings;
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(edge_scroll_step(settings, c.pointer_y, 100.0f, 300.0f), c.step) << c.pointer_y;
    }
}

TEST(PointerInput, edge_scrolling_needs_a_travelled_drag_and_stops_at_the_top) {
    struct Case {
        const char* what;
        bool enabled;
        bool dragging;
        float travelled;
        float pointer_y;
        float offset_before;
        bool scrolls;
        float offset_after;
    };
    // At 300 the step is 30 and at 100 it is -30. At 279, 19 points past the inner line at 260,
    // the step is 14.25 but the offset moves only by the whole 14. From offset 10 a step of -30
    // stops at 0, and from 0 nothing moves, so the call returns false.
    const std::vector<Case> cases{
        {"a drag at the bottom edge", true, true, 20.0f, 300.0f, 100.0f, true, 130.0f},
        {"a drag at the top edge", true, true, 20.0f, 100.0f, 100.0f, true, 70.0f},
        {"a step of 14.25 points, taken whole", true, true, 20.0f, 279.0f, 100.0f, true, 114.0f},
        {"a drag near the top of a view at the top", true, true, 20.0f, 100.0f, 10.0f, true, 0.0f},
        {"a drag at the top of a view already at the top", true, true, 20.0f, 100.0f, 0.0f, false, 0.0f},
        {"a press that has not travelled", true, true, 2.0f, 300.0f, 100.0f, false, 100.0f},
        {"no drag", true, false, 20.0f, 300.0f, 100.0f, false, 100.0f},
        {"edge scrolling off", false, true, 20.0f, 300.0f, 100.0f, false, 100.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table table = grid(2, 2);
        table.edge_scroll.enabled = c.enabled;
        table.edge_scroll.offset = c.offset_before;
        // Without begin_drag there is no drag, so travel alone must not scroll.
        if (c.dragging) {
            ASSERT_TRUE(table.begin_drag(0, letter('A'), false));
        }
        // Called even without a drag, so the no-drag case differs from the first one only in the
        // missing anchor.
        table.pointer_travelled(c.travelled, 6.0f);
        // In every case here the result is true exactly when the offset changes.
        EXPECT_EQ(table.scroll_at_edges(c.pointer_y, 100.0f, 300.0f), c.scrolls);
        EXPECT_FLOAT_EQ(table.edge_scroll.offset, c.offset_after);
    }
}

}  // namespace
}  // namespace selectable_table::testing
