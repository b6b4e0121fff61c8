/*
 * Implements the save and load buttons for the rules of two wizard modes. Saving turns the
 * configuration into text through logic::rule_presets, asks for a file through the shared save
 * request and writes the text in one step with atomic_file. Loading asks for a file and hands the
 * first one picked to apply_rules_file. apply_rules_file assigns the configuration only after the
 * whole file was read successfully. Every outcome goes into the caller's Notice, which
 * show_buttons draws under the buttons each frame, and failures are also logged as warnings. For
 * the join, a successful load also recomputes the checklist, the current sheet and its key column
 * from the loaded rules.
 */
#include "ui/trans/rule_presets.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include <core_utils/atomic_file.hpp>
#include <core_utils/log.hpp>
#include <ui_kit/button.hpp>

#include "logic/rule_presets.hpp"
#include "ui/trans/advanced_extract/rules.hpp"
#include "ui/trans/step_pages.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::ui::trans::rule_presets {

namespace {

namespace fs = std::filesystem;
namespace dialogs = path_picker::dialogs;
using utils::xlsx::path::to_utf8;

constexpr const char* log_target = "talvorlib::ui::trans::rule_presets";
// The two labels also serve as the dialog titles in save_request and load_request.
constexpr const char* save_label = "保存规则";
constexpr const char* load_label = "载入规则";
// Saving and loading share their remembered folder: rules are loaded from where they were saved.
constexpr const char* rules_dialog_key = "rules_file";

std::vector<dialogs::FileFilter> rules_filters() { return {{"规则文件", {"txt"}}}; }

// Logs the line as a warning and returns it as a failure notice, so each error path both logs and
// shows the same text.
Notice failed(std::string line) {
    TLOG_WARN(log_target, "{}", line);
    return Notice{std::move(line), true};
}

// Checks in order: rules that could not be turned into text, a dialog that failed to open, a
// cancelled dialog, a failed write. Each failure writes no file and leaves a failure notice.
void save(dialogs::FileDialogs& dialogs, const defs::error::Result<std::string>& text, Notice& notice) {
    if (!text) {
        notice = failed(fmt::format("这些规则无法写成规则文件（{}），未保存", text.error().chain()));
        return;
    }
    auto chosen = dialogs.save_file(save_request());
    if (!chosen) {
        notice = failed(fmt::format("无法打开保存对话框：{}", chosen.error()));
        return;
    }
    // A successful result that holds no path means the dialog was cancelled, so the notice keeps
    // whatever it said before.
    if (!*chosen) return;
    const fs::path& file = **chosen;
    // write_whole replaces the file in one step, so a failed write leaves an earlier file at that
    // path whole.
    if (auto written = core_utils::atomic_file::write_whole(file, *text); !written) {
        notice = failed(fmt::format("无法保存规则到“{}”：{}。请另选一个文件夹", to_utf8(file.filename()), written.error()));
        return;
    }
    TLOG_INFO(log_target, "rules saved to {}", to_utf8(file));
    notice = Notice{"规则已保存: " + to_utf8(file), false};
}

// `apply` takes the chosen rules file and gives the notice.
template <class Apply>
void load(dialogs::FileDialogs& dialogs, Notice& notice, Apply apply) {
    auto chosen = dialogs.pick_files(load_request());
    if (!chosen) {
        notice = failed(fmt::format("无法打开选择文件的对话框：{}", chosen.error()));
        return;
    }
    // An empty list means the dialog was cancelled and the notice stays as it was. Of several
    // files picked, only the first is applied.
    if (chosen->empty()) return;
    notice = apply(chosen->front());
}

Notice loaded(const fs::path& rules_file) {
    TLOG_INFO(log_target, "rules loaded from {}", to_utf8(rules_file));
    return Notice{"规则已载入: " + to_utf8(rules_file), false};
}

// Both buttons share this look: corners rounded by 6 and a size of at least 100 by 28.
bool preset_button(const char* label, bool enabled) {
    ui_kit::button::ButtonStyle style;
    style.rounding = 6.0f;
    style.min_size = ImVec2(100.0f, 28.0f);
    return ui_kit::button::styled_button(label, style, enabled);
}

// `load` is the mode's load_rules, called with the dialogs and the notice.
template <class Config, class Load>
void buttons(dialogs::FileDialogs& dialogs, Config& config, Notice& notice, Load load) {
    // Saving is enabled only when there are record rules to save. Loading is enabled only once
    // input files are chosen, since a rules file is applied to them.
    if (preset_button(save_label, !config.record_rules.empty())) save_rules(dialogs, config, notice);
    ImGui::SameLine();
    if (preset_button(load_label, !config.input_files.empty())) load(dialogs, notice);
    show_preview_notice(notice.line, notice.failure);
}

// The checklist of the join as the loaded rules leave it: a book's key task
// is done when it has a key column, its data task when a rule reads it.
void settle_checklist(const AdvancedExtract& config, JoinScreen& screen) {
    using advanced_extract::steps::file_slug;
    using advanced_extract::steps::sheet_key;
    // follow_files runs before the checklist is tested for being empty, and an empty checklist is
    // then built from the configuration.
    advanced_extract::steps::follow_files(config, screen);
    if (screen.checklist.empty()) advanced_extract::steps::build_checklist(config, screen);
    std::optional<std::size_t> first_pending;
    // Item i is matched to the book whose slug is file_slug(i). Its first task is the key task and
    // its second the data task.
    for (std::size_t i = 0; i < screen.checklist.items.size(); ++i) {
        const std::string slug = file_slug(i);
        const auto param = config.sheet_params.find(sheet_key(slug));
        const bool keyed = param != config.sheet_params.end() && !param->second.primary_key.empty();
        const bool read = std::ranges::any_of(config.record_rules,
                                              [&](const auto& rule) { return rule.src.file_slug == slug; });
        auto& tasks = screen.checklist.items[i].tasks;
        const bool done[] = {keyed, read};
        // The bound t < 2 keeps done[] in range, so tasks past the second keep their status.
        for (std::size_t t = 0; t < tasks.size() && t < 2; ++t) {
            tasks[t].status = done[t] ? ::checklist::models::TaskStatus::Completed
                                      : ::checklist::models::TaskStatus::Pending;
        }
        // first_pending ends up as the lowest item that lacks either its key or a rule reading it.
        if (!(keyed && read) && !first_pending) first_pending = i;
    }
    // When every book is done, the last one becomes current: three files, all keyed and read, give
    // current_sheet 2. With no files it is 0.
    screen.current_sheet = first_pending.value_or(config.input_files.empty() ? 0 : config.input_files.size() - 1);
    screen.key_column.clear();
    // The key column shown is the one the loaded rules set for the now current sheet, or empty
    // when that sheet has no params.
    if (advanced_extract::steps::valid_sheet(config, screen)) {
        const auto param = config.sheet_params.find(sheet_key(advanced_extract::steps::current_slug(config, screen)));
        if (param != config.sheet_params.end()) screen.key_column = param->second.primary_key;
    }
    // The sheet now current is read again, without the marks of columns chosen before.
    screen.loaded.clear();
    screen.preview_notice.clear();
}

}  // namespace

