// The join, in the order run() takes it:
//   rule inference     infer_data_rule, infer_header_rule_from_data_rule
//   sheet caches       make_caches, parse_caches, check_key_columns
//   output             write_headers, JoinedKeys (collect_identifiers), SheetPlan, row_cells,
//                      write_records (an existing output, cell by cell)
//   the output streamed  HeaderCells, output_extent, StreamedRows, write_new_output (a new output)
//   trace listings     debug texts of the maps the trace lines print
#include "logic/advanced_extract/handle.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_set>

#include <fmt/format.h>
#include <xlsx/cell_ref.hpp>
#include <xlsx/row_source.hpp>
#include <xlsx/workbook.hpp>

#include "defs/table/coordinate.hpp"
#include "defs/table/mode.hpp"
#include "logic/advanced_extract/cache.hpp"
#include "logic/common/failure.hpp"
#include "logic/common/output_guard.hpp"
#include "logic/rule_engine/engine.hpp"
#include "utils/xlsx/path.hpp"
#include "utils/xlsx/sheet.hpp"

namespace talvorlib::logic::advanced_extract::handle {

using cache::PackedRecords;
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
            fmt::print("{}", sheets[i]->missing_cell_lines);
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

// The key column's header comes from the first sheet whose header values hold
// it. put(destination, value) writes each header cell.
template <class Put>
Result<void> write_headers(const Caches& caches, const Mapping& mapping, Put&& put) {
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
                if (auto written = put(target, value); !written) return written;
                trace("write {} with value={}", target, xlsx::render_value_text(value));
            }
            if (*in_key) key_header_written = true;
        }
    }
    return {};
}

const PackedRecords& joined_records(const SheetCache& cache) {
    return has_key_column(cache) ? cache.records : cache.unkeyed_records;
}

// Every key in the order first met (sheets in order, rows in order) and, for
// each key and sheet, the place of the key's record among the sheet's
// records. Built once from the hashes the records were filed under, so the
// output looks no key up again.
class JoinedKeys {
public:
    explicit JoinedKeys(const Caches& caches) : m_sheets(caches.size()) {
        // Sized for every record once, so nothing is copied as the keys come.
        std::size_t records = 0;
        for (const auto& [name, cache] : caches) records += joined_records(cache).size();
        m_keys.reserve(records);
        m_places.reserve(records * m_sheets);
        std::size_t slots = 64;
        while (slots < records * 2) slots *= 2;
        m_slots.assign(slots, Slot{});
        std::size_t sheet = 0;
        for (const auto& [name, cache] : caches) {
            const PackedRecords& records = joined_records(cache);
            for (std::size_t place = 0; place < records.size(); ++place) {
                const PackedRecords::View record = records[place];
                m_places[key_index(record.key(), record.hash()) * m_sheets + sheet] = static_cast<std::uint32_t>(place);
            }
            ++sheet;
        }
    }

    std::size_t size() const { return m_keys.size(); }
    std::string_view key(std::size_t index) const { return m_keys[index]; }
    std::optional<std::size_t> place(std::size_t key, std::size_t sheet) const {
        const std::uint32_t place = m_places[key * m_sheets + sheet];
        if (place == none) return std::nullopt;
        return place;
    }

private:
    static constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

    // The key's position, the key added last when it is new.
    std::size_t key_index(std::string_view key, std::size_t hash) {
        if ((m_keys.size() + 1) * 2 > m_slots.size()) grow();
        const std::size_t mask = m_slots.size() - 1;
        std::size_t at = hash & mask;
        const auto low = static_cast<std::uint32_t>(hash);
        for (; m_slots[at].key != 0; at = (at + 1) & mask) {
            const Slot& slot = m_slots[at];
            if (slot.hash == low && m_keys[slot.key - 1] == key) return slot.key - 1;
        }
        m_keys.push_back(key);
        m_places.resize(m_places.size() + m_sheets, none);
        m_slots[at] = Slot{static_cast<std::uint32_t>(m_keys.size()), low};
        return m_keys.size() - 1;
    }
    void grow() {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.key == 0) continue;
            std::size_t at = slot.hash & mask;
            while (m_slots[at].key != 0) at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    // Eight to a cache line: a table of a million keys is probed at random.
    struct Slot {
        std::uint32_t key = 0;   // one-based position in m_keys; 0: free
        std::uint32_t hash = 0;  // the key's hash, its low bits
    };
    std::size_t m_sheets;
    std::vector<std::string_view> m_keys;  // the records' own key bytes
    std::vector<std::uint32_t> m_places;   // m_sheets per key
    std::vector<Slot> m_slots;
};

