#include "logic/advanced_extract/cache.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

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
using utils::xlsx::sheet::SheetReaderWriter;

namespace {

// Whether a cell read in the item's column lies in the key column, decided once
// per item instead of once per cell; the error is the one comparing a cell's
// address with primary_key gives, returned when the first cell exists.
struct KeyColumnTest {
    std::expected<Coordinate, defs::error::Errorx> key;

    explicit KeyColumnTest(const std::string& primary_key) : key(Coordinate::from(primary_key)) {}

    Result<bool> in_key_column(std::uint32_t row, std::uint32_t col) const {
        // Column 0 gives an address without letters, which is no address at all.
        if (col == 0 || !key) {
            return defs::table::mode::is_same_col(to_xls_addr(row, col), key ? key->raw : std::string_view{});
        }
        return col == key->col;
    }
};

}  // namespace

void Record::insert_or_assign(std::string address, xlsx::CellValue value) {
    for (auto& [known, stored] : m_entries) {
        if (known == address) {
            stored = std::move(value);
            return;
        }
    }
    m_entries.emplace_back(std::move(address), std::move(value));
}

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

template <class T>
void put(std::string& bytes, T value) {
    bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
}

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

std::string_view take_text(std::string_view& bytes) {
    const auto size = take<std::uint32_t>(bytes);
    std::string_view text = bytes.substr(0, size);
    bytes.remove_prefix(size);
    return text;
}

void assign_text(xlsx::CellValue& value, std::string_view text) {
    if (auto* stored = std::get_if<std::string>(&value)) {
        stored->assign(text);
    } else {
        value.emplace<std::string>(text);
    }
}

}  // namespace

void PackedRecords::pack_cell(std::string& cells, std::uint32_t col, const xlsx::CellValue& value) {
    put(cells, col);
    std::visit(
        [&](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string>) {
                put(cells, Packed::Text);
                put_text(cells, held);
            } else if constexpr (std::is_same_v<T, xlsx::RichText>) {
                put(cells, Packed::Text);
                put_text(cells, held.plain_text());
            } else if constexpr (std::is_same_v<T, double>) {
                put(cells, Packed::Number);
                put(cells, held);
            } else if constexpr (std::is_same_v<T, bool>) {
                put(cells, Packed::Boolean);
                put(cells, static_cast<std::uint8_t>(held));
            } else if constexpr (std::is_same_v<T, xlsx::ErrorValue>) {
                put(cells, Packed::Error);
                put_text(cells, held.code);
            } else {
                put(cells, Packed::Empty);
            }
        },
        value);
}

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

void PackedRecords::reserve(std::size_t records) {
    m_entries.reserve(records);
    while (m_slots.size() < records * 2) grow_index();
}

void PackedRecords::grow_index() {
    std::vector<std::uint32_t> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 64 : old.size() * 2, 0);
    const std::size_t mask = m_slots.size() - 1;
    for (std::uint32_t slot : old) {
        if (slot == 0) continue;
        std::size_t at = m_entries[slot - 1].hash & mask;
        while (m_slots[at] != 0) at = (at + 1) & mask;
        m_slots[at] = slot;
    }
}

