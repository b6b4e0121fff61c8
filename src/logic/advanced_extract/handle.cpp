// The join, in the order run() takes it:
//   rule inference     infer_data_rule, infer_header_rule_from_data_rule
//   sheet caches       make_caches, parse_caches, check_key_columns
//   output             write_headers, collect_identifiers, write_records
//   trace listings     debug texts of the maps the trace lines print
#include "logic/advanced_extract/handle.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>

#include <core_utils/heap.hpp>
#include <fmt/format.h>
#include <tsl/ordered_set.h>

#include "defs/table/coordinate.hpp"
#include "defs/table/mode.hpp"
#include "logic/advanced_extract/cache.hpp"
#include "logic/common/failure.hpp"
#include "logic/common/output_guard.hpp"
#include "logic/rule_engine/engine.hpp"
#include "utils/xlsx/sheet.hpp"

namespace talvorlib::logic::advanced_extract::handle {

using cache::SheetCache;
using config::generate_sheet_param_key;
using config::SheetParams;
using defs::error::Report;
using defs::error::Result;
using defs::header::SheetParam;
using defs::table::coordinate::Coordinate;
using defs::table::coordinate::to_xls_addr;
using defs::table::table::SheetName;
using rule::Rule;
using rule::RuleItem;
using rule_engine::TraceBuffer;
using rule_engine::trace;
using rule_engine::write_output;
using utils::xlsx::sheet::SheetReaderWriter;

namespace {

using Caches = tsl::ordered_map<std::string, SheetCache>;
using Mapping = std::unordered_map<std::string, RuleItem>;
using Identifiers = tsl::ordered_set<std::string_view>;

std::string sheet_key(const RuleItem& item) {
    return generate_sheet_param_key(item.file_slug, item.sheet_id.display());
}

// --- trace listings ----------------------------------------------------------

std::string debug_text(const RuleItem& item) {
    return fmt::format("RuleItem {{ file_slug: {:?}, sheet_id: {}, raw_rule: {:?}, coordinate: {}, is_range: {}, "
                       "source: {} }}",
                       item.file_slug, item.sheet_id.debug(), item.raw_rule, item.coordinate.debug(), item.is_range,
                       item.source);
}

void trace_mapping(std::string_view title, const Mapping& mapping) {
    if (rule_engine::trace_output() == nullptr) return;
    TraceBuffer out;
    out.text("{}{{", title);
    bool first = true;
    for (const auto& [key, item] : mapping) {
        out.text("{}{:?}: {}", first ? "" : ", ", key, debug_text(item));
        first = false;
    }
    out.line("}}");
}

void trace_sheet_params(const SheetParams& params) {
    TraceBuffer out;
    out.text("sheet_params: {{");
    bool first = true;
    for (const auto& [key, param] : params) {
        out.text("{}{:?}: {}", first ? "" : ", ", key, param.debug());
        first = false;
    }
    out.line("}}");
}

void trace_identifiers(const Identifiers& identifiers) {
    TraceBuffer out;
    out.text("primary_ids: {{");
    bool first = true;
    for (std::string_view id : identifiers) {
        out.text("{}{:?}", first ? "" : ", ", id);
        first = false;
    }
    out.line("}}");
}

// --- sheet caches ------------------------------------------------------------

Result<void> add_to_cache(Caches& caches, const Config& config, const Rule& rule, bool header) {
    auto path = config.input_files.find(rule.src.file_slug);
    if (path == config.input_files.end()) {
        return std::unexpected(Report(fmt::format("the rule {} names the file {:?}, which is not an input",
                                                  rule.raw_rule, rule.src.file_slug))
                                   .context("not found file slug and path"));
    }
    auto [entry, added] = caches.try_emplace(sheet_key(rule.src), path->second, rule.src.sheet_id, rule.src.file_slug);
    SheetCache& cache = entry.value();
    (header ? cache.header_items : cache.record_items).push_back(rule.src);
    return {};
}

Result<Caches> make_caches(const Config& config) {
    Caches caches;
    trace("init sheetx for all header rules...");
    for (const auto& rule : config.header_rules) {
        if (auto added = add_to_cache(caches, config, rule, true); !added) return std::unexpected(added.error());
    }
    trace("init sheetx for all record rules...");
    for (const auto& rule : config.record_rules) {
        if (auto added = add_to_cache(caches, config, rule, false); !added) return std::unexpected(added.error());
    }
    return caches;
}

// Each sheet is read from its own file into its own cache, so the sheets are
// read side by side on a few threads. Progress is reported on the calling
// thread, in the caches' order; the error returned is the first in that order,
// as reading one after the other would give. A failure stops further reading.
Result<void> parse_caches(Caches& caches, const SheetParams& sheet_params, const Progress& progress) {
    trace("sheetx parse rule...");
    std::vector<SheetCache*> sheets;
    sheets.reserve(caches.size());
    for (auto it = caches.begin(); it != caches.end(); ++it) {
        SheetCache& cache = it.value();
        if (auto param = sheet_params.find(it->first); param != sheet_params.end()) {
            cache.with_sheet_param(param->second);
        }
        sheets.push_back(&cache);
    }

    std::mutex mutex;
    std::condition_variable finished;
    std::vector<std::optional<Result<void>>> results(sheets.size());
    std::vector<std::exception_ptr> exceptions(sheets.size());
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    auto work = [&] {
        // A sheet once taken is always answered: the wait below may be for it.
        // (Looking at `stop` after taking one let a thread leave a sheet
        // unanswered that an earlier sheet's wait depended on.)
        while (!stop) {
            const std::size_t i = next++;
            if (i >= sheets.size()) break;
            Result<void> parsed;
            std::exception_ptr thrown;
            // A sheet taken after a stop was asked for is answered unread, so
            // the wait below still gets a result for every sheet taken.
            if (progress.stop_requested()) {
                parsed = std::unexpected(common::stopped());
            } else try {
                parsed = sheets[i]->parse();
                // The workbook just read is freed; on this thread's own heap it
                // would wait for this thread alone while the others read theirs.
                core_utils::heap::give_back_free_memory();
            } catch (...) {
                // Rethrown on the calling thread, where it would have surfaced read in turn.
                thrown = std::current_exception();
                parsed = std::unexpected(Report("reading the sheet threw"));
            }
            if (!parsed) stop = true;
            std::lock_guard lock(mutex);
            results[i] = std::move(parsed);
            exceptions[i] = thrown;
            finished.notify_one();
        }
    };
    // A workbook being read is held whole, so a few at a time keep memory in bounds.
    const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, std::min<std::size_t>(sheets.size(), 4));
    std::vector<std::jthread> workers;
    for (std::size_t t = 0; t < threads; ++t) workers.emplace_back(work);

