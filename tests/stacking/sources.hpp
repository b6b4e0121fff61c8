#pragma once
// Source workbooks for the stacking tests, written with our own workbook layer
// (and, where a test says so, by openpyxl), described as plain data.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <span>

#include <xlsx/style.hpp>
#include <xlsx/workbook.hpp>

#include "defs/error.hpp"
#include "logic/common/progress.hpp"
#include "support/openpyxl_view.hpp"

namespace stacking_test {

struct SheetDef {
    std::string name = "Sheet1";
    // Row-major from A1; an empty text leaves no cell there (unless `styles` names it).
    std::vector<std::vector<std::string>> grid{};
    std::vector<std::string> merges{};                // "A1:B2"
    std::map<std::uint32_t, double> row_heights{};   // row -> points
    std::map<std::uint32_t, double> col_widths{};    // column -> characters
    std::map<std::string, xlsx::Style> styles{};     // address -> style; creates the cell if needed
    // Values stored as they are, without reading the text for its type ("00123" stays text).
    std::map<std::string, xlsx::CellValue> raw_values{};
    std::map<std::string, std::string> formulas{};   // address -> formula text, beside a raw value
    xlsx::Visibility visibility = xlsx::Visibility::Visible;
};

// Writes a workbook of these sheets to `path` (which may end in anything) and returns `path`.
std::filesystem::path write_book(const std::filesystem::path& path, const std::vector<SheetDef>& sheets);

// A grid of `rows` x `cols` texts "r<row>c<col>".
std::vector<std::vector<std::string>> labelled_grid(std::uint32_t rows, std::uint32_t cols);

// A style that differs from the default in every part the engines must carry.
xlsx::Style marked_style(std::string fill_rgb = "FFFFFF00");

// A workbook read back with our reader; throws when it cannot be read.
xlsx::Workbook read_back(const std::filesystem::path& path);

// Address -> value text of every cell with a value, as our reader and as openpyxl see the sheet.
std::map<std::string, std::string> values_of(const xlsx::Worksheet& sheet);
std::map<std::string, std::string> values_of(const test_support::OpenpyxlSheet& sheet);
std::vector<std::string> merges_of(const xlsx::Worksheet& sheet);

// Both engines behind one signature, for behaviour they share.
struct Engine {
    std::string name;
    talvorlib::defs::error::Result<void> (*run)(std::span<const std::filesystem::path>, const std::filesystem::path&,
                                                const talvorlib::logic::common::Progress&);
};
std::vector<Engine> both_engines();

}  // namespace stacking_test
