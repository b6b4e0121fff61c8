/*
 * Runs the table-to-row engine. run fills in missing record destinations, derives header rules
 * from the record rules when none are given, opens the output, writes the header row, writes one
 * row per input file, and saves. Headers come either from the placeholder sources' addresses or
 * from cells of the first input file; the first header rule decides which. Every cell goes through
 * rule_engine::write_output, and a stop request between files discards the output.
 */
#include "logic/table_to_single_row/handle.hpp"

#include <fmt/format.h>

#include "defs/table/coordinate.hpp"
#include "logic/common/output_guard.hpp"
#include "logic/rule_engine/engine.hpp"
#include "logic/table_to_single_row/cache.hpp"
#include "utils/xlsx/sheet.hpp"

namespace talvorlib::logic::table_to_single_row::handle {

using cache::SheetCache;
using defs::error::Report;
using defs::error::Result;
using defs::header::SheetParam;
using defs::table::coordinate::Coordinate;
using defs::table::coordinate::to_xls_addr;
using defs::table::table::SheetID;
using defs::table::table::SheetIndex;
using defs::table::table::SheetName;
using rule::Rule;
using rule::RuleItem;
using rule_engine::trace;
using rule_engine::write_output;
using utils::xlsx::sheet::SheetReaderWriter;

namespace {

// Header rules whose source is a placeholder write the source's own address
// (the template cell the column came from) as the header text.
Result<void> write_address_headers(const std::vector<Rule>& header_rules, const std::filesystem::path& output_path,
                                   SheetReaderWriter& output) {
    // At each rule's destination, the source coordinate text itself, such as "C5", is written, not
    // a cell value.
    for (const auto& rule : header_rules) {
        const std::string& address = rule.dest.coordinate.raw;
        trace("coordinate: {} value: {}", address, rule.src.coordinate.raw);
        if (auto written = write_output(output, output_path, address, xlsx::CellValue(rule.src.coordinate.raw));
            !written) {
            return written;
        }
    }
    return {};
}

// Header rules naming real cells read them from the first input file.
Result<void> write_cell_headers(const Config& config, SheetReaderWriter& output) {
    // All header cells are read from the first rule's sheet of the first input file. Lookups use
    // only the first rule's slug and sheet id.
    const RuleItem& first = config.header_rules.front().src;
    SheetCache sheet(config.input_files.front(), first.sheet_id, first.file_slug);
    sheet.with_sheet_param(config.sheet_param);
    // parse skips placeholder sources, so when real and placeholder sources are mixed, only the
    // real cells are written.
    for (const auto& rule : config.header_rules) sheet.header_items.push_back(rule.src);
    if (auto parsed = sheet.parse(); !parsed) return parsed;

    const auto mapping = rule::convert_rule_to_mapping_dict(config.header_rules);
    // Values are visited in read order. An address with no rule under the first rule's slug and
    // sheet is skipped.
    for (const auto& [address, value] : sheet.header_values) {
        auto found = mapping.find(rule::mapping_key(first.file_slug, first.sheet_id, address));
        if (found == mapping.end()) continue;
        const std::string& target = found->second.coordinate.raw;
        if (auto written = write_output(output, config.output_file, target, value); !written) return written;
        trace("coordinate: {} value: {}", target, xlsx::render_value_text(value));
    }
    return {};
}

// Row k + 1 holds the k-th input file's values, each in the column of the
// destination of the rule that named its cell.
Result<void> write_records(const Config& config, SheetReaderWriter& output, const Progress& progress) {
    // Checked first because front() below needs a rule; header rules alone may still exist.
    if (config.record_rules.empty()) return {};
    const auto mapping = rule::convert_rule_to_mapping_dict(config.record_rules);
    const RuleItem& first = config.record_rules.front().src;
    // Row 1 holds the headers, so the first file's values land in row 2.
    std::uint32_t row = 1;
    std::size_t done = 0;
    for (const auto& input : config.input_files) {
        // Checked before each file. On a stop, the output is discarded and the stop becomes the
        // run's error.
        if (progress.stop_requested()) {
            output.discard();
            return std::unexpected(common::stopped());
        }
        // Every file is read from the first record rule's sheet. The slug "in" only labels this
        // cache, while the lookups below use the first rule's slug.
        SheetCache sheet(input, first.sheet_id, "in");
        sheet.with_sheet_param(config.sheet_param);
        for (const auto& rule : config.record_rules) sheet.record_items.push_back(rule.src);
        if (auto parsed = sheet.parse(); !parsed) return parsed;

        // The row advances even when a file yields no mapped values, which keeps row k + 1 for the
        // k-th file.
        ++row;
        for (const auto& [address, value] : sheet.record_values) {
            auto found = mapping.find(rule::mapping_key(first.file_slug, first.sheet_id, address));
            if (found == mapping.end()) continue;
            // Only the destination's column is kept, and its row is replaced. A rule sending C5 to
            // out.Sheet1.B3 puts the third file's C5 into B4.
            const std::string target = to_xls_addr(row, found->second.coordinate.col);
            trace("data coordinate: {} value: {}", target, xlsx::render_value_text(value));
            if (auto written = write_output(output, config.output_file, target, value); !written) return written;
        }
        // Reported after a file's row is written, so the count reaches the total only when all
        // files are done.
        if (progress) progress(++done, config.input_files.size());
    }
    return {};
}

}  // namespace

Result<void> infer_record_dest_rules(std::vector<Rule>& rules, const SheetParam& sheet_param) {
    trace("🔍 infer record dest rules...");
    // When named_destinations gives one entry per rule, nothing is left to infer.
    const auto taken = rule_engine::named_destinations(rules);
    if (taken.size() == rules.size()) {
        trace("✅ all dest rules is complete...");
        return {};
    }
    trace("sheet_param: {}", sheet_param.debug());

    // Free columns are taken in row begin_index + count. With begin_index 2 and count 1,
    // placeholder destinations become A3, B3, and so on, skipping the columns that real
    // destinations use.
    rule_engine::FreeColumns free_columns(sheet_param.begin_index + sheet_param.count, rules.size(), taken);
    for (auto& rule : rules) {
        // Rules with real destinations keep them untouched.
        if (!rule.dest.source) continue;
        rule.dest.set_file_slug("out");
        rule.dest.set_sheet_id(SheetName{"Sheet1"});
        // Cannot fail: n columns less at most n - placeholders real ones.
        auto cell = free_columns.take(rule);
        if (!cell) return std::unexpected(cell.error());
        rule.dest.set_coordinate(std::move(*cell));
    }
    trace("infer record dest rules done...");
    return {};
}

Rule infer_header_rule_from_data_rule(const Rule& record_rule) {
    RuleItem source;
    source.file_slug = "na";
    source.sheet_id = SheetIndex{1};
    // The source takes the record source's coordinate under slug "na" and sheet index 1. It is
    // marked as a placeholder, so its address text becomes the header.
    source.coordinate = record_rule.src.coordinate;
    source.is_range = false;
    source.source = true;
    // Rebuilds the raw rule text from the fields just set.
    source.update_raw_rule();

    return rule_engine::make_rule(std::move(source), rule_engine::header_dest(record_rule));
}

Result<void> run(Config& config, const Progress& progress) {
    // With no inputs, nothing is checked or written, not even the refusal of an output among the
    // sources.
    if (config.input_files.empty()) return {};
    if (auto refused = common::refuse_output_among_sources(config.input_files,
                                                                                   config.output_file);
        !refused) {
        return refused;
    }
    // Destinations are completed before header rules are derived, since a derived header rule
    // takes its column from its record's destination.
    if (auto inferred = infer_record_dest_rules(config.record_rules, config.sheet_param); !inferred) return inferred;

    trace("check header rules...");
    // Given header rules are kept as they are; derivation happens only when there are none.
    if (config.header_rules.empty()) {
        if (config.record_rules.empty()) return {};
        for (const auto& rule : config.record_rules) {
            config.header_rules.push_back(infer_header_rule_from_data_rule(rule));
        }
    }

    // The output is opened only after every rule is settled, so an error in the rules creates no
    // output.
    auto output = rule_engine::open_output(config.output_file);
    if (!output) return std::unexpected(output.error());
    // On failure the accessor's release still writes what was written so far.
    auto headers = config.header_rules.front().src.source
                       ? write_address_headers(config.header_rules, config.output_file, *output)
                       : write_cell_headers(config, *output);
    // A header failure returns before any record row is written.
    if (!headers) return headers;
    if (auto records = write_records(config, *output, progress); !records) return records;

    // The result of the save is the run's result.
    return rule_engine::save_output(*output);
}

}  // namespace talvorlib::logic::table_to_single_row::handle
