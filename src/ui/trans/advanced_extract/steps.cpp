#include "ui/trans/advanced_extract/steps.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include <checklist/ui.hpp>
#include <ui_kit/button.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scroll_list.hpp>

#include "logic/advanced_extract/handle.hpp"
#include "logic/preview/table_data.hpp"
#include "logic/rule.hpp"
#include "ui/trans/advanced_extract/checklist.hpp"
#include "ui/trans/table.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::ui::trans::advanced_extract::steps {

namespace {

namespace fs = std::filesystem;
using checklist::RuleOpOperation;
using defs::error::Report;
using defs::table::coordinate::Coordinate;
using defs::table::table::SheetID;
using logic::advanced_extract::config::generate_sheet_param_key;
using utils::xlsx::path::to_utf8;
using wizard_step::core::defs::WizardStatusCode;

constexpr std::string_view failure_start = "无法读取文件 ";

bool valid_sheet(const Config& config) { return config.current_sheet < config.input_files.size(); }

const std::string& current_slug(const Config& config) { return config.input_files.nth(config.current_sheet)->first; }

std::string sheet_key(std::string_view slug) { return generate_sheet_param_key(slug, sheet_name); }

// "B（门店2.xlsx）": how the user recognises a file in a message.
std::string file_naming(std::string_view slug, const fs::path& path) {
    return fmt::format("{}（{}）", slug, to_utf8(path.filename()));
}

void label(std::string_view text, ImU32 colour = 0) {
    ui_kit::fonts::text(14.0f, text, colour);
    ui_kit::probe::note(text);
}

bool button(std::string_view text, bool enabled = true) {
    ui_kit::button::ButtonStyle style;
    style.rounding = 6.0f;
    style.min_size = ImVec2(100.0f, 28.0f);
    return ui_kit::button::styled_button(text, style, enabled);
}

void separator() {
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, 2.0f));
}

// The sheets the join reads, in the order it reads them: the files named by
// the rules, each once, in rule order.
std::vector<std::string> joined_slugs(const Config& config) {
    std::vector<std::string> slugs;
    for (const auto& rule : config.record_rules) {
        if (std::ranges::find(slugs, rule.src.file_slug) == slugs.end()) slugs.push_back(rule.src.file_slug);
    }
    return slugs;
}

bool same_file(const fs::path& a, const fs::path& b) {
    std::error_code error;
    if (fs::equivalent(a, b, error)) return true;
    return fs::weakly_canonical(a, error) == fs::weakly_canonical(b, error);
}

// The engine's failure in words the user can act on; the engine's own text
// follows for the log and for whoever helps.
Report explain_failure(const Report& report, const Config& config, const std::vector<std::string>& slugs,
                       std::size_t sheets_read) {
    const std::string chain = report.chain();
    std::string what;
    if (chain.find("must specify primary key") != std::string::npos) {
        what = "每个表单都要选择关联列：请回到“步骤 2: 创建转换规则”，点“清空”后为每个表单先选择关联列，再选择数据列";
    } else if (sheets_read < slugs.size() && chain.find("cannot read sheet") != std::string::npos) {
        const std::string& slug = slugs[sheets_read];
        const auto path = config.input_files.find(slug);
        what = fmt::format("无法读取文件 {}的表单 “{}”：请确认它是有效的 .xlsx 文件并含有名为 {} 的表单",
                           file_naming(slug, path == config.input_files.end() ? fs::path() : path->second), sheet_name,
                           sheet_name);
    } else if (sheets_read >= slugs.size()) {
        what = fmt::format("无法写入输出文件 “{}”：请确认它没有被其他程序（例如 Excel）打开、所在文件夹可以写入，"
                           "或回到“步骤 3: 选择输出文件路径”另选一个文件",
                           to_utf8(config.output_file));
    } else {
        what = "合并没有完成：请检查所选的文件和列，再重新开始处理";
    }
    return report.with_context(std::move(what));
}

}  // namespace

