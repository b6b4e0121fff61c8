// talvor-cli table-to-row: one output row per filled-in form.

#include <cstdio>
#include <span>
#include <string_view>

#include <fmt/format.h>

#include "cli/cli_common.hpp"
#include "cli/rules_file.hpp"
#include "logic/table_to_single_row/config.hpp"
#include "logic/table_to_single_row/handle.hpp"
#include "logic/rule_engine/engine.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::cli {

namespace {

// The command's help text and its one extra option, handed to run_engine_command together with the
// job; the -r option declared here is the one the job reads back through arguments.value("-r").
const CommandDef table_to_row_def{
    .name = "table-to-row",
    .summary = "one row of \"Sheet1\" in OUT per input form, one column per picked cell",
    .description =
        "RULES names the picked cells of the form, one rule per line under [record]:\n"
        "\n"
        "    [setting]\n"
        "    sheet.begin = 2        # row of the header values (begin + count: row of\n"
        "    sheet.count = 1        # the destinations given to rules without one)\n"
        "    [record]\n"
        "    in.Sheet1.C5           # shop name -> next free column\n"
        "    in.Sheet1.F9-out.Sheet1.D3\n"
        "\n"
        "Every rule reads the sheet of the first rule. Row 1 of OUT gets a header\n"
        "per column (the picked address, or [header] rules when given), row k + 1 the\n"
        "values of the k-th input. An existing OUT is updated in its sheet \"Sheet1\".\n"
        "Progress lines of the engine go to standard output.",
    .extra_options = {OptionDef{"-r", "--rules", "RULES", "the rules file (sections [setting], [header], [record])"}},
};

}  // namespace

// Returns whatever run_engine_command gives for these arguments; the lambda is the job, and it
// receives the parsed arguments and a progress sink.
int run_table_to_row(std::span<const std::string_view> args) {
    return run_engine_command(
        table_to_row_def, args, [](const Arguments& arguments, const Progress& progress) -> defs::error::Result<void> {
            // The rules text is read first, so a missing or unreadable file ends the job with that
            // error before handle::run opens any input.
            auto text = read_rules_file(utils::xlsx::path::from_utf8(arguments.value("-r")));
            if (!text) return std::unexpected(text.error());
            auto config = logic::table_to_single_row::Config::from(*text);
            // A parse error keeps its own message, with "invalid rules file" added as context.
            if (!config) return std::unexpected(config.error().with_context("invalid rules file"));
            // Input and output paths come from the command line, not from the rules file, so they
            // are assigned after parsing and overwrite whatever Config::from left in them.
            config->input_files = arguments.inputs;
            config->output_file = arguments.output;
            // The command line shows what the engine does, line by line.
            const logic::rule_engine::TraceOutputScope trace_to_stdout(stdout);
            // The trace scope is still alive here, so the engine's lines go to stdout while it
            // runs; the scope ends when the lambda returns.
            auto ran = logic::table_to_single_row::handle::run(*config, progress);
            // The trace lines wait in stdout's buffer; they come before
            // whatever is said about the run on standard error.
            std::fflush(stdout);
            // The engine's result goes back unchanged, success or failure, but only after the
            // flush.
            return ran;
        });
}

}  // namespace talvorlib::cli
