/*
 * Holds helpers shared by the rule engines. These include an optional trace output kept in an
 * atomic pointer, and opening, writing and saving the output sheet "Sheet1" with errors that name
 * the file and cell. Others collect the addresses rules fix as destinations, hand out the
 * remaining columns of a row to rules that have none, and build header destinations and rules from
 * items.
 */
#include "logic/rule_engine/engine.hpp"

#include <atomic>

#include "logic/common/failure.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::logic::rule_engine {

using defs::error::Report;
using defs::error::Result;
using defs::table::coordinate::Coordinate;
using defs::table::coordinate::to_xls_addr;
using defs::table::table::SheetName;
using utils::xlsx::path::to_utf8;
using utils::xlsx::sheet::SheetReaderWriter;

namespace {
std::atomic<std::FILE*> trace_file{nullptr};
}  // namespace

// The pointer is shared across threads through the atomic; storing null clears it.
void set_trace_output(std::FILE* output) { trace_file.store(output); }

std::FILE* trace_output() { return trace_file.load(std::memory_order_relaxed); }

SheetRequest::SheetRequest(std::filesystem::path path_, defs::table::table::SheetID sheet_id_, std::string file_slug_)
    : file_slug(std::move(file_slug_)), path(std::move(path_)), sheet_id(std::move(sheet_id_)) {}

Result<SheetReaderWriter> open_output(const std::filesystem::path& output_path) {
    trace("create output xlsx writer...");
    // The output is always opened on the sheet "Sheet1", and a failure names that sheet and the
    // path.
    auto output = SheetReaderWriter::open(to_utf8(output_path), SheetName{"Sheet1"});
    if (!output) {
        return std::unexpected(Report(common::sheet_failure(output_path, SheetName{"Sheet1"}, output.error(),
                                                            fmt::format("cannot open the output {:?}", to_utf8(output_path)))));
    }
    return std::move(*output);
}

Result<void> write_output(SheetReaderWriter& output, const std::filesystem::path& output_path,
                          std::string_view address, const xlsx::CellValue& value) {
    if (auto written = output.set_cell_value(address, value); !written) {
        return std::unexpected(write_failed(written.error(), output_path, address));
    }
    return {};
}

Report write_failed(const defs::error::Errorx& error, const std::filesystem::path& output_path,
                    std::string_view address) {
    // Wraps the writer's error with the address and the quoted output path.
    return Report(error).context(fmt::format("cannot write {} of {:?}", address, to_utf8(output_path)));
}

Result<void> save_output(SheetReaderWriter& output) {
    if (auto saved = output.save(); !saved) {
        return std::unexpected(
            Report(common::writing_failure(utils::xlsx::path::from_utf8(output.path()), saved.error(), "cannot save the output")));
    }
    return {};
}

std::unordered_set<std::string> named_destinations(const std::vector<rule::Rule>& rules) {
    std::unordered_set<std::string> named;
    for (const auto& rule : rules) {
        // Only real destinations count; placeholders are skipped. The key is the address text
        // alone, so "B2" on any sheet is taken, and letter case is compared as written.
        if (!rule.dest.source) named.insert(rule.dest.coordinate.raw);
    }
    return named;
}

// Columns 1..count of the row, ascending, minus taken addresses. For row 1, count 3 and taken
// {"B1"}, the queue is A1, C1.
FreeColumns::FreeColumns(std::uint32_t row, std::size_t count, const std::unordered_set<std::string>& taken) {
    for (std::size_t col = 1; col <= count; ++col) {
        std::string address = to_xls_addr(row, static_cast<std::uint32_t>(col));
        if (!taken.contains(address)) m_addresses.push_back(std::move(address));
    }
}

// Hands out the leftmost free column; once none is left the rule fails, with detail appended to
// the message.
Result<Coordinate> FreeColumns::take(const rule::Rule& rule, std::string_view detail) {
    if (m_addresses.empty()) {
        return std::unexpected(Report(fmt::format("no free output column left for the rule {}{}", rule.raw_rule, detail)));
    }
    auto cell = Coordinate::from(m_addresses.front());
    if (!cell) return std::unexpected(Report(cell.error()));
    m_addresses.pop_front();
    return std::move(*cell);
}

rule::RuleItem header_dest(const rule::Rule& record_rule) {
    rule::RuleItem dest = record_rule.dest;
    // Same destination sheet and column moved to row 1; set_coordinate rebuilds raw_rule and keeps
    // the source flag.
    dest.set_coordinate(Coordinate(1, record_rule.dest.coordinate.col));
    return dest;
}

rule::Rule make_rule(rule::RuleItem src, rule::RuleItem dest) {
    rule::Rule made;
    // Unlike Rule::from, the items' texts are joined as they stand, so a placeholder destination
    // with empty text gives "src-".
    made.raw_rule = src.raw_rule + "-" + dest.raw_rule;
    made.src = std::move(src);
    made.dest = std::move(dest);
    return made;
}

}  // namespace talvorlib::logic::rule_engine
