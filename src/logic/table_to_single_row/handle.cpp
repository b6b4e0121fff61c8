#include "logic/table_to_single_row/handle.hpp"

#include <cstdio>
#include <deque>
#include <unordered_set>

#include <fmt/format.h>

#include "defs/table/coordinate.hpp"
#include "logic/multi_to_single_book/stacking.hpp"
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
using utils::xlsx::sheet::SheetReaderWriter;

namespace {

std::string path_text(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Progress lines of this engine go to standard output, not to the log.
template <class... Args>
void trace(fmt::format_string<Args...> format, Args&&... args) {
    fmt::print(stdout, format, std::forward<Args>(args)...);
    std::fputc('\n', stdout);
}

Report write_failed(const defs::error::Errorx& error, const std::filesystem::path& output, std::string_view address) {
    return Report(error).context(fmt::format("cannot write {} of {:?}", address, path_text(output)));
}

// Header rules whose source is a placeholder write the source's own address
// (the template cell the column came from) as the header text.
Result<void> write_address_headers(const std::vector<Rule>& header_rules, const std::filesystem::path& output_path,
                                   SheetReaderWriter& output) {
    for (const auto& rule : header_rules) {
        const std::string& address = rule.dest.coordinate.raw;
        trace("coordinate: {} value: {}", address, rule.src.coordinate.raw);
        if (auto written = output.set_value(address, rule.src.coordinate.raw); !written) {
            return std::unexpected(write_failed(written.error(), output_path, address));
        }
    }
    return {};
}

// Header rules naming real cells read them from the first input file.
Result<void> write_cell_headers(const Config& config, SheetReaderWriter& output) {
    const RuleItem& first = config.header_rules.front().src;
    SheetCache sheet(config.input_files.front(), first.sheet_id, first.file_slug);
    sheet.with_sheet_param(config.sheet_param);
    for (const auto& rule : config.header_rules) sheet.header_items.push_back(rule.src);
    if (auto parsed = sheet.parse(); !parsed) return parsed;

    const auto mapping = rule::convert_rule_to_mapping_dict(config.header_rules);
    for (const auto& [address, value] : sheet.header_values) {
        auto found = mapping.find(rule::mapping_key(first.file_slug, first.sheet_id, address));
        if (found == mapping.end()) continue;
        const std::string& target = found->second.coordinate.raw;
        if (auto written = output.set_value(target, value); !written) {
            return std::unexpected(write_failed(written.error(), config.output_file, target));
        }
        trace("coordinate: {} value: {}", target, value);
    }
    return {};
}

// Row k + 1 holds the k-th input file's values, each in the column of the
// destination of the rule that named its cell.
Result<void> write_records(const Config& config, SheetReaderWriter& output, const Progress& progress) {
    if (config.record_rules.empty()) return {};
    const auto mapping = rule::convert_rule_to_mapping_dict(config.record_rules);
    const RuleItem& first = config.record_rules.front().src;
    std::uint32_t row = 1;
    std::size_t done = 0;
    for (const auto& input : config.input_files) {
        SheetCache sheet(input, first.sheet_id, "in");
        sheet.with_sheet_param(config.sheet_param);
        for (const auto& rule : config.record_rules) sheet.record_items.push_back(rule.src);
        if (auto parsed = sheet.parse(); !parsed) return parsed;

        ++row;
        for (const auto& [address, value] : sheet.record_values) {
            auto found = mapping.find(rule::mapping_key(first.file_slug, first.sheet_id, address));
            if (found == mapping.end()) continue;
            const std::string target = to_xls_addr(row, found->second.coordinate.col);
            trace("data coordinate: {} value: {}", target, value);
            if (auto written = output.set_value(target, value); !written) {
                return std::unexpected(write_failed(written.error(), config.output_file, target));
            }
        }
        if (progress) progress(++done, config.input_files.size());
    }
    return {};
}

}  // namespace

Result<void> infer_record_dest_rules(std::vector<Rule>& rules, const SheetParam& sheet_param) {
    trace("🔍 infer record dest rules...");
    std::unordered_set<std::string> taken;
    for (const auto& rule : rules) {
        if (!rule.dest.source) taken.insert(rule.dest.coordinate.raw);
    }
    if (taken.size() == rules.size()) {
        trace("✅ all dest rules is complete...");
        return {};
    }
    trace("sheet_param: {}", sheet_param.debug());

    const std::uint32_t base_row = sheet_param.begin_index + sheet_param.count;
    std::deque<std::string> free_columns;
    for (std::size_t col = 1; col <= rules.size(); ++col) {
        std::string address = to_xls_addr(base_row, static_cast<std::uint32_t>(col));
        if (!taken.contains(address)) free_columns.push_back(std::move(address));
    }

    for (auto& rule : rules) {
        if (!rule.dest.source) continue;
        rule.dest.set_file_slug("out");
        rule.dest.set_sheet_id(SheetName{"Sheet1"});
        // Cannot happen: n columns less at most n - placeholders real ones.
        if (free_columns.empty()) {
            return std::unexpected(Report(fmt::format("no free output column left for the rule {}", rule.raw_rule)));
        }
        auto cell = Coordinate::from(free_columns.front());
        if (!cell) return std::unexpected(Report(cell.error()));
        free_columns.pop_front();
        rule.dest.set_coordinate(std::move(*cell));
    }
    trace("infer record dest rules done...");
    return {};
}

Rule infer_header_rule_from_data_rule(const Rule& record_rule) {
    RuleItem source;
    source.file_slug = "na";
    source.sheet_id = SheetIndex{1};
    source.coordinate = record_rule.src.coordinate;
    source.is_range = false;
    source.source = true;
    source.update_raw_rule();

    RuleItem dest = record_rule.dest;
    dest.set_coordinate(Coordinate(1, record_rule.dest.coordinate.col));

    Rule header;
    header.raw_rule = source.raw_rule + "-" + dest.raw_rule;
    header.src = std::move(source);
    header.dest = std::move(dest);
    return header;
}

Result<void> run(Config& config, const Progress& progress) {
    if (config.input_files.empty()) return {};
    if (auto refused = multi_to_single_book::stacking::refuse_output_among_sources(config.input_files,
                                                                                   config.output_file);
        !refused) {
        return refused;
    }
    if (auto inferred = infer_record_dest_rules(config.record_rules, config.sheet_param); !inferred) return inferred;

    trace("check header rules...");
    if (config.header_rules.empty()) {
        if (config.record_rules.empty()) return {};
        for (const auto& rule : config.record_rules) {
            config.header_rules.push_back(infer_header_rule_from_data_rule(rule));
        }
    }

    trace("create output xlsx writer...");
    auto output = SheetReaderWriter::open(path_text(config.output_file), SheetName{"Sheet1"});
    if (!output) {
        return std::unexpected(
            Report(output.error()).context(fmt::format("cannot open the output {:?}", path_text(config.output_file))));
    }
    // On failure the accessor's release still writes what was written so far.
    auto headers = config.header_rules.front().src.source
                       ? write_address_headers(config.header_rules, config.output_file, *output)
                       : write_cell_headers(config, *output);
    if (!headers) return headers;
    if (auto records = write_records(config, *output, progress); !records) return records;

    if (auto saved = output->save(); !saved) {
        return std::unexpected(Report(saved.error()).context("cannot save the output"));
    }
    return {};
}

}  // namespace talvorlib::logic::table_to_single_row::handle
