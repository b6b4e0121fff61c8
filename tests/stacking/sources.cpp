/*
 * Builds the stacking tests' source workbooks from SheetDef data and turns workbooks back into
 * plain maps and lists for comparison. write_book makes one sheet per def, in order, and hands
 * each to fill_sheet. fill_sheet writes grid text, raw values with their formulas, styles, merges,
 * row heights, column widths and visibility, in that order, and throws std::runtime_error at the
 * first failing step. The two values_of overloads give the same address-to-text map for our reader
 * and for an openpyxl dump, so the two can be compared directly.
 */
#include "stacking/sources.hpp"

#include <stdexcept>

#include <fmt/format.h>

#include "logic/multi_to_single_book/handle.hpp"
#include "logic/multi_to_single_sheet/handle.hpp"

namespace stacking_test {

namespace {

// Turns a failed bool-returning step into an exception that carries `what`, so a broken fixture
// stops the test at the step that broke.
void check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

// Unwraps an xlsx result or throws with `what` and the library's error text, as "create cell:
// <error text>".
template <class T>
T value_or_throw(std::expected<T, xlsx::Error> result, std::string_view what) {
    if (!result) throw std::runtime_error(fmt::format("{}: {}", what, result.error().text()));
    return std::move(*result);
}

void fill_sheet(xlsx::Workbook& book, xlsx::Worksheet& sheet, const SheetDef& sheet_def) {
    for (std::size_t r = 0; r < sheet_def.grid.size(); ++r) {
        for (std::size_t c = 0; c < sheet_def.grid[r].size(); ++c) {
            if (sheet_def.grid[r][c].empty()) continue;
            // Grid indices are 0-based, while the cell call takes the column first and then the
            // row, both 1-based: grid[1][2] lands at column 3, row 2, which is C2.
            auto cell = value_or_throw(sheet.get_or_create_cell(static_cast<std::uint32_t>(c + 1),
                                                                static_cast<std::uint32_t>(r + 1)),
                                       "create cell");
            cell->assign_text(sheet_def.grid[r][c]);
        }
    }
    // Raw values are written after the grid, so an address that appears in both ends with the raw
    // value. A formula is set only where raw_values also names the address, so formulas for any
    // other address are never applied.
    for (const auto& [address, value] : sheet_def.raw_values) {
        auto cell = value_or_throw(sheet.get_or_create_cell(address), "create cell " + address);
        cell->set_value(value);
        if (auto formula = sheet_def.formulas.find(address); formula != sheet_def.formulas.end()) {
            cell->set_formula(xlsx::Formula(formula->second));
        }
    }
    // Runs after both value loops, so a cell that already exists keeps its value and only gains a
    // style; the cell holds whatever intern_style returns for the style.
    for (const auto& [address, style] : sheet_def.styles) {
        auto cell = value_or_throw(sheet.get_or_create_cell(address), "create styled cell " + address);
        cell->style = book.intern_style(style);
    }
    for (const auto& merge : sheet_def.merges) {
        auto added = sheet.add_merge(merge);
        check(added.has_value(), "add merge " + merge);
    }
    for (const auto& [row, height] : sheet_def.row_heights) {
        value_or_throw(sheet.get_or_create_row(row), "create row")->set_height(height);
    }
    for (const auto& [col, width] : sheet_def.col_widths) {
        value_or_throw(sheet.get_or_create_column(col), "create column")->set_width(width);
    }
    sheet.set_visibility(sheet_def.visibility);
}

}  // namespace

std::filesystem::path write_book(const std::filesystem::path& path, const std::vector<SheetDef>& sheets) {
    xlsx::Workbook book = xlsx::Workbook::create();
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        xlsx::Worksheet* sheet = nullptr;
        // The sheet at index 0 is reused only when the first def is named "Sheet1". Otherwise that
        // sheet is removed and a sheet with the def's name is added, so the order of the defs
        // becomes the workbook's sheet order.
        if (i == 0) {
            if (sheets[0].name != "Sheet1") {
                check(book.remove_sheet(0), "remove default sheet");
                sheet = value_or_throw(book.add_sheet(sheets[0].name), "add sheet");
            } else {
                sheet = book.sheet(0);
            }
        } else {
            sheet = value_or_throw(book.add_sheet(sheets[i].name), "add sheet " + sheets[i].name);
        }
        fill_sheet(book, *sheet, sheets[i]);
    }
    auto written = book.write(path);
    if (!written) throw std::runtime_error("write source: " + written.error().text());
    return path;
}

// Labels are 1-based: labelled_grid(2, 3) gives rows {r1c1, r1c2, r1c3} and {r2c1, r2c2, r2c3}.
std::vector<std::vector<std::string>> labelled_grid(std::uint32_t rows, std::uint32_t cols) {
    std::vector<std::vector<std::string>> grid(rows, std::vector<std::string>(cols));
    for (std::uint32_t r = 0; r < rows; ++r) {
        for (std::uint32_t c = 0; c < cols; ++c) grid[r][c] = fmt::format("r{}c{}", r + 1, c + 1);
    }
    return grid;
}

xlsx::Style marked_style(std::string fill_rgb) {
    xlsx::Style style = xlsx::default_style();
    style.font.bold = true;
    style.font.color = xlsx::Color{xlsx::Color::Kind::Rgb, "FFC00000", 0, 0.0};
    style.fill.pattern = "solid";
    style.fill.fg = xlsx::Color{xlsx::Color::Kind::Rgb, std::move(fill_rgb), 0, 0.0};
    style.border.bottom = xlsx::BorderSide{"thin", xlsx::Color{xlsx::Color::Kind::Auto, "", 0, 0.0}};
    style.alignment.horizontal = "center";
    style.number_format = xlsx::NumberFormat{xlsx::custom_number_format, "0.000"};
    return style;
}

xlsx::Workbook read_back(const std::filesystem::path& path) {
    return value_or_throw(xlsx::Workbook::read(path), "read back " + path.string());
}

// Cells with empty text are left out, and each key is an A1 reference built from the cell's column
// and its row's number.
std::map<std::string, std::string> values_of(const xlsx::Worksheet& sheet) {
    std::map<std::string, std::string> values;
    for (const auto& row : sheet.rows()) {
        for (const auto& cell : row.cells) {
            if (std::string text = cell.text(); !text.empty()) values[xlsx::cell_ref_text(cell.col, row.number)] = text;
        }
    }
    return values;
}

std::map<std::string, std::string> values_of(const test_support::OpenpyxlSheet& sheet) {
    std::map<std::string, std::string> values;
    for (const auto& cell : sheet.cells) {
        if (!cell.text.empty()) values[cell.address] = cell.text;
    }
    return values;
}

std::vector<std::string> merges_of(const xlsx::Worksheet& sheet) {
    std::vector<std::string> merges;
    for (const auto& merged : sheet.merged_ranges()) merges.push_back(merged.text());
    return merges;
}

std::vector<Engine> both_engines() {
    return {
        Engine{"multi_to_single_book", &talvorlib::logic::multi_to_single_book::handle::run},
        Engine{"multi_to_single_sheet", &talvorlib::logic::multi_to_single_sheet::handle::run},
    };
}

}  // namespace stacking_test
