/*
 * Helpers for drawing a selectable table with Dear ImGui: turning the last item into a click
 * Response, handling Ctrl+C and Ctrl+A, keeping per-column widths in ImGui's state storage,
 * drawing row numbers, and working out the geometry of the visible body and rows. During a drag,
 * drag_point clamps the pointer into the visible body and cell_contains tests cells; both treat a
 * cell's right and bottom edges as belonging to the next cell. rows_in_view limits drawing to the
 * rows on screen.
 */
#include "selectable_table/draw.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <imgui_internal.h>

#include <ui_kit/probe.hpp>

namespace selectable_table {

Response last_item_response(bool clicked) {
    const ImGuiIO& io = ImGui::GetIO();
    // A press that wandered off and came back is the end of a drag, not a click.
    const float threshold = io.MouseDragThreshold;
    // The farthest distance the left button moved during the press, compared squared so no square
    // root is needed.
    const bool dragged = io.MouseDragMaxDistanceSqr[ImGuiMouseButton_Left] >= threshold * threshold;
    return Response{ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), clicked && !dragged, ImGui::IsItemActivated()};
}

namespace detail {

namespace {

bool shortcut(ImGuiKey key) {
    const ImGuiIO& io = ImGui::GetIO();
    // A text box that has the keyboard owns its copy and select-all.
    return io.KeyCtrl && !io.WantTextInput && ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), false);
}

}  // namespace

bool copy_pressed() { return shortcut(ImGuiKey_C); }
bool select_all_pressed() { return shortcut(ImGuiKey_A); }

void put_on_clipboard(const std::string& text) { ImGui::SetClipboardText(text.c_str()); }

ColumnWidths::ColumnWidths(std::uint64_t generation)
    : m_storage(ImGui::GetStateStorage()), m_seed(ImHashData(&generation, sizeof(generation), ImGui::GetID("##widths"))) {}

float ColumnWidths::get(std::size_t position) const {
    const std::uint64_t key = position;
    // Widths are stored in points and scaled to pixels when read; a column never fitted reads as
    // suggested_column_width.
    return ui_kit::scale::px(m_storage->GetFloat(ImHashData(&key, sizeof(key), m_seed), suggested_column_width));
}

void ColumnWidths::fit(std::size_t position, std::string_view text) {
    const std::uint64_t key = position;
    const ImGuiID id = ImHashData(&key, sizeof(key), m_seed);
    // Kept in points, so a move to a monitor of another scale keeps the columns' proportions.
    const float needed =
        (ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2.0f * ImGui::GetStyle().FramePadding.x) /
        ui_kit::scale::current();
    // Widths only grow: a shorter text never narrows the column.
    if (needed > m_storage->GetFloat(id, suggested_column_width)) {
        m_storage->SetFloat(id, needed);
    }
}

void draw_row_number(std::size_t position, ImVec2 size) {
    // Shown one-based: position 0 reads "1".
    const std::string number = std::to_string(position + 1);
    const ImVec2 text = ImGui::CalcTextSize(number.c_str());
    const ImVec2 cursor = ImGui::GetCursorPos();
    claim_pointer("##number", size);
    // Centers the number inside size, clamping at zero so that a cell smaller than the text puts
    // it at the cell's left or top edge.
    ImGui::SetCursorPos(ImVec2(cursor.x + std::max(0.0f, size.x - text.x) * 0.5f,
                               cursor.y + std::max(0.0f, size.y - text.y) * 0.5f));
    ImGui::TextDisabled("%s", number.c_str());
    if (ui_kit::probe::installed() != nullptr) {
        ui_kit::probe::note("row number " + number);
    }
}

void claim_pointer(const char* id, ImVec2 size) {
    const ImVec2 cursor = ImGui::GetCursorPos();
    // Each side is at least 1, so the button never has a zero size; the cursor is restored so the
    // cell's content is drawn over the same spot.
    ImGui::InvisibleButton(id, ImVec2(std::max(1.0f, size.x), std::max(1.0f, size.y)));
    ImGui::SetCursorPos(cursor);
}

BodyView visible_body(float body_left, float body_top) {
    const ImRect inner = ImGui::GetCurrentWindowRead()->InnerRect;
    // Clamps the body's top-left corner to the window's inner rect, so only the part inside the
    // window counts as visible.
    return BodyView{std::max(body_left, inner.Min.x), std::max(body_top, inner.Min.y), inner.Max.x, inner.Max.y};
}

ImVec2 drag_point(ImVec2 pointer, const BodyView& view) {
    // With no valid mouse position or an empty view, the pointer is returned unchanged.
    if (!ImGui::IsMousePosValid(&pointer) || view.right <= view.left || view.bottom <= view.top) {
        return pointer;
    }
    // Just inside the right and bottom edges, which belong to the next cell.
    return ImVec2(std::clamp(pointer.x, view.left, std::nextafter(view.right, view.left)),
                  std::clamp(pointer.y, view.top, std::nextafter(view.bottom, view.top)));
}

bool cell_contains(const Response& cell, ImVec2 point) {
    return point.x >= cell.min.x && point.x < cell.max.x && point.y >= cell.min.y && point.y < cell.max.y;
}

void cover(ImVec2 min, ImVec2 max) {
    // Paints over the area with the window background colour, hiding whatever was drawn beneath it
    // earlier.
    ImGui::GetWindowDrawList()->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_WindowBg));
}

std::pair<std::size_t, std::size_t> rows_in_view(std::size_t count, float row_height, float body_y) {
    if (count == 0 || row_height <= 0.0f) {
        return {0, 0};
    }
    // The window's visible part in content coordinates.
    const float top = ImGui::GetScrollY() - body_y;
    const float bottom = top + ImGui::GetWindowHeight();
    const auto row_at = [&](float y) {
        // Example: 100 rows of 20 px, body_y 50, scroll 250 and window height 300 give top 200 and
        // bottom 500, so the rows run from 10 up to but not including 26; the extra row covers one
        // that is cut off at the bottom.
        return y <= 0.0f ? std::size_t{0} : std::min(count, static_cast<std::size_t>(y / row_height));
    };
    return {row_at(top), std::min(count, row_at(bottom) + 1)};
}

}  // namespace detail

}  // namespace selectable_table
