// talvor-cli mask: personal data in the chosen columns masked, a new workbook per input.

#include <charconv>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "cli/cli_common.hpp"
#include "logic/data_mask/handle.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::cli {

namespace {

namespace data_mask = logic::data_mask;

// Every extra option is optional. --rule is repeatable and --auto is a switch. Because neither is
// required, engine_input checks that at least one of the two was given.
const CommandDef mask_def{
    .name = "mask",
    .summary = "mask personal data (ID, phone and bank card numbers, names, ...) in a copy of each input, in OUT",
    .description =
        "Each input IN is written to OUT/<name><suffix>.xlsx with the chosen columns\n"
        "masked, and OUT/脱敏报告.xlsx lists the cells masked per column and what of\n"
        "each file was left out. OUT is a folder (made when missing); it may be the\n"
        "inputs' own folder, but a run in which an output would overwrite an input is\n"
        "refused before anything is written.\n"
        "\n"
        "--rule SHEET!COLUMN=KIND masks a column of the sheet SHEET in every input;\n"
        "COLUMN is its letters (C) or its header text (手机号). KIND is one of:\n"
        "  id-card      first 6 and last 4 characters kept, the rest \"*\"\n"
        "  phone        first 3 and last 4 kept\n"
        "  bank-card    first 6 and last 4 kept\n"
        "  name         张* for two characters, first and last kept for more\n"
        "  email        first character, \"***\", then \"@\" and the domain\n"
        "  address      first 6 characters kept, then \"****\"\n"
        "  keep:F:L     first F and last L characters kept\n"
        "  replace:TEXT every cell becomes TEXT\n"
        "  pseudonym    \"P\" and 10 hex digits of a keyed hash: equal values get equal\n"
        "               tokens within one run (or one --key-file)\n"
        "  drop         the cells emptied, the header kept\n"
        "--auto adds every column whose values (80% of them: ID numbers with a valid\n"
        "check digit, mobile numbers, bank cards passing the Luhn check, e-mail\n"
        "addresses) or header (姓名, 身份证, 手机, 银行卡, 邮箱, 地址, ...) show the kind;\n"
        "rules win over it. A value not longer than what its kind keeps is masked\n"
        "whole. Masked cells become text and their formulas are dropped; any other\n"
        "cell equal to a masked value is masked the same way. The copy keeps cells,\n"
        "styles, merges, widths and heights only: comments, pivot tables and caches,\n"
        "drawings, defined names and document properties are left out.",
    .extra_options =
        {
            OptionDef{"", "--rule", "SHEET!COLUMN=KIND", "a column to mask (repeatable)", true, true},
            OptionDef{"", "--auto", "", "also mask the columns that look like personal data", true},
            OptionDef{"", "--header-rows", "N", "rows of headers above the values (1)", true},
            OptionDef{"", "--suffix", "TEXT", "added to each output's name (_脱敏)", true},
            OptionDef{"", "--key-file", "F", "keep the pseudonyms' key in F (made when missing)", true},
        },
    .output_help = "the folder the masked workbooks and the report go to",
};

// "Sheet1!C=phone" gives bang 6 and equals 8, so the sheet is "Sheet1", the column is "C" and the
// kind text is "phone".
std::expected<data_mask::handle::ColumnRule, std::string> parse_rule(std::string_view text) {
    const std::size_t bang = text.find('!');
    // '=' is looked for only after the '!'. The sheet name ends at the first '!' and may contain
    // '='. The column ends at the first '=' after it, so a kind such as "replace:a=b" keeps its
    // own '='.
    const std::size_t equals = bang == std::string_view::npos ? bang : text.find('=', bang);
    // bang 0 would mean an empty SHEET, and equals == bang + 1 an empty COLUMN. An empty KIND
    // still gets through here, and parse_mask decides what to do with it.
    if (bang == std::string_view::npos || equals == std::string_view::npos || bang == 0 || equals == bang + 1) {
        return std::unexpected(fmt::format("--rule takes SHEET!COLUMN=KIND, not '{}'", text));
    }
    auto mask = data_mask::parse_mask(text.substr(equals + 1));
    if (!mask) return std::unexpected(fmt::format("--rule '{}': {}", text, mask.error()));
    return data_mask::handle::ColumnRule{std::string(text.substr(0, bang)),
                                         std::string(text.substr(bang + 1, equals - bang - 1)), *mask};
}

// The engine's input from the command line, or what is wrong with it.
std::expected<data_mask::handle::Input, std::string> engine_input(const Arguments& arguments) {
    // Fields the command line does not set keep the defaults of handle::Input.
    data_mask::handle::Input input;
    input.sources = arguments.inputs;
    input.output_folder = arguments.output;
    input.auto_detect = arguments.has("--auto");
    // Rules are kept in the order given. The first bad one ends the check with its message.
    for (const std::string& text : arguments.all("--rule")) {
        auto rule = parse_rule(text);
        if (!rule) return std::unexpected(rule.error());
        input.rules.push_back(std::move(*rule));
    }
    if (input.rules.empty() && !input.auto_detect) return std::unexpected("give --rule SHEET!COLUMN=KIND, or --auto");
    if (arguments.has("--header-rows")) {
        const std::string& text = arguments.value("--header-rows");
        std::uint32_t rows = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), rows);
        // Accepts 0 to 1000 only. from_chars with the end test rejects "+2", " 2" and "2x".
        if (error != std::errc() || end != text.data() + text.size() || rows > 1000) {
            return std::unexpected(fmt::format("--header-rows takes a number of rows, not '{}'", text));
        }
        input.header_rows = rows;
    }
    if (arguments.has("--suffix")) input.suffix = arguments.value("--suffix");
    if (arguments.has("--key-file")) input.key_file = utils::xlsx::path::from_utf8(arguments.value("--key-file"));
    return input;
}

}  // namespace

int run_mask(std::span<const std::string_view> args) {
    // Parsed here only to check the values before anything runs, so a bad --rule gives exit_usage
    // before logging is set up or any file is read. Help and usage outcomes are left to
    // run_engine_command, which parses again.
    ParseOutcome parsed = parse_arguments(mask_def, args);
    if (parsed.kind == ParseOutcome::Kind::Run) {
        if (auto input = engine_input(parsed.arguments); !input) {
            std::fprintf(stderr, "talvor-cli mask: %s\n'talvor-cli mask --help' explains more.\n", input.error().c_str());
            return exit_usage;
        }
    }
    return run_engine_command(mask_def, args, [](const Arguments& arguments, const Progress& progress) -> defs::error::Result<void> {
        // These arguments already passed engine_input in the check above, so *input holds a value.
        auto input = engine_input(arguments);
        auto outcome = data_mask::handle::run(*input, progress);
        if (!outcome) return std::unexpected(outcome.error());
        // Warnings go to standard error, so standard output holds only the written paths: one per
        // masked workbook, then the report.
        for (const std::string& warning : outcome->warnings) std::fprintf(stderr, "warning: %s\n", warning.c_str());
        // Only paths and counts: no value of a cell is ever printed.
        for (const auto& output : outcome->outputs) std::printf("%s\n", utils::xlsx::path::to_utf8(output).c_str());
        std::printf("%s\n", utils::xlsx::path::to_utf8(outcome->report).c_str());
        return {};
    });
}

}  // namespace talvorlib::cli