std::string file_slug(std::size_t position) { return std::string(1, static_cast<char>('A' + position)); }

void take_input_files(Config& config, std::vector<fs::path> chosen, const AppEventHandler* handler) {
    const std::size_t left_out = chosen.size() > most_input_files ? chosen.size() - most_input_files : 0;
    if (left_out > 0) chosen.resize(most_input_files);

    decltype(config.input_files) files;
    for (std::size_t i = 0; i < chosen.size(); ++i) files.insert({file_slug(i), std::move(chosen[i])});
    if (files != config.input_files) {
        // Rules, parameters and progress all name files by their slug: with
        // other files under the slugs none of them holds any more.
        config.input_files = std::move(files);
        config.checklist = {};
        config.record_rules.clear();
        config.header_rules.clear();
        config.sheet_params.clear();
        config.key_column.clear();
        config.loaded.clear();
        config.preview_notice.clear();
        config.current_sheet = 0;
    }
    defs::event::ui_log(handler, fmt::format("已选择 {} 个源文件", config.input_files.size()));
    if (left_out > 0) {
        defs::event::ui_log(handler, fmt::format("最多 26 个文件：只取了前 26 个，其余 {} 个文件没有加入", left_out));
    }
}

bool choose_input_files(path_picker::dialogs::FileDialogs& dialogs, const AppEventHandler* handler, Config& config) {
    auto chosen = dialogs.pick_files(input_files_request());
    if (!chosen) {
        defs::event::ui_log(handler, "无法打开文件选择窗口: " + chosen.error());
        return false;
    }
    if (chosen->empty()) return false;
    take_input_files(config, std::move(*chosen), handler);
    return true;
}

void build_checklist(Config& config) {
    for (const auto& [slug, path] : config.input_files) {
        config.checklist.add_item(::checklist::models::CheckListItem{to_utf8(path), {}, 0}
                                      .add_task({std::string(key_task), 0, 0, false, {}})
                                      .add_task({std::string(data_task), 0, 0, false, {}}));
    }
}

void number_checklist(Config& config) {
    std::size_t counter = 0;
    const auto first = config.checklist.get_first_uncompleted();
    for (std::size_t i = 0; i < config.checklist.items.size(); ++i) {
        auto& item = config.checklist.items[i];
        item.id = ++counter;
        for (std::size_t t = 0; t < item.tasks.size(); ++t) {
            item.tasks[t].id = ++counter;
            item.tasks[t].item_id = item.id;
            item.tasks[t].highlighted = first && first->first == i && first->second == t;
        }
    }
}

std::string pending_hint(const Config& config) {
    const auto first = config.checklist.get_first_uncompleted();
    if (!first) return {};
    if (first->first != config.current_sheet) return "请为下一个表单选择输出列";
    return "请选择" + config.checklist.items[first->first].tasks[first->second].desc;
}

void select_data_rule(const Coordinate& column, Config& config) {
    const Coordinate top(1, column.col);
    logic::preview::mark_column_selected(config.table, std::to_string(top.col - 1));
    if (!valid_sheet(config)) return;
    config.record_rules.push_back(
        logic::rule::Rule::from(logic::rule::RuleItem(current_slug(config), SheetID::name(std::string(sheet_name)), top),
                                logic::rule::RuleItem{}));
}

bool choose_column(Config& config) {
    const std::vector<std::string> selected = logic::preview::get_selected_coordinate(config.table);
    if (selected.empty()) return false;
    const auto cell = Coordinate::from(selected.front());
    if (!cell) return false;
    const Coordinate column(1, cell->col);

    const auto first = config.checklist.get_first_uncompleted();
    if (!first) {
        select_data_rule(column, config);
        return true;
    }
    const auto [item, task] = *first;
    if (task == 0 && item == config.current_sheet && valid_sheet(config)) {
        logic::preview::mark_column_selected(config.table, std::to_string(column.col - 1));
        config.key_column = column.raw;
        const std::string& slug = current_slug(config);
        auto [param, added] = config.sheet_params.try_emplace(sheet_key(slug));
        if (added) {
            param.value().primary_key.clear();
            param.value().begin_index = 2;
            param.value().count = config.header_count;
        }
        param.value().primary_key = column.raw;
        config.record_rules.push_back(logic::rule::Rule::from(
            logic::rule::RuleItem(slug, SheetID::name(std::string(sheet_name)), column), logic::rule::RuleItem{}));
    } else {
        select_data_rule(column, config);
    }
    if (item == config.current_sheet) {
        config.checklist.items[item].tasks[task].status = ::checklist::models::TaskStatus::Completed;
    }
    return true;
}

