// talvor-cli merge-book and merge-sheets: the two stacking engines.

#include <charconv>
#include <cstdio>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/cli_common.hpp"
#include "logic/multi_to_single_book/handle.hpp"
#include "logic/multi_to_single_sheet/handle.hpp"

namespace talvorlib::cli {

namespace {

namespace book = logic::multi_to_single_book::handle;
using logic::stacking::SheetChoice;

// Shared by both commands and optional in each. Without it, sheet_choice falls back to
// SheetChoice's default.
const OptionDef sheets_option{"", "--sheets", "WHICH",
                               "all, first (of each file) or NAME[,NAME...] (all)", true};

const CommandDef merge_book_def{
    .name = "merge-book",
    .summary = "stack every sheet of every input into the one sheet \"Sheet1\" of OUT",
    .description =
        "The sheets are taken file by file in the order given, each file's sheets in\n"
        "workbook order, and placed one under another; a blank row merged across the\n"
        "sheet's width follows each. Values, cell styles, merged ranges, column widths\n"
        "and row heights come along; formulas arrive as their last computed value.\n"
        "Inputs are .xlsx, .xls or .et workbooks or text tables (.csv, .txt, .tsv, read\n"
        "as one sheet named after the file); OUT is written only when every input was copied.\n"
        "\n"
        "With --header-rows N the first N rows of each sheet are its header, written\n"
        "once from the first sheet; with --align-columns each column goes under the\n"
        "output column whose header matches (spaces, full-width forms and letter case\n"
        "aside; header rows joined by \"-\"), columns no earlier sheet had appended.\n"
        "Named sheets a file lacks, and merged ranges the matching tears apart (kept as\n"
        "their top-left cell), are reported as \"warning: ...\" on standard error.",
    .extra_options =
        {
            OptionDef{"", "--header-rows", "N", "the first N rows of each sheet are its header (0)", true},
            OptionDef{"", "--align-columns", "", "match columns by their header (needs --header-rows 1 or more)",
                       true},
            OptionDef{"", "--source-column", "TEXT", "a first column with each row's file name, titled TEXT", true},
            OptionDef{"", "--sheet-column", "TEXT", "a column with each row's sheet name, titled TEXT", true},
            OptionDef{"", "--skip-blank-rows", "", "leave out data rows without any value", true},
            sheets_option,
            OptionDef{"", "--no-separator", "", "no blank row between sheets", true},
            OptionDef{"", "--overflow", "WHAT",
                       "past row 1048576: fail, or new-sheet to go on in \"Sheet1 (2)\"... (fail)", true},
        },
};

const CommandDef merge_sheets_def{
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
        "as one sheet named after the file); OUT is written only when every input was copied.\n"
        "A sheet named with --sheets that a file lacks is reported as \"warning: ...\" on\n"
        "standard error.",
    .extra_options = {sheets_option},
};

// No --sheets gives a default-built SheetChoice. A given one is parsed, and a parse failure
// becomes the usage message.
std::expected<SheetChoice, std::string> sheet_choice(const Arguments& arguments) {
    if (!arguments.has("--sheets")) return SheetChoice{};
    auto choice = SheetChoice::parse(arguments.value("--sheets"));
    if (!choice) return std::unexpected(fmt::format("--sheets takes all, first or names joined by commas, not '{}'",
                                                    arguments.value("--sheets")));
    return *choice;
}

// The engine's options from the command line, or what is wrong with them.
std::expected<book::Options, std::string> book_options(const Arguments& arguments) {
    book::Options options;
    if (arguments.has("--header-rows")) {
        const std::string& text = arguments.value("--header-rows");
        std::uint32_t rows = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rows);
        // The same pattern as elsewhere: a whole string of digits from 0 to book::max_header_rows.
        // Anything else is refused.
        if (error != std::errc() || end != text.data() + text.size() || rows > book::max_header_rows) {
            return std::unexpected(
                fmt::format("--header-rows takes a number of rows from 0 to {}, not '{}'", book::max_header_rows, text));
        }
        options.header_rows = rows;
    }
    options.align_columns = arguments.has("--align-columns");
    // Checked after header_rows has been read, because the rule depends on it. An --align-columns
    // with no --header-rows, or with 0, is refused.
    if (options.align_columns && options.header_rows == 0) {
        return std::unexpected("--align-columns needs --header-rows 1 or more: columns are matched by their header");
    }
    if (arguments.has("--source-column")) options.source_column = arguments.value("--source-column");
    if (arguments.has("--sheet-column")) options.sheet_column = arguments.value("--sheet-column");
    options.skip_blank_rows = arguments.has("--skip-blank-rows");
    auto sheets = sheet_choice(arguments);
    if (!sheets) return std::unexpected(sheets.error());
    options.sheets = *sheets;
    // The separator is on unless --no-separator is given.
    options.separator = !arguments.has("--no-separator");
    if (arguments.has("--overflow")) {
        const std::string& what = arguments.value("--overflow");
        // "fail" leaves whatever overflow value Options sets by default. Any word other than the
        // two is refused.
        if (what == "new-sheet") options.overflow = book::Overflow::NewSheet;
        else if (what != "fail") return std::unexpected(fmt::format("--overflow takes fail or new-sheet, not '{}'", what));
    }
    return options;
}

// Checks the option values before anything runs: a bad one is bad usage.
template <class Check>
bool usage_refused(const CommandDef& command, std::span<const std::string_view> args, const Check& check) {
    // The command line is parsed once more inside run_engine_command. This pass only validates the
    // option values.
    ParseOutcome parsed = parse_arguments(command, args);
    // Help and usage outcomes return false, so run_engine_command parses again and prints them
    // itself.
    if (parsed.kind != ParseOutcome::Kind::Run) return false;
    auto checked = check(parsed.arguments);
    if (checked) return false;
    // The same form as run_engine_command's usage message, but without the usage line.
    std::fprintf(stderr, "talvor-cli %.*s: %s\n'talvor-cli %.*s --help' explains more.\n",
                 static_cast<int>(command.name.size()), command.name.data(), checked.error().c_str(),
                 static_cast<int>(command.name.size()), command.name.data());
    return true;
}

// Warnings go to standard error, keeping them apart from the "(B3) -> skip" lines that
// merge-sheets writes to standard output.
void print_warning(const std::string& line) { std::fprintf(stderr, "warning: %s\n", line.c_str()); }

}  // namespace

