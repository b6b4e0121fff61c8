#include "ui/trans/multi_to_single_book/steps.hpp"

#include "logic/multi_to_single_book/handle.hpp"

namespace talvorlib::ui::trans::stacking {

// The greeting says what this mode's engine does: one sheet, each source
// sheet under the one before.
const Greeting StackingMode<logic::config::MultiToSingleBook>::greeting{
    "多薄提取为单薄",
    "将多文件数据堆叠/追加到一个工作表中",
    "assets/multi_to_single_book/门店1.png",
    "assets/multi_to_single_book/门店2.png",
    "assets/multi_to_single_book/output.png",
};

defs::error::Result<void> StackingMode<logic::config::MultiToSingleBook>::run(
    std::span<const std::filesystem::path> sources, const std::filesystem::path& output,
    const logic::multi_to_single_book::stacking::Progress& progress) {
    return logic::multi_to_single_book::handle::run(sources, output, progress);
}

}  // namespace talvorlib::ui::trans::stacking
