/*
 * Draws the join mode's pages with ImGui each frame and leaves what a click does to the rules
 * functions. Both pages find the engine's Config inside the conversion context via get_if, and
 * neither moves on by itself: the wizard asks can_next. The rule page runs follow_files, the
 * checklist, the hint, the controls, the summaries and the preview in that order on the state it
 * keeps in m_screen. process hands the processing page a job that calls join_job on the context's
 * Config, and build_steps lists the three pages before processing.
 */
#include "ui/trans/advanced_extract/steps.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <imgui.h>

#include <checklist/ui.hpp>
#include <ui_kit/button.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>

#include "ui/trans/advanced_extract/checklist.hpp"
#include "ui/trans/table.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::ui::trans::advanced_extract::steps {

namespace {

namespace fs = std::filesystem;
using checklist::RuleOpOperation;
using utils::xlsx::path::to_utf8;
using ui_kit::scale::px;
using wizard_step::core::defs::WizardStatusCode;

void label(std::string_view text, ImU32 colour = 0) {
    ui_kit::fonts::text(14.0f, text, colour);
    ui_kit::probe::note(text);
}

// Every button of these pages shares this style; a disabled button is drawn but returns false.
bool button(std::string_view text, bool enabled = true) {
    ui_kit::button::ButtonStyle style;
    style.rounding = 6.0f;
    style.min_size = ImVec2(100.0f, 28.0f);
    return ui_kit::button::styled_button(text, style, enabled);
}

void separator() {
    ImGui::Dummy(ImVec2(0.0f, px(2.0f)));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, px(2.0f)));
}

}  // namespace

StepResult StepInputFiles::content(AppEventHandler* handler, AppConfig& context) {
    Config* config = context.get_if<logic::config::AdvancedExtract>();
    // Without the join mode's config the page draws nothing.
    if (config == nullptr) return WizardStatusCode::stay();
    // The click is handled before the empty check, so the list appears in the same frame the files
    // are chosen.
    if (input_files_button()) choose_input_files(m_dialogs, handler, *config);
    if (config->input_files.empty()) return WizardStatusCode::stay();
    show_chosen_count(config->input_files.size(), true);
    // The list takes the remaining height less 10 px, but never less than 40 px.
    ImGui::BeginChild("##slug_files", ImVec2(0.0f, std::max(ImGui::GetContentRegionAvail().y - px(10.0f), px(40.0f))), true);
    for (const auto& [slug, path] : config->input_files) show_id_file_item(slug, path);
    ImGui::EndChild();
    return WizardStatusCode::stay();
}

bool StepInputFiles::can_next(const AppConfig& context) const {
    const Config* config = context.get_if<logic::config::AdvancedExtract>();
    return config != nullptr && !config->input_files.empty();
}

namespace {

void header_count_list(JoinScreen& screen) {
    label("选择表头行数:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(px(60.0f));
    const std::string shown = std::to_string(screen.header_count);
    const bool open = ImGui::BeginCombo("##header_count", shown.c_str());
    ui_kit::probe::note("header_count");
    if (open) {
        for (std::uint8_t count = 0; count <= 5; ++count) {
            const std::string text = std::to_string(count);
            if (ImGui::Selectable(text.c_str(), count == screen.header_count)) screen.header_count = count;
            ui_kit::probe::note("header_count " + text);
        }
        ImGui::EndCombo();
    }
}

void rule_controls(Config& config, JoinScreen& screen, bool pending) {
    // Offered only before the first rule: each sheet's parameters copy header_count at its first
    // key pick, so hiding the list afterwards gives every sheet the same header rows.
    if (pending && config.record_rules.empty()) header_count_list(screen);
    if (button("选择列")) choose_column(config, screen);
    ImGui::SameLine();
    if (button("清空")) clear_rules(config, screen);
    if (pending) {
        ImGui::SameLine();
        // Shown while tasks are pending, and disabled until can_go_to_next_sheet allows it.
        if (button("下一个表单", can_go_to_next_sheet(config, screen))) next_sheet(config, screen);
    }
}

}  // namespace

StepResult StepBuildRule::content(AppEventHandler* /*handler*/, AppConfig& context) {
    Config* config = context.get_if<logic::config::AdvancedExtract>();
    // Unlike the file page, a missing config here is reported as a failure.
    if (config == nullptr) return WizardStatusCode::failed("invalid config");

    label("需要执行的步骤:");
    // Must run before the empty-checklist test: it empties the checklist on a change of files so
    // that the next line rebuilds it for them.
    follow_files(*config, m_screen);
    if (m_screen.checklist.empty() && !config->input_files.empty()) build_checklist(*config, m_screen);
    // Renumbered every frame so that the outline follows the first pending task.
    number_checklist(m_screen);
    const RuleOpOperation operation;
    ::checklist::ui::HeatmapChecklist{m_screen.checklist, operation}.show();

    if (valid_sheet(*config, m_screen)) {
        label("当前表单: " + defs::error::debug_quote(to_utf8(config->input_files.nth(m_screen.current_sheet)->second)));
    }
    const std::string hint = pending_hint(m_screen);
    if (!hint.empty()) {
        label(hint, IM_COL32(255, 0, 0, 255));
        separator();
    }
    // An empty hint means every task is done, which hides the header list and "下一个表单".
    rule_controls(*config, m_screen, !hint.empty());
    rule_presets::show_buttons(m_dialogs, *config, m_screen, m_preset_notice);

    separator();
    if (const std::string key = key_column_summary(m_screen); !key.empty()) label(key);
    label(data_columns_summary(*config));

    separator();
    if (valid_sheet(*config, m_screen)) {
        const std::string notice = load_current_sheet(*config, m_screen);
        const bool failed = preview_failed(m_screen);
        show_preview_notice(notice, failed);
        // Dropping the slug from `loaded` makes the next frame's load_current_sheet read the file
        // again.
        if (failed && button("重新读取")) m_screen.loaded.erase(current_slug(*config, m_screen));
        table::show_table_ui(m_screen.table);
    }
    return WizardStatusCode::stay();
}

bool StepBuildRule::can_next(const AppConfig& context) const {
    const Config* config = context.get_if<logic::config::AdvancedExtract>();
    // At least one rule is needed; a key column alone counts.
    return config != nullptr && !config->record_rules.empty();
}

std::vector<fs::path> SlugPaths::operator()(const Config& config) const {
    std::vector<fs::path> paths;
    for (const auto& [slug, path] : config.input_files) paths.push_back(path);
    return paths;
}

std::optional<ProcessOrder> process(const AppConfig& context) {
    const Config* config = context.get_if<logic::config::AdvancedExtract>();
    if (config == nullptr) return std::nullopt;
    // The lambda holds the context's Config pointer, and join_job runs only when the lambda is
    // called; the count given is the number of input files.
    return ProcessOrder{config->input_files.size(), [config] { return join_job(*config); },
                        quoted_completion_line(config->output_file), config->output_file};
}

AppSteps build_steps(path_picker::dialogs::FileDialogs& dialogs) {
    AppSteps steps;
    steps.push_back(std::make_unique<StepInputFiles>(dialogs));
    steps.push_back(std::make_unique<StepBuildRule>(dialogs));
    steps.push_back(std::make_unique<StepOutputFile>(dialogs, "步骤 3: 选择输出文件路径"));
    return steps;
}

}  // namespace talvorlib::ui::trans::advanced_extract::steps
