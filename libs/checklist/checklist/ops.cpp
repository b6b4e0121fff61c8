/*
 * Gives a task's two tooltip lines: its description, then its status's debug name.
 */
#include "checklist/ops.hpp"

namespace checklist::ops {

std::array<std::string, 2> task_labels(const CheckListTask& task) {
    return {task.desc, std::string(models::debug_name(task.status))};
}

}  // namespace checklist::ops
