/*
 * Answers progress questions by scanning the items in order. Nothing is cached, so each answer
 * reflects the items as they stand at the call. Positions are indices into items and tasks, while
 * is_task_completed_by_id goes by the ids the caller stored.
 */
#include "checklist/state.hpp"

#include <algorithm>
#include <utility>

namespace checklist::state {

void CheckListState::add_item(CheckListItem item) { items.push_back(std::move(item)); }

float CheckListState::completion_rate() const {
    std::size_t total = 0;
    std::size_t completed = 0;
    for (const CheckListItem& item : items) {
        total += item.tasks.size();
        completed += static_cast<std::size_t>(std::ranges::count_if(item.tasks, &CheckListTask::is_complete));
    }
    if (total == 0) {
        return 0.0f;
    }
    // For example, items with 3 tasks and 1 task, 2 of them Completed, give 2 / 4 = 0.5.
    return static_cast<float>(completed) / static_cast<float>(total);
}

bool CheckListState::is_all_completed() const {
    if (items.empty()) {
        return false;
    }
    // all_of is true for an item without tasks, so items that all have no tasks give true.
    return std::ranges::all_of(items, [](const CheckListItem& item) {
        return std::ranges::all_of(item.tasks, &CheckListTask::is_complete);
    });
}

bool CheckListState::is_item_completed(std::size_t item) const {
    if (item >= items.size()) {
        return false;
    }
    return std::ranges::all_of(items[item].tasks, &CheckListTask::is_complete);
}

void CheckListState::complete_all_tasks(std::size_t item) {
    if (item >= items.size()) {
        return;
    }
    for (CheckListTask& task : items[item].tasks) {
        task.status = models::TaskStatus::Completed;
    }
}

// Returns the first task that is not Completed, so a Skipped or Error task is returned too.
std::optional<TaskPosition> CheckListState::get_first_uncompleted() const {
    for (std::size_t item = 0; item < items.size(); ++item) {
        const auto& tasks = items[item].tasks;
        for (std::size_t task = 0; task < tasks.size(); ++task) {
            if (!tasks[task].is_complete()) {
                return TaskPosition{item, task};
            }
        }
    }
    return std::nullopt;
}

std::optional<TaskDesc> CheckListState::get_desc(std::size_t item, std::size_t task) const {
    if (item >= items.size() || task >= items[item].tasks.size()) {
        return std::nullopt;
    }
    return TaskDesc{items[item].name, items[item].tasks[task].desc};
}

std::optional<TaskDesc> CheckListState::get_first_uncompleted_desc() const {
    const auto first = get_first_uncompleted();
    if (!first) {
        return std::nullopt;
    }
    // A position from get_first_uncompleted is always in range, so get_desc returns a value here.
    return get_desc(first->first, first->second);
}

bool CheckListState::is_task_completed_by_id(std::size_t item_id, std::size_t task_id) const {
    auto item = std::ranges::find(items, item_id, &CheckListItem::id);
    if (item == items.end()) {
        return false;
    }
    auto task = std::ranges::find(item->tasks, task_id, &CheckListTask::id);
    return task != item->tasks.end() && task->is_complete();
}

}  // namespace checklist::state
