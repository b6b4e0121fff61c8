/*
 * Gives the MultiToSingleBook mode its greeting and engine call by specializing StackingMode, then
 * names that mode's stacking step types and its factory, which takes StackingFactory's
 * constructors as they are.
 */
#pragma once
// The pages of "多薄提取为单薄": every sheet of the chosen workbooks stacked
// into one sheet.

#include "ui/trans/stacking/steps.hpp"

namespace talvorlib::ui::trans::stacking {

// An explicit specialization has to be declared before any use that would instantiate StackingMode
// for this config, so this header must come before such uses.
template <>
struct StackingMode<logic::config::MultiToSingleBook> {
    static const Greeting greeting;
    static defs::error::Result<void> run(std::span<const std::filesystem::path> sources,
                                         const std::filesystem::path& output,
                                         const logic::multi_to_single_book::stacking::Progress& progress);
};

}  // namespace talvorlib::ui::trans::stacking

namespace talvorlib::ui::trans::multi_to_single_book::steps {

using Mode = logic::config::MultiToSingleBook;
using StepGreeting = stacking::StepGreeting<Mode>;
using StepInputFiles = stacking::StepInputFiles<Mode>;
using StepOutputFile = OutputFileStep<Mode>;
using StepProcess = stacking::StepProcess<Mode>;
using trans::StepFinished;

class MultiToSingleBookFactory final : public stacking::StackingFactory<Mode> {
public:
    using StackingFactory::StackingFactory;
};

}  // namespace talvorlib::ui::trans::multi_to_single_book::steps
