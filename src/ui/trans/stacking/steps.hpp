#pragma once
// The pages of the two stacking modes. They are the same pages but for the
// context alternative they accept and the engine the processing step runs;
// the table of modes names both for each mode.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include <path_picker/dialogs.hpp>

#include "logic/config.hpp"
#include "ui/trans/app_wizard.hpp"
#include "ui/trans/stacking/book_options.hpp"
#include "ui/trans/step_pages.hpp"

namespace talvorlib::ui::trans::stacking {

using logic::config::StackingFiles;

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

// "多薄提取为单表": every sheet into one of its own; what the reader left out
// (a chart sheet of an .xls) goes to the processing log.
std::optional<ProcessOrder> sheets_process(const AppConfig& context);

// "多薄提取为单薄" with its options; the engine's warnings go to the processing log.
std::optional<ProcessOrder> book_process(const AppConfig& context);

}  // namespace talvorlib::ui::trans::stacking
