#pragma once
// One sheet of one form as the table-to-row engine needs it: the source items
// it wants and the values read for them.

#include <string>

#include <tsl/ordered_map.h>
#include <xlsx/value.hpp>

#include "defs/error.hpp"
#include "defs/header.hpp"
#include "logic/rule.hpp"
#include "logic/rule_engine/engine.hpp"

namespace talvorlib::logic::table_to_single_row::cache {

// A1 address -> cell value as read (rich text as its plain text), in the
// order the addresses were first read.
using CellValues = tsl::ordered_map<std::string, xlsx::CellValue>;

struct SheetCache : rule_engine::SheetRequest {
    // Filled by parse(); a cell that does not exist has no entry, an empty one
    // has the empty value.
    CellValues header_values;
    CellValues record_values;

    using SheetRequest::SheetRequest;

    SheetCache& with_sheet_param(const defs::header::SheetParam& param);

    // Reads the header items' cells (placeholders skipped) into header_values,
    // or, with no header items, row begin_index of each record item's column;
    // then the record items' cells into record_values. The workbook is only
    // read, once. Fails when it cannot be read or lacks the sheet.
    defs::error::Result<void> parse();

    // The path in quotes, ",", the slug: "forms/a.xlsx",in
    std::string display() const;
};

}  // namespace talvorlib::logic::table_to_single_row::cache
