#pragma once
// The checklist's progress: which tasks are done and which comes next. Item
// and task positions are zero-based list indices; a position out of range is
// an answer ("no", "nothing"), never an error.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "checklist/models.hpp"

namespace checklist::state {

using models::CheckListItem;
using models::CheckListTask;

// (item position, task position).
using TaskPosition = std::pair<std::size_t, std::size_t>;
// (item name, task description).
using TaskDesc = std::pair<std::string, std::string>;

struct CheckListState {
    std::vector<CheckListItem> items;

    void add_item(CheckListItem item);
    bool empty() const { return items.empty(); }

    // Completed tasks over all tasks; 0 when there are no tasks.
    float completion_rate() const;
    // False without items; an item without tasks does not hold it back.
    bool is_all_completed() const;
    // False out of range; true for an item without tasks.
    bool is_item_completed(std::size_t item) const;
    void complete_all_tasks(std::size_t item);
    // Items in order, tasks in order within each item.
    std::optional<TaskPosition> get_first_uncompleted() const;
    std::optional<TaskDesc> get_desc(std::size_t item, std::size_t task) const;
    std::optional<TaskDesc> get_first_uncompleted_desc() const;
    // Looks only at the first item with this id and its first task with that id.
    bool is_task_completed_by_id(std::size_t item_id, std::size_t task_id) const;

    bool operator==(const CheckListState&) const = default;
};

}  // namespace checklist::state