JoinedKeys collect_identifiers(const Caches& caches) {
    trace("query all primary keys...");
    JoinedKeys keys(caches);
    if (rule_engine::trace_output() != nullptr) {
        TraceBuffer out;
        out.text("primary_ids: {{");
        for (std::size_t i = 0; i < keys.size(); ++i) out.text("{}{:?}", i == 0 ? "" : ", ", keys.key(i));
        out.line("}}");
    }
    return keys;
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
    SheetPlan(const SheetCache& cache, const Mapping& mapping) : m_cache(cache), m_mapping(mapping) {}

    // The plan of the cell in the column, made from the address of the cell
    // in that row when first needed.
    Result<const ColumnPlan*> column(std::uint32_t row, std::uint32_t col) {
        for (const auto& plan : m_columns) {
            if (plan.col == col) return &plan;
        }
        const std::string address = to_xls_addr(row, col);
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

    const PackedRecords& records() const { return joined_records(m_cache); }

private:
    const SheetCache& m_cache;
    const Mapping& m_mapping;
    std::deque<ColumnPlan> m_columns;
};

std::vector<SheetPlan> plan_sheets(const Caches& caches, const Mapping& mapping) {
    std::vector<SheetPlan> plans;
    plans.reserve(caches.size());
    for (const auto& [name, cache] : caches) plans.emplace_back(cache, mapping);
    return plans;
}

// The cells of the output row of the key at `index`, in the order they are
// written: every sheet's chosen cells of its record with that key, the key
// value once, in the shared key column. put(column plan, value) writes each
// cell that has a destination.
template <class Put>
Result<void> row_cells(std::vector<SheetPlan>& plans, const JoinedKeys& keys, std::size_t index,
                       common::StopCheck& stop_check, Put&& put) {
    bool key_cell_written = false;
    Result<void> outcome;
    for (std::size_t sheet = 0; sheet < plans.size(); ++sheet) {
        auto place = keys.place(index, sheet);
        if (!place) continue;
        SheetPlan& plan = plans[sheet];
        const PackedRecords::View record = plan.records()[*place];
        record.for_each_cell([&](std::uint32_t col, const xlsx::CellValue& value) {
            if (stop_check.cell()) {
                outcome = std::unexpected(common::stopped());
                return false;
            }
            auto column = plan.column(record.row(), col);
            if (!column) {
                outcome = std::unexpected(column.error());
                return false;
            }
            if ((*column)->in_key_column && key_cell_written) return true;
            if ((*column)->dest_col) {
                outcome = put(**column, value);
                if (!outcome) return false;
            }
            if ((*column)->in_key_column) key_cell_written = true;
            return true;
        });
        if (!outcome) return outcome;
    }
    return {};
}

// One row per key from row 2 on, written cell by cell into an existing output.
Result<void> write_records(std::vector<SheetPlan>& plans, const JoinedKeys& keys, SheetReaderWriter& output,
                           const std::filesystem::path& output_path, const Progress& progress) {
    common::StopCheck stop_check(progress);
    trace("write all records...");
    TraceBuffer out;
    std::string target;
    for (std::size_t index = 0; index < keys.size(); ++index) {
        const auto row = static_cast<std::uint32_t>(index + 2);
        const std::string row_digits = std::to_string(row);
        out.line_of("handle record with primary_id=[", keys.key(index), "]");
        auto written = row_cells(plans, keys, index, stop_check,
                                 [&](const ColumnPlan& column, const xlsx::CellValue& value) -> Result<void> {
                                     target.assign(column.dest_letters).append(row_digits);
                                     if (auto set = output.set_cell_value(row, *column.dest_col, value); !set) {
                                         return std::unexpected(rule_engine::write_failed(set.error(), output_path, target));
                                     }
                                     if (out.active()) out.line_of("write ", target, ", value=", rule_engine::ValueText(value));
                                     return {};
                                 });
        if (!written) return written;
    }
    return {};
}

// --- the output streamed -------------------------------------------------------

// A row of the output as the writer takes it: cells by column, a cell written
// twice holding the later value, and a blank text as an empty cell, as the
// accessor stores them.
void put_cell(xlsx::Row& row, std::uint32_t col, const xlsx::CellValue& value) {
    auto cell = std::ranges::find(row.cells, col, &xlsx::Cell::col);
    if (cell == row.cells.end()) {
        cell = row.cells.emplace(row.cells.end());
        cell->col = col;
    }
    if (xlsx::is_blank(value)) {
        cell->clear_value();
    } else {
        cell->set_value(value);
    }
}

// The header cells, by row, for a new output written as it is produced.
class HeaderCells {
public:
    Result<void> add(std::string_view target, const xlsx::CellValue& value, const std::filesystem::path& output_path) {
        auto ref = xlsx::parse_cell_ref(target);
        if (!ref) {
            return std::unexpected(rule_engine::write_failed(defs::error::Errorx::invalid_coordinate(std::string(target)),
                                                             output_path, target));
        }
        xlsx::Row& row = m_rows[ref->row];
        row.number = ref->row;
        put_cell(row, ref->col, value);
        return {};
    }
    const std::map<std::uint32_t, xlsx::Row>& rows() const { return m_rows; }

private:
    std::map<std::uint32_t, xlsx::Row> m_rows;
};

// The range the output's cells span, found by a pass over the join without
// writing: the writer puts it before the rows.
Result<std::optional<std::pair<xlsx::CellRef, xlsx::CellRef>>> output_extent(const HeaderCells& headers,
                                                                            std::vector<SheetPlan>& plans,
                                                                            const JoinedKeys& keys,
                                                                            common::StopCheck& stop_check) {
    std::uint32_t min_col = xlsx::max_col + 1, max_col = 0, min_row = 0, max_row = 0;
    auto take = [&](std::uint32_t row, std::uint32_t col) {
        if (min_row == 0 || row < min_row) min_row = row;
        max_row = std::max(max_row, row);
        min_col = std::min(min_col, col);
        max_col = std::max(max_col, col);
    };
    for (const auto& [number, row] : headers.rows()) {
        for (const auto& cell : row.cells) take(number, cell.col);
    }
    for (std::size_t index = 0; index < keys.size(); ++index) {
        const auto row = static_cast<std::uint32_t>(index + 2);
        auto visited = row_cells(plans, keys, index, stop_check,
                                 [&](const ColumnPlan& column, const xlsx::CellValue&) -> Result<void> {
                                     take(row, *column.dest_col);
                                     return {};
                                 });
        if (!visited) return std::unexpected(visited.error());
    }
    if (max_row == 0) return std::nullopt;
    return std::pair{xlsx::CellRef{min_col, min_row}, xlsx::CellRef{max_col, max_row}};
}

// The rows of a new output, produced as the writer asks for them: header rows
// and key rows merged by row number, with the trace lines the cell-by-cell
// writing gives. A failure is kept here; the writer only hears that it failed.
class StreamedRows final : public xlsx::RowSource {
public:
    StreamedRows(const HeaderCells& headers, std::vector<SheetPlan>& plans, const JoinedKeys& keys,
                 std::optional<xlsx::UsedRange> extent, const std::filesystem::path& output_path,
                 common::StopCheck& stop_check)
        : m_extent(extent),
          m_headers(headers.rows()),
          m_header(m_headers.begin()),
          m_plans(plans),
          m_keys(keys),
          m_output_path(output_path),
          m_stop_check(stop_check) {}

    std::expected<std::optional<xlsx::UsedRange>, xlsx::Error> used_range() override { return m_extent; }

    std::expected<bool, xlsx::Error> next_row(xlsx::Row& row) override {
        // 0: no such row left.
        const std::uint32_t key_row = m_index < m_keys.size() ? static_cast<std::uint32_t>(m_index + 2) : 0;
        const std::uint32_t header_row = m_header != m_headers.end() ? m_header->first : 0;
        if (key_row == 0 && header_row == 0) return false;
        const std::uint32_t number = key_row == 0 ? header_row : header_row == 0 ? key_row : std::min(key_row, header_row);
        // The row's cells keep their room from one row to the next.
        std::vector<xlsx::Cell> cells = std::move(row.cells);
        cells.clear();
        row = xlsx::Row{};
        row.cells = std::move(cells);
        row.number = number;
        if (header_row == number) {
            row.cells = m_header->second.cells;
            ++m_header;
        }
        if (key_row == number) {
            if (auto written = key_cells(row, number); !written) {
                m_failure = written.error();
                return std::unexpected(xlsx::Error(utils::xlsx::path::to_utf8(m_output_path), "the join ended before its last row"));
            }
            ++m_index;
        }
        if (!std::ranges::is_sorted(row.cells, {}, &xlsx::Cell::col)) std::ranges::sort(row.cells, {}, &xlsx::Cell::col);
        return true;
    }

    // Why the rows ended early, once next() has failed.
    const std::optional<Report>& failure() const { return m_failure; }

private:
    Result<void> key_cells(xlsx::Row& row, std::uint32_t number) {
        const std::string row_digits = number > xlsx::max_row || m_out.active() ? std::to_string(number) : std::string();
        m_out.line_of("handle record with primary_id=[", m_keys.key(m_index), "]");
        return row_cells(m_plans, m_keys, m_index, m_stop_check,
                         [&](const ColumnPlan& column, const xlsx::CellValue& value) -> Result<void> {
                             if (number > xlsx::max_row || m_out.active()) m_target.assign(column.dest_letters).append(row_digits);
                             if (number > xlsx::max_row) {
                                 return std::unexpected(rule_engine::write_failed(
                                     defs::error::Errorx::invalid_coordinate(to_xls_addr(number, *column.dest_col)),
                                     m_output_path, m_target));
                             }
                             put_cell(row, *column.dest_col, value);
                             if (m_out.active()) m_out.line_of("write ", m_target, ", value=", rule_engine::ValueText(value));
                             return {};
                         });
    }

    std::optional<xlsx::UsedRange> m_extent;
    const std::map<std::uint32_t, xlsx::Row>& m_headers;
    std::map<std::uint32_t, xlsx::Row>::const_iterator m_header;
    std::vector<SheetPlan>& m_plans;
    const JoinedKeys& m_keys;
    const std::filesystem::path& m_output_path;
    common::StopCheck& m_stop_check;
    std::size_t m_index = 0;
    std::string m_target;
    TraceBuffer m_out;
    std::optional<Report> m_failure;
};

// A new output: "Sheet1" of a new workbook, its rows written as they are
// produced, so the output is never held whole. Nothing is written on failure.
Result<void> write_new_output(const HeaderCells& headers, std::vector<SheetPlan>& plans, const JoinedKeys& keys,
                              const std::filesystem::path& output_path, const Progress& progress) {
    common::StopCheck stop_check(progress);
    auto extent = output_extent(headers, plans, keys, stop_check);
    if (!extent) return std::unexpected(extent.error());
    trace("write all records...");
    const xlsx::Workbook book = xlsx::Workbook::create();
    std::optional<xlsx::UsedRange> range;
    if (*extent) range = xlsx::UsedRange{(*extent)->first, (*extent)->second};
    StreamedRows rows(headers, plans, keys, range, output_path, stop_check);
    xlsx::RowSource* const sources[] = {&rows};
    auto written = xlsx::write_with_row_sources(book, output_path, sources);
    if (rows.failure()) return std::unexpected(*rows.failure());
    if (!written) {
        return std::unexpected(Report(common::writing_failure(output_path, written.error(), "cannot save the output")));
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

namespace {

// Whether a file is at the output path; when that cannot even be found out,
// opening it tells why.
bool output_exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec) || ec;
}

}  // namespace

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

    // A new output is written as its rows are produced; an existing one is
    // updated cell by cell in its sheet "Sheet1", keeping everything else.
    std::optional<SheetReaderWriter> output;
    if (output_exists(config.output_file)) {
        auto opened = rule_engine::open_output(config.output_file);
        if (!opened) return std::unexpected(opened.error());
        output.emplace(std::move(*opened));
    } else {
        trace("create output xlsx writer...");
    }
    // On failure an existing output's accessor still writes what was written so far.
    const Mapping header_mapping = rule::convert_rule_to_mapping_dict(config.header_rules);
    trace_mapping("mapping_header_rules: ", header_mapping);
    HeaderCells new_headers;
    auto put_header = [&](const std::string& target, const xlsx::CellValue& value) -> Result<void> {
        if (output) return write_output(*output, config.output_file, target, value);
        return new_headers.add(target, value, config.output_file);
    };
    if (auto headers = write_headers(*caches, header_mapping, put_header); !headers) return headers;

    const Mapping record_mapping = rule::convert_rule_to_mapping_dict(config.record_rules);
    trace_mapping("mapping_data_rules: ", record_mapping);
    {
        std::vector<SheetPlan> plans = plan_sheets(*caches, record_mapping);
        const JoinedKeys keys = collect_identifiers(*caches);
        if (!output) return write_new_output(new_headers, plans, keys, config.output_file, progress);
        if (auto records = write_records(plans, keys, *output, config.output_file, progress); !records) {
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
