#pragma once
// The table-to-row engine's input: the forms to read, the output, where the
// header row lies and which cells go where. A plain value: the preview the
// wizard picks cells on lives with its pages.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "defs/error.hpp"
#include "defs/header.hpp"
#include "logic/rule.hpp"

namespace talvorlib::logic::table_to_single_row::config {

struct Config {
    // The filled-in forms, in the order chosen; each gives one output row.
    std::vector<std::filesystem::path> input_files;
    std::filesystem::path output_file;
    // begin_index + count is the row written into inferred destinations;
    // begin_index is also the row header values come from when no header
    // rules name cells. primary_key is carried but unused by this mode.
    defs::header::SheetParam sheet_param;
    // Fill row 1 of the output; derived from record_rules when empty.
    std::vector<rule::Rule> header_rules;
    // One source cell each; every input file gives one row of these.
    std::vector<rule::Rule> record_rules;

    // Reads the text form: [setting] lines "x.begin = 2", "x.count = 1",
    // "x.key = C1"; rule lines under [header] and [record]; "#" starts a comment.
    static defs::error::Result<Config> from(std::string_view text);

    // "param: begin=2, count=1, primary_key=" then one "header i: [..=>..]"
    // and one "record i: [..=>..]" line per rule, joined by "\n".
    std::string display() const;

    bool operator==(const Config&) const = default;
};

}  // namespace talvorlib::logic::table_to_single_row::config

namespace talvorlib::logic::table_to_single_row {
using config::Config;
}
