#pragma once
// Data masking: each input workbook is read, the chosen columns are masked and
// a new workbook is written per input, holding nothing of an original value.
//
// What makes sure nothing survives: every sheet is written anew from its
// cells, so the shared strings are rebuilt from the cells written. Of the rest
// of the input the copy keeps what a read-modify-write keeps (drawings, charts,
// conditional formats, hyperlinks, views, page setup, ...) except the parts
// that hold copies of cell data by their nature (pivot caches and tables,
// external link caches, query tables, table definitions, custom XML, document
// properties), comments on sheets where cells were masked, and defined names
// holding values of their own; and every part, relationship and element still
// kept is searched for every masked original, leaving out what holds one
// (xlsx::keep_vetted_content). The report lists what was left out.
// A cell anywhere else in the workbook equal to a masked original, or a formula
// with it as a literal, is masked the same way ("其他单元格").

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "defs/error.hpp"
#include "logic/common/progress.hpp"
#include "logic/data_mask/mask.hpp"

namespace talvorlib::logic::data_mask::handle {

inline constexpr const char* default_suffix = "_脱敏";
inline constexpr const char* report_file_name = "脱敏报告.xlsx";
// What the processing log shows for a run stopped after writing {} of the copies
// (and no report).
inline constexpr const char* stopped_after_line = "已停止：已写入 {} 个文件，其余未处理，也未写入脱敏报告";
// The kind shown in the report for cells masked because they equal a masked value.
inline constexpr const char* other_cells_label = "其他单元格";

// A column of a sheet to mask in every input: `column` is its letters ("C")
// or its header text ("手机号", the header rows' texts joined by " ").
struct ColumnRule {
    std::string sheet;
    std::string column;
    Mask mask;
    bool operator==(const ColumnRule&) const = default;
};

struct Input {
    std::vector<std::filesystem::path> sources;
    std::filesystem::path output_folder;
    std::vector<ColumnRule> rules;
    // Every column the detection suggests, besides (and under) the rules.
    bool auto_detect = false;
    std::uint32_t header_rows = 1;
    std::string suffix = default_suffix;
    // Reuse (or create) the pseudonyms' key here; a fresh key per run otherwise.
    std::optional<std::filesystem::path> key_file;

    bool operator==(const Input&) const = default;
};

// A row of the report's "脱敏明细".
struct MaskedColumn {
    std::string file;    // the input's file name
    std::string sheet;
    std::string column;  // "C（手机号）"
    std::string kind;    // mask_label, or other_cells_label
    std::size_t cells = 0;
};

// A row of the report's "未保留的部分".
struct LeftOut {
    std::string file;
    std::string part;
    std::string reason;
};

struct Outcome {
    std::vector<std::filesystem::path> outputs;  // in the order of the sources
    std::filesystem::path report;
    std::vector<MaskedColumn> columns;
    std::vector<LeftOut> left_out;
    std::vector<std::string> warnings;
};

using common::Progress;

// OUTDIR/<stem><suffix>.xlsx.
std::filesystem::path output_path(const Input& input, const std::filesystem::path& source);

// Checks everything it can before writing anything (no output may overwrite an
// input or another output; the suffix is a plain name), then masks and writes
// the inputs one by one and the report last. A stop between files keeps the
// copies already written and returns a stop whose line says how many. A rule whose sheet or header a
// file lacks fails that file, so no column meant to be masked is written as it
// was. No original value goes into the log or the outcome.
defs::error::Result<Outcome> run(const Input& input, const Progress& progress = {});

}  // namespace talvorlib::logic::data_mask::handle