int run_merge_book(std::span<const std::string_view> args) {
    // book_options is the check, so a bad option value exits with exit_usage before logging starts
    // or any input is read.
    if (usage_refused(merge_book_def, args, book_options)) return exit_usage;
    return run_engine_command(merge_book_def, args,
                              [](const Arguments& arguments, const Progress& progress) -> defs::error::Result<void> {
                                  // The same arguments passed book_options in the check, so
                                  // dereferencing its result holds.
                                  auto outcome = book::run(
                                      {.sources = arguments.inputs, .output = arguments.output,
                                       .options = *book_options(arguments)},
                                      progress);
                                  if (!outcome) return std::unexpected(outcome.error());
                                  for (const std::string& warning : outcome->warnings) print_warning(warning);
                                  return {};
                              });
}

int run_merge_sheets(std::span<const std::string_view> args) {
    // sheet_choice validated --sheets up front, so the dereference inside the job holds.
    if (usage_refused(merge_sheets_def, args, sheet_choice)) return exit_usage;
    return run_engine_command(merge_sheets_def, args, [](const Arguments& arguments, const Progress& progress) {
        // The engine tells the values it drops; the command lists them.
        return logic::multi_to_single_sheet::handle::run(
            arguments.inputs, arguments.output, *sheet_choice(arguments), progress,
            [](std::string_view address) { fmt::print(stdout, "({}) -> skip\n", address); }, print_warning);
    });
}

}  // namespace talvorlib::cli
