/*
 * Checks the selection model through the lower-level calls. Clicks go through
 * select_single_row_cell and each cell a drag reaches through select_dragged_row_cell; select_all,
 * unselect_all, mark_row_as_selected and get_selected_coordinates are covered too. Each check
 * compares the selected sets the rows draw with the coordinates the table reports. Both are named
 * as sheet cells by display position, so sorted tables compare the same way. Drags are set up by
 * writing drag_anchor and drag_moved directly. Failed lookups are expected to return an error in
 * Checked, log it under "selectable_table" and leave the selection as it was.
 */
#include <algorithm>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <core_utils/log.hpp>

#include "letter_column.hpp"

namespace selectable_table::testing {
namespace {

using Cells = std::set<std::string>;

// "B2" for a cell at display row 2 (one-based) in column B.
std::string cell_name(const Table& table, RowId id, const Letter& column) {
    // Goes through row_positions, so the name follows display position, and an id missing from the
    // map throws from at().
    return column.name + std::to_string(table.row_positions.at(id) + 1);
}

// What the table draws as selected: the `selected` sets of the display rows.
Cells drawn_selection(const Table& table) {
    Cells cells;
    for (const auto& row : table.display_rows) {
        for (const Letter& column : row.selected) {
            cells.insert(cell_name(table, row.id, column));
        }
    }
    return cells;
}

Cells reported_selection(Table& table) {
    Cells cells;
    // Each coordinate comes as a column and a row id.
    for (const auto& [column, id] : table.get_selected_coordinates()) {
        cells.insert(cell_name(table, id, column));
    }
    return cells;
}

// Every cell of a rectangle such as "B2:D4".
Cells rectangle(const std::string& corners) {
    // Fixed offsets: corners must be five characters with one-digit rows, such as "B2:D4".
    const char first_column = corners[0];
    const char last_column = corners[3];
    const int first_row = corners[1] - '0';
    const int last_row = corners[4] - '0';
    Cells cells;
    for (char column = first_column; column <= last_column; ++column) {
        for (int row = first_row; row <= last_row; ++row) {
            std::string cell(1, column);
            cell += std::to_string(row);
            cells.insert(cell);
        }
    }
    return cells;
}

// Display row r (one-based) of an unsorted table has id r - 1.
RowId row(int one_based) { return one_based - 1; }

struct DragStep {
    int row;
    char column;
};

// Sets the anchor as a drag start would, without any other effects, and marks the drag as not yet
// moved off it.
void start_drag(Table& table, DragStep at) {
    table.drag_anchor = std::pair{row(at.row), letter(at.column)};
    table.drag_moved = false;
}

void drag_to(Table& table, DragStep at, bool ctrl = false) {
    // A fatal assertion in a void helper only leaves the helper, so the calling test carries on
    // after a failure.
    ASSERT_TRUE(table.select_dragged_row_cell(row(at.row), letter(at.column), ctrl));
}

struct DragCase {
    DragStep anchor;
    std::vector<DragStep> path;
    std::string expected;
};

// "B2_D4_C3": the anchor, then every cell the pointer reaches.
std::string drag_name(const ::testing::TestParamInfo<DragCase>& info) {
    // Builds a name such as "B2_D4_C3" from the anchor and each step, joined by underscores.
    std::string name;
    auto add = [&](DragStep step) {
        name += name.empty() ? "" : "_";
        name += step.column;
        name += std::to_string(step.row);
    };
    add(info.param.anchor);
    for (const DragStep& step : info.param.path) {
        add(step);
    }
    return name;
}

// Lets gtest print a failing case by its expected rectangle instead of raw bytes.
void PrintTo(const DragCase& drag, std::ostream* out) { *out << "expected " << drag.expected; }

class DragRectangle : public ::testing::TestWithParam<DragCase> {};

TEST_P(DragRectangle, selects_the_rectangle_between_anchor_and_pointer) {
    const DragCase& drag = GetParam();
    // Five columns and six rows leave room on every side of the B..D by 2..4 rectangles.
    Table table = grid(5, 6);
    start_drag(table, drag.anchor);
    for (const DragStep& step : drag.path) {
        drag_to(table, step);
    }
    // The selection must be exactly the rectangle from the anchor to the last cell reached,
    // however far it had grown before.
    EXPECT_EQ(drawn_selection(table), rectangle(drag.expected));
    EXPECT_EQ(reported_selection(table), rectangle(drag.expected));
    // Only rows that show a selection count as selected rows.
    for (const auto& table_row : table.display_rows) {
        // A row must be in selection_rows exactly when it draws some selected cell, so shrinking
        // has to drop rows as well as cells.
        EXPECT_EQ(table.selection_rows.contains(table_row.id), !table_row.selected.empty()) << table_row.id;
    }
}

// Expected rectangles are given by their corners; for example, anchor D4 dragged to B2 and then C3
// leaves C3:D4, the box between the anchor and the last cell.
INSTANTIATE_TEST_SUITE_P(
    all_directions, DragRectangle,
    ::testing::Values(
        // Out to the far corner of B..D x 2..4 from each corner.
        DragCase{{2, 'B'}, {{4, 'D'}}, "B2:D4"}, DragCase{{4, 'D'}, {{2, 'B'}}, "B2:D4"},
        DragCase{{2, 'D'}, {{4, 'B'}}, "B2:D4"}, DragCase{{4, 'B'}, {{2, 'D'}}, "B2:D4"},
        // ... and back to the middle cell, which shrinks it towards the anchor.
        DragCase{{2, 'B'}, {{4, 'D'}, {3, 'C'}}, "B2:C3"}, DragCase{{4, 'D'}, {{2, 'B'}, {3, 'C'}}, "C3:D4"},
        DragCase{{2, 'D'}, {{4, 'B'}, {3, 'C'}}, "C2:D3"}, DragCase{{4, 'B'}, {{2, 'D'}, {3, 'C'}}, "B3:C4"},
        // Shrinking along one side only.
        DragCase{{2, 'B'}, {{4, 'D'}, {4, 'C'}}, "B2:C4"}, DragCase{{2, 'B'}, {{4, 'D'}, {3, 'D'}}, "B2:D3"},
        // Cell by cell, as a real pointer moves.
        DragCase{{2, 'B'}, {{2, 'C'}, {3, 'C'}, {4, 'C'}, {4, 'D'}, {3, 'D'}, {3, 'C'}}, "B2:C3"},
        // Growing again after a diagonal shrink, through the column left behind.
        DragCase{{2, 'B'}, {{4, 'D'}, {3, 'C'}, {3, 'D'}}, "B2:D3"},
        DragCase{{2, 'B'}, {{4, 'D'}, {3, 'C'}, {4, 'D'}}, "B2:D4"},
        // Across the anchor to the other side.
        DragCase{{3, 'C'}, {{5, 'E'}, {1, 'A'}}, "A1:C3"}),
    drag_name);

TEST(DragSelection, every_step_of_a_wandering_drag_leaves_the_rectangle_to_the_pointer) {
    // Pointer paths of single steps (as a hand moves) and of jumps (as a fast
    // hand or a scrolling view moves), from a fixed seed.
    std::mt19937 random(20240501);
    // Odd drags jump anywhere and even ones move at most one row and column per step, while drags
    // with drag % 4 of 2 or 3 run on the reversed table.
    for (int drag = 0; drag < 200; ++drag) {
        Table table = grid(6, 8);
        // Half of the drags run on rows sorted upside down, where display
        // positions and row ids differ.
        if (drag % 4 >= 2) {
            ASSERT_TRUE(table.change_sorted_by(letter('A')));
            table.sort_direction = SortDirection::Descending;
            // Column A holds "A1" to "A8", which sort as bytes in row order, so descending shows
            // id 7 on display row 1.
            table.recreate_rows();
        }
        // Turns a one-based display row into the id shown there, which is what
        // select_dragged_row_cell takes.
        auto id_at = [&](int display_row) { return table.display_rows[display_row - 1].id; };
        DragStep at{std::uniform_int_distribution<int>(1, 8)(random),
                    static_cast<char>('A' + std::uniform_int_distribution<int>(0, 5)(random))};
        const DragStep anchor = at;
        // The anchor is stored by id, like every cell the drag reaches.
        table.drag_anchor = std::pair{id_at(anchor.row), letter(anchor.column)};
        const bool jumps = drag % 2 == 1;
        for (int step = 0; step < 40; ++step) {
            if (jumps) {
                at = {std::uniform_int_distribution<int>(1, 8)(random),
                      static_cast<char>('A' + std::uniform_int_distribution<int>(0, 5)(random))};
            } else {
                // Moves by -1, 0 or 1 and clamps to rows 1 to 8 and columns A to F.
                at.row = std::clamp(at.row + std::uniform_int_distribution<int>(-1, 1)(random), 1, 8);
                at.column = static_cast<char>(
                    std::clamp(at.column + std::uniform_int_distribution<int>(-1, 1)(random), int{'A'}, int{'F'}));
            }
            // Once the table reports drag_moved, a return to the anchor is passed on like any
            // other cell and must shrink the selection to it.
            if (at.row == anchor.row && at.column == anchor.column && !table.drag_moved) {
                continue;  // the drawing half does not call it before the pointer has left the anchor
            }
            ASSERT_TRUE(table.select_dragged_row_cell(id_at(at.row), letter(at.column), false));
            // Expected box in display coordinates: anchor C5 and pointer A2 give "A2:C5", and
            // one-digit rows keep rectangle's fixed offsets valid.
            std::string corners;
            corners += std::min(anchor.column, at.column);
            corners += static_cast<char>('0' + std::min(anchor.row, at.row));
            corners += ':';
            corners += std::max(anchor.column, at.column);
            corners += static_cast<char>('0' + std::max(anchor.row, at.row));
            ASSERT_EQ(drawn_selection(table), rectangle(corners))
                << "drag " << drag << " step " << step << " at " << at.column << at.row;
            // The reported coordinates must match after every step too, not only at the end.
            ASSERT_EQ(reported_selection(table), rectangle(corners));
        }
    }
}

TEST(DragSelection, a_cell_handled_last_is_not_handled_again) {
    Table table = grid(5, 6);
    start_drag(table, {2, 'B'});
    // After this call D4 is the cell handled last.
    drag_to(table, {4, 'D'});
    // A selection made behind the drag's back stays: the second call on the
    // same cell returns at once.
    table.display_rows[5].selected.insert(letter('A'));
    // Row id 5 is display row 6 in the unsorted grid, hence "A6".
    table.selection_rows.insert(5);
    drag_to(table, {4, 'D'});
    EXPECT_TRUE(drawn_selection(table).contains("A6"));
}

TEST(DragSelection, ctrl_keeps_selections_outside_the_dragged_rows) {
    for (const bool ctrl : {true, false}) {
        SCOPED_TRACE(ctrl ? "with Ctrl" : "without Ctrl");
        Table table = grid(5, 6);
        // The click puts A1 in the selection before the drag begins at C4.
        ASSERT_TRUE(table.select_single_row_cell(row(1), letter('A')));
        start_drag(table, {4, 'C'});
        // The drag spans C4 to D5, and ctrl decides whether A1 survives.
        drag_to(table, {5, 'D'}, ctrl);

        const Cells cells = drawn_selection(table);
        EXPECT_EQ(cells.contains("A1"), ctrl);
        // Without ctrl, row 1 must also leave selection_rows, not just lose its drawn cell.
        EXPECT_EQ(table.selection_rows.contains(row(1)), ctrl);
        for (const char* in_range : {"D4", "D5"}) {
            EXPECT_TRUE(cells.contains(in_range)) << in_range;
        }
        // With Ctrl the dragged rows take every column of the selection,
        // the earlier click's column included; without it the rectangle.
        if (ctrl) {
            EXPECT_TRUE(cells.contains("A4") && cells.contains("A5"));
        } else {
            EXPECT_EQ(cells, rectangle("C4:D5"));
        }
    }
}

TEST(Selection, a_click_adds_one_cell_and_ctrl_clicks_add_more) {
    Table table = grid(3, 3);
    ASSERT_TRUE(table.select_single_row_cell(row(2), letter('B')));
    EXPECT_EQ(drawn_selection(table), Cells({"B2"}));
    // A second plain call adds to the selection; select_single_row_cell does not clear what was
    // there.
    ASSERT_TRUE(table.select_single_row_cell(row(3), letter('C')));
    EXPECT_EQ(reported_selection(table), Cells({"B2", "C3"}));

    // ASSERT_TRUE on the Checked result requires a success value.
    ASSERT_TRUE(table.unselect_all());
    EXPECT_TRUE(drawn_selection(table).empty());
    EXPECT_TRUE(table.selection_rows.empty());
    EXPECT_TRUE(table.selection_columns.empty());
}

TEST(Selection, full_row_selection_turns_a_cell_into_its_row) {
    Table table = grid(3, 3);
    // With full_row_selection, the clicked cell widens to every column of its row.
    table.full_row_selection = true;
    ASSERT_TRUE(table.select_single_row_cell(row(2), letter('B')));
    EXPECT_EQ(reported_selection(table), Cells({"A2", "B2", "C2"}));
}

TEST(Selection, select_all_selects_every_cell_and_forgets_the_last_drag_cell) {
    Table table = grid(3, 4);
    // A last drag cell is set so select_all can be seen to forget it.
    table.last_drag_row = 1;
    table.last_drag_column = letter('A');
    table.select_all();
    EXPECT_EQ(reported_selection(table), rectangle("A1:C4"));
    EXPECT_FALSE(table.last_drag_row.has_value());
    EXPECT_FALSE(table.last_drag_column.has_value());
}

TEST(MarkRowAsSelected, adds_the_whole_row_or_the_given_columns_and_keeps_the_rest) {
    Table table = grid(3, 3);
    ASSERT_TRUE(table.select_single_row_cell(row(1), letter('A')));
    // With no columns given, the whole row is added and A1 from the click stays.
    table.mark_row_as_selected(row(3));
    EXPECT_EQ(reported_selection(table), Cells({"A1", "A3", "B3", "C3"}));
    // With columns given, only those are added, here C on row 2.
    table.mark_row_as_selected(row(2), std::vector{letter('C')});
    EXPECT_EQ(reported_selection(table), Cells({"A1", "A3", "B3", "C3", "C2"}));
}

TEST(MarkRowAsSelected, an_unknown_id_changes_nothing) {
    Table table = grid(3, 3);
    ASSERT_TRUE(table.select_single_row_cell(row(1), letter('A')));
    // A copy taken first serves as the state to compare against.
    const Table before = table;
    // Ids 0 to 2 exist; 3 is just past them, -1 below them and 1000 far beyond.
    for (const RowId unknown : {RowId{3}, RowId{-1}, RowId{1000}}) {
        table.mark_row_as_selected(unknown);
    }
    EXPECT_EQ(drawn_selection(table), drawn_selection(before));
    EXPECT_EQ(table.selection_rows, before.selection_rows);
    EXPECT_EQ(table.selection_columns, before.selection_columns);
}

TEST(SelectedCoordinates, come_row_by_row_in_display_order_and_columns_left_to_right) {
    Table table = grid(4, 3);
    // The sort after select_all clears the selection, so only the two marks below remain.
    table.select_all();
    ASSERT_TRUE(table.change_sorted_by(letter('A')));
    table.sort_direction = SortDirection::Descending;
    table.recreate_rows();
    // Columns are passed out of order to show the result comes left to right regardless.
    table.mark_row_as_selected(row(1), std::vector{letter('D'), letter('B')});
    table.mark_row_as_selected(row(3), std::vector{letter('C'), letter('A')});

    std::vector<std::pair<std::string, RowId>> coordinates;
    for (const auto& [column, id] : table.get_selected_coordinates()) {
        coordinates.emplace_back(column.name, id);
    }
    // Display order is row 3, row 2, row 1.
    const std::vector<std::pair<std::string, RowId>> expected{{"A", 2}, {"C", 2}, {"B", 0}, {"D", 0}};
    // Ids 2 then 0 in display order, each with its columns in column order: A, C and then B, D.
    EXPECT_EQ(coordinates, expected);
}

// Each case has a name, a setup that breaks one lookup, an operation that should detect it and the
// exact error text.
struct BrokenCase {
    const char* name;
    void (*setup)(Table&);
    Checked (*operation)(Table&);
    std::string_view expected;
};

void PrintTo(const BrokenCase& broken, std::ostream* out) { *out << broken.name; }

class BrokenInvariants : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenInvariants, are_reported_by_name_and_leave_the_selection_alone) {
    const BrokenCase& broken = GetParam();
    Table table = grid(3, 3);
    // A1 is selected first so the test can show a failing call leaves it untouched.
    ASSERT_TRUE(table.select_single_row_cell(row(1), letter('A')));
    broken.setup(table);
    const Cells before = drawn_selection(table);

