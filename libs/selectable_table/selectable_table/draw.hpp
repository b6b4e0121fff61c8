#pragma once
// The drawing half of SelectableTable: one call per frame draws the table and
// turns pointer and keyboard input into the model's operations
// (click_header, begin_drag, pointer_travelled, end_drag, click_cell,
// hover_cell, scroll_at_edges, select_all, copy_selected_cells). Nothing here
// decides what gets selected; that is the model's tested logic.
//
//     selectable_table::draw(table, painter, "preview");
//
// The column type stays free of ImGui (the core holds tables), so the header
// and body cells are painted by a painter the caller passes in (see
// CellPainter). The grid is laid out by hand rather than with ImGui's tables,
// which cap a table at 64 columns; only the rows and columns in view are
// drawn (rows_in_view, columns_in_view), whatever the size of the table.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <imgui.h>

#include <ui_kit/scale.hpp>

#include "selectable_table/table.hpp"

namespace selectable_table {

// What a painted cell did in this frame.
struct Response {
    ImVec2 min;
    ImVec2 max;
    // Pressed and released on the cell without dragging away.
    bool clicked = false;
    // The primary button went down on the cell in this frame: a drag starts.
    bool pressed = false;
};

// The response of the item just drawn; `clicked` is what the item reported.
Response last_item_response(bool clicked);

// Layout constants of the grid, in points (ui_kit::scale::px makes them pixels).
inline constexpr float header_height = 20.0f;
inline constexpr float suggested_column_width = 25.0f;

// The painted parts a caller supplies: a header cell (its text, so the grid
// can size the column, and the cell itself) and a body cell. Both fill the
// size they are given, at the cursor, and report their response.
template <class Painter, class Row, class Column, class Config>
concept CellPainter = requires(Painter& painter, const Column& column, std::optional<SortDirection> mark,
                               const SelectableRow<Row, Column>& row, bool selected,
                               SelectableTable<Row, Column, Config>& table, ImVec2 size) {
    { painter.header_label(column, mark) } -> std::convertible_to<std::string>;
    { painter.create_header(column, mark, size) } -> std::same_as<Response>;
    { painter.create_cell(row, column, size, selected, table) } -> std::same_as<Response>;
};

namespace detail {

// The keyboard shortcuts of this frame; none while a text box has the keyboard.
bool copy_pressed();
bool select_all_pressed();
void put_on_clipboard(const std::string& text);

// Widths the grid has measured, kept in ImGui's per-window storage. They only
// grow; `generation` names the table's contents, so a new sheet starts over.
class ColumnWidths {
public:
    explicit ColumnWidths(std::uint64_t generation);
    float get(std::size_t position) const;
    void fit(std::size_t position, std::string_view text);

private:
    ImGuiStorage* m_storage;
    ImGuiID m_seed;
};

// The row-number cell: the one-based display position, filling the cell. It
// takes the pointer, so a press on a number never reaches a cell scrolled
// beneath the frozen column.
void draw_row_number(std::size_t position, ImVec2 size);

// A cell that takes the pointer and shows nothing (the frozen corner above the
// row numbers), so header cells scrolled beneath it cannot be clicked.
void claim_pointer(const char* id, ImVec2 size);

// The part of the current window the body shows in, in screen coordinates:
// right of `body_left` and below `body_top`, inside the scroll bars.
struct BodyView {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
};
BodyView visible_body(float body_left, float body_top);

// The point a drag extends the selection to: the pointer, held inside the
// view, so a pointer past an edge keeps selecting the rows scrolled in there.
ImVec2 drag_point(ImVec2 pointer, const BodyView& view);

// Whether `point` is inside [min, max) of a body cell.
bool cell_contains(const Response& cell, ImVec2 point);

// Fills the screen rectangle with the window's background: frozen parts
// cover what scrolls beneath them.
void cover(ImVec2 min, ImVec2 max);

// The display positions [first, end) of the rows, `row_height` apart from
// `body_y` (content coordinates), that the current window shows. ImGui's list
// clipper would do the same but steps the rows of an enclosing ImGui table.
std::pair<std::size_t, std::size_t> rows_in_view(std::size_t count, float row_height, float body_y);

}  // namespace detail

// Draws `table` in the available space for one frame and handles its input:
// Ctrl+C copies the selection, Ctrl+A selects all unless ctrl_a_disabled,
// then the header (build_head) and the rows in view (build_body). `id` tells
// tables of one window apart.
template <class Row, class Column, class Config, class Painter>
    requires TableTypes<Row, Column, Config> && CellPainter<Painter, Row, Column, Config>
void draw(SelectableTable<Row, Column, Config>& table, Painter& painter, std::string_view id);

// ---------------------------------------------------------------------------

namespace detail {

template <class Row, class Column, class Config>
std::optional<SortDirection> sort_mark(const SelectableTable<Row, Column, Config>& table, const Column& column) {
    return table.sort_column == column ? std::optional(table.sort_direction) : std::nullopt;
}

// x positions of the columns from the grid's left edge; the last entry is the width.
template <class Row, class Column, class Config, class Painter>
std::vector<float> column_edges(const SelectableTable<Row, Column, Config>& table, Painter& painter,
                                ColumnWidths& widths, float numbers_width) {
    std::vector<float> edges;
    edges.reserve(table.columns.size() + 1);
    float x = numbers_width;
    for (std::size_t position = 0; position < table.columns.size(); ++position) {
        const Column& column = table.columns[position];
        widths.fit(position, std::string(painter.header_label(column, sort_mark(table, column))));
        edges.push_back(x);
        x += widths.get(position);
    }
    edges.push_back(x);
    return edges;
}

// The columns whose cells overlap [left, right) of the grid.
inline std::pair<std::size_t, std::size_t> columns_in_view(const std::vector<float>& edges, float left, float right) {
    const std::size_t count = edges.size() - 1;
    auto first = std::upper_bound(edges.begin(), edges.end() - 1, left);
    std::size_t begin = first == edges.begin() ? 0 : static_cast<std::size_t>(first - edges.begin()) - 1;
    std::size_t end = begin;
    while (end < count && edges[end] < right) {
        ++end;
    }
    return {begin, end};
}

// Where this frame lays the grid out, in the window's content coordinates.
struct Grid {
    ImVec2 origin;
    // Left edges of the columns from the grid's left, then the grid's width.
    std::vector<float> edges;
    float numbers_width = 0.0f;
    std::size_t first_column = 0;
    std::size_t end_column = 0;
    float header_y = 0.0f;
    // x of the row-number column; in its own area it stays at the left edge.
    float numbers_x = 0.0f;
    // In its own area the header and the row numbers stay put (frozen).
    bool frozen = false;
    // Screen y below which the body shows (the header covers what is above)
    // and screen x right of which it shows (the row numbers cover the left).
    float body_top = 0.0f;
    float body_left = 0.0f;
    // Where a drag extends the selection to in this frame (drag_point).
    ImVec2 drag_point;
    // Ctrl held, and whether a press or click keeps the selection (Ctrl held
    // or the secondary button clicked in this frame).
    bool ctrl = false;
    bool keep_selection = false;
};

// Lays this frame's grid out in the current window, at the cursor. In its own
// area the header stays on top while the body scrolls, and the row numbers
// stay at the left, so a cell far to the right still shows its row; the
// columns beneath the numbers count as out of view.
template <class Row, class Column, class Config, class Painter>
Grid lay_out(const SelectableTable<Row, Column, Config>& table, Painter& painter, ColumnWidths& widths) {
    const ImGuiIO& io = ImGui::GetIO();
    const ImVec2 window_pos = ImGui::GetWindowPos();
    const float scroll_x = ImGui::GetScrollX();
    const float scroll_y = ImGui::GetScrollY();
    Grid grid;
    if (table.row_numbers) {
        const std::string widest = std::to_string(table.display_rows.size());
        grid.numbers_width = std::max(ui_kit::scale::px(suggested_column_width), ImGui::CalcTextSize(widest.c_str()).x +
                                                                  2.0f * ImGui::GetStyle().FramePadding.x);
    }
    grid.edges = column_edges(table, painter, widths, grid.numbers_width);
    grid.origin = ImGui::GetCursorPos();
    grid.frozen = table.scroll_area;
    grid.header_y = grid.frozen ? grid.origin.y + scroll_y : grid.origin.y;
    grid.numbers_x = grid.frozen ? grid.origin.x + scroll_x : grid.origin.x;
    const float view_left = scroll_x - grid.origin.x;
    std::tie(grid.first_column, grid.end_column) = columns_in_view(
        grid.edges, view_left + (grid.frozen ? grid.numbers_width : 0.0f), view_left + ImGui::GetWindowWidth());
    grid.body_top = window_pos.y + grid.header_y - scroll_y + ui_kit::scale::px(header_height);
    grid.body_left = window_pos.x + grid.numbers_x - scroll_x + grid.numbers_width;
    grid.ctrl = io.KeyCtrl;
    grid.keep_selection = io.KeyCtrl || ImGui::IsMouseClicked(ImGuiMouseButton_Right);
    return grid;
}

// A press becomes a drag only once the pointer has gone a few points from
// it; until then nothing scrolls, so the cell pressed stays under the pointer
// however long the button is held. A drag in an edge band of `view` scrolls
// the window; true when it did. ImGui applies the new offset from the next
// frame, and a held button keeps frames coming.
template <class Row, class Column, class Config>
bool follow_drag(SelectableTable<Row, Column, Config>& table, const BodyView& view) {
    const ImGuiIO& io = ImGui::GetIO();
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        table.pointer_travelled(std::sqrt(io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left]), io.MouseDragThreshold);
    }
    if (!ImGui::IsMousePosValid() || !table.scroll_at_edges(io.MousePos.y, view.top, view.bottom)) {
        return false;
    }
    // Held at the last row, the offset would run on past the end, and the way
    // back up would first have to wind it down.
    table.edge_scroll.offset = std::min(table.edge_scroll.offset, ImGui::GetScrollMaxY());
    ImGui::SetScrollY(table.edge_scroll.offset);
    return true;
}

}  // namespace detail

