#pragma once
// Many workbooks into one workbook: every sheet of every source, stacked one
// under another into the single sheet "Sheet1" of a new workbook, each followed
// by a blank separator row merged across the sheet's width. Values, cell
// styles, merged ranges, column widths and row heights come along.
//
// Options make it stack tables rather than sheets: header rows written once,
// columns matched by their headers, a column naming each row's file (and
// sheet), blank rows left out, chosen sheets only, no separator, and rows past
// the last one continued on further sheets. With every option off the output
// is what the plain run writes, byte for byte.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "defs/error.hpp"
#include "logic/common/progress.hpp"
#include "logic/stacking/sheet_choice.hpp"

namespace talvorlib::logic::multi_to_single_book::handle {

// Log records of the run carry this target.
inline constexpr const char* log_target = "talvorlib::logic::multi_to_single_book::handle";

// More header rows than this is no table header; the limit keeps the header work small.
inline constexpr std::uint32_t max_header_rows = 1000;

// What happens to rows past the last row of a sheet (1,048,576).
enum class Overflow {
    Fail,      // the run fails, as the plain run does
    NewSheet,  // they continue on "Sheet1 (2)", "Sheet1 (3)", ..., each under the same header
};

struct Options {
    // The first rows of each sheet are its header: written once, from the first
    // sheet taken; every sheet contributes the rows below its own.
    std::uint32_t header_rows = 0;
    // Each column goes under the output column of the same header (needs header_rows >= 1).
    bool align_columns = false;
    // A first column holding each row's file name (with extension, no folder), under this title.
    std::optional<std::string> source_column;
    // A column holding each row's sheet name, after the file column, under this title.
    std::optional<std::string> sheet_column;
    // Data rows without any value (styles do not count) are left out.
    bool skip_blank_rows = false;
    stacking::SheetChoice sheets;
    // The merged blank row after each sheet.
    bool separator = true;
    Overflow overflow = Overflow::Fail;

    bool operator==(const Options&) const = default;
};

// What a finished run has to say: named sheets a file lacks, merged ranges
// that could not stay whole.
struct Outcome {
    std::vector<std::string> warnings;
};

struct Input {
    std::vector<std::filesystem::path> sources;  // in the order given
    std::filesystem::path output;
    Options options;

    bool operator==(const Input&) const = default;
};

// Stacks the chosen sheets of the sources (files in the order given, each
// file's sheets in workbook order) and writes the result to the output. The output is
// written only at the end and only when every source was copied; an output
// path that is one of the sources is refused before anything is read. A failed
// write is an error ("write to book failed" around the writer's message).
defs::error::Result<Outcome> run(const Input& input, const common::Progress& progress = {});

// The same with every option off.
defs::error::Result<void> run(std::span<const std::filesystem::path> sources, const std::filesystem::path& output,
                              const common::Progress& progress = {});

}  // namespace talvorlib::logic::multi_to_single_book::handle
