#pragma once
// The extraction engine: a full outer join of one sheet per input book on
// each sheet's key column, projected onto the chosen columns, written to
// "Sheet1" of the output with the column headers in row 1. Trace lines go
// where rule_engine::set_trace_output says (nowhere by default).

#include <cstddef>
#include <functional>
#include <vector>

#include "defs/error.hpp"
#include "defs/header.hpp"
#include "logic/common/progress.hpp"
#include "logic/advanced_extract/config.hpp"
#include "logic/rule.hpp"

namespace talvorlib::logic::advanced_extract::handle {

// Called with the number of input sheets read and the total, after each sheet.
using Progress = common::Progress;

// Completes the record rules, derives the header rules on the first run, reads
// every sheet the rules name, and writes one row per key value, in the order
// the key values were first met (sheets in order, rows in order). The output
// is saved before returning; a failed save is the run's error. Refuses an
// output that is one of the inputs before touching anything. No inputs:
// success without an output file.
defs::error::Result<void> run(Config& config, const Progress& progress = {});

// Gives every placeholder destination of the record rules an output column:
// the key columns of all sheets share the first free column, every other
// column takes the next free one, in rule order. Fails when a rule finds no
// free column left.
defs::error::Result<void> infer_data_rule(std::vector<rule::Rule>& record_rules, const config::SheetParams& sheet_params);

// The rule copying the header cell of a record rule's column (row begin_index
// of its sheet) into row 1 of the destination's column.
rule::Rule infer_header_rule_from_data_rule(const rule::Rule& record_rule, const defs::header::SheetParam& sheet_param);

}  // namespace talvorlib::logic::advanced_extract::handle