// The header row: a cell per column in view, each painted with its sort mark;
// a click sorts by that column (a new column ascending, the sort column the
// other way round), which clears the selection.
template <class Row, class Column, class Config, class Painter>
    requires TableTypes<Row, Column, Config> && CellPainter<Painter, Row, Column, Config>
void build_head(SelectableTable<Row, Column, Config>& table, Painter& painter, const detail::Grid& grid) {
    if (table.row_numbers) {
        // Submitted before the column headers, so it wins the pointer over
        // those scrolled beneath it.
        ImGui::SetCursorPos(ImVec2(grid.numbers_x, grid.header_y));
        detail::claim_pointer("##corner", ImVec2(grid.numbers_width, ui_kit::scale::px(header_height)));
    }
    for (std::size_t position = grid.first_column; position < grid.end_column; ++position) {
        // A copy: the click re-sorts the table.
        const Column column = table.columns[position];
        ImGui::SetCursorPos(ImVec2(grid.origin.x + grid.edges[position], grid.header_y));
        ImGui::PushID(static_cast<int>(position));
        const Response header =
            painter.create_header(column, detail::sort_mark(table, column),
                                  ImVec2(grid.edges[position + 1] - grid.edges[position], ui_kit::scale::px(header_height)));
        ImGui::PopID();
        if (header.clicked) {
            (void)table.click_header(column);
        }
    }
}

