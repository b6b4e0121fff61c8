// The heat map drawn in real ImGui frames: the colours and outlines that land
// in the draw lists, and the tooltip the caller's operation writes.

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include <checklist/ui.hpp>
#include <ui_harness/harness.hpp>

namespace checklist {
namespace {

using models::CheckListItem;
using models::CheckListTask;
using models::TaskStatus;
using state::CheckListState;

// The opaque colours drawn within the square's rectangle (outline included).
std::set<ImU32> colours_at(const ui_harness::DrawnItem& square) {
    std::set<ImU32> colours;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int l = 0; l < data->CmdListsCount; ++l) {
        for (const ImDrawVert& vertex : data->CmdLists[l]->VtxBuffer) {
            const bool inside = vertex.pos.x >= square.min.x - 1.0f && vertex.pos.x <= square.max.x + 1.0f &&
                                vertex.pos.y >= square.min.y - 1.0f && vertex.pos.y <= square.max.y + 1.0f;
            if (inside && (vertex.col & IM_COL32_A_MASK) == IM_COL32_A_MASK) {
                colours.insert(vertex.col);
            }
        }
    }
    return colours;
}

// Writes the tooltip as the join wizard's operation does: where the task is, then what it needs.
struct SheetOperation {
    void hovered_ui(ui::TooltipRegion& region, const CheckListTask& task) const {
        region.label("sheet " + std::to_string(task.item_id) + ": " + task.desc);
        region.label(task.is_complete() ? "done" : "to do");
    }
};

CheckListState two_sheets() {
    CheckListState state;
    state.add_item(CheckListItem{"A.Sheet1", {}, 0}
                       .add_task(CheckListTask{"key column", 0, 0, false, TaskStatus::Completed})
                       .add_task(CheckListTask{"data columns", 1, 0, false, TaskStatus::InProgress}));
    state.add_item(CheckListItem{"B.Sheet1", {}, 1}
                       .add_task(CheckListTask{"key column", 0, 1, false, TaskStatus::Pending})
                       .add_task(CheckListTask{"data columns", 1, 1, false, TaskStatus::Skipped})
                       .add_task(CheckListTask{"check", 2, 1, false, TaskStatus::Error}));
    // The wizard outlines the task the user is on: the first one not done.
    const auto [item, task] = *state.get_first_uncompleted();
    state.items[item].tasks[task].highlighted = true;
    return state;
}

TEST(HeatmapDrawing, every_square_shows_its_status_colour_and_only_the_current_task_is_outlined) {
    ui_harness::Harness ui;
    const CheckListState state = two_sheets();
    const ops::NoOpOperation operation;
    ui.set_scene([&] { ui_harness::in_window([&] { ui::HeatmapChecklist{state, operation}.show(); }); });
    // The grid sizes its columns from the first frame.
    ui.frame(2);

    struct Case {
        const char* square;
        ImU32 fill;
        bool outlined;
    };
    const std::vector<Case> cases = {
        {"task 0.0", IM_COL32(76, 175, 80, 255), false},  {"task 0.1", IM_COL32(66, 133, 244, 255), true},
        {"task 1.0", IM_COL32(200, 200, 200, 255), false}, {"task 1.1", IM_COL32(255, 193, 7, 255), false},
        {"task 1.2", IM_COL32(244, 67, 54, 255), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.square);
        const auto square = ui.find(c.square);
        ASSERT_TRUE(square);
        EXPECT_FLOAT_EQ(square->max.x - square->min.x, 15.0f);
        EXPECT_FLOAT_EQ(square->max.y - square->min.y, 15.0f);
        const std::set<ImU32> colours = colours_at(*square);
        EXPECT_TRUE(colours.contains(c.fill));
        EXPECT_EQ(colours.contains(ui::highlight_outline), c.outlined);
    }

    // Compact: the squares of a row sit 5 points apart, the rows one above the other.
    const auto first = *ui.find("task 1.0");
    const auto second = *ui.find("task 1.1");
    EXPECT_FLOAT_EQ(second.min.x - first.max.x, 5.0f);
    EXPECT_FLOAT_EQ(second.min.y, first.min.y);
    EXPECT_GT(first.min.y, ui.find("task 0.0")->max.y);
    EXPECT_LT(first.min.y, ui.find("task 0.0")->max.y + 15.0f);
}

TEST(HeatmapDrawing, the_tooltip_of_a_square_is_what_the_operation_writes) {
    ui_harness::Harness ui;
    const CheckListState state = two_sheets();
    const SheetOperation sheet_operation;
    const ops::NoOpOperation no_op;
    bool use_sheet_operation = true;
    ui.set_scene([&] {
        ui_harness::in_window([&] {
            if (use_sheet_operation) {
                ui::HeatmapChecklist{state, sheet_operation}.show();
            } else {
                ui::HeatmapChecklist{state, no_op}.show();
            }
        });
    });
    ui.frame(2);
    EXPECT_FALSE(ui.drawn("to do")) << "no tooltip before the pointer rests on a square";

    ui.move_mouse(ui.find("task 1.1")->centre());
    ui.frame(3);
    EXPECT_TRUE(ui.drawn("sheet 1: data columns"));
    EXPECT_TRUE(ui.drawn("to do"));
    EXPECT_FALSE(ui.drawn("sheet 1: key column"));

    // The library's own operation: the description, then the status's name.
    use_sheet_operation = false;
    ui.frame(2);
    EXPECT_TRUE(ui.drawn("data columns"));
    EXPECT_TRUE(ui.drawn("Skipped"));
}

}  // namespace
}  // namespace checklist
