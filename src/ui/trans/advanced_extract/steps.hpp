#pragma once
// The pages of "提取高级模式": up to 26 workbooks, one sheet each, joined on a
// key column the user picks per sheet. The rule step walks the user through
// the sheets one by one with a checklist heat map and a preview of the sheet;
// the output and processing pages are those every mode shares. What a click
// does lives in rules.hpp and join.hpp; the pages draw and call it.

#include <filesystem>
#include <string>

#include <path_picker/dialogs.hpp>

#include "logic/config.hpp"
#include "ui/trans/advanced_extract/join.hpp"
#include "ui/trans/advanced_extract/rules.hpp"
#include "ui/trans/factories.hpp"
#include "ui/trans/step_pages.hpp"

namespace talvorlib::ui::trans::advanced_extract::steps {

using logic::advanced_extract::Config;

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

// The chosen files' paths, in slug order.
struct SlugPaths {
    std::vector<std::filesystem::path> operator()(const Config& config) const;
};
using StepOutputFile = OutputFileStep<logic::config::AdvancedExtract, SlugPaths>;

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
