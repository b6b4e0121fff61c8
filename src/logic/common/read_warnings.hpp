#pragma once
// What the workbook layer left out of a file it read (a chart sheet of an
// .xls, ...), as the lines an engine hands on with its own warnings: the
// command line prints them as "warning: ...", the window's processing log
// shows them.

#include <filesystem>
#include <string>

#include <xlsx/workbook.hpp>

namespace talvorlib::logic::common {

// The Chinese line for one thing left out of `file`, named by its name alone:
// "已跳过图表工作表 Chart1（a.xls）".
std::string read_warning_line(const xlsx::ReadWarning& warning, const std::filesystem::path& file);

// Each of the book's read warnings, in the order met, handed to `warn`.
template <class Warn>
void pass_on_read_warnings(const xlsx::Workbook& book, const std::filesystem::path& file, const Warn& warn) {
    for (const xlsx::ReadWarning& warning : book.warnings()) warn(read_warning_line(warning, file));
}

}  // namespace talvorlib::logic::common
