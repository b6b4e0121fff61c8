/*
 * Implements the join mode's file choice and its sheet-by-sheet rule building, split between the
 * engine's Config and the rule step's JoinScreen. take_input_files puts the chosen files under the
 * slugs and drops the rules whenever the choice changes. follow_files then restarts the screen,
 * and the caller rebuilds the checklist once it is empty. choose_column turns the selected cell
 * into a key or data rule for the current sheet and completes that sheet's pending task, and
 * next_sheet moves on once the sheet is done. load_current_sheet reads each sheet into the preview
 * at most once until its slug leaves `loaded`.
 */
#include "ui/trans/advanced_extract/rules.hpp"

#include <fmt/format.h>

#include "ui/trans/preview/table_data.hpp"
#include "logic/rule.hpp"
#include "ui/trans/step_pages.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::ui::trans::advanced_extract::steps {

namespace {

namespace fs = std::filesystem;
using defs::table::coordinate::Coordinate;
using defs::table::table::SheetID;
using logic::advanced_extract::config::generate_sheet_param_key;
using utils::xlsx::path::to_utf8;

// Every failure notice of load_current_sheet starts with this text, and preview_failed tells a
// failure from a cut notice only by it, so the two must stay in step.
constexpr std::string_view failure_start = "无法读取文件 ";

}  // namespace

// Positions count from 0: with 3 files, 0 to 2 are valid and 3 is not.
bool valid_sheet(const Config& config, const JoinScreen& screen) {
    return screen.current_sheet < config.input_files.size();
}

const std::string& current_slug(const Config& config, const JoinScreen& screen) {
    // Precondition: valid_sheet; nth takes the position in slug order.
    return config.input_files.nth(screen.current_sheet)->first;
}

std::string sheet_key(std::string_view slug) { return generate_sheet_param_key(slug, sheet_name); }

std::string file_naming(std::string_view slug, const fs::path& path) {
    // Only the file name, not the whole path, goes between the full-width parentheses.
    return fmt::format("{}（{}）", slug, to_utf8(path.filename()));
}

bool preview_failed(const JoinScreen& screen) { return screen.preview_notice.starts_with(failure_start); }

// Meaningful for 0 to 25 only; take_input_files never passes more positions than most_input_files.
std::string file_slug(std::size_t position) { return std::string(1, static_cast<char>('A' + position)); }

void take_input_files(Config& config, std::vector<fs::path> chosen, const AppEventHandler* handler) {
    // The test comes first because the sizes are unsigned: 30 chosen gives 4 left out and a cut to
    // 26, while 10 chosen gives 0 rather than a wrapped value.
    const std::size_t left_out = chosen.size() > most_input_files ? chosen.size() - most_input_files : 0;
    if (left_out > 0) chosen.resize(most_input_files);

    // A fresh map is built and compared, so choosing the same files under the same slugs again
    // keeps the rules already built.
    decltype(config.input_files) files;
    for (std::size_t i = 0; i < chosen.size(); ++i) files.insert({file_slug(i), std::move(chosen[i])});
    if (files != config.input_files) {
        // Rules and parameters name files by their slug: with other files
        // under the slugs none of them holds any more.
        config.input_files = std::move(files);
        config.record_rules.clear();
        config.header_rules.clear();
        config.sheet_params.clear();
    }
    // Posted even when the choice is unchanged.
    defs::event::ui_log(handler, fmt::format("已选择 {} 个源文件", config.input_files.size()));
    if (left_out > 0) {
        defs::event::ui_log(handler, fmt::format("最多 26 个文件：只取了前 26 个，其余 {} 个文件没有加入", left_out));
    }
}

bool choose_input_files(path_picker::dialogs::FileDialogs& dialogs, const AppEventHandler* handler, Config& config) {
    auto chosen = pick_input_files(dialogs, handler);
    // A cancelled dialog leaves the config untouched.
    if (!chosen) return false;
    take_input_files(config, std::move(*chosen), handler);
    return true;
}

