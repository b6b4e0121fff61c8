#pragma once
// Text tables (.csv, .txt, .tsv) into one workbook: a sheet per file named
// after its stem, or every file stacked into "Sheet1" under the first file's
// header rows, with a first column naming the file each row came from. Fields
// are typed so that no ID number, code or date loses anything
// (xlsx::type_text_field).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <xlsx/text_table.hpp>

#include "defs/error.hpp"
#include "logic/common/progress.hpp"

namespace talvorlib::logic::text_to_table::handle {

// The source column's title when none is given.
inline constexpr const char* default_source_column = "来源文件";

struct Input {
    std::vector<std::filesystem::path> sources;  // in the order given
    std::filesystem::path output;
    // Settings given for every file; what is unset is detected per file.
    xlsx::TextTableOptions options;
    // Every file into "Sheet1" instead of a sheet each.
    bool one_sheet = false;
    // The title of the first column of the one sheet, holding each row's file name.
    std::string source_column = default_source_column;

    bool operator==(const Input&) const = default;
};

// What a finished run has to say: a line per empty file.
struct Outcome {
    std::vector<std::string> warnings;
};

using common::Progress;

// Reads every source and writes the output, only once every source was read.
// Sheet names are the file stems cut to 31 characters; names that meet (data.csv
// and data.txt, or long names once cut) are told apart by "~2", "~3", ... in
// place of their last characters. An empty file gives an empty sheet (or no
// rows) and a warning. Refuses an output that is one of the sources before
// reading anything. A file's failure names the file, line and byte offset.
defs::error::Result<Outcome> run(const Input& input, const Progress& progress = {});

}  // namespace talvorlib::logic::text_to_table::handle
