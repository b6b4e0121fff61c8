/*
 * Selection state lives in three places that the methods here keep in step: the `selected` set of
 * each display row, the ids in selection_rows, and the union of columns in selection_columns. A
 * drag also keeps last_drag_row and last_drag_column so that it can skip a cell it has already
 * handled. Clicks and drags find rows through display_position, which turns an id into a display
 * index and fails rather than index past display_rows. check_row_selection and
 * give_selected_columns spread the column set over the rows between the pointer and drag_anchor.
 * get_selected_coordinates and copy_selected_cells read the result back through rows_to_export.
 */
#pragma once
// Selection, coordinates and copy of SelectableTable (declared in table.hpp).
//
// Every operation looks up what it needs before it changes anything, so a
// broken invariant leaves the table as it was; the few lookups that can only
// fail halfway (walking the selected rows) skip the bad entry and report it.

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "selectable_table/table.hpp"

namespace selectable_table {

namespace detail {

// Characters of a UTF-8 text: every byte that does not continue a sequence.
inline std::size_t count_characters(std::string_view text) {
    // The count skips a byte only when its top two bits are 10, so a two-byte character adds 1 and
    // an ASCII byte adds 1.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

}  // namespace detail

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
std::expected<std::size_t, BrokenInvariant> SelectableTable<Row, Column, Config>::display_position(
    RowId id, std::string_view missing_id, std::string_view missing_row) const {
    auto found = row_positions.find(id);
    // The two messages differ, so the error tells an unknown id apart from a stale index.
    if (found == row_positions.end()) {
        return broken_invariant(missing_id);
    }
    // An index past the end means row_positions no longer matches display_rows. Because this check
    // happens here, every caller may index display_rows[*position] directly.
    if (found->second >= display_rows.size()) {
        return broken_invariant(missing_row);
    }
    return found->second;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
void SelectableTable<Row, Column, Config>::give_selected_columns(TableRow& row) {
    // With full-row selection the row keeps its columns and gains all the others. Otherwise its
    // set is replaced, so columns it had outside selection_columns drop out.
    if (full_row_selection) {
        row.selected.insert(columns.begin(), columns.end());
    } else {
        row.selected = selection_columns;
    }
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
void SelectableTable<Row, Column, Config>::select_all() {
    for (TableRow& row : display_rows) {
        row.selected.insert(columns.begin(), columns.end());
        selection_rows.insert(row.id);
    }
    selection_columns.insert(columns.begin(), columns.end());
    // The drag memory is reset so that the next drag step is not taken as already handled.
    last_drag_row.reset();
    last_drag_column.reset();
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::unselect_all() {
    Checked result;
    // Only rows listed in selection_rows are visited, so clearing depends on every selected
    // display row being in that set.
    for (RowId id : selection_rows) {
        auto position = display_position(id, "Could not get id index", "Could not get row");
        if (!position) {
            // Keep clearing the others; the selection ends up empty either way.
            if (result) {
                // Only the first failure is reported; once result holds an error, later ones are
                // dropped.
                result = std::unexpected(position.error());
            }
            continue;
        }
        display_rows[*position].selected.clear();
    }
    selection_columns.clear();
    last_drag_row.reset();
    last_drag_column.reset();
    // The set is cleared after the loop because the range-for is still iterating over it inside
    // the loop.
    selection_rows.clear();
    return result;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::select_single_row_cell(RowId id, const Column& column) {
    auto position = display_position(id, "target_index not found", "target_row not found");
    if (!position) {
        return std::unexpected(position.error());
    }
    // The position itself is unused here; the lookup only proves the column belongs to the table,
    // before anything changes.
    if (auto known = column_to_num(column); !known) {
        return std::unexpected(known.error());
    }
    TableRow& row = display_rows[*position];
    selection_columns.insert(column);
    selection_rows.insert(id);
    // Under full-row selection the clicked row and selection_columns both take every column.
    // Otherwise only the clicked column is added to the row, and selection_columns already got it
    // above.
    if (full_row_selection) {
        selection_columns.insert(columns.begin(), columns.end());
        row.selected.insert(columns.begin(), columns.end());
    } else {
        row.selected.insert(column);
    }
    return {};
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::select_dragged_row_cell(RowId id, const Column& column, bool ctrl) {
    // Before the first step both optionals are empty, so the comparisons fail and the cell is
    // handled.
    if (last_drag_row == id && last_drag_column == column) {
        return {};  // this cell was handled already
    }
    if (!drag_anchor) {
        // Without an anchor no rectangle exists, so the call fails before any state changes.
        return broken_invariant("Could not find drag start");
    }
    const auto [anchor_id, anchor_column] = *drag_anchor;
    const auto anchor_column_position = column_to_num(anchor_column);
    if (!anchor_column_position) {
        return std::unexpected(anchor_column_position.error());
    }
    const auto column_position = column_to_num(column);
    if (!column_position) {
        return std::unexpected(column_position.error());
    }
    const auto current = display_position(id, "Current row index not found", "Current row not found");
    if (!current) {
        return std::unexpected(current.error());
    }
    const auto anchor = display_position(anchor_id, "Drag start not found", "Drag start not found");
    if (!anchor) {
        return std::unexpected(anchor.error());
    }
    TableRow& row = display_rows[*current];
    // The pointer has come back onto the selection: drop what it left behind.
    const bool back_onto_selection =
        !row.selected.empty() && row.selected.contains(column) && last_drag_row && last_drag_column;
    // This is the display index of the row the pointer left. It is looked up now, before any
    // change, so a failure returns with the selection untouched. It is used only when the pointer
    // came back from a different row.
    std::size_t left_row_position = 0;
    if (back_onto_selection && *last_drag_row != id) {
        const auto left = display_position(*last_drag_row, "Last row not found", "Last row not found");
        if (!left) {
            return std::unexpected(left.error());
        }
        left_row_position = *left;
    }

    selection_columns.insert(column);
    drag_moved = true;
    // With Ctrl held, columns accumulate across steps. Without it, selection_columns becomes the
    // contiguous range between the anchor and the pointer.
    if (!ctrl) {
        // For example, anchor column 4 and pointer column 1 give from 1 and to 4. The +1 makes the
        // end inclusive, so columns 1 to 4 (four columns) are selected.
        const auto [from, to] = std::minmax(*anchor_column_position, *column_position);
        selection_columns.clear();
        selection_columns.insert(columns.begin() + static_cast<std::ptrdiff_t>(from),
                                 columns.begin() + static_cast<std::ptrdiff_t>(to) + 1);
    }

    bool row_changed = false;
    if (back_onto_selection) {
        const RowId left_row = *last_drag_row;
        const Column left_column = *last_drag_column;
        // If the pointer left a column of this same row, that column leaves both the row and
        // selection_columns, which shrinks the rectangle sideways.
        if (left_row == id && left_column != column) {
            row.selected.erase(left_column);
            selection_columns.erase(left_column);
        }
        // The pointer is on this cell now, also after a diagonal step: keeping
        // the old column here would make a later step onto that column of this
        // row look handled already, and the rectangle would stop short of it.
        last_drag_row = id;
        last_drag_column = column;
        if (left_row != id) {
            // If the pointer left another row, that row loses its whole selection. row_changed
            // then skips filling the band below.
            display_rows[left_row_position].selected.clear();
        }
        row_changed = left_row != id;
    } else {
        selection_rows.insert(id);
        last_drag_row = id;
        last_drag_column = column;
        // A newly reached cell gives its row the whole current column set, not only the cell's own
        // column.
        row.selected = selection_columns;
    }

    Checked result;
    const std::size_t p = *current;
    const std::size_t q = *anchor;
    // Both directions are walked; if both fail, the upward error is the one kept.
    if (!row_changed) {
        if (auto upward = check_row_selection(true, p, q); !upward) {
            result = upward;
        }
        if (auto downward = check_row_selection(false, p, q); !downward && result) {
            result = downward;
        }
    }

    // low and high bound the display band from anchor to pointer, inclusive. For example, anchor 2
    // and pointer 5 give rows 2 to 5.
    const auto [low, high] = std::minmax(p, q);
    // The loop works on a copy because it erases from selection_rows, which would break iteration
    // over the set itself.
    const std::vector<RowId> snapshot(selection_rows.begin(), selection_rows.end());
    for (RowId selected_id : snapshot) {
        auto position = display_position(selected_id, "Could not get ongoing index", "target row not found");
        if (!position) {
            // An id that no longer resolves is dropped, so it cannot fail again on the next step.
            selection_rows.erase(selected_id);
            if (result) {
                result = std::unexpected(position.error());
            }
            continue;
        }
        TableRow& selected_row = display_rows[*position];
        // Rows inside the band get the columns. Without Ctrl, rows outside it, such as a selected
        // row at 8 for band 2 to 5, are cleared; with Ctrl they stay.
        if (low <= *position && *position <= high) {
            give_selected_columns(selected_row);
        } else if (!ctrl) {
            selected_row.selected.clear();
            selection_rows.erase(selected_id);
        }
    }
    return result;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::check_row_selection(bool upward, std::size_t current,
                                                                  std::size_t anchor) {
    // This bound is why current - 1 and current + 1 below stay inside display_rows.
    if (current >= display_rows.size()) {
        return broken_invariant("Could not get ongoing index");
    }
    // At the top or bottom edge there is nothing to walk. This also keeps current - 1 from
    // wrapping when current is 0.
    if (upward ? current == 0 : current + 1 == display_rows.size()) {
        return {};
    }
    // Walk away from the current row; past the anchor, the first row without a
    // selection ends the walk.
    for (std::size_t position = upward ? current - 1 : current + 1; position < display_rows.size();
         upward ? --position : ++position) {
        TableRow& row = display_rows[position];
        // Rows between current and anchor are always filled; past the anchor only already-selected
        // rows are. For example, with current 5 and anchor 2, walking upward fills 4, 3 and 2, and
        // continues to 1 only if row 1 already has a selection.
        const bool beyond_anchor = upward ? position < anchor : position > anchor;
        if (beyond_anchor && row.selected.empty()) {
            break;
        }
        give_selected_columns(row);
        selection_rows.insert(row.id);
        // position is unsigned, so decrementing past 0 would wrap around. Stopping here ends the
        // upward walk at the first row.
        if (upward && position == 0) {
            break;
        }
    }
    return {};
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
void SelectableTable<Row, Column, Config>::mark_row_as_selected(RowId id,
                                                                const std::optional<std::vector<Column>>& chosen) {
    auto found = row_positions.find(id);
    // An id that is unknown, or whose index is stale, is ignored without an error.
    if (found == row_positions.end() || found->second >= display_rows.size()) {
        return;
    }
    TableRow& row = display_rows[found->second];
    selection_rows.insert(id);
    // Columns not in column_positions are skipped, and duplicates are harmless because both
    // targets are sets. An empty chosen list still adds the id to selection_rows, while the row's
    // set stays empty.
    for (const Column& column : chosen ? *chosen : columns) {
        if (column_positions.contains(column)) {
            selection_columns.insert(column);
            row.selected.insert(column);
        }
    }
}

// The rows with a selection, in display order. Scanning stops once it has met
// as many as selection_rows holds.
template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
std::vector<const typename SelectableTable<Row, Column, Config>::TableRow*>
SelectableTable<Row, Column, Config>::rows_to_export() {
    // The export functions filter by selection_columns, so under full-row selection it is widened
    // here to show every column.
    if (full_row_selection) {
        selection_columns.insert(columns.begin(), columns.end());
    }
    std::vector<const TableRow*> rows;
    const std::size_t wanted = selection_rows.size();
    for (const TableRow& row : display_rows) {
        // The scan stops early once as many rows as selection_rows holds have been found.
        if (rows.size() == wanted) {
            break;
        }
        if (!row.selected.empty()) {
            rows.push_back(&row);
        }
    }
    return rows;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
std::vector<std::pair<Column, RowId>> SelectableTable<Row, Column, Config>::get_selected_coordinates() {
    std::vector<std::pair<Column, RowId>> coordinates;
    // The buffer is reused across rows to avoid reallocating it for each row.
    std::vector<std::pair<std::size_t, const Column*>> in_row;
    for (const TableRow* row : rows_to_export()) {
        in_row.clear();
        for (const Column& column : row->selected) {
            auto position = column_positions.find(column);
            // A cell counts only if its column is both in the row's set and in selection_columns,
            // and is still a column of the table.
            if (selection_columns.contains(column) && position != column_positions.end()) {
                in_row.emplace_back(position->second, &column);
            }
        }
        // The row's set is unordered, so the cells are sorted by display position. For example,
        // positions 3 and 0 come out as 0 then 3.
        std::ranges::sort(in_row, {}, &std::pair<std::size_t, const Column*>::first);
        for (const auto& [position, column] : in_row) {
            coordinates.emplace_back(*column, row->id);
        }
    }
    return coordinates;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
std::string SelectableTable<Row, Column, Config>::copy_selected_cells() {
    const std::vector<const TableRow*> rows = rows_to_export();
    std::vector<const Column*> shown;
    // Walking columns keeps the copied text in left-to-right display order.
    for (const Column& column : columns) {
        if (selection_columns.contains(column)) {
            shown.push_back(&column);
        }
    }

    // Each cell's text once; a column not selected in a row stays empty there.
    std::vector<std::string> texts(rows.size() * shown.size());
    std::vector<std::size_t> widths(shown.size(), 0);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t k = 0; k < shown.size(); ++k) {
            // A cell not selected in its row keeps empty text, but it is still padded below so
            // that later columns stay aligned.
            if (rows[r]->selected.contains(*shown[k])) {
                std::string& text = texts[r * shown.size() + k];
                text = shown[k]->column_text(rows[r]->data);
                widths[k] = std::max(widths[k], text.size());
            }
        }
    }

    // Widths are measured in bytes and padded in characters, so a column of
    // non-ASCII text comes out wider than it needs, but always aligned.
    std::string copied;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const std::string& text = texts[r * shown.size() + k];
            copied += text;
            // The +1 guarantees at least one space between columns. For example, width 5 and text
            // "ab" get 4 spaces, so the next column starts 6 characters later.
            const std::size_t width = widths[k] + 1;
            const std::size_t characters = detail::count_characters(text);
            if (characters < width) {
                copied.append(width - characters, ' ');
            }
        }
        // Every row, including the last, ends with a newline, and the padding after the last
        // column is kept.
        copied += '\n';
    }
    return copied;
}

}  // namespace selectable_table
