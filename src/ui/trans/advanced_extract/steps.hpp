#pragma once
// The pages of "提取高级模式": up to 26 workbooks, one sheet each, joined on a
// key column the user picks per sheet. The rule step walks the user through
// the sheets one by one with a checklist heat map and a preview of the sheet;
// the output and processing pages are those every mode shares.
//
// What a click does is a plain function over the Config, so tests call it
// without a window; the pages draw and call it.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <path_picker/dialogs.hpp>

#include "defs/conversion.hpp"
#include "defs/table/coordinate.hpp"
#include "logic/config.hpp"
#include "ui/trans/factories.hpp"
#include "ui/trans/step_pages.hpp"

namespace talvorlib::ui::trans::advanced_extract::steps {

using logic::advanced_extract::Config;

// Up to this many workbooks, under the slugs "A".."Z".
inline constexpr std::size_t most_input_files = 26;
// Every sheet of this mode is read by this name.
inline constexpr std::string_view sheet_name = "Sheet1";

// The two tasks of every sheet in the checklist.
inline constexpr std::string_view key_task = "当前表单的关联列";
inline constexpr std::string_view data_task = "当前表单需要导出的数据列";

// "A" for 0, "B" for 1, ... "Z" for 25.
std::string file_slug(std::size_t position);

// The dialog's answer: the first 26 files under "A".."Z", replacing the whole
// earlier choice. A choice that differs from the one before starts the rule
// building over (checklist, loaded sheets, rules, sheet parameters), so no
// rule names a file the user no longer chose. Posts "已选择 {} 个源文件" and,
// when files were left out, which and how many.
void take_input_files(Config& config, std::vector<std::filesystem::path> chosen, const AppEventHandler* handler);
// "选择源文件" clicked: asks the dialog, then take_input_files. Cancelling
// changes nothing. True when a choice was taken.
bool choose_input_files(path_picker::dialogs::FileDialogs& dialogs, const AppEventHandler* handler, Config& config);

// One item per input file, titled with its path, with the key-column task and
// the data-columns task, both pending.
void build_checklist(Config& config);
// Numbers items and tasks in one running count from 1 (item 1 with tasks 2
// and 3, item 4 with 5 and 6, ...) and outlines the first task not done.
void number_checklist(Config& config);

// The red line over the controls: what the user is to pick next, or empty
// once every task is done.
std::string pending_hint(const Config& config);

// "选择列": the first selected cell's column becomes a rule. The key-column
// task of the current sheet records the sheet's parameters and the key rule;
// otherwise a data column of the current sheet is added. The current sheet's
// pending task is then done. False when no cell is selected.
bool choose_column(Config& config);
// Adds the column of `column` (its row is ignored) as a data column of the
// current sheet and marks it in the preview.
void select_data_rule(const defs::table::coordinate::Coordinate& column, Config& config);
// "清空": the rule building starts over: no rules, no key column, no sheet
// parameters, every task pending, the first sheet current and shown again.
void clear_rules(Config& config);
// Whether "下一个表单" may be pressed: the current sheet's tasks are done and
// the next pending task is the next sheet's key column.
bool can_go_to_next_sheet(const Config& config);
// "下一个表单".
void next_sheet(Config& config);

// "关联列: C1" (empty without a key column) and
// "已选择的数据列: A.Sheet1.C1,A.Sheet1.D1,".
std::string key_column_summary(const Config& config);
std::string data_columns_summary(const Config& config);

// Loads the current sheet into the preview once. A sheet that cannot be read
// is not read again every frame: the page shows why, naming the file, until
// the user asks to read it again. Returns the line to show under the preview
// (the failure, or the notice of a cut preview), empty when there is none.
std::string load_current_sheet(Config& config);

// What the join is given: everything but the preview table.
Config job_config(const Config& config);
// Before joining: a Chinese line saying which file or sheet is missing what
// and what to do, or nothing when the join can go ahead.
std::optional<std::string> check_before_join(const Config& config);
// The join of the chosen sheets over a copy of the configuration, reporting
// sheet by sheet under the file names; failures in Chinese.
defs::conversion::ConversionRunner::Job join_job(const Config& config);
// "处理完成，输出文件: "<path>"".
std::string completion_line(const std::filesystem::path& output_file);

class StepGreeting final : public AppPage {
public:
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
};

class StepInputFiles final : public AppStep {
public:
    explicit StepInputFiles(path_picker::dialogs::FileDialogs& dialogs) : m_dialogs(dialogs) {}
    std::string title() const override { return "步骤 1: 选择待处理的文件"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& context) const override;

private:
    path_picker::dialogs::FileDialogs& m_dialogs;
};

class StepBuildRule final : public AppStep {
public:
    std::string title() const override { return "步骤 2: 创建转换规则"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& context) const override;
};

class StepOutputFile final : public AppStep {
public:
    explicit StepOutputFile(path_picker::dialogs::FileDialogs& dialogs) : m_dialogs(dialogs) {}
    std::string title() const override { return "步骤 3: 选择输出文件路径"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& context) const override;

private:
    path_picker::dialogs::FileDialogs& m_dialogs;
};

class StepProcess final : public AppStep {
public:
    std::string title() const override { return "步骤 4: 处理文件"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& /*context*/) const override { return true; }
};

using trans::StepFinished;

class AdvancedExtractFactory final : public WizardStepFactory {
public:
    explicit AdvancedExtractFactory(path_picker::dialogs::FileDialogs& dialogs) : m_dialogs(dialogs) {}
    AppSteps build_steps() const override;
    std::unique_ptr<AppPage> build_greeting() const override;
    std::unique_ptr<AppPage> build_finished() const override;
    std::unique_ptr<AppPage> build_canceled() const override;

private:
    path_picker::dialogs::FileDialogs& m_dialogs;
};

}  // namespace talvorlib::ui::trans::advanced_extract::steps
