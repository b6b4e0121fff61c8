/*
 * Runs the table-to-row rule step. It reads Sheet1 of the first chosen form into a FormScreen
 * preview, turns the first selected preview cell into a record rule, and lists the rules collected
 * so far. ensure_preview reads at most once per list of files and keeps a failure in
 * preview_problem, so a bad file is not read again each frame. forget_preview clears that state
 * when files are chosen again. build_steps makes one FormScreen, shared by the file step's
 * on_chosen callback and the rule step. process hands the engine a job that copies the config when
 * it is built.
 */
#include "ui/trans/table_to_single_row/steps.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <ui_kit/button.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>

#include "ui/trans/preview/table_data.hpp"
#include "logic/rule.hpp"
#include "logic/table_to_single_row/handle.hpp"
#include "ui/trans/table.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::ui::trans::table_to_single_row::steps {

namespace {

namespace fs = std::filesystem;
using utils::xlsx::path::to_utf8;
using ui_kit::scale::px;
using wizard_step::core::defs::WizardStatusCode;

// The slug of the form being read, and its one sheet.
constexpr const char* input_slug = "in";
// The same name is loaded into the preview and written into every new rule's source, so a picked
// address always refers to the sheet that was shown.
constexpr const char* form_sheet = "Sheet1";

// A separator line with two scaled points of space above and below; content draws two in a row to
// set the preview further off.
void separator() {
    ImGui::Dummy(ImVec2(0.0f, px(2.0f)));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, px(2.0f)));
}

// content acts on a true result of this button.
bool rule_button(const char* label) {
    ui_kit::button::ButtonStyle style;
    style.fill = IM_COL32(240, 245, 255, 255);
    style.border = IM_COL32(60, 130, 220, 255);
    style.text = IM_COL32(60, 130, 220, 255);
    style.rounding = 6.0f;
    style.min_size = ImVec2(100.0f, 30.0f);
    return ui_kit::button::styled_button(label, style);
}

// The run owns a copy of the engine's input while the page goes on.
defs::conversion::ConversionRunner::Job engine_job(const TableToSingleRow& config) {
    // The job captures the config by value, so later edits on the page do not reach a running job.
    // The progress callback reports against that copy's file list.
    return [input = config](defs::conversion::ProgressSink& sink) mutable {
        return logic::table_to_single_row::handle::run(
            input, logic::common::Progress(
                        [&](std::size_t done, std::size_t total) {
                            sink.report(file_progress(input.input_files, done, total));
                        },
                        sink.stop_flag()));
    };
}

}  // namespace

void dis_log(const AppEventHandler* handler, std::string_view text) { defs::event::ui_log(handler, text); }

defs::error::Result<void> ensure_preview(const TableToSingleRow& config, FormScreen& screen) {
    // A different list of files, such as [a.xlsx] changed to [b.xlsx, a.xlsx], resets the preview
    // before the next read, which also drops a kept failure. On the first call screen.files is
    // still empty, so the first non-empty list is adopted here.
    if (screen.files != config.input_files) {
        forget_preview(screen);
        screen.files = config.input_files;
    }
    // Stops when the sheet is already loaded, no file is chosen, or an earlier read failed. Later
    // frames after a failure return success, and preview_problem alone carries the message.
    if (screen.loaded || config.input_files.empty() || !screen.preview_problem.empty()) return {};
    auto extent = preview::load_preview(screen.table, config.input_files.front(), form_sheet);
    if (!extent) {
        // The error chain text is stored before returning, because preview_failure_text shows it
        // on every later frame.
        screen.preview_problem = extent.error().chain();
        return std::unexpected(extent.error());
    }
    screen.preview_extent = *extent;
    screen.loaded = true;
    return {};
}

void forget_preview(FormScreen& screen) {
    screen.loaded = false;
    screen.preview_problem.clear();
    screen.preview_extent = {};
    // The rows are emptied with an empty span. screen.files is left as it was, and ensure_preview
    // overwrites it after calling here.
    preview::update_table_data(screen.table, std::span<const defs::table::table::Row>{});
}

