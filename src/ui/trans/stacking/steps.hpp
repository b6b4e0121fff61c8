#pragma once
// The pages of the two stacking modes. They are the same pages but for the
// context alternative they accept and the engine the processing step runs;
// the table of modes names both for each mode.

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

#include <path_picker/dialogs.hpp>

#include "defs/error.hpp"
#include "logic/common/progress.hpp"
#include "logic/config.hpp"
#include "ui/trans/app_wizard.hpp"
#include "ui/trans/stacking/book_options.hpp"
#include "ui/trans/step_pages.hpp"

namespace talvorlib::ui::trans::stacking {

using logic::config::StackingFiles;

// A stacking engine: the sources in order, the output, file-by-file progress.
using Engine = defs::error::Result<void> (*)(std::span<const std::filesystem::path> sources,
                                             const std::filesystem::path& output,
                                             const logic::common::Progress& progress);

template <class Alternative>
using StepInputFiles = InputFilesStep<Alternative>;

// The steps before processing: the sources, then the output.
template <class Alternative>
AppSteps steps(path_picker::dialogs::FileDialogs& dialogs) {
    AppSteps built;
    built.push_back(std::make_unique<StepInputFiles<Alternative>>(dialogs));
    // Stacking into one sheet asks how, before the output.
    if constexpr (std::is_same_v<Alternative, logic::config::MultiToSingleBook>) {
        built.push_back(std::make_unique<StepBookOptions>());
        built.push_back(std::make_unique<OutputFileStep<Alternative>>(dialogs, "步骤 3: 选择输出文件路径"));
    } else {
        built.push_back(std::make_unique<OutputFileStep<Alternative>>(dialogs, "步骤 2: 选择输出文件路径"));
    }
    return built;
}

// The engine's run over copies of the chosen paths, reporting file by file.
template <Engine engine>
defs::conversion::ConversionRunner::Job stacking_job(const StackingFiles& files) {
    return [sources = files.input_files, output = files.output_file](defs::conversion::ProgressSink& sink) {
        return engine(sources, output,
                      logic::common::Progress(
                          [&](std::size_t done, std::size_t total) { sink.report(file_progress(sources, done, total)); },
                          sink.stop_flag()));
    };
}

template <class Alternative, Engine engine>
std::optional<ProcessOrder> process(const AppConfig& context) {
    const Alternative* files = context.get_if<Alternative>();
    if (files == nullptr) return std::nullopt;
    return ProcessOrder{files->input_files.size(), [files] { return stacking_job<engine>(*files); },
                        completion_line(files->output_file), files->output_file};
}

// "多薄提取为单薄" with its options; the engine's warnings go to the processing log.
std::optional<ProcessOrder> book_process(const AppConfig& context);

}  // namespace talvorlib::ui::trans::stacking
