#pragma once
// The selectable table's model: rows of a caller's row type in the caller's
// columns, a sort by one column and a selection of cells. This header holds the
// data and the interfaces; the operations are defined in row_modification.hpp
// (rows, columns, sort), row_selection.hpp (selection, coordinates, copy) and
// pointer_input.hpp (what a click, a drag or a header click does), all
// included at the end, so including this header is enough.
//
// The drawing half (draw, build_head, build_body, the clipboard) lives in its
// own target and calls these operations; nothing here knows about ImGui.

#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "selectable_table/broken_invariant.hpp"
#include "selectable_table/edge_scroll.hpp"

namespace selectable_table {

enum class SortDirection : std::uint8_t { Ascending, Descending };

// Unique within one table, given in insertion order from 0.
using RowId = std::int64_t;

template <class T>
concept Hashable = requires(const T& value) {
    { std::hash<T>{}(value) } -> std::convertible_to<std::size_t>;
};

// What the model needs of a column type: a plain value that can serve as a key
// (copy, ==, hash, a default that the sort starts from), the text of its cell
// in a row (copying, measuring) and a text key that names the column. The
// drawing half paints header and body cells through a painter the caller
// passes to draw (CellPainter in draw.hpp), so column types need no ImGui.
template <class Column, class Row, class Config>
concept ColumnOperations =
    std::copyable<Column> && std::equality_comparable<Column> && std::default_initializable<Column> &&
    Hashable<Column> && requires(const Column& column, const Row& row) {
        { column.column_text(row) } -> std::convertible_to<std::string>;
        { column.index_text() } -> std::convertible_to<std::string>;
    };

// How a column orders two rows.
template <class Column, class Row>
concept ColumnOrdering = requires(const Column& column, const Row& a, const Row& b) {
    { column.order_by(a, b) } -> std::convertible_to<std::weak_ordering>;
};

// One row as the table holds it. Stored rows (rows_by_id) never carry a
// selection; the selection lives in the display rows.
template <class Row, class Column>
struct SelectableRow {
    Row data;
    RowId id = 0;
    std::unordered_set<Column> selected;
};

// The three types a table is made of: the caller's row value, its columns and
// a configuration type that is carried along and never read.
template <class Row, class Column, class Config>
concept TableTypes = std::copyable<Row> && ColumnOperations<Column, Row, Config> && ColumnOrdering<Column, Row>;

// A default-constructed table is the new, empty table. The whole value (rows,
// selection and settings) copies, which the conversion context relies on.
template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
struct SelectableTable {
    using TableRow = SelectableRow<Row, Column>;
    using ColumnSet = std::unordered_set<Column>;

    // Left-to-right display order, also the order of the copied text.
    std::vector<Column> columns;
    std::unordered_map<Column, std::size_t> column_positions;
    // Ordered by id, which makes rows that sort equal keep their insertion order.
    std::map<RowId, TableRow> rows_by_id;
    // Top to bottom; the selection lives in the `selected` sets of these rows.
    std::vector<TableRow> display_rows;
    std::unordered_map<RowId, std::size_t> row_positions;
    RowId next_row_id = 0;

    ColumnSet selection_columns;
    std::unordered_set<RowId> selection_rows;

    // The default column equals no real column, so no header shows a sort mark.
    Column sort_column{};
    SortDirection sort_direction = SortDirection::Ascending;

    // The cell where the current drag began; empty when no drag is going on.
    std::optional<std::pair<RowId, Column>> drag_anchor;
    // Set once the pointer has gone a few points from the press: until then
    // the press is a click in the making, which neither scrolls nor selects
    // other cells, however long the button is held.
    bool drag_travelled = false;
    // Set once the current drag has changed the selection.
    bool drag_moved = false;
    // The cell the drag selection handled last.
    std::optional<RowId> last_drag_row;
    std::optional<Column> last_drag_column;

    // Height of a body row in points.
    float row_height = 25.0f;
    EdgeScroll edge_scroll;
    // Every cell selection selects whole rows.
    bool full_row_selection = false;
    // The table sits in a scroll area of its own.
    bool scroll_area = false;
    // A column of one-based row numbers stands before the first column.
    bool row_numbers = false;
    // Ctrl+A does not select all rows.
    bool ctrl_a_disabled = false;