bool add_selected_cell_rule(TableToSingleRow& config, FormScreen& screen) {
    // Only the first selected address is used. An address that Coordinate::from rejects also adds
    // nothing and returns false.
    const std::vector<std::string> addresses = preview::get_selected_coordinate(screen.table);
    if (addresses.empty()) return false;
    auto coordinate = defs::table::coordinate::Coordinate::from(addresses.front());
    if (!coordinate) return false;
    logic::rule::RuleItem source(input_slug, defs::table::table::SheetName{form_sheet}, *coordinate);
    // The destination is a default RuleItem.
    config.record_rules.push_back(logic::rule::Rule::from(std::move(source), logic::rule::RuleItem{}));
    return true;
}

std::string preview_failure_text(const TableToSingleRow& config, const FormScreen& screen) {
    // Returns an empty string when nothing failed or no file is chosen.
    if (screen.preview_problem.empty() || config.input_files.empty()) return {};
    return fmt::format("无法预览 {}：{}。请确认第一个文件是 .xlsx 工作簿，并含有名为 Sheet1 的工作表，或重新选择文件。",
                       to_utf8(config.input_files.front().filename()), screen.preview_problem);
}

StepResult StepBuildRule::content(AppEventHandler* /*handler*/, AppConfig& context) {
    TableToSingleRow* config = context.get_if<TableToSingleRow>();
    if (config == nullptr) return WizardStatusCode::failed("invalid config");

    // The buttons run before the rule list is drawn, so a click on this frame already shows in the
    // list below.
    if (rule_button("选择需要导出的数据")) add_selected_cell_rule(*config, *m_screen);
    ImGui::SameLine();
    if (rule_button("清空")) config->record_rules.clear();
    ImGui::SameLine();
    rule_presets::show_buttons(m_dialogs, *config, m_preset_notice);
    separator();
    ui_kit::fonts::text(14.0f, "已选择的数据列:");
    for (const logic::rule::Rule& rule : config->record_rules) {
        ui_kit::fonts::text(14.0f, rule.src.display());
        ui_kit::probe::note(rule.src.display());
    }
    separator();
    separator();

    // The preview is loaded and the table drawn even when loading fails, then showing an empty
    // table under the failure notice.
    auto loaded = ensure_preview(*config, *m_screen);
    show_preview_notice(preview_failure_text(*config, *m_screen), true);
    show_preview_notice(preview::cut_notice(m_screen->preview_extent), false);
    table::show_table_ui(m_screen->table);
    // The load error is returned only on the frame whose read failed, after the whole page has
    // been drawn.
    if (!loaded) return std::unexpected(loaded.error());
    return WizardStatusCode::stay();
}

bool StepBuildRule::can_next(const AppConfig& context) const {
    const TableToSingleRow* config = context.get_if<TableToSingleRow>();
    // The page cannot move on until at least one record rule exists.
    return config != nullptr && !config->record_rules.empty();
}

std::optional<ProcessOrder> process(const AppConfig& context) {
    const TableToSingleRow* config = context.get_if<TableToSingleRow>();
    if (config == nullptr) return std::nullopt;
    // The factory captures the config pointer. engine_job copies the config only when the factory
    // is called.
    return ProcessOrder{config->input_files.size(), [config] { return engine_job(*config); },
                        quoted_completion_line(config->output_file), config->output_file};
}

AppSteps build_steps(path_picker::dialogs::FileDialogs& dialogs) {
    AppSteps steps;
    // This single FormScreen outlives both steps' uses: the file step's callback and the rule step
    // each hold a shared pointer to it.
    auto screen = std::make_shared<FormScreen>();
    steps.push_back(std::make_unique<StepInputFiles>(
        dialogs, InputFilesOptions{.emoji_marker = true, .on_chosen = [screen] { forget_preview(*screen); }}));
    steps.push_back(std::make_unique<StepBuildRule>(screen, dialogs));
    steps.push_back(std::make_unique<StepOutputFile>(dialogs, "步骤 3: 选择输出文件路径"));
    return steps;
}

}  // namespace talvorlib::ui::trans::table_to_single_row::steps
