#pragma once
// The checklist's values: items each holding ordered tasks with a status. Ids
// are given by the caller; the library only compares them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace checklist::models {

enum class TaskStatus : std::uint8_t { Pending = 0, InProgress = 1, Completed = 2, Skipped = 3, Error = 4 };

// "Pending", "InProgress", "Completed", "Skipped", "Error".
std::string_view debug_name(TaskStatus status);

struct CheckListTask {
    // What is to be done.
    std::string desc;
    std::size_t id = 0;
    // The id of the item the task belongs to.
    std::size_t item_id = 0;
    // Draws the task's square with an outline.
    bool highlighted = false;
    TaskStatus status = TaskStatus::Pending;

    // Only Completed counts; Skipped and Error are not done.
    bool is_complete() const { return status == TaskStatus::Completed; }
    bool operator==(const CheckListTask&) const = default;
};

struct CheckListItem {
    std::string name;
    std::vector<CheckListTask> tasks;
    std::size_t id = 0;

    // Appends the task and hands the item back, so items are built in one chain.
    CheckListItem add_task(CheckListTask task) &&;
    CheckListItem& add_task(CheckListTask task) &;
    bool operator==(const CheckListItem&) const = default;
};

}  // namespace checklist::models
