/*
 * Turns one read warning into the line an engine passes on, naming the skipped sheet and the file
 * it came from.
 */
#include "logic/common/read_warnings.hpp"

#include <fmt/format.h>

#include "utils/xlsx/path.hpp"

namespace talvorlib::logic::common {

std::string read_warning_line(const xlsx::ReadWarning& warning, const std::filesystem::path& file) {
    using Kind = xlsx::ReadWarning::Kind;
    // Stays as the label for OtherSheetSkipped, and for any kind the switch does not list.
    const char* what = "无法识别的工作表";
    switch (warning.kind) {
        case Kind::ChartSheetSkipped: what = "图表工作表"; break;
        case Kind::MacroSheetSkipped: what = "宏表"; break;
        case Kind::ModuleSheetSkipped: what = "宏模块表"; break;
        case Kind::OtherSheetSkipped: break;
    }
    // Only the file name is shown, converted to UTF-8 to fit the format string.
    return fmt::format("已跳过{} {}（{}）", what, warning.sheet, utils::xlsx::path::to_utf8(file.filename()));
}

}  // namespace talvorlib::logic::common
