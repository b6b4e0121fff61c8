/*
 * Changes to the table's selection, sort and drag state driven by the pointer. begin_drag sets the
 * anchor cell and clears drag_travelled and drag_moved; pointer_travelled turns on drag_travelled;
 * hover_cell and scroll_at_edges do nothing until both an anchor and that flag are set; end_drag
 * selects the anchor cell alone if drag_moved never became true, then resets every drag field. The
 * Checked results carry what unselect_all or the select call reported.
 */
#pragma once
// Pointer input of SelectableTable (declared in table.hpp): the drawing half
// senses clicks, drags and the pointer position and calls these.

#include <algorithm>
#include <cmath>

#include "selectable_table/table.hpp"

namespace selectable_table {

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::click_header(const Column& column) {
    // The selection is dropped before the re-sort because recreate_rows rebuilds the display rows;
    // this result is what the call returns.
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
    // With Ctrl held or the secondary button clicked, nothing is cleared and the default Checked
    // is returned.
    if (!keep_selection) {
        cleared = unselect_all();
    }
    drag_anchor = std::pair{id, column};
    drag_travelled = false;
    drag_moved = false;
    return cleared;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
void SelectableTable<Row, Column, Config>::pointer_travelled(float distance, float threshold) {
    // Without an anchor, travel is ignored; the flag is never cleared here, so once true it stays
    // true until the next begin_drag or end_drag.
    if (drag_anchor && distance >= threshold) {
        drag_travelled = true;
    }
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::end_drag() {
    Checked result;
    // A press that never turned into a drag rectangle still selects the anchor cell when the
    // button is released.
    if (drag_anchor && !drag_moved) {
        result = select_single_row_cell(drag_anchor->first, drag_anchor->second);
    }
    last_drag_row.reset();
    last_drag_column.reset();
    drag_anchor.reset();
    drag_travelled = false;
    drag_moved = false;
    return result;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::click_cell(RowId id, const Column& column, bool keep_selection) {
    Checked cleared;
    if (!keep_selection) {
        cleared = unselect_all();
    }
    Checked selected = select_single_row_cell(id, column);
    // When unselect_all's result tests false, that result is returned instead of the selection's.
    return cleared ? selected : cleared;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::hover_cell(RowId id, const Column& column, bool ctrl) {
    // Ignored until the pointer has travelled the threshold, so a plain click never starts a
    // rectangle.
    if (!drag_anchor || !drag_travelled) {
        return {};
    }
    const bool on_anchor = drag_anchor->first == id && drag_anchor->second == column;
    if (on_anchor && !drag_moved) {
        return {};  // the rectangle starts once the pointer leaves the anchor cell
    }
    return select_dragged_row_cell(id, column, ctrl);
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
bool SelectableTable<Row, Column, Config>::scroll_at_edges(float pointer_y, float view_top, float view_bottom) {
    // All three conditions are needed: an anchored drag, travel past the threshold, and edge
    // scrolling turned on.
    if (!drag_anchor || !drag_travelled || !edge_scroll.enabled) {
        return false;
    }
    const float step = edge_scroll_step(edge_scroll, pointer_y, view_top, view_bottom);
    if (step == 0.0f) {
        return false;
    }
    // Whole points, as ImGui keeps a window's offset: the offset reached is
    // then the one the view stays at once the drag ends.
    const float before = edge_scroll.offset;
    // Clamped at 0, so at the top the offset stays put: at offset 0 a step of -3 gives 0, and the
    // call returns false.
    edge_scroll.offset = std::max(0.0f, std::round(edge_scroll.offset + step));
    return edge_scroll.offset != before;
}

}  // namespace selectable_table