std::optional<std::size_t> PackedRecords::find(std::string_view key, std::size_t hash) const {
    if (m_slots.empty()) return std::nullopt;
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t at = hash & mask; m_slots[at] != 0; at = (at + 1) & mask) {
        const std::size_t index = m_slots[at] - 1;
        if (m_entries[index].hash == hash && (*this)[index].key() == key) return index;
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
    if (m_blocks.empty() || m_blocks.back().capacity() - m_blocks.back().size() < size) {
        m_blocks.emplace_back().reserve(std::max(block_bytes, size));
    }
    std::string& block = m_blocks.back();
    const std::size_t hash = hash_key(key);
    const Entry entry{static_cast<std::uint32_t>(m_blocks.size() - 1), static_cast<std::uint32_t>(block.size()),
                      static_cast<std::uint32_t>(key.size()), static_cast<std::uint32_t>(cells.size()), row,
                      static_cast<std::uint32_t>(cell_count), hash};
    block.append(key);
    block.append(cells);
    // A key filed again stays where it was first met, with the new row's cells.
    if (auto known = find(key, hash)) {
        m_entries[*known] = entry;
        return;
    }
    if ((m_entries.size() + 1) * 2 > m_slots.size()) grow_index();
    m_entries.push_back(entry);
    const std::size_t mask = m_slots.size() - 1;
    std::size_t at = hash & mask;
    while (m_slots[at] != 0) at = (at + 1) & mask;
    m_slots[at] = static_cast<std::uint32_t>(m_entries.size());
}

// --- the sheet read ------------------------------------------------------------

SheetCache& SheetCache::with_sheet_param(const defs::header::SheetParam& param) {
    sheet_param = param;
    return *this;
}

std::string SheetCache::key_column_problem() const {
    std::string sheet_text = fmt::format("sheet {} of {:?} (file {})", sheet_id.display(), to_utf8(path), file_slug);
    if (sheet_param.primary_key.empty()) return sheet_text + " has no key column";
    return fmt::format("the key column {:?} of {} is not a cell address", sheet_param.primary_key, sheet_text);
}

Result<void> SheetCache::parse() {
    // Both passes only read the same sheet, so one opening serves them.
    // An input is only ever read: a missing one is an error, not a new workbook.
    auto sheet = SheetReaderWriter::open_existing(to_utf8(path), sheet_id);
    if (!sheet) {
        return std::unexpected(Report(common::sheet_failure(
            path, sheet_id, sheet.error(),
            fmt::format("cannot read sheet {} of {:?} (file {})", sheet_id.display(), to_utf8(path), file_slug))));
    }

    auto read_header = [&](const std::string& address) {
        if (auto value = sheet->get_cell_value(address)) header_values.insert_or_assign(address, std::move(*value));
    };
    if (!header_items.empty()) {
        for (const auto& item : header_items) read_header(item.coordinate.raw);
    } else {
        for (const auto& item : record_items) read_header(to_xls_addr(sheet_param.begin_index, item.coordinate.col));
    }

    const KeyColumnTest key_column(sheet_param.primary_key);
    const std::uint64_t last = sheet->get_highest_col_and_row().second;
    const std::uint64_t first = static_cast<std::uint32_t>(sheet_param.begin_index + sheet_param.count);
    if (last >= first) (sheet_param.primary_key.empty() ? unkeyed_records : records).reserve(last - first + 1);
    // A column named twice gives its cell once, where it was first named.
    std::vector<std::uint32_t> columns;
    for (const auto& item : record_items) {
        if (std::ranges::find(columns, item.coordinate.col) == columns.end()) columns.push_back(item.coordinate.col);
    }
    std::string cells;
    std::string key;
    for (std::uint64_t r = first; r <= last; ++r) {
        const auto row = static_cast<std::uint32_t>(r);
        cells.clear();
        key.clear();
        std::size_t cell_count = 0;
        for (const std::uint32_t col : columns) {
            auto value = sheet->get_cell_value(row, col);
            if (!value) continue;
            auto in_key = key_column.in_key_column(row, col);
            if (!in_key) {
                return std::unexpected(in_key.error().with_context(key_column_problem()));
            }
            if (*in_key && !xlsx::is_blank(*value)) key = xlsx::render_value_text(*value);
            PackedRecords::pack_cell(cells, col, *value);
            ++cell_count;
        }
        if (!key.empty()) {
            records.insert_or_assign(key, row, cells, cell_count);
        } else {
            unkeyed_records.insert_or_assign(std::to_string(row), row, cells, cell_count);
        }
    }
    return {};
}

}  // namespace talvorlib::logic::advanced_extract::cache
