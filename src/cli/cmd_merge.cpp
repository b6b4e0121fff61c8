// talvor-cli merge-book and merge-sheets: the two stacking engines.

#include <cstdio>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "cli/cli_common.hpp"
#include "logic/multi_to_single_book/handle.hpp"
#include "logic/multi_to_single_sheet/handle.hpp"

namespace talvorlib::cli {

namespace {

const CommandSpec merge_book_spec{
    .name = "merge-book",
    .summary = "stack every sheet of every input into the one sheet \"Sheet1\" of OUT",
    .description =
        "The sheets are taken file by file in the order given, each file's sheets in\n"
        "workbook order, and placed one under another; a blank row merged across the\n"
        "sheet's width follows each. Values, cell styles, merged ranges, column widths\n"
        "and row heights come along; formulas arrive as their last computed value.\n"
        "Inputs are .xlsx, .xls or .et workbooks or text tables (.csv, .txt, .tsv, read\n"
        "as one sheet named after the file); OUT is written only when every input was copied.",
    .extra_options = {},
};

const CommandSpec merge_sheets_spec{
    .name = "merge-sheets",
    .summary = "copy every sheet of every input into a sheet of its own in OUT",
    .description =
        "Each sheet keeps its cell positions and is named \"<file name>_<sheet name>\"\n"
        "(shop1_Jan for the sheet Jan of shop1.xlsx), made valid for spreadsheet\n"
        "applications (: \\ / ? * [ ] become _, at most 31 characters). Two inputs\n"
        "giving the same name fail with \"name duplicate.\". Values, cell styles, merged\n"
        "ranges, column widths and row heights come along; formulas arrive as their\n"
        "last computed value. A value inside a merged range other than its top-left\n"
        "cell is dropped and reported on standard output as \"(B3) -> skip\".\n"
        "Inputs are .xlsx, .xls or .et workbooks or text tables (.csv, .txt, .tsv, read\n"
        "as one sheet named after the file); OUT is written only when every input was copied.",
    .extra_options = {},
};

}  // namespace

int run_merge_book(std::span<const std::string_view> args) {
    return run_engine_command(merge_book_spec, args, [](const Arguments& arguments, const Progress& progress) {
        return logic::multi_to_single_book::handle::run(arguments.inputs, arguments.output, progress);
    });
}

int run_merge_sheets(std::span<const std::string_view> args) {
    return run_engine_command(merge_sheets_spec, args, [](const Arguments& arguments, const Progress& progress) {
        // The engine tells the values it drops; the command lists them.
        return logic::multi_to_single_sheet::handle::run(
            arguments.inputs, arguments.output, progress,
            [](std::string_view address) { fmt::print(stdout, "({}) -> skip\n", address); });
    });
}

}  // namespace talvorlib::cli