void clear_rules(Config& config) {
    config.record_rules.clear();
    config.header_rules.clear();
    config.key_column.clear();
    config.sheet_params.clear();
    for (auto& item : config.checklist.items) {
        for (auto& task : item.tasks) task.status = ::checklist::models::TaskStatus::Pending;
    }
    config.current_sheet = 0;
    // The first sheet is shown again, without the columns marked before.
    config.loaded.clear();
    config.preview_notice.clear();
}

bool can_go_to_next_sheet(const Config& config) {
    const auto first = config.checklist.get_first_uncompleted();
    return valid_sheet(config) && config.checklist.is_item_completed(config.current_sheet) && first &&
           first->second == 0;
}

void next_sheet(Config& config) {
    if (!can_go_to_next_sheet(config)) return;
    ++config.current_sheet;
    config.key_column.clear();
}

std::string key_column_summary(const Config& config) {
    if (config.key_column.empty()) return {};
    return "关联列: " + config.key_column;
}

std::string data_columns_summary(const Config& config) {
    std::string text = "已选择的数据列: ";
    for (const auto& rule : config.record_rules) text += rule.src.raw_rule + ",";
    return text;
}

std::string load_current_sheet(Config& config) {
    if (!valid_sheet(config)) return {};
    const auto& [slug, path] = *config.input_files.nth(config.current_sheet);
    if (config.loaded.contains(slug)) return config.preview_notice;
    config.loaded.insert(slug);
    auto extent = logic::preview::load_preview(config.table, path, SheetID::name(std::string(sheet_name)));
    if (extent) {
        config.preview_notice = logic::preview::cut_notice(*extent);
    } else {
        // The sheet before must not stay on screen as if it were this one.
        logic::preview::update_table_data(config.table, std::span<const defs::table::table::Row>{});
        config.preview_notice =
            fmt::format("{}{}的表单 “{}”：{}。请确认它是有效的 .xlsx 文件并含有名为 {} 的表单，改好后点“重新读取”，"
                        "或回到“步骤 1”重新选择文件",
                        failure_start, file_naming(slug, path), sheet_name, extent.error().chain(), sheet_name);
    }
    return config.preview_notice;
}

Config job_config(const Config& config) {
    Config copy;
    copy.input_files = config.input_files;
    copy.header_rules = config.header_rules;
    copy.record_rules = config.record_rules;
    copy.output_file = config.output_file;
    copy.key_column = config.key_column;
    copy.sheet_params = config.sheet_params;
    copy.current_sheet = config.current_sheet;
    copy.header_count = config.header_count;
    return copy;
}