    // --- row_modification ---------------------------------------------------

    // Replaces the columns; when a column occurs twice, the later position
    // wins. Columns that are gone leave the selection.
    void set_columns(std::vector<Column> new_columns);
    // Removes every row and the selection; ids start again from 0.
    void clear_rows();
    // Appends the row at the bottom, unsorted, and returns its id.
    RowId add_row(Row data);
    // Clears the selection and sorts by this column, ascending; the caller
    // then calls recreate_rows.
    Checked change_sorted_by(Column column);
    // Rebuilds display_rows in sort order with a stable parallel sort; nothing
    // is selected afterwards.
    void recreate_rows();
    // The column's position in `columns`.
    std::expected<std::size_t, BrokenInvariant> column_to_num(const Column& column) const;

    // --- row_selection ------------------------------------------------------

    void select_all();
    Checked unselect_all();
    // A click on one cell (the caller clears the selection first unless Ctrl is held).
    Checked select_single_row_cell(RowId id, const Column& column);
    // The pointer is on this cell while a drag from drag_anchor goes on.
    Checked select_dragged_row_cell(RowId id, const Column& column, bool ctrl);
    // Gives the rows between the current position and the anchor position
    // (and selected rows beyond them) the selected columns; part of the drag.
    Checked check_row_selection(bool upward, std::size_t current, std::size_t anchor);
    // Adds the row with these columns (all columns when none are given) to the
    // selection; an id that is not in the table changes nothing.
    void mark_row_as_selected(RowId id, const std::optional<std::vector<Column>>& chosen = std::nullopt);
    // (column, row id) of every selected cell: rows in display order, the
    // columns of a row in display order.
    std::vector<std::pair<Column, RowId>> get_selected_coordinates();
    // The selected cells as column-aligned text, one line per selected row,
    // every line ended by "\n"; the drawing half puts it on the clipboard.
    std::string copy_selected_cells();

    // --- pointer input -------------------------------------------------------
    // What the drawing half does with the pointer, as plain functions, so the
    // behaviour behind a click or a drag is tested without a window.

    // A click on a column header: a new sort column starts ascending, the sort
    // column flips its direction; the selection is cleared and the rows sorted.
    Checked click_header(const Column& column);
    // A drag starts on this cell. Unless the selection is kept (Ctrl held or
    // the secondary button clicked in this frame) it is cleared first.
    Checked begin_drag(RowId id, const Column& column, bool keep_selection);
    // The pointer has been up to `distance` points from where the drag began;
    // from `threshold` on, the press is a drag (drag_travelled).
    void pointer_travelled(float distance, float threshold);
    // The primary button was released, wherever the pointer is. A drag that
    // never changed the selection was a click on its anchor cell, which it
    // selects: a hand that trembled across a cell border still picks the
    // cell it pressed.
    Checked end_drag();
    // A primary click on this cell; keep_selection as for begin_drag.
    Checked click_cell(RowId id, const Column& column, bool keep_selection);
    // The pointer is inside this cell: extends the drag selection while a drag
    // goes on, once the pointer has travelled and left the anchor cell.
    Checked hover_cell(RowId id, const Column& column, bool ctrl);
    // While a drag that has travelled goes on with edge scrolling enabled, a
    // pointer in the band at the top or bottom of the visible body
    // [view_top, view_bottom) moves edge_scroll.offset (edge_scroll_step);
    // true when it moved, so the caller scrolls the body to the offset.
    bool scroll_at_edges(float pointer_y, float view_top, float view_bottom);

private:
    // Position of a row id in display_rows, checked against both maps.
    std::expected<std::size_t, BrokenInvariant> display_position(RowId id, std::string_view missing_id,
                                                                 std::string_view missing_row) const;
    void give_selected_columns(TableRow& row);
    bool display_rows_match_stored_rows() const;
    std::vector<TableRow> take_display_rows_in(const std::vector<const TableRow*>& order);
    std::vector<TableRow> copy_stored_rows_in(const std::vector<const TableRow*>& order) const;
    std::vector<const TableRow*> rows_to_export();
};

}  // namespace selectable_table

#include "selectable_table/pointer_input.hpp"
#include "selectable_table/row_modification.hpp"
#include "selectable_table/row_selection.hpp"