void follow_files(const Config& config, JoinScreen& screen) {
    // The screen keeps its own copy of the files, so only a change of the Config's files resets
    // it.
    if (screen.files == config.input_files) return;
    // The checklist and the current sheet follow the files by position.
    screen.files = config.input_files;
    // An empty checklist is what makes the rule step call build_checklist again for the new files.
    screen.checklist = {};
    screen.key_column.clear();
    screen.loaded.clear();
    screen.preview_notice.clear();
    screen.current_sheet = 0;
}

// Appends without clearing, so calling it on a filled checklist would duplicate the items; the
// rule step calls it only when the checklist is empty.
void build_checklist(const Config& config, JoinScreen& screen) {
    for (const auto& [slug, path] : config.input_files) {
        screen.checklist.add_item(::checklist::models::CheckListItem{to_utf8(path), {}, 0}
                                      .add_task({std::string(key_task), 0, 0, false, {}})
                                      .add_task({std::string(data_task), 0, 0, false, {}}));
    }
}

// Recomputed every frame: ids are overwritten, and `highlighted` is set on the one task
// get_first_uncompleted names (item index, task index) and cleared on every other.
void number_checklist(JoinScreen& screen) {
    std::size_t counter = 0;
    const auto first = screen.checklist.get_first_uncompleted();
    for (std::size_t i = 0; i < screen.checklist.items.size(); ++i) {
        auto& item = screen.checklist.items[i];
        item.id = ++counter;
        for (std::size_t t = 0; t < item.tasks.size(); ++t) {
            item.tasks[t].id = ++counter;
            item.tasks[t].item_id = item.id;
            item.tasks[t].highlighted = first && first->first == i && first->second == t;
        }
    }
}

std::string pending_hint(const JoinScreen& screen) {
    const auto first = screen.checklist.get_first_uncompleted();
    if (!first) return {};
    // The first pending task lies on another sheet, so the current one is finished and the user is
    // sent on.
    if (first->first != screen.current_sheet) return "请为下一个表单选择输出列";
    return "请选择" + screen.checklist.items[first->first].tasks[first->second].desc;
}

void select_data_rule(const Coordinate& column, Config& config, JoinScreen& screen) {
    // Any cell of the column gives the same rule: a pick of C7 becomes C1. The preview marks
    // columns by a zero-based index, so column 3 is marked as "2".
    const Coordinate top(1, column.col);
    preview::mark_column_selected(screen.table, std::to_string(top.col - 1));
    // Without a valid sheet the column is still marked but no rule is added.
    if (!valid_sheet(config, screen)) return;
    config.record_rules.push_back(
        logic::rule::Rule::from(logic::rule::RuleItem(current_slug(config, screen), SheetID::name(std::string(sheet_name)), top),
                                logic::rule::RuleItem{}));
}

bool choose_column(Config& config, JoinScreen& screen) {
    const std::vector<std::string> selected = preview::get_selected_coordinate(screen.table);
    // No selection or an unreadable coordinate returns false and changes nothing.
    if (selected.empty()) return false;
    const auto cell = Coordinate::from(selected.front());
    if (!cell) return false;
    const Coordinate column(1, cell->col);

    const auto first = screen.checklist.get_first_uncompleted();
    // Every task is done: further picks are still added as data columns of the current sheet, and
    // no status changes.
    if (!first) {
        select_data_rule(column, config, screen);
        return true;
    }
    const auto [item, task] = *first;
    // The key-column path is taken only when the first pending task is task 0 of the current
    // sheet.
    if (task == 0 && item == screen.current_sheet && valid_sheet(config, screen)) {
        preview::mark_column_selected(screen.table, std::to_string(column.col - 1));
        screen.key_column = column.raw;
        const std::string& slug = current_slug(config, screen);
        // The parameters are set up only on their first creation (data from row 2, the header
        // count chosen now); a later pick of the same sheet's key only replaces primary_key.
        auto [param, added] = config.sheet_params.try_emplace(sheet_key(slug));
        if (added) {
            param.value().primary_key.clear();
            param.value().begin_index = 2;
            param.value().count = screen.header_count;
        }
        param.value().primary_key = column.raw;
        // The key column also becomes a record rule, so it shows in the data summary and satisfies
        // the rule step's can_next.
        config.record_rules.push_back(logic::rule::Rule::from(
            logic::rule::RuleItem(slug, SheetID::name(std::string(sheet_name)), column), logic::rule::RuleItem{}));
    } else {
        select_data_rule(column, config, screen);
    }
    // A pick made after the current sheet is done adds a data column but must not complete the
    // next sheet's key task.
    if (item == screen.current_sheet) {
        screen.checklist.items[item].tasks[task].status = ::checklist::models::TaskStatus::Completed;
    }
    return true;
}

