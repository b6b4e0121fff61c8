/*
 * Draws file rows as an orange bar, a marker (an emoji or the file's identifier) and the UTF-8
 * path in grey, each reported to the probe under its path text. show_scroll_list puts the rows in
 * a framed child window whose height follows the row count, up to the room left.
 */
#include "ui_kit/scroll_list.hpp"

#include <algorithm>
#include <string>

#include <imgui.h>

#include <core_utils/utf8_path.hpp>

#include "ui_kit/fonts.hpp"
#include "ui_kit/probe.hpp"
#include "ui_kit/scale.hpp"

namespace ui_kit::scroll_list {

namespace {

constexpr ImU32 path_grey = IM_COL32(160, 160, 160, 255);

using scale::px;

// The bar goes straight onto the draw list; the Dummy of the same size advances the layout past
// it, and SameLine keeps the marker beside it.
void orange_bar() {
    const ImVec2 size(px(4.0f), px(18.0f));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), IM_COL32(255, 152, 0, 255),
                                              px(2.0f));
    ImGui::Dummy(size);
    ImGui::SameLine();
}

void file_row(std::string_view marker, const std::filesystem::path& path) {
    orange_bar();
    fonts::text(14.0f, marker);
    ImGui::SameLine();
    const std::string shown = core_utils::utf8_path::to_utf8(path);
    fonts::text(12.0f, shown, path_grey);
    // The probe label is the shown path, so two rows of the same path report the same label.
    probe::note(shown);
}

}  // namespace

void show_file_item(const std::filesystem::path& path) { file_row("📄", path); }

void show_id_file_item(std::string_view id, const std::filesystem::path& path) { file_row(id, path); }

void show_scroll_list(std::span<const std::filesystem::path> items, bool dark_mode) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // Never below 40 points, even when less room is left.
    const float height = std::max(ImGui::GetContentRegionAvail().y - px(10.0f), px(40.0f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, dark_mode ? IM_COL32(30, 30, 30, 255) : IM_COL32(250, 250, 250, 255));
    ImGui::PushStyleColor(ImGuiCol_Border, style.Colors[ImGuiCol_Border]);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, px(2.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(8.0f), px(8.0f)));
    // The frame shrinks to the rows when they need less than the room left.
    const float row_height = px(18.0f + 12.0f + 2.0f);
    // Example at scale 1 with 3 rows: 4 + 3 × 32 + 16 = 116 points, used whenever the room left is
    // larger.
    const float wanted = px(4.0f) + static_cast<float>(items.size()) * row_height + px(16.0f);
    ImGui::BeginChild("##scroll_list", ImVec2(0.0f, std::min(height, wanted)), true);
    ImGui::Dummy(ImVec2(0.0f, px(4.0f)));
    const ImU32 row_fill = ImGui::GetColorU32(dark_mode ? ImGuiCol_FrameBg : ImGuiCol_WindowBg);
    for (std::size_t i = 0; i < items.size(); ++i) {
        // The index ID keeps each row's "##file_row" child distinct.
        ImGui::PushID(static_cast<int>(i));
        ImGui::PushStyleColor(ImGuiCol_ChildBg, row_fill);
        ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, px(4.0f));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(8.0f), px(6.0f)));
        ImGui::BeginChild("##file_row", ImVec2(0.0f, px(18.0f + 12.0f)), false, ImGuiWindowFlags_AlwaysUseWindowPadding);
        show_file_item(items[i]);
        ImGui::EndChild();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
        ImGui::PopID();
        // Pulls the next row up by the item spacing and adds 2 points, the gap that row_height
        // counts beyond the 30-point row.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() - style.ItemSpacing.y + px(2.0f));
    }
    ImGui::EndChild();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
}

}  // namespace ui_kit::scroll_list
