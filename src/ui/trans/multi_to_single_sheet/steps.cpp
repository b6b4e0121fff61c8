#include "ui/trans/multi_to_single_sheet/steps.hpp"

#include "logic/multi_to_single_sheet/handle.hpp"

namespace talvorlib::ui::trans::stacking {

// The greeting says what this mode's engine does: one workbook holding a
// sheet for every source sheet.
const Greeting StackingMode<logic::config::MultiToSingleSheet>::greeting{
    "多薄提取为单表",
    "一键合并多个 Excel 文件，自动生成包含多个 Sheet 的汇总表",
    "assets/multi_to_single_sheet/门店1.png",
    "assets/multi_to_single_sheet/门店2.png",
    "assets/multi_to_single_sheet/output.png",
};

defs::error::Result<void> StackingMode<logic::config::MultiToSingleSheet>::run(
    std::span<const std::filesystem::path> sources, const std::filesystem::path& output,
    const logic::multi_to_single_book::stacking::Progress& progress) {
    return logic::multi_to_single_sheet::handle::run(sources, output, progress);
}

}  // namespace talvorlib::ui::trans::stacking
