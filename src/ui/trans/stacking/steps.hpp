#pragma once
// The pages of the two stacking modes. They are the same pages but for the
// context alternative they accept, the greeting's texts and pictures, and the
// engine the processing step runs; each mode supplies those three through
// StackingMode<Alternative> and names the pages in its own module.

#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include <path_picker/dialogs.hpp>

#include "defs/error.hpp"
#include "logic/config.hpp"
#include "logic/multi_to_single_book/stacking.hpp"
#include "ui/trans/factories.hpp"
#include "ui/trans/step_pages.hpp"

namespace talvorlib::ui::trans::stacking {

using logic::config::StackingFiles;

// What a stacking mode brings to the shared pages. Specialised by each mode:
//   static const Greeting greeting;
//   static defs::error::Result<void> run(std::span<const std::filesystem::path> sources,
//                                        const std::filesystem::path& output,
//                                        const logic::multi_to_single_book::stacking::Progress& progress);
template <class Alternative>
struct StackingMode;

template <class Alternative>
class StepGreeting final : public AppPage {
public:
    StepResult content(AppEventHandler* /*handler*/, AppConfig& /*context*/) override {
        return show_greeting(StackingMode<Alternative>::greeting);
    }
};

template <class Alternative>
class StepInputFiles final : public AppStep {
public:
    explicit StepInputFiles(path_picker::dialogs::FileDialogs& dialogs) : m_dialogs(dialogs) {}
    std::string title() const override { return "步骤 1: 选择待处理的文件"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override {
        Alternative* files = context.get_if<Alternative>();
        if (files == nullptr) return wizard_step::core::defs::WizardStatusCode::stay();
        if (input_files_button()) choose_input_files(m_dialogs, handler, files->input_files);
        show_chosen_files(files->input_files);
        return wizard_step::core::defs::WizardStatusCode::stay();
    }
    bool can_next(const AppConfig& context) const override {
        const Alternative* files = context.get_if<Alternative>();
        return files != nullptr && !files->input_files.empty();
    }

private:
    path_picker::dialogs::FileDialogs& m_dialogs;
};

// The engine's run over copies of the chosen paths, reporting file by file.
template <class Alternative>
defs::conversion::ConversionRunner::Job stacking_job(const StackingFiles& files) {
    return [sources = files.input_files, output = files.output_file](defs::conversion::ProgressSink& sink) {
        return StackingMode<Alternative>::run(sources, output, [&](std::size_t done, std::size_t total) {
            sink.report(file_progress(sources, done, total));
        });
    };
}

template <class Alternative>
class StepProcess final : public AppStep {
public:
    std::string title() const override { return "步骤 3: 处理文件"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override {
        const Alternative* files = context.get_if<Alternative>();
        if (files == nullptr) {
            drain_events(handler);
            return wizard_step::core::defs::WizardStatusCode::stay();
        }
        show_process(
            handler, files->input_files.size(), [&] { return stacking_job<Alternative>(*files); },
            completion_line(files->output_file));
        return wizard_step::core::defs::WizardStatusCode::stay();
    }
    bool can_next(const AppConfig& /*context*/) const override { return true; }
};

template <class Alternative>
class StackingFactory : public WizardStepFactory {
public:
    explicit StackingFactory(path_picker::dialogs::FileDialogs& dialogs) : m_dialogs(dialogs) {}
    AppSteps build_steps() const override {
        AppSteps steps;
        steps.push_back(std::make_unique<StepInputFiles<Alternative>>(m_dialogs));
        steps.push_back(std::make_unique<OutputFileStep<Alternative>>(m_dialogs, "步骤 2: 选择输出文件路径"));
        steps.push_back(std::make_unique<StepProcess<Alternative>>());
        return steps;
    }
    std::unique_ptr<AppPage> build_greeting() const override { return std::make_unique<StepGreeting<Alternative>>(); }
    std::unique_ptr<AppPage> build_finished() const override { return std::make_unique<StepFinished>(); }
    std::unique_ptr<AppPage> build_canceled() const override { return std::make_unique<StepFinished>(); }

private:
    path_picker::dialogs::FileDialogs& m_dialogs;
};

}  // namespace talvorlib::ui::trans::stacking
