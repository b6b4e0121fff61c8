#include "logic/table_to_single_row/cache.hpp"

#include <fmt/format.h>

#include "defs/table/coordinate.hpp"
#include "utils/xlsx/sheet.hpp"

namespace talvorlib::logic::table_to_single_row::cache {

using defs::error::Report;
using defs::error::Result;
using defs::table::coordinate::to_xls_addr;
using utils::xlsx::sheet::SheetReaderWriter;

namespace {

std::string path_text(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

void read_into(const SheetReaderWriter& sheet, const std::string& address, CellTexts& values) {
    if (auto value = sheet.get_value(address)) values.insert_or_assign(address, std::move(*value));
}

}  // namespace

SheetCache::SheetCache(std::filesystem::path path_, defs::table::table::SheetID sheet_id_, std::string file_slug_)
    : file_slug(std::move(file_slug_)), path(std::move(path_)), sheet_id(std::move(sheet_id_)) {}

SheetCache& SheetCache::with_sheet_param(const defs::header::SheetParam& param) {
    sheet_param = param;
    return *this;
}

Result<void> SheetCache::parse() {
    // Both passes only read the same sheet, so one opening serves them.
    auto sheet = SheetReaderWriter::open(path_text(path), sheet_id);
    if (!sheet) {
        return std::unexpected(Report(sheet.error()).context(
            fmt::format("cannot read sheet {} of {:?}", sheet_id.display(), path_text(path))));
    }

    if (!header_items.empty()) {
        for (const auto& item : header_items) {
            if (!item.source) read_into(*sheet, item.coordinate.raw, header_values);
        }
    } else {
        for (const auto& item : record_items) {
            read_into(*sheet, to_xls_addr(sheet_param.begin_index, item.coordinate.col), header_values);
        }
    }
    for (const auto& item : record_items) read_into(*sheet, item.coordinate.raw, record_values);
    return {};
}

std::string SheetCache::display() const { return fmt::format("{:?},{}", path_text(path), file_slug); }

}  // namespace talvorlib::logic::table_to_single_row::cache
