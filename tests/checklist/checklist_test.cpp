/*
 * Tests for the checklist state and its parts: `with_items` builds a `CheckListState` of named
 * items and tasks, and each test then asks it for completion, the next task, descriptions or
 * lookups by item id, sometimes after changing it with `complete_all_tasks` or a direct status
 * edit. Together the cases pin down the edge rules: an empty list, an item with no tasks, statuses
 * other than `Completed`, positions out of range and shared item ids. The last part checks at
 * compile time that `NoOpOperation` fits the `CheckListOperation` concept against a minimal label
 * sink. It then checks the two labels it writes for each status.
 */
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include <checklist/models.hpp>
#include <checklist/ops.hpp>
#include <checklist/state.hpp>

namespace checklist {
namespace {

using models::CheckListItem;
using models::CheckListTask;
using models::TaskStatus;
using state::CheckListState;
using state::TaskDesc;
using state::TaskPosition;

CheckListTask task(std::string desc, TaskStatus status = TaskStatus::Pending, std::size_t id = 0) {
    // Leaves the third and fourth fields at 0 and false; only the description, id and status vary
    // in these tests.
    return CheckListTask{std::move(desc), id, 0, false, status};
}

// Items named item0, item1, ... whose tasks have these statuses.
CheckListState with_items(const std::vector<std::vector<TaskStatus>>& statuses) {
    // Item ids equal their index and task ids equal their index within the item, so
    // `is_task_completed_by_id(0, 1)` means item 0, task 1.
    CheckListState state;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        CheckListItem item{"item" + std::to_string(i), {}, i};
        for (std::size_t t = 0; t < statuses[i].size(); ++t) {
            item.add_task(task("task" + std::to_string(t), statuses[i][t], t));
        }
        state.add_item(std::move(item));
    }
    return state;
}

// One-letter names keep the status tables in the tests readable.
constexpr auto P = TaskStatus::Pending;
constexpr auto C = TaskStatus::Completed;

TEST(CheckListState, an_empty_checklist_is_not_complete_and_has_nothing_next) {
    const CheckListState state;
    // No items: the rate is 0, and an empty list is not treated as all complete.
    EXPECT_EQ(state.completion_rate(), 0.0f);
    EXPECT_FALSE(state.is_all_completed());
    EXPECT_EQ(state.get_first_uncompleted(), std::nullopt);
    EXPECT_EQ(state.get_first_uncompleted_desc(), std::nullopt);
}

TEST(CheckListState, an_item_without_tasks_counts_as_complete) {
    const CheckListState state = with_items({{}});
    EXPECT_TRUE(state.is_item_completed(0));
    EXPECT_TRUE(state.is_all_completed());
    // The item counts as complete, yet the rate stays 0, because the rate counts tasks and there
    // are none.
    EXPECT_EQ(state.completion_rate(), 0.0f);
    EXPECT_EQ(state.get_first_uncompleted(), std::nullopt);
}

TEST(CheckListState, the_next_task_is_the_first_pending_one_in_item_then_task_order) {
    const CheckListState state = with_items({{C, C}, {P, P}});
    EXPECT_EQ(state.get_first_uncompleted(), (TaskPosition{1, 0}));
    EXPECT_EQ(state.get_first_uncompleted_desc(), (TaskDesc{"item1", "task0"}));
    // Two of four tasks completed: 2 / 4 = 0.5.
    EXPECT_FLOAT_EQ(state.completion_rate(), 0.5f);
    EXPECT_TRUE(state.is_item_completed(0));
    EXPECT_FALSE(state.is_item_completed(1));
    EXPECT_FALSE(state.is_all_completed());
}

TEST(CheckListState, only_completed_counts_as_complete) {
    // Every status other than `Completed`, including `Skipped` and `Error`, leaves a task not
    // done.
    for (const TaskStatus status : {TaskStatus::Pending, TaskStatus::InProgress, TaskStatus::Skipped, TaskStatus::Error}) {
        SCOPED_TRACE(std::string(models::debug_name(status)));
        CheckListState state = with_items({{C, status}});
        EXPECT_FALSE(state.is_item_completed(0));
        EXPECT_FALSE(state.is_all_completed());
        EXPECT_EQ(state.get_first_uncompleted(), (TaskPosition{0, 1}));
        EXPECT_FLOAT_EQ(state.completion_rate(), 0.5f);
        EXPECT_FALSE(state.is_task_completed_by_id(0, 1));
    }
}

TEST(CheckListState, complete_all_tasks_completes_one_item_only) {
    CheckListState state = with_items({{P, TaskStatus::Error}, {P}});
    // Turns even the `Error` task of item 0 complete, while item 1 stays pending.
    state.complete_all_tasks(0);
    EXPECT_TRUE(state.is_item_completed(0));
    EXPECT_FALSE(state.is_item_completed(1));
    EXPECT_EQ(state.get_first_uncompleted(), (TaskPosition{1, 0}));
    state.complete_all_tasks(1);
    EXPECT_TRUE(state.is_all_completed());
    EXPECT_EQ(state.completion_rate(), 1.0f);
}

TEST(CheckListState, positions_out_of_range_answer_no_or_nothing) {
    CheckListState state = with_items({{P, P}});
    const CheckListState before = state;
    EXPECT_EQ(state.get_desc(0, 5), std::nullopt);
    EXPECT_EQ(state.get_desc(3, 0), std::nullopt);
    EXPECT_EQ(state.get_desc(0, 1), (TaskDesc{"item0", "task1"}));
    EXPECT_FALSE(state.is_item_completed(1));
    // Item 1 does not exist: the call must change nothing, checked by comparing with the copy
    // taken before.
    state.complete_all_tasks(1);
    EXPECT_EQ(state, before);
}

// Both items use id 7; the lookup stops at the first item with that id, so the completed tasks of
// "second" are never seen.
TEST(CheckListState, a_shared_item_id_finds_only_the_first_item) {
    CheckListState state;
    state.add_item(CheckListItem{"first", {}, 7}.add_task(task("a", P, 1)));
    state.add_item(CheckListItem{"second", {}, 7}.add_task(task("b", C, 1)).add_task(task("c", C, 2)));
    EXPECT_FALSE(state.is_task_completed_by_id(7, 1));
    // Task 2 exists only in the second item, yet it is reported as not completed.
    EXPECT_FALSE(state.is_task_completed_by_id(7, 2));
    state.items[0].tasks[0].status = C;
    EXPECT_TRUE(state.is_task_completed_by_id(7, 1));
    EXPECT_FALSE(state.is_task_completed_by_id(8, 1));
}

TEST(CheckListItem, add_task_appends_in_order) {
    const CheckListItem item = CheckListItem{"sheet", {}, 1}.add_task(task("key")).add_task(task("data"));
    ASSERT_EQ(item.tasks.size(), 2u);
    EXPECT_EQ(item.tasks[0].desc, "key");
    EXPECT_EQ(item.tasks[1].desc, "data");
}

// A UI region that keeps the labels it is given.
struct LabelList {
    std::vector<std::string> labels;
    void label(std::string_view text) { labels.emplace_back(text); }
};

// Compile-time check that `NoOpOperation` satisfies the concept with a region that offers nothing
// but `label`.
static_assert(ops::CheckListOperation<ops::NoOpOperation, LabelList>);

TEST(NoOpOperation, shows_the_description_then_the_status_name) {
    const std::vector<std::pair<TaskStatus, std::string>> names{{TaskStatus::Pending, "Pending"},
                                                                {TaskStatus::InProgress, "InProgress"},
                                                                {TaskStatus::Completed, "Completed"},
                                                                {TaskStatus::Skipped, "Skipped"},
                                                                {TaskStatus::Error, "Error"}};
    for (const auto& [status, name] : names) {
        LabelList region;
        // For each status, the description comes first and the status name second.
        ops::NoOpOperation{}.hovered_ui(region, task("当前表单的关联列", status));
        EXPECT_EQ(region.labels, (std::vector<std::string>{"当前表单的关联列", name}));
    }
}

}  // namespace
}  // namespace checklist
