#include "selectable_table/draw.hpp"

#include <imgui_internal.h>

#include <ui_kit/probe.hpp>

namespace selectable_table {

Response last_item_response(bool clicked) {
    const ImGuiIO& io = ImGui::GetIO();
    // A press that wandered off and came back is the end of a drag, not a click.
    const float threshold = io.MouseDragThreshold;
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
    return m_storage->GetFloat(ImHashData(&key, sizeof(key), m_seed), suggested_column_width);
}

void ColumnWidths::fit(std::size_t position, std::string_view text) {
    const std::uint64_t key = position;
    const ImGuiID id = ImHashData(&key, sizeof(key), m_seed);
    const float needed =
        ImGui::CalcTextSize(text.data(), text.data() + text.size()).x + 2.0f * ImGui::GetStyle().FramePadding.x;
    if (needed > m_storage->GetFloat(id, suggested_column_width)) {
        m_storage->SetFloat(id, needed);
    }
}

void draw_row_number(std::size_t position, ImVec2 size) {
    const std::string number = std::to_string(position + 1);
    const ImVec2 text = ImGui::CalcTextSize(number.c_str());
    const ImVec2 cursor = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(cursor.x + std::max(0.0f, size.x - text.x) * 0.5f,
                               cursor.y + std::max(0.0f, size.y - text.y) * 0.5f));
    ImGui::TextDisabled("%s", number.c_str());
    if (ui_kit::probe::installed() != nullptr) {
        ui_kit::probe::note("row number " + number);
    }
}

bool pointer_in_cell(const Response& cell, float body_top) {
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    return pointer.y >= body_top && ImGui::IsMouseHoveringRect(cell.min, cell.max, true);
}

}  // namespace detail

}  // namespace selectable_table
