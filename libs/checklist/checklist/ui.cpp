/*
 * Draws the heat map's pieces with ImGui: a two-column table with item names in the first column
 * and status-coloured task squares in the second. HeatmapChecklist calls begin_grid, then
 * item_name and task_square for each row, then end_grid. begin_tooltip and end_tooltip bracket
 * what an operation writes through TooltipRegion, and squares and tooltip lines are also noted to
 * ui_kit::probe.
 */
#include "checklist/ui.hpp"

#include <string>

#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>

namespace checklist::ui {

ImU32 status_color(TaskStatus status) {
    switch (status) {
        case TaskStatus::Pending: return IM_COL32(200, 200, 200, 255);
        case TaskStatus::InProgress: return IM_COL32(66, 133, 244, 255);
        case TaskStatus::Completed: return IM_COL32(76, 175, 80, 255);
        case TaskStatus::Skipped: return IM_COL32(255, 193, 7, 255);
        case TaskStatus::Error: return IM_COL32(244, 67, 54, 255);
    }
    return IM_COL32(200, 200, 200, 255);
}

void TooltipRegion::label(std::string_view text) {
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ui_kit::probe::note(text);
}

namespace detail {

void begin_grid() {
    // Two columns as wide as their content, 5 points apart both ways.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(grid_spacing * 0.5f, grid_spacing * 0.5f));
    // end_grid must follow, since it ends this table and pops the padding pushed above.
    ImGui::BeginTable("##checklist_grid", 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoHostExtendX);
}

void end_grid() {
    // The table ends before its style variable is popped, the reverse of the order in begin_grid.
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

void item_name(std::string_view name) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // Aligns the name with framed widgets, then leaves the cursor in column 1, where the task
    // squares follow.
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(name.data(), name.data() + name.size());
    ImGui::TableSetColumnIndex(1);
}

bool task_square(const CheckListTask& task, std::size_t item, std::size_t position) {
    const float side = ui_kit::scale::px(square_size);
    const float rounding = ui_kit::scale::px(square_rounding);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + side, min.y + side);
    // Dummy reserves the square's space, moves the cursor on and becomes the last item, so
    // IsItemHovered below tests this square.
    ImGui::Dummy(ImVec2(side, side));
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(min, max, status_color(task.status), rounding);
    if (task.highlighted) {
        draw->AddRect(min, max, highlight_outline, rounding, 0, 1.0f);
    }
    // The probe label string is built only when a probe is installed.
    if (ui_kit::probe::installed() != nullptr) {
        ui_kit::probe::note("task " + std::to_string(item) + "." + std::to_string(position));
    }
    return ImGui::IsItemHovered();
}

void begin_tooltip() { ImGui::BeginTooltip(); }
void end_tooltip() { ImGui::EndTooltip(); }

}  // namespace detail

}  // namespace checklist::ui
