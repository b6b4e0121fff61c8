#pragma once
// The table-to-row engine: every input form gives one row of the output's
// "Sheet1", one column per record rule, under a header row. Trace lines go
// where rule_engine::set_trace_output says (nowhere by default).

#include <cstddef>
#include <functional>
#include <vector>

#include "defs/error.hpp"
#include "defs/header.hpp"
#include "logic/common/progress.hpp"
#include "logic/rule.hpp"
#include "logic/table_to_single_row/config.hpp"

namespace talvorlib::logic::table_to_single_row::handle {

// Called with the number of input files done and the total, after each file.
using Progress = common::Progress;

// Completes the destinations (adding derived header rules when there are none),
// reads each input file and writes the output, which is saved before
// returning; a failed save is the run's error. Refuses an output that is one
// of the inputs before touching anything. No inputs, or no rules at all:
// success without an output file.
defs::error::Result<void> run(Config& config, const Progress& progress = {});

// Gives every placeholder destination the next free column of row
// begin_index + count in "Sheet1" of "out": out.Sheet1.A3, out.Sheet1.B3, ...
// Columns already taken by real destinations are skipped.
defs::error::Result<void> infer_record_dest_rules(std::vector<rule::Rule>& rules,
                                                  const defs::header::SheetParam& sheet_param);

// The header rule of a record rule: a placeholder source at the record's source
// address (na.1.C5), whose text becomes the header, and the destination's
// column in row 1 (out.Sheet1.B1 for out.Sheet1.B3).
rule::Rule infer_header_rule_from_data_rule(const rule::Rule& record_rule);

}  // namespace talvorlib::logic::table_to_single_row::handle
