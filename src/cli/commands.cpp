/*
 * Gathers the run function of every subcommand into one static table. In main.cpp, print_help
 * walks this table and run searches it by name. The functions are only declared here, each defined
 * in its own file, and the order of the table is the order the help lists them in.
 */
#include "cli/commands.hpp"

#include <array>

namespace talvorlib::cli {

// Each command's run function lives in a file of its own in this folder.
int run_merge_book(std::span<const std::string_view> args);
int run_merge_sheets(std::span<const std::string_view> args);
int run_dump(std::span<const std::string_view> args);
int run_table_to_row(std::span<const std::string_view> args);
int run_extract(std::span<const std::string_view> args);
int run_text_to_table(std::span<const std::string_view> args);
int run_mask(std::span<const std::string_view> args);

std::span<const Command> commands() {
    // Built once from string literals and function pointers; the returned span points into it and
    // stays valid for the whole program. Each summary repeats the summary in its command's
    // CommandDef, so a change to one needs the same change to the other.
    static constexpr std::array table{
        Command{"merge-book", "stack every sheet of every input into the one sheet \"Sheet1\" of OUT", run_merge_book},
        Command{"merge-sheets", "copy every sheet of every input into a sheet of its own in OUT", run_merge_sheets},
        Command{"table-to-row", "one row of \"Sheet1\" in OUT per input form, one column per picked cell",
                run_table_to_row},
        Command{"extract", "join one sheet per input on its key column into \"Sheet1\" of OUT", run_extract},
        Command{"text-to-table", "text tables (.csv, .txt, .tsv) into OUT, a sheet per file or all in \"Sheet1\"",
                run_text_to_table},
        Command{"mask", "mask personal data in a copy of each input, written to the folder OUT", run_mask},
        Command{"dump", "print every cell of a workbook: sheet, A1 address and value text", run_dump},
    };
    return table;
}

}  // namespace talvorlib::cli
