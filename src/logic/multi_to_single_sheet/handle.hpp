#pragma once
// Many workbooks into one sheet each: every sheet of every source is copied
// into a sheet of its own in one new workbook, named "<file stem>_<sheet name>"
// (shop1_Sales for the sheet Sales of shop1.xlsx), at the same cell positions,
// with values, cell styles, merged ranges, column widths and row heights.

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "defs/error.hpp"
#include "logic/common/progress.hpp"
#include "logic/stacking/sheet_choice.hpp"

namespace talvorlib::logic::multi_to_single_sheet::handle {

// The output sheet name for sheet `sheet_name` of the file whose name without
// ".xlsx" is `file_stem`: "{stem}_{sheet}", made into a name spreadsheet
// applications accept. Each of : \ / ? * [ ], a control character, and an
// apostrophe at either end becomes "_"; the name is cut to 31 characters as
// Excel counts them (UTF-16 units), never inside a character; invalid UTF-8
// becomes U+FFFD.
std::string form_sheet_name(std::string_view file_stem, std::string_view sheet_name);

// The A1 address ("B3") of a cell whose value was dropped, in its source sheet.
using SkippedCell = std::function<void(std::string_view address)>;

// Copies every sheet of `sources` (files in the order given, each file's sheets
// in workbook order) into a sheet of its own and writes the result to `output`.
// Two sources giving the same sheet name (exactly, or but for letter case,
// which spreadsheet applications do not tell apart) fail with "name duplicate.";
// names that only meet once cut to 31 units are told apart by "~2", "~3", ...
// in place of their last characters.
// Nothing is written unless every source was copied; an output path that is
// one of the sources is refused before anything is read; a failed write is an
// error ("Failed to write Excel file" around the writer's message). A value
// inside a merged range other than at its top-left is dropped, and its cell
// handed to `skipped`.
defs::error::Result<void> run(std::span<const std::filesystem::path> sources, const std::filesystem::path& output,
                              const common::Progress& progress, const SkippedCell& skipped);
// The same over the chosen sheets of each source only; a named sheet a source
// lacks is told to `warn`, and the run goes on.
defs::error::Result<void> run(std::span<const std::filesystem::path> sources, const std::filesystem::path& output,
                              const stacking::SheetChoice& sheets, const common::Progress& progress,
                              const SkippedCell& skipped, const stacking::Warn& warn);
// The same without telling the dropped cells.
defs::error::Result<void> run(std::span<const std::filesystem::path> sources, const std::filesystem::path& output,
                              const common::Progress& progress = {});

}  // namespace talvorlib::logic::multi_to_single_sheet::handle
