/*
 * Fills a SheetCache by opening its sheet once through SheetReaderWriter and reading the addresses
 * named by its header and record items into two ordered maps. When there are no header items,
 * parse reads header cells from sheet_param.begin_index, so with_sheet_param must be called before
 * parse. display formats the cache for messages.
 */
#include "logic/table_to_single_row/cache.hpp"

#include <fmt/format.h>

#include "defs/table/coordinate.hpp"
#include "logic/common/failure.hpp"
#include "utils/xlsx/path.hpp"
#include "utils/xlsx/sheet.hpp"

namespace talvorlib::logic::table_to_single_row::cache {

using defs::error::Report;
using defs::error::Result;
using defs::table::coordinate::to_xls_addr;
using utils::xlsx::path::to_utf8;
using utils::xlsx::sheet::SheetReaderWriter;

namespace {

void read_into(const SheetReaderWriter& sheet, const std::string& address, CellValues& values) {
    // An absent cell adds nothing. A repeated address replaces its value but keeps its first
    // position in the ordered map.
    if (auto value = sheet.get_cell_value(address)) values.insert_or_assign(address, std::move(*value));
}

}  // namespace

SheetCache& SheetCache::with_sheet_param(const defs::header::SheetParam& param) {
    sheet_param = param;
    return *this;
}

Result<void> SheetCache::parse() {
    // Both passes only read the same sheet, so one opening serves them.
    // An input is only ever read: a missing one is an error, not a new workbook.
    auto sheet = SheetReaderWriter::open_existing(to_utf8(path), sheet_id);
    // The failure carries the path, the sheet id and the reader's error, with a message that names
    // both.
    if (!sheet) {
        return std::unexpected(Report(common::sheet_failure(
            path, sheet_id, sheet.error(), fmt::format("cannot read sheet {} of {:?}", sheet_id.display(), to_utf8(path)))));
    }

    if (!header_items.empty()) {
        for (const auto& item : header_items) {
            // Placeholder items, those with source set, have no cell to read and are skipped.
            if (!item.source) read_into(*sheet, item.coordinate.raw, header_values);
        }
    } else {
        for (const auto& item : record_items) {
            // Each record item's column at row begin_index supplies the header. With begin_index 2
            // and an item at C5, this reads C2.
            read_into(*sheet, to_xls_addr(sheet_param.begin_index, item.coordinate.col), header_values);
        }
    }
    // Record cells are read in both cases, after the header cells.
    for (const auto& item : record_items) read_into(*sheet, item.coordinate.raw, record_values);
    return {};
}

std::string SheetCache::display() const { return fmt::format("{:?},{}", to_utf8(path), file_slug); }

}  // namespace talvorlib::logic::table_to_single_row::cache
