/*
 * Helpers for the rule-engine tests. write_book builds a workbook with the xlsx layer from sheet
 * definitions. read_sheet reads a sheet back through that same layer, and read_sheet_with_openpyxl
 * reads it through the openpyxl helper for an outside view. rules parses rule texts and dest_texts
 * lists their destination texts. Every failure is thrown as std::runtime_error with the underlying
 * error text.
 */
#include "books.hpp"

#include <stdexcept>

#include <xlsx/workbook.hpp>

#include "support/openpyxl_view.hpp"

namespace rule_engines_test {

void write_book(const std::filesystem::path& path, const std::vector<SheetDef>& sheets) {
    auto book = xlsx::Workbook::create();
    for (const auto& sheet_def : sheets) {
        xlsx::Worksheet* sheet = nullptr;
        // A new workbook already holds "Sheet1", so it is reused rather than added twice. Any
        // other name is added after it, in the given order.
        if (sheet_def.name == "Sheet1") {
            sheet = book.find_sheet("Sheet1");
        } else {
            auto added = book.add_sheet(sheet_def.name);
            if (!added) throw std::runtime_error(added.error().text());
            sheet = *added;
        }
        for (const auto& [address, value] : sheet_def.cells) {
            auto cell = sheet->get_or_create_cell(address);
            if (!cell) throw std::runtime_error(cell.error().text());
            // The empty_cell marker creates the cell but assigns no value to it.
            if (value != empty_cell) (*cell)->assign_text(value);
        }
    }
    bool keeps_sheet1 = false;
    for (const auto& sheet_def : sheets) keeps_sheet1 = keeps_sheet1 || sheet_def.name == "Sheet1";
    // The created "Sheet1" sits at position 0, ahead of the added sheets, and is removed when no
    // definition asks for it.
    if (!keeps_sheet1) book.remove_sheet(0);
    if (auto written = book.write(path); !written) throw std::runtime_error(written.error().text());
}

void write_sheet1(const std::filesystem::path& path, const Cells& cells) { write_book(path, {{"Sheet1", cells}}); }

Cells read_sheet(const std::filesystem::path& path, const std::string& sheet_name) {
    auto book = xlsx::Workbook::read(path);
    if (!book) throw std::runtime_error(book.error().text());
    const xlsx::Worksheet* sheet = book->find_sheet(sheet_name);
    if (sheet == nullptr) throw std::runtime_error("no sheet " + sheet_name + " in " + path.string());
    Cells cells;
    for (const auto& row : sheet->rows()) {
        for (const auto& cell : row.cells) {
            std::string text = cell.text();
            // Empty texts are skipped, so cells written with empty_cell do not come back.
            // Addresses are rebuilt from column and row number.
            if (!text.empty()) cells[xlsx::cell_ref_text(cell.col, row.number)] = std::move(text);
        }
    }
    return cells;
}

Cells read_sheet_with_openpyxl(const std::filesystem::path& path, const std::string& sheet_name) {
    auto book = test_support::openpyxl_read(path);
    if (!book) throw std::runtime_error(book.error());
    const auto* sheet = book->sheet(sheet_name);
    if (sheet == nullptr) throw std::runtime_error("openpyxl finds no sheet " + sheet_name + " in " + path.string());
    Cells cells;
    for (const auto& cell : sheet->cells) {
        if (!cell.text.empty()) cells[cell.address] = cell.text;
    }
    return cells;
}

std::vector<talvorlib::logic::rule::Rule> rules(std::initializer_list<const char*> texts) {
    std::vector<talvorlib::logic::rule::Rule> list;
    for (const char* text : texts) {
        auto parsed = talvorlib::logic::rule::Rule::parse(text);
        // The message names the failing text and carries the full error chain.
        if (!parsed) throw std::runtime_error(std::string(text) + " is not a rule: " + parsed.error().chain());
        list.push_back(std::move(*parsed));
    }
    return list;
}

std::vector<std::string> dest_texts(const std::vector<talvorlib::logic::rule::Rule>& list) {
    std::vector<std::string> texts;
    for (const auto& rule : list) texts.push_back(rule.dest.raw_rule);
    return texts;
}

}  // namespace rule_engines_test
