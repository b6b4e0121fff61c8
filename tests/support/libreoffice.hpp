#pragma once
// LibreOffice Calc run headless, as an outside client of the files we write.
// Each call uses a fresh user profile (a new -env:UserInstallation folder), so
// runs never share or wait on a profile; the office is killed after the timeout.

#include <chrono>
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

inline constexpr std::chrono::seconds libreoffice_timeout{240};

// Converts every input into out_dir with `soffice --convert-to <target>`.
// `target` is LibreOffice's argument ("xlsx", "ods", "csv:Text - txt - csv
// (StarCalc):44,34,76"); the output of a.xlsx is out_dir/a.<part of target
// before ':'>. Returns the outputs in input order, or an error text when
// LibreOffice fails, times out, or leaves any output missing (LibreOffice
// exits 0 even when it cannot load a file). An output that would overwrite
// its input is refused.
std::expected<std::vector<std::filesystem::path>, std::string> libreoffice_convert_many(
    const std::vector<std::filesystem::path>& inputs, const std::filesystem::path& out_dir,
    std::string_view target = "xlsx", std::chrono::seconds timeout = libreoffice_timeout);

std::expected<std::filesystem::path, std::string> libreoffice_convert(
    const std::filesystem::path& input, const std::filesystem::path& out_dir, std::string_view target = "xlsx",
    std::chrono::seconds timeout = libreoffice_timeout);

// Every sheet of the workbook as LibreOffice sees it, as CSV text (comma
// separated, '"' quoting, UTF-8, values as displayed), keyed by sheet name.
std::expected<std::map<std::string, std::string>, std::string> libreoffice_csv_sheets(
    const std::filesystem::path& workbook, std::chrono::seconds timeout = libreoffice_timeout);

}  // namespace test_support