std::optional<std::string> check_before_join(const Config& config) {
    if (config.record_rules.empty()) {
        return "还没有选择要导出的列：请回到“步骤 2: 创建转换规则”，为每个表单选择关联列和数据列";
    }
    for (const std::string& slug : joined_slugs(config)) {
        const auto path = config.input_files.find(slug);
        if (path == config.input_files.end()) {
            return fmt::format("规则里的文件 {} 已不在所选的源文件中：请回到“步骤 2: 创建转换规则”，点“清空”后重新选择列",
                               slug);
        }
        const auto param = config.sheet_params.find(sheet_key(slug));
        if (param == config.sheet_params.end() || param->second.primary_key.empty()) {
            return fmt::format("文件 {}的表单 “{}” 没有选择关联列：请回到“步骤 2: 创建转换规则”，"
                               "点“清空”后为每个表单先选择关联列，再选择数据列",
                               file_naming(slug, path->second), sheet_name);
        }
        std::error_code error;
        if (!fs::is_regular_file(path->second, error)) {
            return fmt::format("找不到文件 {}：{}。请回到“步骤 1: 选择待处理的文件”重新选择", file_naming(slug, path->second),
                               to_utf8(path->second));
        }
    }
    if (config.output_file.empty()) return "还没有输出文件：请回到“步骤 3: 选择输出文件路径”选择输出文件";
    for (const auto& [slug, path] : config.input_files) {
        if (same_file(config.output_file, path)) {
            return fmt::format("输出文件就是源文件 {}：请回到“步骤 3: 选择输出文件路径”另选一个文件",
                               file_naming(slug, path));
        }
    }
    return std::nullopt;
}

defs::conversion::ConversionRunner::Job join_job(const Config& config) {
    return [copy = job_config(config)](defs::conversion::ProgressSink& sink) mutable -> defs::error::Result<void> {
        if (auto problem = check_before_join(copy)) return std::unexpected(Report(std::move(*problem)));
        const std::vector<std::string> slugs = joined_slugs(copy);
        std::vector<fs::path> files;
        for (const std::string& slug : slugs) files.push_back(copy.input_files.at(slug));
        sink.report(file_progress(files, 0, files.size()));
        std::size_t sheets_read = 0;
        auto joined = logic::advanced_extract::handle::run(copy, [&](std::size_t done, std::size_t total) {
            sheets_read = done;
            sink.report(file_progress(files, done, total));
        });
        if (!joined) return std::unexpected(explain_failure(joined.error(), copy, slugs, sheets_read));
        return {};
    };
}

std::string completion_line(const fs::path& output_file) {
    return fmt::format("处理完成，输出文件: {}", defs::error::debug_quote(to_utf8(output_file)));
}

// --- pages -------------------------------------------------------------------

StepResult StepGreeting::content(AppEventHandler* /*handler*/, AppConfig& /*context*/) {
    static constexpr Greeting greeting{
        "提取高级模式",
        "能够将多个Sheet表中的指定列导出到一个新的Excel文档中",
        "assets/advanced_extract/门店1-成本.png",
        "assets/advanced_extract/门店1-销售.png",
        "assets/advanced_extract/output.png",
    };
    return show_greeting(greeting);
}

StepResult StepInputFiles::content(AppEventHandler* handler, AppConfig& context) {
    Config* config = context.get_if<logic::config::AdvancedExtract>();
    if (config == nullptr) return WizardStatusCode::stay();
    if (input_files_button()) choose_input_files(m_dialogs, handler, *config);
    if (config->input_files.empty()) return WizardStatusCode::stay();
    show_chosen_count(config->input_files.size(), true);
    ImGui::BeginChild("##slug_files", ImVec2(0.0f, std::max(ImGui::GetContentRegionAvail().y - 10.0f, 40.0f)), true);
    for (const auto& [slug, path] : config->input_files) show_id_file_item(slug, path);
    ImGui::EndChild();
    return WizardStatusCode::stay();
}

bool StepInputFiles::can_next(const AppConfig& context) const {
    const Config* config = context.get_if<logic::config::AdvancedExtract>();
    return config != nullptr && !config->input_files.empty();
}

