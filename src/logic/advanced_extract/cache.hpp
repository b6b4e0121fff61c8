#pragma once
// One input sheet as the join needs it: the header values of the chosen
// columns and, per data row, the values of the chosen columns filed under the
// text of the row's key value. Values are kept as read (rich text as its plain
// text), so that the output receives them with their types.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <xlsx/value.hpp>
#include <xlsx/worksheet.hpp>

#include "defs/error.hpp"
#include "defs/header.hpp"
#include "logic/rule.hpp"
#include "logic/rule_engine/engine.hpp"

namespace talvorlib::logic::advanced_extract::cache {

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

// The chosen cells of a sheet's data rows, each row filed under a key (the
// text of its key value, or its row number), in the order the keys were first
// met. A sheet of a million rows holds millions of such cells, so they are
// packed one after another into one buffer (a few bytes of column and type,
// then the value's bytes, in blocks that never move) rather than kept as values of their own, and each
// key is hashed once, when it is filed; the join looks keys up by that hash.
// Keys match by text: a text key "007" and a number key 7 are two keys.
class PackedRecords {
    struct Entry {
        std::uint32_t block = 0;  // where the key starts: a block of the buffer and a place in it;
        std::uint32_t at = 0;     // the cells follow it
        std::uint32_t key_size = 0;
        std::uint32_t cells_size = 0;
        std::uint32_t row = 0;
        std::uint32_t cell_count = 0;
        std::size_t hash = 0;
    };

public:
    // One filed row: its key, row number and cells, read from the buffer.
    class View {
    public:
        std::string_view key() const;
        std::uint32_t row() const { return m_entry->row; }
        std::size_t hash() const { return m_entry->hash; }
        std::size_t size() const { return m_entry->cell_count; }
        bool empty() const { return m_entry->cell_count == 0; }
        // The A1 address of the row's cell in the column ("B5").
        std::string address(std::uint32_t col) const;
        // Calls visit(col, value) for each cell in the order first read, until
        // it returns false; the value lives until the next call, so a loop
        // reuses its text's storage.
        template <class Visit>
        void for_each_cell(Visit&& visit) const {
            xlsx::CellValue value;
            std::string_view cells = this->cells();
            while (!cells.empty()) {
                const std::uint32_t col = unpack_cell(cells, value);
                if (!visit(col, static_cast<const xlsx::CellValue&>(value))) return;
            }
        }
        // The cells as (column, value) pairs, for tests and listings.
        std::vector<std::pair<std::uint32_t, xlsx::CellValue>> cells_unpacked() const;

    private:
        friend class PackedRecords;
        View(const PackedRecords& owner, const Entry& entry) : m_owner(&owner), m_entry(&entry) {}
        std::string_view cells() const;

        const PackedRecords* m_owner;
        const Entry* m_entry;
    };

    // Packs one cell's column and value (rich text as its plain text) onto a
    // row's cells being gathered before they are filed.
    static void pack_cell(std::string& cells, std::uint32_t col, const xlsx::CellValue& value);
    // The same for a cell as read, without copying its value first.
    static void pack_cell(std::string& cells, std::uint32_t col, const xlsx::Cell& cell);

    // Files the packed cells under the key: a new key goes last; a key met
    // before keeps its place and takes the new row and cells.
    void insert_or_assign(std::string_view key, std::uint32_t row, std::string_view cells, std::size_t cell_count);
    void reserve(std::size_t records);

    std::size_t size() const { return m_entry_count; }
    bool empty() const { return m_entry_count == 0; }
    // The record at its place in the order first met.
    View operator[](std::size_t index) const { return View(*this, entry(index)); }
    // The place of the key's record, when there is one; `hash` is hash_key(key).
    std::optional<std::size_t> find(std::string_view key, std::size_t hash) const;
    std::optional<std::size_t> find(std::string_view key) const { return find(key, hash_key(key)); }
    bool contains(std::string_view key) const { return find(key).has_value(); }
    // The key's record; throws std::out_of_range when there is none.
    View at(std::string_view key) const;

    static std::size_t hash_key(std::string_view key) { return std::hash<std::string_view>{}(key); }

private:
    // Reads one cell off the front of `cells` into `value`; returns its column.
    static std::uint32_t unpack_cell(std::string_view& cells, xlsx::CellValue& value);
    void grow_index();

    // Every record's key and cells, one record after another, in blocks of
    // a megabyte or more that are filled and never moved; a key filed again
    // leaves its older cells unused here.
    std::vector<std::string> m_blocks;
    // The entries in the order first met, in chunks that never move: a
    // vector of a million entries would be copied whole each time it grew.
    static constexpr std::size_t entry_chunk = 2048;
    std::vector<std::vector<Entry>> m_entry_chunks;
    std::size_t m_entry_count = 0;
    Entry& entry(std::size_t index) { return m_entry_chunks[index / entry_chunk][index % entry_chunk]; }
    const Entry& entry(std::size_t index) const { return m_entry_chunks[index / entry_chunk][index % entry_chunk]; }
    // Open addressing over the entries: a one-based entry position (0 free)
    // and the low bits of its key's hash, so that probing and growing read
    // no entry whose hash differs.
    struct Slot {
        std::uint32_t entry = 0;
        std::uint32_t hash = 0;
    };
    std::vector<Slot> m_slots;
};


// begin_index (of sheet_param): the header row; begin_index + count: the
// first data row; primary_key: any cell of the key column.
struct SheetCache : rule_engine::SheetRequest {
    // Filled by parse().
    Record header_values;
    // Rows whose key cell holds a value; a later row with the same key replaces
    // the record and keeps its place.
    PackedRecords records;
    // Rows whose key cell is absent or empty, under the row number ("7").
    PackedRecords unkeyed_records;
    // A line for each chosen cell the sheet lacks ("the coordinate B7 is
    // NULL"), header cells first, for the caller to print in the order of
    // the sheets rather than as the threads reading them get there.
    std::string missing_cell_lines;

    using SheetRequest::SheetRequest;

    SheetCache& with_sheet_param(const defs::header::SheetParam& param);

    // Reads the header items' cells (or, without header items, row begin_index
    // of each record item's column), then every data row from begin_index +
    // count to the last row of the sheet holding a cell. The workbook is only
    // read, once, and only the sheet, a row at a time: no more of it is held
    // than the chosen cells. Fails when it cannot be read, lacks the sheet, or
    // when a chosen cell exists but primary_key is not an address (a sheet
    // without a key column).
    defs::error::Result<void> parse();

    const std::string& display() const { return file_slug; }

    // Why this sheet's primary_key cannot be used, for error reports.
    std::string key_column_problem() const;
};

}  // namespace talvorlib::logic::advanced_extract::cache
