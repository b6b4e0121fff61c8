#pragma once
// What a checklist's tooltip shows is up to its user, through an operation
// type. The model stays free of ImGui: the drawing half passes its UI region
// as a value with `label(text)`, and an operation writes its tooltip with it.

#include <array>
#include <concepts>
#include <string>
#include <string_view>

#include "checklist/models.hpp"

namespace checklist::ops {

using models::CheckListTask;

// A UI region that can show a line of text.
template <class Ui>
concept LabelRegion = requires(Ui& ui, std::string_view text) { ui.label(text); };

// Draws the tooltip content for a task into a UI region.
template <class Operation, class Ui>
concept CheckListOperation = LabelRegion<Ui> && requires(const Operation& operation, Ui& ui, const CheckListTask& task) {
    operation.hovered_ui(ui, task);
};

// The task's description, then the debug name of its status.
std::array<std::string, 2> task_labels(const CheckListTask& task);

// Shows task_labels as two labels.
struct NoOpOperation {
    template <LabelRegion Ui>
    void hovered_ui(Ui& ui, const CheckListTask& task) const {
        for (const std::string& text : task_labels(task)) {
            ui.label(text);
        }
    }
};

}  // namespace checklist::ops
