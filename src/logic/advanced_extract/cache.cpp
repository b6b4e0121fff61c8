#include "logic/advanced_extract/cache.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>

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

std::string RowRecord::address(std::uint32_t col) const { return to_xls_addr(m_row, col); }

void RowRecord::insert_or_assign(std::uint32_t col, xlsx::CellValue value) {
    for (auto& cell : m_cells) {
        if (cell.col == col) {
            cell.value = std::move(value);
            return;
        }
    }
    m_cells.push_back(Cell{col, std::move(value)});
}

const xlsx::CellValue* RowRecord::find(std::uint32_t col) const {
    for (const auto& cell : m_cells) {
        if (cell.col == col) return &cell.value;
    }
    return nullptr;
}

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
    // Every data row gives a record: the map sized once is not copied as it grows.
    if (last >= first) (sheet_param.primary_key.empty() ? unkeyed_records : records).reserve(last - first + 1);
    for (std::uint64_t r = first; r <= last; ++r) {
        const auto row = static_cast<std::uint32_t>(r);
        RowRecord record(row);
        record.reserve(record_items.size());
        std::string key;
        for (const auto& item : record_items) {
            const std::uint32_t col = item.coordinate.col;
            auto value = sheet->get_cell_value(row, col);
            if (!value) continue;
            auto in_key = key_column.in_key_column(row, col);
            if (!in_key) {
                return std::unexpected(in_key.error().with_context(key_column_problem()));
            }
            if (*in_key && !xlsx::is_blank(*value)) key = xlsx::render_value_text(*value);
            record.insert_or_assign(col, std::move(*value));
        }
        if (!key.empty()) {
            records.insert_or_assign(std::move(key), std::move(record));
        } else {
            unkeyed_records.insert_or_assign(std::to_string(row), std::move(record));
        }
    }
    return {};
}

}  // namespace talvorlib::logic::advanced_extract::cache
