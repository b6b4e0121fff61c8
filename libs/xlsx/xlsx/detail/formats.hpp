#pragma once
// Workbook::read tells formats apart by their first bytes; these are the
// readers it hands a file to. Internal to the xlsx library.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <xlsx/sheet_rows.hpp>
#include <xlsx/workbook.hpp>

namespace xlsx::detail {

enum class FileKind { Package, CompoundFile, Web, Text, Other };

// What the first bytes of a file (a few KiB are enough) say it is.
FileKind sniff_file_kind(std::string_view head);
// The same, from the first 4 KiB of the file at `path` (Other when it cannot be opened).
FileKind sniff_file_at(const std::filesystem::path& path);

// The XLSX package reader (reader.cpp).
std::expected<Workbook, Error> read_xlsx_file(const std::filesystem::path& path, const ReadOptions& options);
// How read_xlsx_sheet_rows ended: the rows given, no such sheet, or rows out
// of order, which only the whole sheet read at once can put in order.
enum class SheetRowsRead { Read, NoSuchSheet, ReadWhole };
// The chosen sheet of an XLSX package, a row at a time (reader.cpp).
std::expected<SheetRowsRead, Error> read_xlsx_sheet_rows(const std::filesystem::path& path, const SheetChoice& sheet,
                                                         RowVisitor& visitor, const ReadOptions& options,
                                                         const ColumnSet& columns);
// The whole file, or an error naming it (missing, a folder, unreadable).
std::expected<std::string, Error> read_file_bytes(const std::filesystem::path& path);

}  // namespace xlsx::detail