    // Sheets are taken in order, so every sheet before a failed one was taken
    // and its result comes; the wait below never waits for a sheet not read.
    Result<void> outcome;
    std::exception_ptr thrown;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        // A sheet read after the stop was asked for is not used.
        if (progress.stop_requested()) {
            outcome = std::unexpected(common::stopped());
            break;
        }
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return results[i].has_value(); });
            if (!*results[i]) {
                outcome = std::move(*results[i]);
                thrown = exceptions[i];
                break;
            }
        }
        if (progress) progress(i + 1, caches.size());
    }
    stop = true;
    workers.clear();
    if (thrown) std::rethrow_exception(thrown);
    return outcome;
}

bool has_key_column(const SheetCache& cache) { return !cache.sheet_param.primary_key.empty(); }

// The join needs every sheet to have a key column, or none to.
Result<void> check_key_columns(const Caches& caches) {
    const SheetCache& first = caches.begin()->second;
    for (const auto& [key, cache] : caches) {
        if (has_key_column(cache) != has_key_column(first)) {
            const SheetCache& without = has_key_column(cache) ? first : cache;
            return std::unexpected(Report(common::Failure{
                common::FailureKind::KeyColumnMissing, without.path, {},
                "no valid sheet, must specify primary key for all sheets: " + without.key_column_problem()}));
        }
    }
    return {};
}

// --- output ------------------------------------------------------------------

// The key column's header comes from the first sheet whose header values hold it.
Result<void> write_headers(const Caches& caches, const Mapping& mapping, SheetReaderWriter& output,
                           const std::filesystem::path& output_path) {
    trace("write headers...");
    bool key_header_written = false;
    for (const auto& [key, cache] : caches) {
        for (const auto& [address, value] : cache.header_values) {
            auto in_key = defs::table::mode::is_same_col(address, cache.sheet_param.primary_key);
            if (!in_key) return std::unexpected(in_key.error().with_context(cache.key_column_problem()));
            if (*in_key && key_header_written) continue;
            if (auto found = mapping.find(rule::mapping_key(cache.file_slug, cache.sheet_id, address));
                found != mapping.end()) {
                const std::string& target = found->second.coordinate.raw;
                if (auto written = write_output(output, output_path, target, value); !written) return written;
                trace("write {} with value={}", target, xlsx::render_value_text(value));
            }
            if (*in_key) key_header_written = true;
        }
    }
    return {};
}

Identifiers collect_identifiers(const Caches& caches) {
    trace("query all primary keys...");
    Identifiers identifiers;
    for (const auto& [key, cache] : caches) {
        for (const auto& [id, record] : has_key_column(cache) ? cache.records : cache.unkeyed_records) {
            identifiers.insert(id);
        }
    }
    trace_identifiers(identifiers);
    return identifiers;
}