// header_count is kept, so the same header rows apply when the rules are built again.
void clear_rules(Config& config, JoinScreen& screen) {
    config.record_rules.clear();
    config.header_rules.clear();
    config.sheet_params.clear();
    screen.key_column.clear();
    for (auto& item : screen.checklist.items) {
        for (auto& task : item.tasks) task.status = ::checklist::models::TaskStatus::Pending;
    }
    screen.current_sheet = 0;
    // The first sheet is shown again, without the columns marked before.
    screen.loaded.clear();
    screen.preview_notice.clear();
}

bool can_go_to_next_sheet(const Config& config, const JoinScreen& screen) {
    const auto first = screen.checklist.get_first_uncompleted();
    // True only when the current sheet is complete and the first pending task is a key-column task
    // (task 0) of a later sheet; once all tasks are done, first is empty and this is false.
    return valid_sheet(config, screen) && screen.checklist.is_item_completed(screen.current_sheet) && first &&
           first->second == 0;
}

void next_sheet(const Config& config, JoinScreen& screen) {
    if (!can_go_to_next_sheet(config, screen)) return;
    ++screen.current_sheet;
    // Cleared so the key summary does not show the previous sheet's key.
    screen.key_column.clear();
}

std::string key_column_summary(const JoinScreen& screen) {
    if (screen.key_column.empty()) return {};
    return "关联列: " + screen.key_column;
}

std::string data_columns_summary(const Config& config) {
    std::string text = "已选择的数据列: ";
    // Each rule adds its raw text and a comma, the last comma included; with no rules only the
    // prefix is shown.
    for (const auto& rule : config.record_rules) text += rule.src.raw_rule + ",";
    return text;
}

std::string load_current_sheet(const Config& config, JoinScreen& screen) {
    if (!valid_sheet(config, screen)) return {};
    const auto& [slug, path] = *config.input_files.nth(screen.current_sheet);
    // Already read, or tried and failed: the stored notice is returned without reading; erasing
    // the slug from `loaded` forces a new read.
    if (screen.loaded.contains(slug)) return screen.preview_notice;
    // Inserted before reading, so a failing file is not retried every frame.
    screen.loaded.insert(slug);
    // A few rows show what each column holds; the join takes every row anyway.
    auto extent = preview::load_preview(screen.table, path, SheetID::name(std::string(sheet_name)),
                                               preview::column_picking_limits);
    if (extent) {
        // A sheet exactly as wide as the limit also counts as cut.
        const bool columns_cut = extent->cols >= preview::column_picking_limits.cols;
        screen.preview_notice = columns_cut ? preview::cut_notice(*extent) : std::string();
    } else {
        // The sheet before must not stay on screen as if it were this one.
        preview::update_table_data(screen.table, std::span<const defs::table::table::Row>{});
        // The notice begins with failure_start so that preview_failed recognises it.
        screen.preview_notice =
            fmt::format("{}{}的表单 “{}”：{}。请确认它是有效的 .xlsx 文件并含有名为 {} 的表单，改好后点“重新读取”，"
                        "或回到“步骤 1”重新选择文件",
                        failure_start, file_naming(slug, path), sheet_name, extent.error().chain(), sheet_name);
    }
    return screen.preview_notice;
}

}  // namespace talvorlib::ui::trans::advanced_extract::steps
