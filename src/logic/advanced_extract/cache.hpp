#pragma once
// One input sheet as the join needs it: the header values of the chosen
// columns and, per data row, the values of the chosen columns filed under the
// text of the row's key value. Values are kept as read (rich text as its plain
// text), so that the output receives them with their types.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <tsl/ordered_map.h>
#include <xlsx/value.hpp>

#include "defs/error.hpp"
#include "defs/header.hpp"
#include "logic/rule.hpp"
#include "logic/rule_engine/engine.hpp"

namespace talvorlib::logic::advanced_extract::cache {

// Hashes text keys so that maps can be searched with a string_view.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Insertion-ordered map from text, kept in one vector.
template <class T>
using TextMap = tsl::ordered_map<std::string, T, TextHash, std::equal_to<>, std::allocator<std::pair<std::string, T>>,
                                 std::vector<std::pair<std::string, T>>>;

// A1 address (row included) -> cell value, in the order first read; writing an
// address again replaces its value in place. It holds only a few chosen cells,
// so it is a plain list searched from the front rather than a hash map.
class Record {
public:
    using value_type = std::pair<std::string, xlsx::CellValue>;
    using const_iterator = std::vector<value_type>::const_iterator;

    void insert_or_assign(std::string address, xlsx::CellValue value);
    // The value under the address; nullptr when there is none.
    const xlsx::CellValue* find(std::string_view address) const;
    // The value under the address; throws std::out_of_range when there is none.
    const xlsx::CellValue& at(std::string_view address) const;
    void reserve(std::size_t count) { m_entries.reserve(count); }

    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }
    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }

    bool operator==(const Record&) const = default;

private:
    std::vector<value_type> m_entries;
};

// The chosen cells of one data row: column -> cell value, in the order first
// read; writing a column again replaces its value in place. A sheet keeps one
// of these per data row, so it holds the row number once and each cell by its
// column number alone.
class RowRecord {
public:
    struct Cell {
        std::uint32_t col;
        xlsx::CellValue value;
        bool operator==(const Cell&) const = default;
    };
    using const_iterator = std::vector<Cell>::const_iterator;

    explicit RowRecord(std::uint32_t row = 0) : m_row(row) {}

    std::uint32_t row() const { return m_row; }
    // The A1 address of the row's cell in the column ("B5").
    std::string address(std::uint32_t col) const;

    void insert_or_assign(std::uint32_t col, xlsx::CellValue value);
    // The value in the column; nullptr when there is none.
    const xlsx::CellValue* find(std::uint32_t col) const;
    void reserve(std::size_t count) { m_cells.reserve(count); }
    // Frees the cells once they are no longer needed; the record is then empty.
    void release() { std::vector<Cell>().swap(m_cells); }

    const_iterator begin() const { return m_cells.begin(); }
    const_iterator end() const { return m_cells.end(); }
    std::size_t size() const { return m_cells.size(); }
    bool empty() const { return m_cells.empty(); }

    bool operator==(const RowRecord&) const = default;

private:
    std::uint32_t m_row;
    std::vector<Cell> m_cells;
};

// Key value's text (or row number) -> record, in the order the keys were first
// met. Keys match by text: a text key "007" and a number key 7 are two keys.
using Records = TextMap<RowRecord>;

// begin_index (of sheet_param): the header row; begin_index + count: the
// first data row; primary_key: any cell of the key column.
struct SheetCache : rule_engine::SheetRequest {
    // Filled by parse().
    Record header_values;
    // Rows whose key cell holds a value; a later row with the same key replaces
    // the record and keeps its place.
    Records records;
    // Rows whose key cell is absent or empty, under the row number ("7").
    Records unkeyed_records;

    using SheetRequest::SheetRequest;

    SheetCache& with_sheet_param(const defs::header::SheetParam& param);

    // Reads the header items' cells (or, without header items, row begin_index
    // of each record item's column), then every data row from begin_index +
    // count to the last row of the sheet. The workbook is only read, once.
    // Fails when it cannot be read, lacks the sheet, or when a chosen cell
    // exists but primary_key is not an address (a sheet without a key column).
    defs::error::Result<void> parse();

    const std::string& display() const { return file_slug; }

    // Why this sheet's primary_key cannot be used, for error reports.
    std::string key_column_problem() const;
};

}  // namespace talvorlib::logic::advanced_extract::cache