// Where the cells of one source column go. Every cell of a record lies in a
// column of the sheet's chosen columns, so this is decided once per column and
// sheet instead of once per cell; the outcome is the one the per-cell test and
// lookup would give.
struct ColumnPlan {
    std::uint32_t col = 0;
    bool in_key_column = false;
    std::optional<std::uint32_t> dest_col;
    // The letters of dest_col, for the traced address.
    std::string dest_letters;
};

class SheetPlan {
public:
    SheetPlan(SheetCache& cache, const Mapping& mapping) : m_cache(cache), m_mapping(mapping) {}

    // The plan of the record's cell in the column, made from that cell's address when first needed.
    Result<const ColumnPlan*> column(const cache::RowRecord& record, std::uint32_t col) {
        for (const auto& plan : m_columns) {
            if (plan.col == col) return &plan;
        }
        const std::string address = record.address(col);
        auto in_key = defs::table::mode::is_same_col(address, m_cache.sheet_param.primary_key);
        if (!in_key) return std::unexpected(in_key.error().with_context(m_cache.key_column_problem()));
        auto cell = Coordinate::from(address);
        if (!cell) return std::unexpected(Report(cell.error()));
        ColumnPlan plan{col, *in_key, std::nullopt, {}};
        auto found = m_mapping.find(rule::mapping_key(m_cache.file_slug, m_cache.sheet_id, to_xls_addr(1, cell->col)));
        if (found != m_mapping.end()) {
            plan.dest_col = found->second.coordinate.col;
            const std::string dest = to_xls_addr(1, *plan.dest_col);
            plan.dest_letters = dest.substr(0, dest.size() - 1);
        }
        m_columns.push_back(std::move(plan));
        return &m_columns.back();
    }

    SheetCache& cache() const { return m_cache; }

private:
    SheetCache& m_cache;
    const Mapping& m_mapping;
    std::deque<ColumnPlan> m_columns;
};

// One row per identifier from row 2 on: the key value once, in the shared key
// column, and every sheet's chosen cells of its record with that key.
Result<void> write_records(Caches& caches, const Identifiers& identifiers, const Mapping& mapping,
                           SheetReaderWriter& output, const std::filesystem::path& output_path,
                           const Progress& progress) {
    common::StopCheck stop_check(progress);
    trace("write all records...");
    std::vector<SheetPlan> plans;
    plans.reserve(caches.size());
    for (auto it = caches.begin(); it != caches.end(); ++it) plans.emplace_back(it.value(), mapping);

    TraceBuffer out;
    std::uint32_t row = 1;
    std::string target;
    for (std::string_view id : identifiers) {
        ++row;
        const std::string row_digits = std::to_string(row);
        out.line_of("handle record with primary_id=[", id, "]");
        bool key_cell_written = false;
        for (auto& plan : plans) {
            auto& records = has_key_column(plan.cache()) ? plan.cache().records : plan.cache().unkeyed_records;
            auto record = records.find(id);
            if (record == records.end() || record->second.empty()) continue;
            for (const auto& [col, value] : record->second) {
                if (stop_check.cell()) return std::unexpected(common::stopped());
                auto column = plan.column(record->second, col);
                if (!column) return std::unexpected(column.error());
                if ((*column)->in_key_column && key_cell_written) continue;
                if (auto dest_col = (*column)->dest_col) {
                    target.assign((*column)->dest_letters).append(row_digits);
                    if (auto written = output.set_cell_value(row, *dest_col, value); !written) {
                        return std::unexpected(rule_engine::write_failed(written.error(), output_path, target));
                    }
                    out.line_of("write ", target, ", value=", rule_engine::ValueText(value));
                }
                if ((*column)->in_key_column) key_cell_written = true;
            }
            // Each record is written once: its values go as the output takes them in.
            record.value().release();
        }
    }
    return {};
}

}  // namespace

// --- rule inference ----------------------------------------------------------

