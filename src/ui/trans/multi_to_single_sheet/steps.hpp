#pragma once
// The pages of "多薄提取为单表": every sheet of the chosen workbooks copied
// into a sheet of its own in one workbook.

#include "ui/trans/stacking/steps.hpp"

namespace talvorlib::ui::trans::stacking {

template <>
struct StackingMode<logic::config::MultiToSingleSheet> {
    static const Greeting greeting;
    static defs::error::Result<void> run(std::span<const std::filesystem::path> sources,
                                         const std::filesystem::path& output,
                                         const logic::multi_to_single_book::stacking::Progress& progress);
};

}  // namespace talvorlib::ui::trans::stacking

namespace talvorlib::ui::trans::multi_to_single_sheet::steps {

using Mode = logic::config::MultiToSingleSheet;
using StepGreeting = stacking::StepGreeting<Mode>;
using StepInputFiles = stacking::StepInputFiles<Mode>;
using StepOutputFile = OutputFileStep<Mode>;
using StepProcess = stacking::StepProcess<Mode>;
using trans::StepFinished;

class MultiToSingleSheetFactory final : public stacking::StackingFactory<Mode> {
public:
    using StackingFactory::StackingFactory;
};

}  // namespace talvorlib::ui::trans::multi_to_single_sheet::steps
