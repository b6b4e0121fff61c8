#pragma once
// Workbook::read tells formats apart by their first bytes; these are the
// readers it hands a file to. Internal to the xlsx library.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include <xlsx/workbook.hpp>

namespace xlsx::detail {

enum class FileKind { Package, CompoundFile, Web, Text, Other };

// What the first bytes of a file (a few KiB are enough) say it is.
FileKind sniff_file_kind(std::string_view head);

// The XLSX package reader (reader.cpp).
std::expected<Workbook, Error> read_xlsx_file(const std::filesystem::path& path, const ReadOptions& options);
// The whole file, or an error naming it (missing, a folder, unreadable).
std::expected<std::string, Error> read_file_bytes(const std::filesystem::path& path);

}  // namespace xlsx::detail