Result<void> infer_data_rule(std::vector<Rule>& record_rules, const SheetParams& sheet_params) {
    trace("🔍 infer record dest rules...");
    const auto taken = rule_engine::named_destinations(record_rules);
    std::optional<RuleItem> template_item;
    for (const auto& rule : record_rules) {
        if (!rule.dest.source) {
            template_item = rule.dest;
            break;
        }
    }
    if (taken.size() == record_rules.size()) {
        trace("✅ all dest rules is complete...");
        return {};
    }
    trace_sheet_params(sheet_params);

    std::uint32_t row = 1;
    if (!sheet_params.empty()) {
        row = std::ranges::max(sheet_params, {}, [](const auto& entry) { return entry.second.begin_index; })
                  .second.begin_index;
    }
    // The join writes a destination's column from row 2 down whatever row it
    // names, so an explicit destination uses up its column, not only its cell:
    // handing the column out again would write two sources into it.
    std::unordered_set<std::string> taken_columns;
    for (const auto& rule : record_rules) {
        if (!rule.dest.source) taken_columns.insert(to_xls_addr(row, rule.dest.coordinate.col));
    }
    rule_engine::FreeColumns free_columns(row, record_rules.size(), taken_columns);
    auto take_free_column = [&](const Rule& rule) {
        return free_columns.take(rule, ": only key columns may share a column");
    };

    // Without an explicit destination, the key columns share the first free
    // column of "Sheet1" of "out"; with one, its sheet and cell.
    {
        auto first_free = take_free_column(record_rules.front());
        if (!first_free) return std::unexpected(first_free.error());
        if (!template_item) template_item = RuleItem("out", SheetName{"Sheet1"}, std::move(*first_free));
    }

    for (auto& rule : record_rules) {
        if (!rule.dest.source) continue;
        rule.dest.set_file_slug(template_item->file_slug);
        rule.dest.set_sheet_id(template_item->sheet_id);
        auto param = sheet_params.find(sheet_key(rule.src));
        if (param != sheet_params.end()) {
            auto key = Coordinate::from(param->second.primary_key);
            if (!key) {
                return std::unexpected(Report(key.error()).context(
                    fmt::format("the key column of {} is not a cell address", param->first)));
            }
            if (key->col == rule.src.coordinate.col) {
                rule.dest.set_coordinate(template_item->coordinate);
                continue;
            }
        } else {
            trace("not found sheet_param, file_slug: {}", rule.src.file_slug);
        }
        auto cell = take_free_column(rule);
        if (!cell) return std::unexpected(cell.error());
        rule.dest.set_coordinate(std::move(*cell));
    }
    trace("infer record dest rules done...");
    return {};
}

Rule infer_header_rule_from_data_rule(const Rule& record_rule, const SheetParam& sheet_param) {
    RuleItem source = record_rule.src;
    source.set_coordinate(Coordinate(sheet_param.begin_index, record_rule.src.coordinate.col));
    return rule_engine::make_rule(std::move(source), rule_engine::header_dest(record_rule));
}

// --- the run -----------------------------------------------------------------

Result<void> run(Config& config, const Progress& progress) {
    if (config.input_files.empty()) return {};
    std::vector<std::filesystem::path> inputs;
    for (const auto& [slug, path] : config.input_files) inputs.push_back(path);
    if (auto refused = common::refuse_output_among_sources(inputs, config.output_file);
        !refused) {
        return refused;
    }

    if (auto inferred = infer_data_rule(config.record_rules, config.sheet_params); !inferred) return inferred;
    if (config.header_rules.empty()) {
        for (const auto& rule : config.record_rules) {
            auto param = config.sheet_params.find(sheet_key(rule.src));
            config.header_rules.push_back(infer_header_rule_from_data_rule(
                rule, param != config.sheet_params.end() ? param->second : config::default_sheet_param()));
        }
    }

    auto caches = make_caches(config);
    if (!caches) return std::unexpected(caches.error());
    if (auto parsed = parse_caches(*caches, config.sheet_params, progress); !parsed) return parsed;
    trace("filter valid sheets...");
    if (caches->empty()) return std::unexpected(Report("no valid sheet"));
    // Checked before the output is opened, so that a refused join leaves it untouched.
    if (auto agreed = check_key_columns(*caches); !agreed) return agreed;

    auto output = rule_engine::open_output(config.output_file);
    if (!output) return std::unexpected(output.error());
    // On failure the accessor's release still writes what was written so far.
    const Mapping header_mapping = rule::convert_rule_to_mapping_dict(config.header_rules);
    trace_mapping("mapping_header_rules: ", header_mapping);
    if (auto headers = write_headers(*caches, header_mapping, *output, config.output_file); !headers) return headers;

    const Mapping record_mapping = rule::convert_rule_to_mapping_dict(config.record_rules);
    trace_mapping("mapping_data_rules: ", record_mapping);
    {
        const Identifiers identifiers = collect_identifiers(*caches);
        if (auto records = write_records(*caches, identifiers, record_mapping, *output, config.output_file, progress);
            !records) {
            // Stopped: the output keeps what it held before the run.
            if (common::is_stopped(records.error())) output->discard();
            return records;
        }
    }
    // Writing a workbook takes about as much memory again as its cells; the
    // sheets read are no longer needed by then.
    *caches = Caches{};

    return rule_engine::save_output(*output);
}

}  // namespace talvorlib::logic::advanced_extract::handle
