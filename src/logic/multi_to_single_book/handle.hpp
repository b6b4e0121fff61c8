#pragma once
// Many workbooks into one workbook: every sheet of every source, stacked one
// under another into the single sheet "Sheet1" of a new workbook, each followed
// by a blank separator row merged across the sheet's width. Values, cell
// styles, merged ranges, column widths and row heights come along.

#include <filesystem>
#include <span>

#include "defs/error.hpp"
#include "logic/common/progress.hpp"

namespace talvorlib::logic::multi_to_single_book::handle {

// Log records of the run carry this target.
inline constexpr const char* log_target = "talvorlib::logic::multi_to_single_book::handle";

// Stacks the sheets of `sources` (files in the order given, each file's sheets
// in workbook order) and writes the result to `output`. The output is written
// only at the end and only when every source was copied; an output path that
// is one of the sources is refused before anything is read. A failed write is
// an error ("write to book failed" around the writer's message).
defs::error::Result<void> run(std::span<const std::filesystem::path> sources, const std::filesystem::path& output,
                              const common::Progress& progress = {});

}  // namespace talvorlib::logic::multi_to_single_book::handle
