/*
 * Reads one input sheet a row at a time and files the chosen cells for the join. SheetCache::parse
 * checks that the file exists, picks the sheet by index or name, and passes a SheetFiling visitor
 * with only the chosen columns to xlsx::read_sheet_rows. The visitor captures header cells as rows
 * pass and packs each data row's cells into records or unkeyed_records. Its finish then moves the
 * header values and missing-cell lines into the cache. PackedRecords keeps the bytes in
 * append-only blocks, the entries in fixed chunks, and an open-addressing slot index over them.
 */
#include "logic/advanced_extract/cache.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <variant>

#include <fmt/format.h>
#include <xlsx/sheet_rows.hpp>

#include "defs/table/coordinate.hpp"
#include "logic/common/failure.hpp"
#include "defs/table/mode.hpp"
#include "utils/xlsx/path.hpp"
#include "utils/xlsx/sheet.hpp"

namespace talvorlib::logic::advanced_extract::cache {

using defs::error::Report;
using defs::error::Result;
using defs::table::coordinate::Coordinate;
using defs::table::coordinate::to_xls_addr;
using utils::xlsx::path::to_utf8;

namespace {

// Whether a cell read in the item's column lies in the key column, decided once
// per item instead of once per cell; the error is the one comparing a cell's
// address with primary_key gives, returned when the first cell exists.
struct KeyColumnTest {
    // primary_key is parsed once, here. When that parse fails, every test goes through the text
    // comparison, so its error is the one reported.
    std::expected<Coordinate, defs::error::Errorx> key;

    explicit KeyColumnTest(const std::string& primary_key) : key(Coordinate::from(primary_key)) {}

