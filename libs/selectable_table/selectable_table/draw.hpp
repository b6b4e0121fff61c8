#pragma once
// The drawing half of SelectableTable: one call per frame draws the table and
// turns pointer and keyboard input into the model's operations
// (click_header, begin_drag, end_drag, click_cell, hover_cell,
// scroll_at_edges, select_all, copy_selected_cells). Nothing here decides
// what gets selected; that is the model's tested logic.
//
//     selectable_table::draw(table, painter, "preview");
//
// The column type stays free of ImGui (the core holds tables), so the header
// and body cells are painted by a painter the caller passes in (see
// CellPainter). The grid is laid out by hand rather than with ImGui's tables,
// which cap a table at 64 columns; only the rows and columns in view are
// drawn, whatever the size of the table.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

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

// Layout constants of the grid, in points.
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

// The row-number cell: the one-based display position, filling the cell.
void draw_row_number(std::size_t position, ImVec2 size);

// Whether the pointer is inside [min, max) of a body cell and below the header.
bool pointer_in_cell(const Response& cell, float body_top);

}  // namespace detail

// Draws `table` in the available space for one frame and handles its input.
// `id` tells tables of one window apart.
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

}  // namespace detail

template <class Row, class Column, class Config, class Painter>
    requires TableTypes<Row, Column, Config> && CellPainter<Painter, Row, Column, Config>
void draw(SelectableTable<Row, Column, Config>& table, Painter& painter, std::string_view id) {
    const ImGuiIO& io = ImGui::GetIO();
    const bool ctrl = io.KeyCtrl;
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

    // Scrolling at the edges while a drag goes on; ImGui applies the new
    // offset from the next frame, and a held button keeps frames coming.
    const ImVec2 window_pos = ImGui::GetWindowPos();
    const float region_top = window_pos.y;
    const float region_bottom = window_pos.y + ImGui::GetWindowHeight();
    const bool edge_scrolled =
        ImGui::IsMousePosValid() && table.scroll_at_edges(io.MousePos.y, region_top, region_bottom);
    if (edge_scrolled) {
        ImGui::SetScrollY(table.edge_scroll.offset);
    }

    const std::uint64_t generation = (static_cast<std::uint64_t>(table.columns.size()) << 40) ^
                                     static_cast<std::uint64_t>(table.next_row_id);
    detail::ColumnWidths widths(generation);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float numbers_width =
        table.row_numbers ? std::max(suggested_column_width,
                                     ImGui::CalcTextSize(std::to_string(table.display_rows.size()).c_str()).x +
                                         2.0f * style.FramePadding.x)
                          : 0.0f;
    const std::vector<float> edges = detail::column_edges(table, painter, widths, numbers_width);

    const ImVec2 origin = ImGui::GetCursorPos();
    const float view_left = ImGui::GetScrollX();
    const float view_right = view_left + ImGui::GetWindowWidth();
    const auto [first_column, end_column] = detail::columns_in_view(edges, view_left - origin.x, view_right - origin.x);

    // The header stays on top of the body when the table scrolls in its own
    // area: it is submitted first (so it wins the pointer) on the upper draw
    // channel (so it covers the rows scrolled beneath it).
    ImDrawList* draw_list = ImGui::GetWindowDrawList();
    draw_list->ChannelsSplit(2);
    draw_list->ChannelsSetCurrent(1);
    const float header_y = table.scroll_area ? origin.y + ImGui::GetScrollY() : origin.y;
    if (table.scroll_area) {
        const float top = window_pos.y + header_y - ImGui::GetScrollY();
        draw_list->AddRectFilled(ImVec2(window_pos.x, top), ImVec2(window_pos.x + ImGui::GetWindowWidth(), top + header_height),
                                 ImGui::GetColorU32(ImGuiCol_WindowBg));
    }
    for (std::size_t position = first_column; position < end_column; ++position) {
        // Copied: a click re-sorts the table and may touch the columns.
        const Column column = table.columns[position];
        ImGui::SetCursorPos(ImVec2(origin.x + edges[position], header_y));
        ImGui::PushID(static_cast<int>(position));
        const Response header = painter.create_header(column, detail::sort_mark(table, column),
                                                      ImVec2(edges[position + 1] - edges[position], header_height));
        ImGui::PopID();
        if (header.clicked) {
            (void)table.click_header(column);
        }
    }
    const float body_top = ImGui::GetWindowPos().y + (header_y - ImGui::GetScrollY()) + header_height;
    draw_list->ChannelsSetCurrent(0);

    // Releasing the primary button ends the drag wherever the pointer is.
    if (ImGui::IsMouseReleased(ImGuiMouseButton_Left)) {
        table.end_drag();
    }
    const bool keep_selection = ctrl || ImGui::IsMouseClicked(ImGuiMouseButton_Right);

    ImGui::SetCursorPos(ImVec2(origin.x, origin.y + header_height));
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(table.display_rows.size()), table.row_height);
    while (clipper.Step()) {
        for (int p = clipper.DisplayStart; p < clipper.DisplayEnd; ++p) {
            const auto position = static_cast<std::size_t>(p);
            const float row_y = origin.y + header_height + static_cast<float>(p) * table.row_height;
            if (table.row_numbers) {
                ImGui::SetCursorPos(ImVec2(origin.x, row_y));
                detail::draw_row_number(position, ImVec2(numbers_width, table.row_height));
            }
            const RowId row_id = table.display_rows[position].id;
            ImGui::PushID(static_cast<int>(row_id ^ (row_id >> 32)));
            for (std::size_t c = first_column; c < end_column; ++c) {
                const Column column = table.columns[c];
                // The row is looked up again per cell: a context-menu entry of
                // the previous cell may have changed its selection.
                const SelectableRow<Row, Column>& row = table.display_rows[position];
                widths.fit(c, std::string(column.column_text(row.data)));
                ImGui::SetCursorPos(ImVec2(origin.x + edges[c], row_y));
                ImGui::PushID(static_cast<int>(c));
                const Response cell = painter.create_cell(row, column, ImVec2(edges[c + 1] - edges[c], table.row_height),
                                                          row.selected.contains(column), table);
                ImGui::PopID();
                if (cell.pressed) {
                    (void)table.begin_drag(row_id, column, keep_selection);
                }
                if (cell.clicked) {
                    (void)table.click_cell(row_id, column, keep_selection);
                }
                if (table.drag_anchor && detail::pointer_in_cell(cell, body_top)) {
                    (void)table.hover_cell(row_id, column, ctrl);
                }
            }
            ImGui::PopID();
            ImGui::SetCursorPos(ImVec2(origin.x, row_y + table.row_height));
        }
    }
    clipper.End();
    draw_list->ChannelsMerge();
    // The grid's full width, so the area scrolls sideways over every column.
    ImGui::SetCursorPos(ImVec2(origin.x + edges.back(), ImGui::GetCursorPosY()));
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
