/*
 * Keeps a table's rows, columns and sort, all read through the shared indexes. rows_by_id stores
 * each row under its id in id order; display_rows holds the rows in shown order with their
 * selections; row_positions maps an id to its index in display_rows, and column_positions maps a
 * column to its index in columns. add_row appends unsorted; recreate_rows sorts the stored rows
 * into a new display_rows and re-indexes row_positions, clearing every selection. It moves the
 * display rows when they still match the stored ones, and copies the stored rows otherwise.
 */
#pragma once
// Rows, columns and the sort of SelectableTable (declared in table.hpp).

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>

#include "selectable_table/stable_sort.hpp"
#include "selectable_table/table.hpp"

namespace selectable_table {

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
void SelectableTable<Row, Column, Config>::set_columns(std::vector<Column> new_columns) {
    columns = std::move(new_columns);
    column_positions.clear();
    for (std::size_t position = 0; position < columns.size(); ++position) {
        // insert_or_assign lets a repeated column map to its last position.
        column_positions.insert_or_assign(columns[position], position);
    }
    // A selected set may hold only columns the table has.
    std::erase_if(selection_columns, [&](const Column& column) { return !column_positions.contains(column); });
    // Only rows named in selection_rows can hold selected columns here; an id without a valid
    // position is skipped.
    for (RowId id : selection_rows) {
        if (auto found = row_positions.find(id); found != row_positions.end() && found->second < display_rows.size()) {
            std::erase_if(display_rows[found->second].selected,
                          [&](const Column& column) { return !column_positions.contains(column); });
        }
    }
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
void SelectableTable<Row, Column, Config>::clear_rows() {
    rows_by_id.clear();
    display_rows.clear();
    row_positions.clear();
    selection_rows.clear();
    selection_columns.clear();
    // The drag fields name rows that are gone now.
    drag_anchor.reset();
    drag_moved = false;
    last_drag_row.reset();
    last_drag_column.reset();
    // Ids start again from 0, and the generation the drawing half builds from next_row_id changes
    // with it.
    next_row_id = 0;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
RowId SelectableTable<Row, Column, Config>::add_row(Row data) {
    const RowId id = next_row_id;
    TableRow row{std::move(data), id, {}};
    row_positions.insert_or_assign(id, display_rows.size());
    // push_back copies row here, before the move below empties it; swapping the two lines would
    // put a moved-from row in display_rows.
    display_rows.push_back(row);
    // Ids only grow, so the end hint places each new entry where it belongs.
    rows_by_id.insert_or_assign(rows_by_id.end(), id, std::move(row));
    ++next_row_id;
    return id;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
Checked SelectableTable<Row, Column, Config>::change_sorted_by(Column column) {
    Checked cleared = unselect_all();
    // The rows are not re-sorted here; display_rows keeps its order until recreate_rows runs.
    sort_column = std::move(column);
    sort_direction = SortDirection::Ascending;
    return cleared;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
void SelectableTable<Row, Column, Config>::recreate_rows() {
    selection_rows.clear();
    selection_columns.clear();

    // rows_by_id iterates by id, so rows that compare equal stay in the order
    // they were added, in both directions.
    std::vector<const TableRow*> order;
    // Pointers into rows_by_id keep the sort from moving rows; only their order is sorted.
    order.reserve(rows_by_id.size());
    for (const auto& entry : rows_by_id) {
        order.push_back(&entry.second);
    }
    const Column& key = sort_column;
    // Descending uses > 0 rather than reversing, so ties keep insertion order: values 5, 3, 5
    // under ids 0, 1, 2 give 1, 0, 2 ascending and 0, 2, 1 descending.
    if (sort_direction == SortDirection::Ascending) {
        detail::parallel_stable_sort(
            order, [&key](const TableRow* a, const TableRow* b) { return key.order_by(a->data, b->data) < 0; });
    } else {
        detail::parallel_stable_sort(
            order, [&key](const TableRow* a, const TableRow* b) { return key.order_by(a->data, b->data) > 0; });
    }

    if (display_rows_match_stored_rows()) {
        // The display rows are the stored rows plus a selection: moving them
        // into the new order spares copying (and freeing) every cell text, and
        // row_positions already holds every id, so only its values change.
        std::vector<TableRow> sorted_rows = take_display_rows_in(order);
        // take_display_rows_in has already read the old positions from row_positions, so they can
        // be overwritten now. Each task writes only the existing value of one id, without
        // inserting or erasing entries, while the emptied old vector is freed in parallel.
        tbb::parallel_invoke([&] { std::vector<TableRow>().swap(display_rows); },
                             [&] {
                                 tbb::parallel_for(std::size_t{0}, order.size(), [&](std::size_t position) {
                                     row_positions.find(order[position]->id)->second = position;
                                 });
                             });
        display_rows = std::move(sorted_rows);
        return;
    }
    // The slow path: the stored rows are copied in sorted order and row_positions is rebuilt from
    // scratch.
    std::vector<TableRow> sorted_rows = copy_stored_rows_in(order);
    auto index_rows = [&] {
        row_positions.clear();
        row_positions.reserve(order.size());
        for (std::size_t position = 0; position < order.size(); ++position) {
            row_positions.emplace(order[position]->id, position);
        }
    };
    // Rebuilding the index reads only order, not display_rows, so both tasks run at once.
    tbb::parallel_invoke(index_rows, [&] { std::vector<TableRow>().swap(display_rows); });
    display_rows = std::move(sorted_rows);
}

// True when display_rows holds each stored row exactly once, found through row_positions.
template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
bool SelectableTable<Row, Column, Config>::display_rows_match_stored_rows() const {
    // Equal sizes plus each id found at a display row carrying that id means every stored row
    // appears exactly once.
    if (display_rows.size() != rows_by_id.size() || row_positions.size() != rows_by_id.size()) {
        return false;
    }
    for (const auto& [id, stored] : rows_by_id) {
        auto found = row_positions.find(id);
        if (found == row_positions.end() || found->second >= display_rows.size() ||
            display_rows[found->second].id != id) {
            return false;
        }
    }
    return true;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
std::vector<typename SelectableTable<Row, Column, Config>::TableRow>
SelectableTable<Row, Column, Config>::take_display_rows_in(const std::vector<const TableRow*>& order) {
    auto take = [&](std::size_t position) {
        TableRow& row = display_rows[row_positions.find(order[position]->id)->second];
        row.selected.clear();
        return std::move(row);
    };
    std::vector<TableRow> sorted_rows;
    // Filling by index allows a parallel loop but needs Row to be default-constructible; otherwise
    // rows are appended one by one. The moved-from rows left in display_rows are freed by the
    // caller.
    if constexpr (std::default_initializable<Row>) {
        sorted_rows.resize(order.size());
        tbb::parallel_for(std::size_t{0}, order.size(),
                          [&](std::size_t position) { sorted_rows[position] = take(position); });
    } else {
        sorted_rows.reserve(order.size());
        for (std::size_t position = 0; position < order.size(); ++position) {
            sorted_rows.push_back(take(position));
        }
    }
    return sorted_rows;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
std::vector<typename SelectableTable<Row, Column, Config>::TableRow>
SelectableTable<Row, Column, Config>::copy_stored_rows_in(const std::vector<const TableRow*>& order) const {
    std::vector<TableRow> sorted_rows;
    if constexpr (std::default_initializable<Row>) {
        // The same split as take_display_rows_in, copying instead of moving.
        sorted_rows.resize(order.size());
        tbb::parallel_for(std::size_t{0}, order.size(),
                          [&](std::size_t position) { sorted_rows[position] = *order[position]; });
    } else {
        sorted_rows.reserve(order.size());
        for (const TableRow* row : order) {
            sorted_rows.push_back(*row);
        }
    }
    return sorted_rows;
}

template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
std::expected<std::size_t, BrokenInvariant> SelectableTable<Row, Column, Config>::column_to_num(
    const Column& column) const {
    auto found = column_positions.find(column);
    if (found == column_positions.end()) {
        // A column missing from column_positions is reported as a broken invariant, not as a
        // position.
        return broken_invariant("Not in the column list");
    }
    return found->second;
}

}  // namespace selectable_table
