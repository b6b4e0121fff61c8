#pragma once
// Pointer input of SelectableTable (declared in table.hpp): the drawing half
// senses clicks, drags and the pointer position and calls these.

#include <algorithm>

#include "selectable_table/table.hpp"

namespace selectable_table {

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::click_header(const Column& column) {
    Checked cleared = unselect_all();
    if (sort_column == column) {
        sort_direction =
            sort_direction == SortDirection::Ascending ? SortDirection::Descending : SortDirection::Ascending;
    } else {
        sort_column = column;
        sort_direction = SortDirection::Ascending;
    }
    recreate_rows();
    return cleared;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::begin_drag(RowId id, const Column& column, bool keep_selection) {
    Checked cleared;
    if (!keep_selection) {
        cleared = unselect_all();
    }
    drag_anchor = std::pair{id, column};
    return cleared;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
void SelectableTable<Row, Column, Config>::end_drag() {
    last_drag_row.reset();
    last_drag_column.reset();
    drag_anchor.reset();
    drag_moved = false;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::click_cell(RowId id, const Column& column, bool keep_selection) {
    Checked cleared;
    if (!keep_selection) {
        cleared = unselect_all();
    }
    Checked selected = select_single_row_cell(id, column);
    return cleared ? selected : cleared;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::hover_cell(RowId id, const Column& column, bool ctrl) {
    if (!drag_anchor) {
        return {};
    }
    const bool on_anchor = drag_anchor->first == id && drag_anchor->second == column;
    if (on_anchor && !drag_moved) {
        return {};  // a press that has not moved yet may still be a click
    }
    return select_dragged_row_cell(id, column, ctrl);
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
bool SelectableTable<Row, Column, Config>::scroll_at_edges(float pointer_y, float region_top, float region_bottom) {
    if (!drag_anchor || !edge_scroll.enabled) {
        return false;
    }
    const float top = region_top + edge_scroll.top_margin;
    const float bottom = region_bottom - edge_scroll.bottom_margin;
    float distance = 0.0f;
    float direction = 0.0f;
    if (pointer_y < top) {
        distance = top - pointer_y;
        direction = -1.0f;
    } else if (pointer_y > bottom) {
        distance = pointer_y - bottom;
        direction = 1.0f;
    } else {
        return false;
    }
    // Slow near the margin, full speed 100 points into it.
    const float factor = std::min(1.0f, std::max(0.1f, distance / 100.0f));
    edge_scroll.offset = std::max(0.0f, edge_scroll.offset + edge_scroll.max_step * factor * direction);
    return true;
}

}  // namespace selectable_table
