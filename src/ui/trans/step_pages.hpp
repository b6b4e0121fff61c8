#pragma once
// The pieces of wizard pages that every mode shares: the greeting with its
// example pictures, choosing the source files, choosing the output file and
// the processing page with its conversion running off the GUI thread.
//
// What happens on a click (choosing files, starting a run) is a plain
// function, so tests call it without a window; the show_ functions draw and
// call it.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <path_picker/dialogs.hpp>
#include <wizard_step/core/defs.hpp>

#include "defs/conversion.hpp"
#include "defs/event.hpp"
#include "ui/trans/app_wizard.hpp"
#include "ui/trans/pages.hpp"

namespace talvorlib::ui::trans {

using defs::event::AppEventHandler;
using wizard_step::core::defs::StepResult;

// What a mode's greeting shows.
struct Greeting {
    std::string_view heading;      // the mode's name
    std::string_view description;
    // Example pictures left to right: two sources, the result (the "+" and
    // the arrow between them are the same for every mode).
    std::string_view first_source;
    std::string_view second_source;
    std::string_view output;
};

// Heading, description, the example pictures and the "开始" button; GotoNext
// when "开始" was clicked, Stay otherwise.
StepResult show_greeting(const Greeting& greeting);

// The multi-file dialog of every mode: "选择多个文件", Excel files.
path_picker::dialogs::OpenFilesRequest input_files_request();

// Opens the multi-file dialog: the files chosen, or nothing when the user
// cancelled. A dialog that cannot be shown is posted, so the user learns why
// nothing opened.
std::optional<std::vector<std::filesystem::path>> pick_input_files(
    path_picker::dialogs::FileDialogs& dialogs, const AppEventHandler* handler,
    const path_picker::dialogs::OpenFilesRequest& request = input_files_request());

// "选择源文件" was clicked: the files chosen replace `input_files` and
// "已选择 {} 个源文件" is posted. Cancelling changes nothing; a dialog that
// cannot be shown is posted too, so the user learns why nothing opened.
// True when `input_files` was replaced.
bool choose_input_files(path_picker::dialogs::FileDialogs& dialogs, const AppEventHandler* handler,
                        std::vector<std::filesystem::path>& input_files,
                        const path_picker::dialogs::OpenFilesRequest& request = input_files_request());

// The "选择源文件" button; true when it was clicked.
bool input_files_button();
// The framed count line "已选择 {} 个文件" (after `marker`: an icon file or an
// emoji), the heading "已选择的文件：" and the list of paths.
void show_chosen_files(std::span<const std::filesystem::path> input_files, bool emoji_marker = false);
// The same count line and heading alone, for a mode that lists its files its own way.
void show_chosen_count(std::size_t count, bool emoji_marker = false);

// A line under a preview, wrapped to the page: a failure in red (why the
// sheet cannot be shown and what to do), otherwise in grey (the preview was cut).
void show_preview_notice(std::string_view notice, bool failure);
// The notice of a preview that cannot be read: the failure's Chinese line
// (the file by its name, what is wrong, what to do), then its technical chain.
std::string preview_failure_line(const defs::error::Report& report);

// "正在读取…" and the file's name, while a page reads it on a worker thread.
void show_reading(const std::filesystem::path& file);

// The output step: proposes "output.xlsx" beside the first input while the
// path is empty, then the path text box with its browse button and the chosen
// path below it. `output_file` holds whatever the box holds after the frame.
void show_output_file(path_picker::dialogs::FileDialogs& dialogs, std::filesystem::path& output_file,
                      std::span<const std::filesystem::path> input_files);
// Whether the path names a legacy format (.xls, .et): the output is always an
// .xlsx workbook, and one under such a name would not open as what it claims.
bool output_format_refused(const std::filesystem::path& output_file);
// Whether an output path may be used: not empty, and not refused above.
bool output_file_chosen(const std::filesystem::path& output_file);

// The start line every processing step posts: "开始处理 {} 个文件...".
std::string start_line(std::size_t file_count);
// The completion line of the stacking modes: "处理完成，输出文件: <path>".
std::string completion_line(const std::filesystem::path& output_file);
// The completion line of the rule modes, the path in its quoted form:
// "处理完成，输出文件: "<path>"".
std::string quoted_completion_line(const std::filesystem::path& output_file);
// The processing log's line for one engine warning: "注意: <warning>".
std::string warning_line(const std::string& warning);
// Posts an engine's warnings to the processing log, each as its warning line.
void post_warnings(const defs::event::Sender& log, const std::vector<std::string>& warnings);

// "开始处理" was clicked: posts the start line and starts `job` off the GUI
// thread; its outcome line follows when it ends. False (nothing posted) while
// a run is going on or without a handler to run it.
bool start_processing(AppEventHandler* handler, std::size_t file_count, defs::conversion::ConversionRunner::Job job,
                      std::string completion);

// The progress a file-by-file engine reports, as the runner shows it: `done`
// of `total` and the name of the file being read next.
defs::conversion::Progress file_progress(std::span<const std::filesystem::path> files, std::size_t done,
                                         std::size_t total);

// "停止" was clicked: asks the running engine to stop at its next file or its
// next few thousand cells. It writes nothing then, and the log says
// "已停止，未写入输出文件". False when no run goes on.
bool stop_processing(AppEventHandler* handler);

// "打开文件" or "打开所在文件夹" was clicked: the desktop's opener gets the
// path (the output, or its folder). A failure is posted, so the user learns
// why nothing opened. True when the opener was started.
bool open_in_desktop(const AppEventHandler* handler, const std::filesystem::path& path);

// The processing page: drains the handler's channel, then the "开始处理"
// button (disabled while a run goes on) and "停止" beside it while one does,
// the progress of a running conversion, "打开文件" and "打开所在文件夹" once a
// run has written `output_file`, and the processing log. `make_job` is asked
// for the job only when the button is clicked.
template <class MakeJob>
void show_process(AppEventHandler* handler, std::size_t file_count, MakeJob&& make_job,
                  std::string_view completion, const std::filesystem::path& output_file);

// The parts of show_process that need no template.
void drain_events(AppEventHandler* handler);
bool start_button(const AppEventHandler* handler);
bool stop_button(const AppEventHandler* handler);
void show_progress(const AppEventHandler* handler);
void show_output_actions(const AppEventHandler* handler, const std::filesystem::path& output_file);

template <class MakeJob>
void show_process(AppEventHandler* handler, std::size_t file_count, MakeJob&& make_job,
                  std::string_view completion, const std::filesystem::path& output_file) {
    drain_events(handler);
    if (start_button(handler)) {
        start_processing(handler, file_count, make_job(), std::string(completion));
    }
    if (stop_button(handler)) stop_processing(handler);
    show_progress(handler);
    show_output_actions(handler, output_file);
    show_processing_log(handler);
}

// Where a mode's context keeps the paths its file step fills: input_files, or
// sources in the modes that name them so.
struct InputFilesList {
    template <class Config>
    auto& operator()(Config& config) const {
        return config.input_files;
    }
};
struct SourcesList {
    template <class Config>
    auto& operator()(Config& config) const {
        return config.sources;
    }
};

// What differs between the modes' file steps besides their context.
struct InputFilesOptions {
    path_picker::dialogs::OpenFilesRequest request = input_files_request();
    // The count line's marker is an emoji rather than the icon file.
    bool emoji_marker = false;
    // Called after a choice replaced the files (a preview to read again, say).
    std::function<void()> on_chosen;
};

// "步骤 1: 选择待处理的文件" of every mode whose files are a list of paths:
// "选择源文件", then the count and the list; the user goes on once there is a
// file. Files says where the alternative keeps its paths.
template <class Alternative, class Files = InputFilesList>
class InputFilesStep final : public AppStep {
public:
    explicit InputFilesStep(path_picker::dialogs::FileDialogs& dialogs, InputFilesOptions options = {})
        : m_dialogs(dialogs), m_options(std::move(options)) {}
    std::string title() const override { return "步骤 1: 选择待处理的文件"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override {
        Alternative* config = context.get_if<Alternative>();
        if (config == nullptr) return wizard_step::core::defs::WizardStatusCode::stay();
        std::vector<std::filesystem::path>& files = Files{}(*config);
        if (input_files_button() && choose_input_files(m_dialogs, handler, files, m_options.request) &&
            m_options.on_chosen) {
            m_options.on_chosen();
        }
        show_chosen_files(files, m_options.emoji_marker);
        return wizard_step::core::defs::WizardStatusCode::stay();
    }
    bool can_next(const AppConfig& context) const override {
        const Alternative* config = context.get_if<Alternative>();
        return config != nullptr && !Files{}(*config).empty();
    }

private:
    path_picker::dialogs::FileDialogs& m_dialogs;
    InputFilesOptions m_options;
};

// The paths of a mode's chosen files, first one first: its input_files.
struct InputFilesMember {
    template <class Config>
    std::span<const std::filesystem::path> operator()(const Config& config) const {
        return config.input_files;
    }
};

// The path a mode writes to: its output_file.
struct OutputFileMember {
    template <class Config>
    auto& operator()(Config& config) const {
        return config.output_file;
    }
};

// The output step of every mode: the context alternative it accepts and its
// title ("步骤 2" or "步骤 3") are all that differ, and for a mode whose input
// files are not a list of paths, how to list them (InputPaths), and for one
// whose context names its output otherwise, where it is (OutputPath).
template <class Alternative, class InputPaths = InputFilesMember, class OutputPath = OutputFileMember>
class OutputFileStep final : public AppStep {
public:
    OutputFileStep(path_picker::dialogs::FileDialogs& dialogs, std::string title)
        : m_dialogs(dialogs), m_title(std::move(title)) {}
    std::string title() const override { return m_title; }
    StepResult content(AppEventHandler* /*handler*/, AppConfig& context) override {
        Alternative* config = context.get_if<Alternative>();
        if (config == nullptr) return wizard_step::core::defs::WizardStatusCode::failed("invalid config");
        const auto& inputs = InputPaths{}(*config);
        show_output_file(m_dialogs, OutputPath{}(*config), std::span<const std::filesystem::path>(inputs));
        return wizard_step::core::defs::WizardStatusCode::stay();
    }
    bool can_next(const AppConfig& context) const override {
        const Alternative* config = context.get_if<Alternative>();
        return config != nullptr && output_file_chosen(OutputPath{}(*config));
    }

private:
    path_picker::dialogs::FileDialogs& m_dialogs;
    std::string m_title;
};

// The greeting page of a mode: show_greeting over the mode's texts and pictures.
class StepGreeting final : public AppPage {
public:
    explicit StepGreeting(const Greeting& greeting) : m_greeting(greeting) {}
    StepResult content(AppEventHandler* handler, AppConfig& context) override;

private:
    const Greeting& m_greeting;
};

// What a mode's processing step hands to the runner, read from the context.
struct ProcessOrder {
    std::size_t file_count = 0;
    // Asked only when "开始处理" is clicked: the engine's run over copies of
    // what the user chose, so the run owns its data while the pages go on.
    std::function<defs::conversion::ConversionRunner::Job()> job;
    std::string completion;
    // What the run writes: the processing page offers to open it afterwards.
    std::filesystem::path output_file;
    // Instead of `job`, for an engine with warnings: the job is handed a
    // sending end of the processing log, and posts them there as it runs.
    std::function<defs::conversion::ConversionRunner::Job(defs::event::Sender)> job_with_log{};
};
// A mode's order for the context; nothing when the context holds another mode.
using ProcessOf = std::optional<ProcessOrder> (*)(const AppConfig& context);

// The processing step of every mode: show_process over the mode's order. A
// context of another mode gets the log drained and nothing to start.
class StepProcess final : public AppStep {
public:
    StepProcess(std::string title, ProcessOf process) : m_title(std::move(title)), m_process(process) {}
    std::string title() const override { return m_title; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& /*context*/) const override { return true; }

private:
    std::string m_title;
    ProcessOf m_process;
};

// The closing page of every mode, for "完成" and "取消" alike.
class StepFinished final : public AppPage {
public:
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
};

}  // namespace talvorlib::ui::trans
