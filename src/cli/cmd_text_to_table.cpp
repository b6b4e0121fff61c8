// talvor-cli text-to-table: text tables (.csv, .txt, .tsv) into a workbook.

#include <charconv>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/cli_common.hpp"
#include "logic/text_to_table/handle.hpp"

namespace talvorlib::cli {

namespace {

// Help text and the options that engine_input reads; run_text_to_table hands this to both
// parse_arguments and run_engine_command.
const CommandDef text_to_table_def{
    .name = "text-to-table",
    .summary = "text tables (.csv, .txt, .tsv) into OUT, a sheet per file or all in \"Sheet1\"",
    .description =
        "Each input becomes a sheet named after its file name without extension\n"
        "(at most 31 characters; names that meet get \"~2\", \"~3\", ...). With\n"
        "--one-sheet every input is stacked into \"Sheet1\" under the first file's\n"
        "header rows, with a first column holding each row's file name.\n"
        "\n"
        "The encoding (a byte-order mark, else UTF-8 when valid, else GB18030), the\n"
        "delimiter (the one that splits the first 100 lines most evenly) and the\n"
        "header rows are detected unless given. Fields keep every digit: leading\n"
        "zeros, numbers of 11 or more digits and ID numbers ending in X stay text;\n"
        "other numbers, percentages (\"0.00%\") and dates such as 2024-01-05,\n"
        "2024/1/5 and 2024年1月5日 (\"yyyy-mm-dd\") become numbers and dates. An\n"
        "empty input gives an empty sheet and a warning on standard error. Errors\n"
        "name the file, the line and the byte offset.",
    .extra_options =
        {
            OptionDef{"", "--encoding", "ENCODING", "auto, utf-8, gb18030, utf-16le or utf-16be (auto)", true},
            OptionDef{"", "--delimiter", "DELIMITER", "auto, comma, tab, semicolon, pipe or space (auto)", true},
            OptionDef{"", "--header-rows", "N", "leading rows kept as text titles (1)", true},
            OptionDef{"", "--one-sheet", "", "stack every input into \"Sheet1\"", true},
            OptionDef{"", "--source-column", "TEXT", "the title of --one-sheet's file column (来源文件)", true},
        },
};

// The engine's input from the command line, or what is wrong with it.
std::expected<logic::text_to_table::handle::Input, std::string> engine_input(const Arguments& arguments) {
    // Builds the engine input field by field and returns at the first bad option, so each error
    // names just one problem.
    logic::text_to_table::handle::Input input;
    input.sources = arguments.inputs;
    input.output = arguments.output;
    input.one_sheet = arguments.has("--one-sheet");
    if (arguments.has("--source-column")) {
        // --source-column only titles the file column that --one-sheet adds, so giving it alone is
        // refused rather than ignored.
        if (!input.one_sheet) return std::unexpected("--source-column needs --one-sheet");
        input.source_column = arguments.value("--source-column");
    }
    // An empty or "auto" name leaves the encoding unset, so the engine detects it; any other name
    // must be one that encoding_from_name knows.
    if (const std::string& name = arguments.value("--encoding"); !name.empty() && name != "auto") {
        input.options.encoding = xlsx::encoding_from_name(name);
        if (!input.options.encoding) return std::unexpected(fmt::format("unknown encoding '{}'", name));
    }
    // The same rule as for the encoding: "auto" or no value keeps detection, and an unknown name
    // is a usage error.
    if (const std::string& name = arguments.value("--delimiter"); !name.empty() && name != "auto") {
        input.options.delimiter = xlsx::delimiter_from_name(name);
        if (!input.options.delimiter) return std::unexpected(fmt::format("unknown delimiter '{}'", name));
    }
    // The default of one header row is set before the option is looked at, so leaving out
    // --header-rows gives 1.
    input.options.header_rows = 1;
    if (arguments.has("--header-rows")) {
        const std::string& text = arguments.value("--header-rows");
        std::size_t rows = 0;
        // from_chars must consume the whole text. "3" gives 3; "3x" stops early at the x and "-1"
        // or "" set an error, so both are refused. "0" is accepted.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rows);
        if (error != std::errc() || end != text.data() + text.size()) {
            return std::unexpected(fmt::format("--header-rows takes a number of rows, not '{}'", text));
        }
        input.options.header_rows = rows;
    }
    return input;
}

}  // namespace

// The arguments are parsed twice: once here to check the option values, and again inside
// run_engine_command.
int run_text_to_table(std::span<const std::string_view> args) {
    // The option values are checked before anything runs: a bad one is bad usage.
    ParseOutcome parsed = parse_arguments(text_to_table_def, args);
    // Only a parse that would run is checked; help requests and parse errors pass to
    // run_engine_command unchanged.
    if (parsed.kind == ParseOutcome::Kind::Run) {
        if (auto input = engine_input(parsed.arguments); !input) {
            std::fprintf(stderr, "talvor-cli text-to-table: %s\n'talvor-cli text-to-table --help' explains more.\n",
                         input.error().c_str());
            // Returns exit_usage rather than a failure code, so a bad option value exits the way
            // other bad usage does.
            return exit_usage;
        }
    }
    return run_engine_command(
        text_to_table_def, args, [](const Arguments& arguments, const Progress& progress) -> defs::error::Result<void> {
            // These same arguments already passed engine_input before run_engine_command was
            // called, so input holds a value here.
            auto input = engine_input(arguments);
            auto outcome = logic::text_to_table::handle::run(*input, progress);
            if (!outcome) return std::unexpected(outcome.error());
            // Warnings, such as the one for an empty input, do not fail the run: each goes to
            // standard error and the job still succeeds.
            for (const std::string& warning : outcome->warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
            return {};
        });
}

}  // namespace talvorlib::cli
