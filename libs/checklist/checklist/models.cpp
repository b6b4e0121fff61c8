/*
 * Names task statuses for debugging and appends tasks to items, with one add_task for temporaries
 * and one for named items.
 */
#include "checklist/models.hpp"

#include <utility>

namespace checklist::models {

std::string_view debug_name(TaskStatus status) {
    switch (status) {
        case TaskStatus::Pending: return "Pending";
        case TaskStatus::InProgress: return "InProgress";
        case TaskStatus::Completed: return "Completed";
        case TaskStatus::Skipped: return "Skipped";
        case TaskStatus::Error: return "Error";
    }
    // Reached only by a status value outside the five enumerators.
    return "Unknown";
}

// On a temporary, the item is moved out, so a chain such as
// CheckListItem{...}.add_task(a).add_task(b) builds the item in one expression.
CheckListItem CheckListItem::add_task(CheckListTask task) && {
    tasks.push_back(std::move(task));
    return std::move(*this);
}

CheckListItem& CheckListItem::add_task(CheckListTask task) & {
    tasks.push_back(std::move(task));
    return *this;
}

}  // namespace checklist::models