// The row numbers of the display positions [first, end): each the position
// counted from 1, not the row id.
template <class Row, class Column, class Config>
    requires TableTypes<Row, Column, Config>
void build_row_numbers(const SelectableTable<Row, Column, Config>& table, const detail::Grid& grid,
                       std::size_t first, std::size_t end) {
    ImGui::PushID("##numbers");
    for (std::size_t position = first; position < end; ++position) {
        const float row_y = grid.origin.y + ui_kit::scale::px(header_height) + static_cast<float>(position) * ui_kit::scale::px(table.row_height);
        ImGui::SetCursorPos(ImVec2(grid.numbers_x, row_y));
        ImGui::PushID(static_cast<int>(position));
        detail::draw_row_number(position, ImVec2(grid.numbers_width, ui_kit::scale::px(table.row_height)));
        ImGui::PopID();
    }
    ImGui::PopID();
}

// The body row at display position `position`: a cell per column in view,
// whose responses become a drag start, a click or a drag extension.
template <class Row, class Column, class Config, class Painter>
    requires TableTypes<Row, Column, Config> && CellPainter<Painter, Row, Column, Config>
void build_body(SelectableTable<Row, Column, Config>& table, Painter& painter, const detail::Grid& grid,
                detail::ColumnWidths& widths, std::size_t position) {
    const float row_y = grid.origin.y + ui_kit::scale::px(header_height) + static_cast<float>(position) * ui_kit::scale::px(table.row_height);
    const RowId row_id = table.display_rows[position].id;
    ImGui::PushID(static_cast<int>(row_id ^ (row_id >> 32)));
    for (std::size_t c = grid.first_column; c < grid.end_column; ++c) {
        const Column column = table.columns[c];
        // Looked up per cell: the menu of the cell before may have changed the row's selection.
        const SelectableRow<Row, Column>& row = table.display_rows[position];
        widths.fit(c, std::string(column.column_text(row.data)));
        ImGui::SetCursorPos(ImVec2(grid.origin.x + grid.edges[c], row_y));
        ImGui::PushID(static_cast<int>(c));
        const Response cell = painter.create_cell(row, column, ImVec2(grid.edges[c + 1] - grid.edges[c], ui_kit::scale::px(table.row_height)),
                                                  row.selected.contains(column), table);
        ImGui::PopID();
        if (cell.pressed) {
            (void)table.begin_drag(row_id, column, grid.keep_selection);
        }
        if (cell.clicked) {
            (void)table.click_cell(row_id, column, grid.keep_selection);
        }
        if (table.drag_anchor && detail::cell_contains(cell, grid.drag_point)) {
            (void)table.hover_cell(row_id, column, grid.ctrl);
        }
    }
    ImGui::PopID();
    ImGui::SetCursorPos(ImVec2(grid.origin.x, row_y + ui_kit::scale::px(table.row_height)));
}

