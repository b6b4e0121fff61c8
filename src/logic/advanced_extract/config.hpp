#pragma once
// The join engine's input: up to 26 input books under the slugs "A".."Z",
// the rules, and per sheet where its header row, first data row and key
// column are. A plain value: the wizard's screen state (the preview, the
// checklist, the sheet being worked on) lives with its pages.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <tsl/ordered_map.h>

#include "defs/error.hpp"
#include "defs/header.hpp"
#include "logic/rule.hpp"

namespace talvorlib::logic::advanced_extract::config {

// Per sheet, under its key "A.Sheet1": begin_index is the header row,
// begin_index + count the first data row, primary_key any cell of the key column.
using SheetParams = tsl::ordered_map<std::string, defs::header::SheetParam>;

// The parameters a sheet without an entry of its own is read with.
defs::header::SheetParam default_sheet_param();

// "A" and "Sheet1" give "A.Sheet1"; names the sheet's parameters and its cache.
std::string generate_sheet_param_key(std::string_view file_slug, std::string_view sheet);

struct Config {
    // Slug ("A", "B", ...) to workbook path, in the order the books were picked.
    tsl::ordered_map<std::string, std::filesystem::path> input_files;
    // Each copies one source header cell into row 1 of the output; the engine
    // fills them on its first run and reuses them afterwards.
    std::vector<rule::Rule> header_rules;
    // One per chosen column: the source names the column's cell in row 1.
    std::vector<rule::Rule> record_rules;
    std::filesystem::path output_file;
    SheetParams sheet_params;

    // Reads the text form: [setting] lines "A.key = C1", "A.Sheet2.begin = 3",
    // "A.0.count = 1" (a number is a zero-based sheet position); rule lines
    // under [header] and [record]; "#" starts a comment.
    static defs::error::Result<Config> from(std::string_view text);

    // One "param: ..." line per sheet parameter entry, then "header i: [..]"
    // and "record i: [..]" lines, joined by "\n".
    std::string display() const;

    bool operator==(const Config&) const = default;
};

}  // namespace talvorlib::logic::advanced_extract::config

namespace talvorlib::logic::advanced_extract {
using config::Config;
}