namespace {

void header_count_list(Config& config) {
    label("选择表头行数:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60.0f);
    const std::string shown = std::to_string(config.header_count);
    const bool open = ImGui::BeginCombo("##header_count", shown.c_str());
    ui_kit::probe::note("header_count");
    if (open) {
        for (std::uint8_t count = 0; count <= 5; ++count) {
            const std::string text = std::to_string(count);
            if (ImGui::Selectable(text.c_str(), count == config.header_count)) config.header_count = count;
            ui_kit::probe::note("header_count " + text);
        }
        ImGui::EndCombo();
    }
}

void rule_controls(Config& config, bool pending) {
    if (pending && config.record_rules.empty()) header_count_list(config);
    if (button("选择列")) choose_column(config);
    ImGui::SameLine();
    if (button("清空")) clear_rules(config);
    if (pending) {
        ImGui::SameLine();
        if (button("下一个表单", can_go_to_next_sheet(config))) next_sheet(config);
    }
}

}  // namespace

StepResult StepBuildRule::content(AppEventHandler* /*handler*/, AppConfig& context) {
    Config* config = context.get_if<logic::config::AdvancedExtract>();
    if (config == nullptr) return WizardStatusCode::failed("invalid config");

    label("需要执行的步骤:");
    if (config->checklist.empty() && !config->input_files.empty()) build_checklist(*config);
    number_checklist(*config);
    const RuleOpOperation operation;
    ::checklist::ui::HeatmapChecklist{config->checklist, operation}.show();

    if (valid_sheet(*config)) {
        label("当前表单: " + defs::error::debug_quote(to_utf8(config->input_files.nth(config->current_sheet)->second)));
    }
    const std::string hint = pending_hint(*config);
    if (!hint.empty()) {
        label(hint, IM_COL32(255, 0, 0, 255));
        separator();
    }
    rule_controls(*config, !hint.empty());

    separator();
    if (const std::string key = key_column_summary(*config); !key.empty()) label(key);
    label(data_columns_summary(*config));

    separator();
    if (valid_sheet(*config)) {
        const std::string notice = load_current_sheet(*config);
        const bool failed = notice.starts_with(failure_start);
        show_preview_notice(notice, failed);
        if (failed && button("重新读取")) config->loaded.erase(current_slug(*config));
        table::show_table_ui(config->table);
    }
    return WizardStatusCode::stay();
}

bool StepBuildRule::can_next(const AppConfig& context) const {
    const Config* config = context.get_if<logic::config::AdvancedExtract>();
    return config != nullptr && !config->record_rules.empty();
}

namespace {

std::vector<fs::path> input_paths(const Config& config) {
    std::vector<fs::path> paths;
    for (const auto& [slug, path] : config.input_files) paths.push_back(path);
    return paths;
}

}  // namespace

StepResult StepOutputFile::content(AppEventHandler* /*handler*/, AppConfig& context) {
    Config* config = context.get_if<logic::config::AdvancedExtract>();
    if (config == nullptr) return WizardStatusCode::failed("invalid config");
    show_output_file(m_dialogs, config->output_file, input_paths(*config));
    return WizardStatusCode::stay();
}

bool StepOutputFile::can_next(const AppConfig& context) const {
    const Config* config = context.get_if<logic::config::AdvancedExtract>();
    return config != nullptr && output_file_chosen(config->output_file);
}

StepResult StepProcess::content(AppEventHandler* handler, AppConfig& context) {
    const Config* config = context.get_if<logic::config::AdvancedExtract>();
    if (config == nullptr) {
        drain_events(handler);
        return WizardStatusCode::stay();
    }
    show_process(
        handler, config->input_files.size(), [&] { return join_job(*config); }, completion_line(config->output_file));
    return WizardStatusCode::stay();
}

AppSteps AdvancedExtractFactory::build_steps() const {
    AppSteps steps;
    steps.push_back(std::make_unique<StepInputFiles>(m_dialogs));
    steps.push_back(std::make_unique<StepBuildRule>());
    steps.push_back(std::make_unique<StepOutputFile>(m_dialogs));
    steps.push_back(std::make_unique<StepProcess>());
    return steps;
}

std::unique_ptr<AppPage> AdvancedExtractFactory::build_greeting() const { return std::make_unique<StepGreeting>(); }
std::unique_ptr<AppPage> AdvancedExtractFactory::build_finished() const { return std::make_unique<StepFinished>(); }
std::unique_ptr<AppPage> AdvancedExtractFactory::build_canceled() const { return std::make_unique<StepFinished>(); }

}  // namespace talvorlib::ui::trans::advanced_extract::steps
