#pragma once
// What the two rule-based engines (forms to rows, and the multi-sheet join) do
// alike: their trace lines on standard output, the sheet a cache is asked to
// read, the output sheet they open, write and save, and the free output
// columns handed to placeholder destinations.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <xlsx/value.hpp>

#include "defs/error.hpp"
#include "defs/header.hpp"
#include "defs/table/coordinate.hpp"
#include "defs/table/table.hpp"
#include "logic/rule.hpp"
#include "utils/xlsx/sheet.hpp"

namespace talvorlib::logic::rule_engine {

// The text a trace line shows for a value: its text form, without copying
// stored text.
class ValueText {
public:
    explicit ValueText(const xlsx::CellValue& value) {
        if (const auto* text = std::get_if<std::string>(&value)) {
            m_view = *text;
        } else {
            m_rendered = xlsx::render_value_text(value);
            m_view = m_rendered;
        }
    }
    ValueText(const ValueText&) = delete;
    ValueText& operator=(const ValueText&) = delete;

    operator std::string_view() const { return m_view; }

private:
    std::string m_rendered;
    std::string_view m_view;
};

// Where the rule engines' trace lines go: nowhere, unless the program running
// the engine asks for them (talvor-cli writes them to standard output; the
// window wants none). Set before a run, not during one.
void set_trace_output(std::FILE* output);
std::FILE* trace_output();

// Sends the trace lines to `output` while it lives, then to where they went before.
class TraceOutputScope {
public:
    explicit TraceOutputScope(std::FILE* output) : m_before(trace_output()) { set_trace_output(output); }
    TraceOutputScope(const TraceOutputScope&) = delete;
    TraceOutputScope& operator=(const TraceOutputScope&) = delete;
    ~TraceOutputScope() { set_trace_output(m_before); }

private:
    std::FILE* m_before;
};

template <class... Args>
void trace(fmt::format_string<Args...> format, Args&&... args) {
    std::FILE* output = trace_output();
    if (output == nullptr) return;
    fmt::print(output, format, std::forward<Args>(args)...);
    std::fputc('\n', output);
}

// For loops that trace every cell they touch: the lines are formatted into one
// buffer and written in large pieces, so that tracing does not cost more than
// the work traced. Nothing else prints while a buffer is alive.
class TraceBuffer {
public:
    TraceBuffer() : m_output(trace_output()) {}
    TraceBuffer(const TraceBuffer&) = delete;
    TraceBuffer& operator=(const TraceBuffer&) = delete;
    ~TraceBuffer() { flush(); }

    template <class... Args>
    void line(fmt::format_string<Args...> format, Args&&... args) {
        if (m_output == nullptr) return;
        text(format, std::forward<Args>(args)...);
        m_text.push_back('\n');
    }
    template <class... Args>
    void text(fmt::format_string<Args...> format, Args&&... args) {
        if (m_output == nullptr) return;
        fmt::format_to(std::back_inserter(m_text), format, std::forward<Args>(args)...);
        if (m_text.size() >= flush_size) flush();
    }

    // Whether lines go anywhere: a loop asks before it makes the pieces of a
    // line (a number's text costs more than the rest of its cell's work).
    bool active() const { return m_output != nullptr; }

    // A line made of plain pieces of text, for the hottest loops: no format
    // string to read.
    template <class... Pieces>
    void line_of(const Pieces&... pieces) {
        if (m_output == nullptr) return;
        (append(std::string_view(pieces)), ...);
        m_text.push_back('\n');
        if (m_text.size() >= flush_size) flush();
    }

    void flush() {
        if (m_output != nullptr) std::fwrite(m_text.data(), 1, m_text.size(), m_output);
        m_text.clear();
    }

private:
    void append(std::string_view piece) { m_text.append(piece.data(), piece.data() + piece.size()); }

    static constexpr std::size_t flush_size = std::size_t{1} << 16;
    std::FILE* m_output;
    fmt::memory_buffer m_text;
};

// One sheet of one input as an engine's cache is asked to read it: where it
// is and which cells the rules want from it. Each engine's SheetCache adds
// what it reads.
struct SheetRequest {
    std::string file_slug;
    std::filesystem::path path;
    defs::header::SheetParam sheet_param;
    // Filled by the engine before the cache is parsed.
    std::vector<rule::RuleItem> header_items;
    std::vector<rule::RuleItem> record_items;
    defs::table::table::SheetID sheet_id;

    SheetRequest(std::filesystem::path path, defs::table::table::SheetID sheet_id, std::string file_slug);
};

// --- the output sheet --------------------------------------------------------

// Traces "create output xlsx writer..." and opens "Sheet1" of the output, a
// new workbook when no file is there.
defs::error::Result<utils::xlsx::sheet::SheetReaderWriter> open_output(const std::filesystem::path& output_path);

// Stores the value as it is at the address of the output (a text the engine
// made goes as a text value); the error names the cell and the file.
defs::error::Result<void> write_output(utils::xlsx::sheet::SheetReaderWriter& output,
                                       const std::filesystem::path& output_path, std::string_view address,
                                       const xlsx::CellValue& value);

// The error of a failed write to the address of the output.
defs::error::Report write_failed(const defs::error::Errorx& error, const std::filesystem::path& output_path,
                                 std::string_view address);

// Writes the output to its path now; a failed write is the run's error.
defs::error::Result<void> save_output(utils::xlsx::sheet::SheetReaderWriter& output);

// --- destinations ------------------------------------------------------------

// The destinations the rules name already (every one that is not a placeholder).
std::unordered_set<std::string> named_destinations(const std::vector<rule::Rule>& rules);

// The cells of one output row, columns 1 to `count`, that no rule names yet,
// handed out from left to right to the placeholder destinations.
class FreeColumns {
public:
    FreeColumns(std::uint32_t row, std::size_t count, const std::unordered_set<std::string>& taken);

    // The next free cell. Fails naming the rule when none is left; `detail`
    // ends the message.
    defs::error::Result<defs::table::coordinate::Coordinate> take(const rule::Rule& rule, std::string_view detail = {});

private:
    std::deque<std::string> m_addresses;
};

// The record rule's destination moved to row 1, where its column's header goes.
rule::RuleItem header_dest(const rule::Rule& record_rule);

// A rule made of two items; its text is theirs joined by "-".
rule::Rule make_rule(rule::RuleItem src, rule::RuleItem dest);

}  // namespace talvorlib::logic::rule_engine