    // Collects log entries while the test runs so the error entry can be checked.
    core_utils::log::Capture log;
    const Checked result = broken.operation(table);
    ASSERT_FALSE(result.has_value());
    // The error text must match exactly, not just contain the expected words.
    EXPECT_EQ(result.error().what, broken.expected);
    EXPECT_EQ(drawn_selection(table), before);
    EXPECT_TRUE(log.contains(core_utils::log::Level::Error, "selectable_table", broken.expected));
}

// The setups point id 2 at position 7 in a three-row table or place the anchor on an id no row
// has, and Z is not among the grid's columns A to C.
INSTANTIATE_TEST_SUITE_P(
    lookups, BrokenInvariants,
    ::testing::Values(
        BrokenCase{"unknown_row_clicked", [](Table&) {},
                   [](Table& t) { return t.select_single_row_cell(99, letter('A')); }, "target_index not found"},
        BrokenCase{"row_position_past_the_end", [](Table& t) { t.row_positions[2] = 7; },
                   [](Table& t) { return t.select_single_row_cell(2, letter('A')); }, "target_row not found"},
        BrokenCase{"unknown_column_clicked", [](Table&) {},
                   [](Table& t) { return t.select_single_row_cell(0, letter('Z')); }, "Not in the column list"},
        BrokenCase{"drag_without_anchor", [](Table&) {},
                   [](Table& t) { return t.select_dragged_row_cell(1, letter('B'), false); },
                   "Could not find drag start"},
        BrokenCase{"anchor_row_gone", [](Table& t) { t.drag_anchor = std::pair{RowId{42}, letter('A')}; },
                   [](Table& t) { return t.select_dragged_row_cell(1, letter('B'), false); }, "Drag start not found"},
        BrokenCase{"dragged_onto_unknown_row", [](Table& t) { t.drag_anchor = std::pair{RowId{0}, letter('A')}; },
                   [](Table& t) { return t.select_dragged_row_cell(42, letter('B'), false); },
                   "Current row index not found"},
        BrokenCase{"dragged_onto_unknown_column", [](Table& t) { t.drag_anchor = std::pair{RowId{0}, letter('A')}; },
                   [](Table& t) { return t.select_dragged_row_cell(1, letter('Z'), false); },
                   "Not in the column list"},
        BrokenCase{"walk_from_past_the_end", [](Table&) {},
                   [](Table& t) { return t.check_row_selection(true, 9, 0); }, "Could not get ongoing index"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST(BrokenInvariants, unselect_all_still_clears_what_it_can_find) {
    Table table = grid(3, 3);
    table.select_all();
    // Adds an id no row has next to the nine real cells selected.
    table.selection_rows.insert(77);
    // The bad id makes the call report an error, yet every real row is cleared and selection_rows
    // ends empty, the bad id included.
    const Checked result = table.unselect_all();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().what, "Could not get id index");
    EXPECT_TRUE(drawn_selection(table).empty());
    EXPECT_TRUE(table.selection_rows.empty());
}

}  // namespace
}  // namespace selectable_table::testing
