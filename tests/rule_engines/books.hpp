#pragma once
// Small workbooks for the rule-engine tests, written and read back with the
// workbook layer; outside readers check the outputs separately.

#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "logic/rule.hpp"

namespace rule_engines_test {

// Address -> value text; a value is stored with the type it reads as ("12" a
// number). The value "<empty>" makes a cell that exists but holds nothing.
using Cells = std::map<std::string, std::string>;
inline constexpr const char* empty_cell = "<empty>";

struct SheetDef {
    std::string name;
    Cells cells;
};

// Writes a workbook with these sheets, in order; throws when it cannot.
void write_book(const std::filesystem::path& path, const std::vector<SheetDef>& sheets);
// A workbook with the one sheet "Sheet1".
void write_sheet1(const std::filesystem::path& path, const Cells& cells);

// Every cell of the sheet, as address -> value text; throws when the workbook
// or the sheet cannot be read. Cells that exist but are empty are left out.
Cells read_sheet(const std::filesystem::path& path, const std::string& sheet = "Sheet1");

// The same sheet as openpyxl sees it; throws with openpyxl's error when it
// cannot read the file.
Cells read_sheet_with_openpyxl(const std::filesystem::path& path, const std::string& sheet = "Sheet1");

// Rules from their texts; every text must be a rule.
std::vector<talvorlib::logic::rule::Rule> rules(std::initializer_list<const char*> texts);

// The destination texts of the rules, in order ("out.Sheet1.A3").
std::vector<std::string> dest_texts(const std::vector<talvorlib::logic::rule::Rule>& list);

}  // namespace rule_engines_test
