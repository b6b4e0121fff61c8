// talvor-cli extract: the join of one sheet per input on a key column.

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "cli/cli_common.hpp"
#include "cli/rules_file.hpp"
#include "logic/advanced_extract/config.hpp"
#include "logic/advanced_extract/handle.hpp"
#include "logic/rule_engine/engine.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::cli {

namespace {

// The limit of 26 inputs matches the letters "A" to "Z" that the job gives the inputs. "-r" is not
// marked optional, so parsing makes sure it is present.
const CommandDef extract_def{
    .name = "extract",
    .summary = "join one sheet per input on its key column into \"Sheet1\" of OUT",
    .description =
        "The inputs are the books \"A\", \"B\", ... in the order given (at most 26).\n"
        "RULES names, per book, the key column and the columns to export:\n"
        "\n"
        "    [setting]\n"
        "    A.key = A1             # any cell of the key column of A's Sheet1\n"
        "    A.begin = 1            # header row; data from row begin + count on\n"
        "    A.count = 1\n"
        "    B.Data.key = C1        # sheet Data of B (a number: a sheet position)\n"
        "    [record]\n"
        "    A.Sheet1.A1            # the key column itself\n"
        "    A.Sheet1.B1\n"
        "    B.Data.C1\n"
        "    B.Data.E1\n"
        "\n"
        "OUT gets the headers in row 1 and one row per key value from row 2 on, in\n"
        "the order the key values first occur; the key columns share one column.\n"
        "An existing OUT is updated in its sheet \"Sheet1\". Trace lines of the\n"
        "engine go to standard output.",
    .extra_options = {OptionDef{"-r", "--rules", "RULES", "the rules file (sections [setting], [header], [record])"}},
    .max_inputs = 26,
};

}  // namespace

int run_extract(std::span<const std::string_view> args) {
    return run_engine_command(
        extract_def, args, [](const Arguments& arguments, const Progress& progress) -> defs::error::Result<void> {
            // "-r" is required, so value() here always returns what the user gave.
            auto text = read_rules_file(utils::xlsx::path::from_utf8(arguments.value("-r")));
            if (!text) return std::unexpected(text.error());
            auto config = logic::advanced_extract::Config::from(*text);
            // Errors from reading the file pass on unchanged. Errors from parsing the rules gain
            // the context "invalid rules file".
            if (!config) return std::unexpected(config.error().with_context("invalid rules file"));
            // The first input becomes "A", the second "B", and the 26th, the most allowed, "Z".
            // insert_or_assign replaces any entry already stored under that letter.
            char slug = 'A';
            for (const auto& input : arguments.inputs) {
                config->input_files.insert_or_assign(std::string(1, slug++), input);
            }
            // The output comes from -o and replaces whatever Config::from left in output_file.
            config->output_file = arguments.output;
            // The command line shows what the engine does, line by line.
            const logic::rule_engine::TraceOutputScope trace_to_stdout(stdout);
            auto ran = logic::advanced_extract::handle::run(*config, progress);
            // The trace lines wait in stdout's buffer; they come before
            // whatever is said about the run on standard error.
            std::fflush(stdout);
            // Returned unchanged; run_engine_command turns a failure into the message and
            // exit_failure.
            return ran;
        });
}

}  // namespace talvorlib::cli