    Result<bool> in_key_column(std::uint32_t row, std::uint32_t col) const {
        // Column 0 gives an address without letters, which is no address at all.
        if (col == 0 || !key) {
            return defs::table::mode::is_same_col(to_xls_addr(row, col), key ? key->raw : std::string_view{});
        }
        // The fast path: with a parsed key and a nonzero column, only the column numbers are
        // compared.
        return col == key->col;
    }
};

}  // namespace

// A linear search keeps each address at its first place; a repeated address only replaces the
// value.
void Record::insert_or_assign(std::string address, xlsx::CellValue value) {
    for (auto& [known, stored] : m_entries) {
        if (known == address) {
            stored = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::move(address), std::move(value));
}

// The pointer points into m_entries and becomes stale when a later insert makes the vector grow.
const xlsx::CellValue* Record::find(std::string_view address) const {
    for (const auto& [known, value] : m_entries) {
        if (known == address) return &value;
    }
    return nullptr;
}

const xlsx::CellValue& Record::at(std::string_view address) const {
    if (const xlsx::CellValue* value = find(address)) return *value;
    throw std::out_of_range("no cell " + std::string(address) + " in the record");
}

// --- packed records ----------------------------------------------------------

namespace {

// The kinds of value a packed cell holds, in one byte after its column.
enum class Packed : std::uint8_t { Empty, Text, Number, Boolean, Error };

// Appends the value's raw bytes in host order, with no tag or padding; take reads them back the
// same way.
template <class T>
void put(std::string& bytes, T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// The view must hold at least sizeof(T) bytes.
template <class T>
T take(std::string_view& bytes) {
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    bytes.remove_prefix(sizeof value);
    return value;
}

void put_text(std::string& bytes, std::string_view text) {
    put(bytes, static_cast<std::uint32_t>(text.size()));
    bytes.append(text);
}

// Reads a u32 length and then that many bytes. The returned view points into the packed buffer.
std::string_view take_text(std::string_view& bytes) {
    const auto size = take<std::uint32_t>(bytes);
    std::string_view text = bytes.substr(0, size);
    bytes.remove_prefix(size);
    return text;
}

// Reuses the string the value already holds, so a loop over cells keeps a single allocation.
void assign_text(xlsx::CellValue& value, std::string_view text) {
    if (auto* stored = std::get_if<std::string>(&value)) {
        stored->assign(text);
    } else {
        value.emplace<std::string>(text);
    }
}

}  // namespace

// Wraps the value in a temporary cell so that one encoder serves both overloads.
void PackedRecords::pack_cell(std::string& cells, std::uint32_t col, const xlsx::CellValue& value) {
    xlsx::Cell cell;
    cell.set_value(value);
    pack_cell(cells, col, cell);
}

// Layout: the column (4 bytes), the kind (1 byte), then the payload. Text and error codes are a
// length plus bytes, a number is its bytes, a boolean is one byte, and Empty has none. A text "ab"
// in column 3 takes 4 + 1 + 4 + 2 = 11 bytes.
void PackedRecords::pack_cell(std::string& cells, std::uint32_t col, const xlsx::Cell& cell) {
    put(cells, col);
    switch (cell.kind()) {
        case xlsx::ValueKind::Text:
            put(cells, Packed::Text);
            put_text(cells, cell.text_value());
            break;
        case xlsx::ValueKind::RichText:
            put(cells, Packed::Text);
            put_text(cells, cell.rich_text().plain_text());
            break;
        case xlsx::ValueKind::Number:
            put(cells, Packed::Number);
            put(cells, cell.number());
            break;
        case xlsx::ValueKind::Boolean:
            put(cells, Packed::Boolean);
            put(cells, static_cast<std::uint8_t>(cell.boolean()));
            break;
        case xlsx::ValueKind::Error:
            put(cells, Packed::Error);
            put_text(cells, cell.error_code());
            break;
        case xlsx::ValueKind::Empty:
            put(cells, Packed::Empty);
            break;
    }
}

// Reads the fields in the order pack_cell wrote them and moves cells past the cell, so repeated
// calls walk through a row.
std::uint32_t PackedRecords::unpack_cell(std::string_view& cells, xlsx::CellValue& value) {
    const auto col = take<std::uint32_t>(cells);
    switch (take<Packed>(cells)) {
        case Packed::Text:
            assign_text(value, take_text(cells));
            break;
        case Packed::Number:
            value = take<double>(cells);
            break;
        case Packed::Boolean:
            value = take<std::uint8_t>(cells) != 0;
            break;
        case Packed::Error:
            value = xlsx::ErrorValue{std::string(take_text(cells))};
            break;
        case Packed::Empty:
            value = std::monostate{};
            break;
    }
    return col;
}

// Each call reads through the owner's block, so the view follows an entry that a later insert of
// the same key redirects.
std::string_view PackedRecords::View::key() const {
    return std::string_view(m_owner->m_blocks[m_entry->block]).substr(m_entry->at, m_entry->key_size);
}

std::string_view PackedRecords::View::cells() const {
    return std::string_view(m_owner->m_blocks[m_entry->block]).substr(m_entry->at + m_entry->key_size, m_entry->cells_size);
}

std::string PackedRecords::View::address(std::uint32_t col) const { return to_xls_addr(m_entry->row, col); }

std::vector<std::pair<std::uint32_t, xlsx::CellValue>> PackedRecords::View::cells_unpacked() const {
    std::vector<std::pair<std::uint32_t, xlsx::CellValue>> unpacked;
    for_each_cell([&](std::uint32_t col, const xlsx::CellValue& value) {
        unpacked.emplace_back(col, value);
        return true;
    });
    return unpacked;
}

// Example: 3000 records reserve 2 chunks and double the index from 64 slots to 8192, the first
// size of at least 6000.
void PackedRecords::reserve(std::size_t records) {
    m_entry_chunks.reserve((records + entry_chunk - 1) / entry_chunk);
    while (m_slots.size() < records * 2) grow_index();
}

void PackedRecords::grow_index() {
    std::vector<Slot> old = std::move(m_slots);
    // Sizes stay powers of two from 64 up, so hash & mask picks a slot. Each old slot is
    // reinserted by linear probing from its stored low hash bits, which give the same slot as the
    // full hash while the table has fewer than 2^32 slots.
    m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& slot : old) {
        if (slot.entry == 0) continue;
        std::size_t at = slot.hash & mask;
        while (m_slots[at].entry != 0) at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}

std::optional<std::size_t> PackedRecords::find(std::string_view key, std::size_t hash) const {
    if (m_slots.empty()) return std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    const auto low = static_cast<std::uint32_t>(hash);
    // Probing stops at a free slot, and the index is kept at most half full, so one exists. The
    // low 32 bits filter first; then the entry's full hash and the key text decide.
    for (std::size_t at = hash & mask; m_slots[at].entry != 0; at = (at + 1) & mask) {
        if (m_slots[at].hash != low) continue;
        const std::size_t index = m_slots[at].entry - 1;
        if (entry(index).hash == hash && (*this)[index].key() == key) return index;
    }
    return std::nullopt;
}

PackedRecords::View PackedRecords::at(std::string_view key) const {
    if (auto index = find(key)) return (*this)[*index];
    throw std::out_of_range("no record under the key " + std::string(key));
}

void PackedRecords::insert_or_assign(std::string_view key, std::uint32_t row, std::string_view cells,
                                     std::size_t cell_count) {
    // A block is filled up to its capacity and never grown, so the records
    // already in it stay where they are and nothing is copied.
    constexpr std::size_t block_bytes = std::size_t{1} << 20;
    const std::size_t size = key.size() + cells.size();
    // A record that does not fit the spare capacity starts a new block. With 60 bytes spare, a
    // 100-byte record goes to a fresh block of max(2^20, 100) bytes.
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < size) {
        m_blocks.emplace_back().reserve(std::max(block_bytes, size));
    }
    std::string& block = m_blocks.back();
    const std::size_t hash = hash_key(key);
    const Entry filed{static_cast<std::uint32_t>(m_blocks.size() - 1), static_cast<std::uint32_t>(block.size()),
                      static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(cells.size()), row,
                      static_cast<std::uint32_t>(cell_count), hash};
    // The bytes are appended before the lookup. For a known key they become its new data, and the
    // older bytes stay unused.
    block.append(key);
    block.append(cells);
    // A key filed again stays where it was first met, with the new row's cells.
    if (auto known = find(key, hash)) {
        entry(*known) = filed;
        return;
    }
    // The index grows before the count passes half the slots: with 64 slots, the 33rd entry gives
    // 66 > 64, so it doubles to 128.
    if ((m_entry_count + 1) * 2 > m_slots.size()) grow_index();
    // Every 2048th entry opens a new chunk reserved to its full size. Pushing therefore never
    // reallocates, and Views keep pointing at their entries.
    if (m_entry_count % entry_chunk == 0) m_entry_chunks.emplace_back().reserve(entry_chunk);
    m_entry_chunks.back().push_back(filed);
    ++m_entry_count;
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = hash & mask;
    while (m_slots[at].entry != 0) at = (at + 1) & mask;
    // The slot stores the one-based position just counted, so 0 still means a free slot.
    m_slots[at] = Slot{static_cast<std::uint32_t>(m_entry_count), static_cast<std::uint32_t>(hash)};
}

// --- the sheet read ------------------------------------------------------------

SheetCache& SheetCache::with_sheet_param(const defs::header::SheetParam& param) {
    sheet_param = param;
    return *this;
}

// The message tells an empty primary_key apart from one that is not an address.
std::string SheetCache::key_column_problem() const {
    std::string sheet_text = fmt::format("sheet {} of {:?} (file {})", sheet_id.display(), to_utf8(path), file_slug);
    if (sheet_param.primary_key.empty()) return sheet_text + " has no key column";
    return fmt::format("the key column {:?} of {} is not a cell address", sheet_param.primary_key, sheet_text);
}

namespace {

// The rows of a sheet as they are read, filed as SheetCache::parse says. A
// chosen cell is missing from a row that holds none of them, and from the
// rows without cells, which are only known to lie within the sheet once a
// later row holds a cell (of any column); they are filed then.
class SheetFiling final : public xlsx::RowVisitor {
public:
    // Data rows begin at begin_index + count. Header addresses come from header_items, or, when
    // there are none, from row begin_index of each record item's column.
    explicit SheetFiling(SheetCache& cache)
        : m_cache(cache),
          m_key_column(cache.sheet_param.primary_key),
          m_first(static_cast<std::uint32_t>(cache.sheet_param.begin_index + cache.sheet_param.count)) {
        const auto header = [&](std::string address) {
            const auto ref = xlsx::parse_cell_ref(address);
            // m_last_header_row is the highest row among the header addresses that parse. A header
            // address that does not parse is kept but never read, so it ends up as missing.
            if (ref) m_last_header_row = std::max(m_last_header_row, ref->row);
            m_headers.push_back(HeaderCell{std::move(address), ref, std::nullopt});
        };
        if (!cache.header_items.empty()) {
            for (const auto& item : cache.header_items) header(item.coordinate.raw);
        } else {
            for (const auto& item : cache.record_items) header(to_xls_addr(cache.sheet_param.begin_index, item.coordinate.col));
        }
        // A column named twice gives its cell once, where it was first named.
        for (const auto& item : cache.record_items) {
            // This first-named order is the order in which a row's cells are packed and later
            // visited.
            if (std::ranges::find(m_columns, item.coordinate.col) == m_columns.end()) m_columns.push_back(item.coordinate.col);
        }
        m_next = m_first;
    }

    // The columns of the chosen cells: the others' cells are never built.
    xlsx::ColumnSet columns() const {
        // Header columns are added so that their cells are built even when no record item names
        // them.
        std::vector<std::uint32_t> columns = m_columns;
        for (const auto& header : m_headers) {
            if (header.ref) columns.push_back(header.ref->col);
        }
        return xlsx::ColumnSet(columns);
    }

    bool row(const xlsx::Row& row, std::size_t left_out) override {
        // Header cells are captured from every row: rows before m_first, data rows, and rows after
        // a failure.
        for (auto& header : m_headers) {
            if (header.ref && header.ref->row == row.number) {
                if (const xlsx::Cell* cell = find_cell(row, header.ref->col)) header.value = cell->plain_value();
            }
        }
        // After a failure only the header cells still unread matter.
        if (m_failure) return row.number < m_last_header_row;
        // A row with no cells and a left_out of 0 is filed only if a later row gets filed. A row
        // with no cells but a left_out above 0 is filed right away, with every chosen cell
        // missing.
        if ((row.cells.empty() && left_out == 0) || row.number < m_first) return true;
        // Example with m_first 3: rows 3 and 6 arrive. Row 3 is filed and m_next becomes 4; then
        // rows 4 and 5 are filed as rows without cells before row 6.
        for (; m_next < row.number; ++m_next) file_row(static_cast<std::uint32_t>(m_next), nullptr);
        file_row(row.number, &row);
        // m_next is 64-bit, so a row numbered UINT32_MAX does not wrap it back to 0.
        m_next = std::uint64_t{row.number} + 1;
        return !m_failure || row.number < m_last_header_row;
    }

    void restart() override {
        for (auto& header : m_headers) header.value.reset();
        // New, empty stores drop everything filed so far, so a reread starts again from m_first
        // without duplicates.
        m_cache.records = PackedRecords{};
        m_cache.unkeyed_records = PackedRecords{};
        m_missing.clear();
        m_failure.reset();
        m_next = m_first;
    }

    // Once every row is read: the header values, every missing cell's line,
    // and the failure, if a row failed.
    Result<void> finish() {
        std::string lines;
        for (auto& header : m_headers) {
            if (header.value) {
                m_cache.header_values.insert_or_assign(header.address, std::move(*header.value));
            } else {
                lines += utils::xlsx::sheet::missing_cell_line(header.address);
            }
        }
        // The header cells' lines come first, then the data rows' lines in row order.
        m_cache.missing_cell_lines = std::move(lines) + m_missing;
        if (m_failure) return std::unexpected(std::move(*m_failure));
        return {};
    }

private:
    struct HeaderCell {
        std::string address;
        std::optional<xlsx::CellRef> ref;
        std::optional<xlsx::CellValue> value;
    };

    static const xlsx::Cell* find_cell(const xlsx::Row& row, std::uint32_t col) {
        // lower_bound needs row.cells to be sorted by column.
        auto cell = std::ranges::lower_bound(row.cells, col, {}, &xlsx::Cell::col);
        return cell != row.cells.end() && cell->col == col ? &*cell : nullptr;
    }

    // One data row; `row` is null for a row without cells.
    void file_row(std::uint32_t number, const xlsx::Row* row) {
        m_cells.clear();
        m_key.clear();
        std::size_t cell_count = 0;
        for (const std::uint32_t col : m_columns) {
            const xlsx::Cell* cell = row ? find_cell(*row, col) : nullptr;
            // An absent cell is not packed, so cell_count counts only present cells and the key
            // test never runs for a missing one.
            if (cell == nullptr) {
                m_missing += utils::xlsx::sheet::missing_cell_line(to_xls_addr(number, col));
                continue;
            }
            // A failure here stops the row without filing it and is kept for finish.
            auto in_key = m_key_column.in_key_column(number, col);
            if (!in_key) {
                m_failure = in_key.error().with_context(m_cache.key_column_problem());
                return;
            }
            // A blank key cell leaves m_key empty, which files the row as unkeyed. A text key is
            // taken as it is; other kinds use their text form.
            if (*in_key && !cell->blank()) {
                if (cell->kind() == xlsx::ValueKind::Text) m_key.assign(cell->text_value());
                else m_key = cell->text();
            }
            PackedRecords::pack_cell(m_cells, col, *cell);
            ++cell_count;
        }
        if (!m_key.empty()) {
            m_cache.records.insert_or_assign(m_key, number, m_cells, cell_count);
        } else {
            // Unkeyed rows live in their own store, so the row number "7" never collides with a
            // key "7" in records.
            m_cache.unkeyed_records.insert_or_assign(std::to_string(number), number, m_cells, cell_count);
        }
    }

    SheetCache& m_cache;
    std::vector<HeaderCell> m_headers;
    std::uint32_t m_last_header_row = 0;
    std::vector<std::uint32_t> m_columns;
    const KeyColumnTest m_key_column;
    const std::uint32_t m_first;  // the first data row
    std::uint64_t m_next = 0;     // the data row to file next
    std::string m_missing;        // the lines of the data rows' missing cells
    std::optional<Report> m_failure;
    std::string m_cells;
    std::string m_key;
};

}  // namespace

Result<void> SheetCache::parse() {
    const std::string path_text = to_utf8(path);
    auto failed = [&](defs::error::Errorx error) {
        return std::unexpected(Report(common::sheet_failure(
            path, sheet_id, error,
            fmt::format("cannot read sheet {} of {:?} (file {})", sheet_id.display(), path_text, file_slug))));
    };
    // An input is only ever read: a missing one is an error, not a new workbook.
    std::error_code ec;
    // Only a definite "does not exist" is reported here. When exists itself fails, the read still
    // runs and reports its own error.
    if (!std::filesystem::exists(path, ec) && !ec) {
        return failed(defs::error::Errorx(
            defs::error::Errorx::BookNotFound{xlsx::Error(xlsx::ErrorKind::Missing, path_text, "no such file")}));
    }
    xlsx::SheetChoice choice;
    if (auto index = sheet_id.as_index()) {
        choice = static_cast<std::size_t>(*index);
    } else {
        choice = *sheet_id.as_name();
    }
    SheetFiling filing(*this);
    auto read = xlsx::read_sheet_rows(path, choice, filing, {}, filing.columns());
    if (!read) return failed(defs::error::Errorx(defs::error::Errorx::BookNotFound{std::move(read.error())}));
    // The read itself succeeded but found no such sheet.
    if (!*read) return failed(defs::error::Errorx::sheet_not_found());
    // finish also runs after a row failed, so the header values and missing lines are stored
    // before the error is returned.
    return filing.finish();
}

}  // namespace talvorlib::logic::advanced_extract::cache
