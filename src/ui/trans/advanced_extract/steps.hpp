#pragma once
// The pages of "提取高级模式": up to 26 workbooks, one sheet each, joined on a
// key column the user picks per sheet. The rule step walks the user through
// the sheets one by one with a checklist heat map and a preview of the sheet;
// the output and processing pages are those every mode shares. What a click
// does lives in rules.hpp and join.hpp; the pages draw and call it.

#include <filesystem>
#include <optional>
#include <string>

#include <path_picker/dialogs.hpp>

#include "logic/config.hpp"
#include "ui/trans/advanced_extract/join.hpp"
#include "ui/trans/advanced_extract/rules.hpp"
#include "ui/trans/advanced_extract/screen.hpp"
#include "ui/trans/app_wizard.hpp"
#include "ui/trans/rule_presets.hpp"
#include "ui/trans/step_pages.hpp"

namespace talvorlib::ui::trans::advanced_extract::steps {

using logic::advanced_extract::Config;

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
    explicit StepBuildRule(path_picker::dialogs::FileDialogs& dialogs) : m_dialogs(dialogs) {}
    std::string title() const override { return "步骤 2: 创建转换规则"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& context) const override;

    // The checklist, the current sheet and its preview, kept across frames.
    JoinScreen& screen() { return m_screen; }

private:
    path_picker::dialogs::FileDialogs& m_dialogs;
    rule_presets::Notice m_preset_notice;
    JoinScreen m_screen;
};

// The chosen files' paths, in slug order.
struct SlugPaths {
    std::vector<std::filesystem::path> operator()(const Config& config) const;
};
using StepOutputFile = OutputFileStep<logic::config::AdvancedExtract, SlugPaths>;

// The steps before processing: the files, the rules, the output.
AppSteps build_steps(path_picker::dialogs::FileDialogs& dialogs);
// The join of the chosen sheets, sheet by sheet.
std::optional<ProcessOrder> process(const AppConfig& context);

}  // namespace talvorlib::ui::trans::advanced_extract::steps