dialogs::SaveFileRequest save_request() {
    dialogs::SaveFileRequest request;
    request.title = save_label;
    request.key = rules_dialog_key;
    request.filters = rules_filters();
    request.file_name = "规则.txt";
    return request;
}

dialogs::OpenFilesRequest load_request() {
    dialogs::OpenFilesRequest request;
    request.title = load_label;
    request.key = rules_dialog_key;
    request.filters = rules_filters();
    return request;
}

void save_rules(dialogs::FileDialogs& dialogs, const TableToSingleRow& config, Notice& notice) {
    save(dialogs, logic::rule_presets::table_to_row_text(config), notice);
}

void save_rules(dialogs::FileDialogs& dialogs, const AdvancedExtract& config, Notice& notice) {
    save(dialogs, logic::rule_presets::extract_text(config), notice);
}

void load_rules(dialogs::FileDialogs& dialogs, TableToSingleRow& config, Notice& notice) {
    load(dialogs, notice, [&](const fs::path& file) { return apply_rules_file(file, config); });
}

void load_rules(dialogs::FileDialogs& dialogs, AdvancedExtract& config, JoinScreen& screen, Notice& notice) {
    load(dialogs, notice, [&](const fs::path& file) { return apply_rules_file(file, config, screen); });
}

Notice apply_rules_file(const fs::path& rules_file, TableToSingleRow& config) {
    auto read = logic::rule_presets::load_table_to_row(rules_file, config.input_files);
    if (!read) return failed(std::move(read.error()));
    config.sheet_param = read->sheet_param;
    config.header_rules = std::move(read->header_rules);
    config.record_rules = std::move(read->record_rules);
    return loaded(rules_file);
}

Notice apply_rules_file(const fs::path& rules_file, AdvancedExtract& config, JoinScreen& screen) {
    auto read = logic::rule_presets::load_extract(rules_file, config.input_files, advanced_extract::steps::sheet_name);
    // On a read failure this returns before any field of config or screen is touched.
    if (!read) return failed(std::move(read.error()));
    config.sheet_params = std::move(read->sheet_params);
    config.header_rules = std::move(read->header_rules);
    config.record_rules = std::move(read->record_rules);
    // New columns picked after the load get the loaded books' header rows.
    if (const auto first = config.sheet_params.begin(); first != config.sheet_params.end() && first->second.count <= 5) {
        screen.header_count = static_cast<std::uint8_t>(first->second.count);
    }
    // Runs after the rules are assigned, since it reads sheet_params and record_rules.
    settle_checklist(config, screen);
    return loaded(rules_file);
}

void show_buttons(dialogs::FileDialogs& dialogs, TableToSingleRow& config, Notice& notice) {
    // The load callback wraps load_rules, so buttons, which is shared by both modes, needs nothing
    // of the join's screen.
    buttons(dialogs, config, notice,
            [&](dialogs::FileDialogs& chosen, Notice& shown) { load_rules(chosen, config, shown); });
}

void show_buttons(dialogs::FileDialogs& dialogs, AdvancedExtract& config, JoinScreen& screen, Notice& notice) {
    buttons(dialogs, config, notice,
            [&](dialogs::FileDialogs& chosen, Notice& shown) { load_rules(chosen, config, screen, shown); });
}

}  // namespace talvorlib::ui::trans::rule_presets
