#pragma once
// The checklist drawn as a heat map: one row per item (its name, then one
// small square per task coloured by status), an outline on highlighted tasks
// and a tooltip per square whose content the caller's operation draws.
//
//     checklist::ui::HeatmapChecklist heatmap{state, operation};
//     heatmap.show();
//
// Tests find the squares through ui_kit::probe as "task <item>.<task>"
// (zero-based positions) and the tooltip lines under their texts.

#include <cstddef>
#include <string>
#include <string_view>

#include <imgui.h>

#include <ui_kit/scale.hpp>

#include "checklist/models.hpp"
#include "checklist/ops.hpp"
#include "checklist/state.hpp"

namespace checklist::ui {

using models::CheckListTask;
using models::TaskStatus;

// Opaque colours of the statuses: Pending grey, InProgress blue, Completed
// green, Skipped amber, Error red.
ImU32 status_color(TaskStatus status);
// The outline of a highlighted task.
inline constexpr ImU32 highlight_outline = IM_COL32(230, 74, 25, 255);

// In points.
inline constexpr float square_size = 15.0f;
inline constexpr float square_rounding = 2.0f;
inline constexpr float grid_spacing = 5.0f;

// The UI region an operation writes a tooltip into: each label is one line of
// text in the tooltip.
struct TooltipRegion {
    void label(std::string_view text);
};

namespace detail {
void begin_grid();
void end_grid();
void item_name(std::string_view name);
// Draws the square at the cursor; true while the pointer rests on it.
bool task_square(const CheckListTask& task, std::size_t item, std::size_t position);
void begin_tooltip();
void end_tooltip();
}  // namespace detail

template <class Operation>
    requires ops::CheckListOperation<Operation, TooltipRegion>
struct HeatmapChecklist {
    const state::CheckListState& state;
    const Operation& operation;

    void show() const {
        detail::begin_grid();
        for (std::size_t i = 0; i < state.items.size(); ++i) {
            const models::CheckListItem& item = state.items[i];
            detail::item_name(item.name);
            for (std::size_t t = 0; t < item.tasks.size(); ++t) {
                if (t > 0) {
                    ImGui::SameLine(0.0f, ui_kit::scale::px(grid_spacing));
                }
                if (detail::task_square(item.tasks[t], i, t)) {
                    detail::begin_tooltip();
                    TooltipRegion region;
                    operation.hovered_ui(region, item.tasks[t]);
                    detail::end_tooltip();
                }
            }
        }
        detail::end_grid();
    }
};

}  // namespace checklist::ui
