#pragma once
// The tooltip of the join wizard's checklist squares: what the task asks for,
// then how far it is ("Pending", "Completed", ...).

#include <string>

#include <checklist/ops.hpp>

namespace talvorlib::ui::trans::advanced_extract::checklist {

struct RuleOpOperation {
    template <::checklist::ops::LabelRegion Ui>
    void hovered_ui(Ui& ui, const ::checklist::models::CheckListTask& task) const {
        for (const std::string& text : ::checklist::ops::task_labels(task)) {
            ui.label(text);
        }
    }
};

}  // namespace talvorlib::ui::trans::advanced_extract::checklist