template <class Row, class Column, class Config, class Painter>
    requires TableTypes<Row, Column, Config> && CellPainter<Painter, Row, Column, Config>
void draw(SelectableTable<Row, Column, Config>& table, Painter& painter, std::string_view id) {
    const ImGuiIO& io = ImGui::GetIO();
    if (detail::copy_pressed()) {
        detail::put_on_clipboard(table.copy_selected_cells());
    }
    if (!table.ctrl_a_disabled && detail::select_all_pressed()) {
        table.select_all();
    }

    ImGui::PushID(id.data(), id.data() + id.size());
    if (table.scroll_area) {
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
        ImGui::BeginChild("##table_area", ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_HorizontalScrollbar);
        ImGui::PopStyleVar();
    }

    const std::uint64_t generation = (static_cast<std::uint64_t>(table.columns.size()) << 40) ^
                                     static_cast<std::uint64_t>(table.next_row_id);
    detail::ColumnWidths widths(generation);
    detail::Grid grid = detail::lay_out(table, painter, widths);
    const detail::BodyView view = detail::visible_body(grid.body_left, grid.body_top);
    grid.drag_point = detail::drag_point(io.MousePos, view);
    const bool edge_scrolled = detail::follow_drag(table, view);

    // Submitted first, so it wins the pointer over what scrolls beneath it:
    // the header (and its corner), then the row numbers, then the cells;
    // drawn in that order from the top layer down. A splitter of its own:
    // the window's list may be split already (a table drawn inside an ImGui
    // table cell), and splits do not nest.
    const ImVec2 window_pos = ImGui::GetWindowPos();
    const ImVec2 window_end(window_pos.x + ImGui::GetWindowWidth(), window_pos.y + ImGui::GetWindowHeight());
    const float header_top = grid.body_top - ui_kit::scale::px(header_height);
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    ImDrawListSplitter layers;
    layers.Split(draw_list, 3);
    layers.SetCurrentChannel(draw_list, 2);
    if (grid.frozen) {
        detail::cover(ImVec2(window_pos.x, header_top), ImVec2(window_end.x, grid.body_top));
    }
    build_head(table, painter, grid);
    if (grid.frozen && table.row_numbers) {
        detail::cover(ImVec2(window_pos.x, header_top), ImVec2(grid.body_left, grid.body_top));
    }

    // Releasing the primary button ends the drag wherever the pointer is.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        (void)table.end_drag();
    }
    const float body_y = grid.origin.y + ui_kit::scale::px(header_height);
    const auto [first_row, end_row] = detail::rows_in_view(table.display_rows.size(), ui_kit::scale::px(table.row_height), body_y);
    if (table.row_numbers) {
        layers.SetCurrentChannel(draw_list, 1);
        if (grid.frozen) {
            detail::cover(ImVec2(window_pos.x, grid.body_top), ImVec2(grid.body_left, window_end.y));
        }
        build_row_numbers(table, grid, first_row, end_row);
    }
    layers.SetCurrentChannel(draw_list, 0);
    for (std::size_t position = first_row; position < end_row; ++position) {
        build_body(table, painter, grid, widths, position);
    }
    layers.Merge(draw_list);
    // The grid's full size, so the area scrolls over every row and column.
    ImGui::SetCursorPos(ImVec2(grid.origin.x + grid.edges.back(),
                               body_y + static_cast<float>(table.display_rows.size()) * ui_kit::scale::px(table.row_height)));
    ImGui::Dummy(ImVec2(0.0f, 0.0f));

    // The offset just asked for counts as current, or the next frame would
    // step from the old one again and the view would never get further.
    if (!edge_scrolled) {
        table.edge_scroll.offset = ImGui::GetScrollY();
    }
    if (table.scroll_area) {
        ImGui::EndChild();
    }
    ImGui::PopID();
}

}  // namespace selectable_table
