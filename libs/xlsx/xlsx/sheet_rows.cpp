// read_sheet_rows: a package's sheet streamed by the XLSX reader; any other
// file read whole by Workbook::read, its rows handed over from the model.
#include <xlsx/sheet_rows.hpp>

#include <algorithm>
#include <fstream>
#include <new>

#include <xlsx/detail/formats.hpp>
#include <xlsx/detail/path_text.hpp>

namespace xlsx {

namespace {

bool is_package(const std::filesystem::path& path) {
    return detail::sniff_file_at(path) == detail::FileKind::Package;
}

std::expected<bool, Error> give_rows_of_whole_sheet(const std::filesystem::path& path, const SheetChoice& sheet,
                                                   RowVisitor& visitor, const ReadOptions& options,
                                                   const ColumnSet& columns) {
    auto book = Workbook::read(path, options);
    if (!book) return std::unexpected(book.error());
    const Worksheet* chosen = nullptr;
    if (const auto* index = std::get_if<std::size_t>(&sheet)) {
        if (*index < book->sheet_count()) chosen = book->sheet(*index);
    } else {
        chosen = book->find_sheet(std::get<std::string>(sheet));
    }
    if (chosen == nullptr) return false;
    Row kept;
    for (const Row& row : chosen->rows()) {
        if (columns.every_column()) {
            if (!visitor.row(row, 0)) break;
            continue;
        }
        kept = row;
        std::erase_if(kept.cells, [&](const Cell& cell) { return !columns.has(cell.col); });
        if (!visitor.row(kept, row.cells.size() - kept.cells.size())) break;
    }
    return true;
}

}  // namespace

ColumnSet::ColumnSet(std::span<const std::uint32_t> columns) {
    for (const std::uint32_t col : columns) {
        if (col == 0 || col > max_col) continue;
        if (m_wanted.size() <= col) m_wanted.resize(col + 1, false);
        m_wanted[col] = true;
    }
    // No column at all still keeps none, rather than every one.
    if (m_wanted.empty()) m_wanted.assign(1, false);
}

std::expected<bool, Error> read_sheet_rows(const std::filesystem::path& path, const SheetChoice& sheet,
                                           RowVisitor& visitor, const ReadOptions& options, const ColumnSet& columns) {
    // Whatever Workbook::read tells from a package (a folder, a missing
    // file, a compound file, text) it reads whole, with its own errors.
    if (!is_package(path)) return give_rows_of_whole_sheet(path, sheet, visitor, options, columns);
    try {
        auto read = detail::read_xlsx_sheet_rows(path, sheet, visitor, options, columns);
        if (!read) return std::unexpected(read.error());
        switch (*read) {
            case detail::SheetRowsRead::Read: return true;
            case detail::SheetRowsRead::NoSuchSheet: {
                // A damaged workbook says so rather than that it lacks the
                // sheet, which may be the one whose damage hid its name.
                auto whole = detail::read_xlsx_file(path, options);
                if (!whole) return std::unexpected(whole.error());
                return false;
            }
            case detail::SheetRowsRead::ReadWhole: break;
        }
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error(ErrorKind::TooLarge, detail::path_text(path), "not enough memory to read the workbook"));
    } catch (const std::exception& e) {
        return std::unexpected(Error(detail::path_text(path), std::string("cannot read the workbook: ") + e.what()));
    }
    visitor.restart();
    return give_rows_of_whole_sheet(path, sheet, visitor, options, columns);
}

}  // namespace xlsx
