// Values keep their type in every mode. One source sheet holds a value of every
// kind (ID numbers and codes stored as text, texts that read as numbers,
// booleans or errors, numbers to their last bit, a date, formulas, rich text);
// each mode runs on it from its engine and from its talvor-cli command, and
// every output cell is read back by our reader and by openpyxl and compared
// with its source.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <xlsx/cell_ref.hpp>
#include <xlsx/workbook.hpp>

#include "logic/advanced_extract/config.hpp"
#include "logic/advanced_extract/handle.hpp"
#include "logic/multi_to_single_book/handle.hpp"
#include "logic/multi_to_single_sheet/handle.hpp"
#include "logic/table_to_single_row/config.hpp"
#include "logic/table_to_single_row/handle.hpp"
#include "support/files.hpp"
#include "support/openpyxl_view.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace logic = talvorlib::logic;
using test_support::TempDir;

struct Case {
    const char* label;
    xlsx::CellValue value;
    // openpyxl's kind of the source cell (s, n, d, b, e).
    const char* kind;
    // Beside the value, which is then its cached result.
    const char* formula = "";
    // Stored with a date number format.
    bool date = false;
};

xlsx::RichText rich_text() {
    xlsx::Font bold;
    bold.bold = true;
    return xlsx::RichText{{{"rich ", std::nullopt}, {"text", bold}}};
}

// Column B of the source from row 2 down, one case a row; column A holds an
// ID number (as text) per row, the join's key; row 1 the headers, one of them
// a number (a year).
const std::vector<Case>& cases() {
    static const std::vector<Case> all{
        {"ID number as text", std::string("110101199003071234"), "s"},
        {"ID number ending in X", std::string("11010119900307123X"), "s"},
        {"code with leading zeros", std::string("007"), "s"},
        {"another code", std::string("0012"), "s"},
        {"text in exponent form", std::string("1e3"), "s"},
        {"text TRUE", std::string("TRUE"), "s"},
        {"text #N/A", std::string("#N/A"), "s"},
        {"text with a leading blank", std::string(" 42"), "s"},
        {"text nan", std::string("nan"), "s"},
        {"whole number", 123.0, "n"},
        {"fraction", 0.1, "n"},
        {"huge number", 1e300, "n"},
        {"negative zero", -0.0, "n"},
        {"boolean", true, "b"},
        {"error", xlsx::ErrorValue{"#DIV/0!"}, "e"},
        {"date", 45000.0, "d", "", true},
        {"formula with a cached number", 6.0, "n", "3*2"},
        {"formula with a cached text", std::string("ab"), "s", "\"a\"&\"b\""},
        {"rich text", rich_text(), "s"},
    };
    return all;
}

constexpr std::uint32_t first_case_row = 2;

std::string address(std::uint32_t col, std::uint32_t row) { return xlsx::cell_ref_text(col, row); }

std::string id_number(std::uint32_t row) { return fmt::format("1101011990030712{:02}", row); }

fs::path write_source(const fs::path& path) {
    auto book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.find_sheet("Sheet1");
    xlsx::Style date = xlsx::default_style();
    date.number_format = xlsx::NumberFormat{xlsx::custom_number_format, "yyyy-mm-dd"};
    const xlsx::StyleId date_style = book.intern_style(date);

    (*sheet.get_or_create_cell("A1"))->set_value(std::string("身份证号"));
    (*sheet.get_or_create_cell("B1"))->set_value(2024.0);
    for (std::uint32_t i = 0; i < cases().size(); ++i) {
        const Case& c = cases()[i];
        const std::uint32_t row = first_case_row + i;
        (*sheet.get_or_create_cell(1, row))->set_value(id_number(row));
        xlsx::Cell& cell = **sheet.get_or_create_cell(2, row);
        cell.set_value(c.value);
        if (*c.formula) cell.set_formula(xlsx::Formula(c.formula));
        if (c.date) cell.style = date_style;
    }
    if (auto written = book.write(path); !written) throw std::runtime_error(written.error().text());
    return path;
}

// Where a source cell lands in a mode's output.
struct Placement {
    std::string source;
    std::string output;
};

struct ModeRun {
    std::string name;
    // The output sheet's name.
    std::string sheet;
    // Whether cell styles travel with the values: the stacking modes copy
    // them, the rule modes write values alone (a date arrives as its serial
    // number there).
    bool carries_styles;
    std::vector<Placement> placements;
    // Runs the mode on the source into the output; rules files go to `dir`.
    std::function<void(const fs::path& source, const fs::path& output, const TempDir& dir)> run;
};

std::uint32_t last_row() { return first_case_row + static_cast<std::uint32_t>(cases().size()) - 1; }

// The stacking modes and the join put every cell where it was: the join's
// key column is A and the one chosen column B, its keys in source order.
std::vector<Placement> same_places() {
    std::vector<Placement> places;
    for (std::uint32_t row = 1; row <= last_row(); ++row) {
        for (std::uint32_t col : {1u, 2u}) places.push_back({address(col, row), address(col, row)});
    }
    return places;
}

// Table-to-row, with header rules naming the same cells as the record rules:
// case i goes to column i of the header row and of the form's row 2.
std::vector<Placement> form_places() {
    std::vector<Placement> places;
    for (std::uint32_t row = first_case_row; row <= last_row(); ++row) {
        const std::uint32_t col = row - first_case_row + 1;
        places.push_back({address(2, row), address(col, 1)});
        places.push_back({address(2, row), address(col, 2)});
    }
    return places;
}

std::string form_rules() {
    std::string header = "[header]\n";
    std::string record = "[record]\n";
    for (std::uint32_t row = first_case_row; row <= last_row(); ++row) {
        const std::uint32_t col = row - first_case_row + 1;
        header += fmt::format("in.Sheet1.{}-out.Sheet1.{}\n", address(2, row), address(col, 1));
        record += fmt::format("in.Sheet1.{}\n", address(2, row));
    }
    return header + record;
}

const char* const join_rules = "[setting]\nA.key = A1\nA.begin = 1\n[record]\nA.Sheet1.A1\nA.Sheet1.B1\n";

void expect_success(const talvorlib::defs::error::Result<void>& ran) {
    ASSERT_TRUE(ran.has_value()) << ran.error().chain();
}

void run_cli(std::vector<std::string> args) {
    args.insert(args.begin(), test_support::talvor_cli_path().string());
    auto ran = test_support::run_process(args);
    ASSERT_TRUE(ran.has_value()) << ran.error();
    ASSERT_TRUE(ran->ok()) << ran->describe();
}

std::string rules_file(const TempDir& dir, const std::string& text) {
    const fs::path path = dir.file("rules.txt");
    test_support::write_bytes(path, text);
    return path.string();
}

std::vector<ModeRun> mode_runs() {
    const std::string copied_sheet = logic::multi_to_single_sheet::handle::form_sheet_name("kinds", "Sheet1");
    return {
        {"merge_book_engine", "Sheet1", true, same_places(),
         [](const fs::path& source, const fs::path& output, const TempDir&) {
             expect_success(logic::multi_to_single_book::handle::run(std::vector{source}, output, {}));
         }},
        {"merge_book_command", "Sheet1", true, same_places(),
         [](const fs::path& source, const fs::path& output, const TempDir&) {
             run_cli({"merge-book", "-o", output.string(), source.string()});
         }},
        {"merge_sheets_engine", copied_sheet, true, same_places(),
         [](const fs::path& source, const fs::path& output, const TempDir&) {
             expect_success(logic::multi_to_single_sheet::handle::run(std::vector{source}, output, {}));
         }},
        {"merge_sheets_command", copied_sheet, true, same_places(),
         [](const fs::path& source, const fs::path& output, const TempDir&) {
             run_cli({"merge-sheets", "-o", output.string(), source.string()});
         }},
        {"table_to_row_engine", "Sheet1", false, form_places(),
         [](const fs::path& source, const fs::path& output, const TempDir&) {
             auto config = logic::table_to_single_row::Config::from(form_rules());
             ASSERT_TRUE(config.has_value()) << config.error().chain();
             config->input_files = {source};
             config->output_file = output;
             expect_success(logic::table_to_single_row::handle::run(*config));
         }},
        {"table_to_row_command", "Sheet1", false, form_places(),
         [](const fs::path& source, const fs::path& output, const TempDir& dir) {
             run_cli({"table-to-row", "-r", rules_file(dir, form_rules()), "-o", output.string(), source.string()});
         }},
        {"extract_engine", "Sheet1", false, same_places(),
         [](const fs::path& source, const fs::path& output, const TempDir&) {
             auto config = logic::advanced_extract::Config::from(join_rules);
             ASSERT_TRUE(config.has_value()) << config.error().chain();
             config->input_files.insert_or_assign("A", source);
             config->output_file = output;
             expect_success(logic::advanced_extract::handle::run(*config));
         }},
        {"extract_command", "Sheet1", false, same_places(),
         [](const fs::path& source, const fs::path& output, const TempDir& dir) {
             run_cli({"extract", "-r", rules_file(dir, join_rules), "-o", output.string(), source.string()});
         }},
    };
}

// Equal values of the same type; numbers bit for bit, so -0 is not 0.
bool same_value(const xlsx::CellValue& a, const xlsx::CellValue& b) {
    if (a.index() != b.index()) return false;
    if (const double* number = std::get_if<double>(&a)) {
        return std::bit_cast<std::uint64_t>(*number) == std::bit_cast<std::uint64_t>(std::get<double>(b));
    }
    return a == b;
}

std::string describe(const xlsx::CellValue& value) {
    static constexpr const char* kinds[] = {"empty", "text", "rich text", "number", "boolean", "error"};
    std::string text = xlsx::render_value_text(value);
    if (const double* number = std::get_if<double>(&value)) text = fmt::format("{}", *number);
    return fmt::format("{} \"{}\"", kinds[value.index()], text);
}

xlsx::Workbook read_ours(const fs::path& path) {
    auto book = xlsx::Workbook::read(path);
    if (!book) throw std::runtime_error(book.error().text());
    return std::move(*book);
}

test_support::OpenpyxlBook read_theirs(const fs::path& path) {
    auto book = test_support::openpyxl_read(path);
    if (!book) throw std::runtime_error(book.error());
    return std::move(*book);
}

void PrintTo(const ModeRun& mode, std::ostream* out) { *out << mode.name; }

class ValueTypes : public testing::TestWithParam<ModeRun> {};

TEST_P(ValueTypes, every_output_cell_has_the_type_and_value_of_its_source) {
    const ModeRun& mode = GetParam();
    TempDir dir{"talvor-value-types"};
    const fs::path source = write_source(dir.file("kinds.xlsx"));
    const fs::path output = dir.file("out.xlsx");
    mode.run(source, output, dir);
    if (HasFatalFailure()) return;

    const xlsx::Workbook source_book = read_ours(source);
    const xlsx::Workbook output_book = read_ours(output);
    const xlsx::Worksheet& source_sheet = *source_book.find_sheet("Sheet1");
    const xlsx::Worksheet* output_sheet = output_book.find_sheet(mode.sheet);
    ASSERT_NE(output_sheet, nullptr) << "no sheet " << mode.sheet;
    const auto source_view = read_theirs(source);
    const auto output_view = read_theirs(output);
    const auto* theirs_source = source_view.sheet("Sheet1");
    const auto* theirs_output = output_view.sheet(mode.sheet);
    ASSERT_NE(theirs_source, nullptr);
    ASSERT_NE(theirs_output, nullptr);

    for (const Placement& place : mode.placements) {
        const std::uint32_t row = xlsx::parse_cell_ref(place.source)->row;
        const bool case_cell = row >= first_case_row && place.source.starts_with("B");
        const Case* c = case_cell ? &cases()[row - first_case_row] : nullptr;
        SCOPED_TRACE(fmt::format("{} -> {}{}", place.source, place.output, c ? std::string(" (") + c->label + ")" : ""));

        const xlsx::Cell* from = source_sheet.find_cell(place.source);
        const xlsx::Cell* to = output_sheet->find_cell(place.output);
        ASSERT_NE(from, nullptr);
        ASSERT_NE(to, nullptr);
        const xlsx::CellValue expected = from->plain_value();
        if (c) {
            ASSERT_TRUE(same_value(expected, xlsx::plain_value(c->value))) << "the source reads back as "
                                                                            << describe(expected);
        }
        EXPECT_TRUE(same_value(to->value(), expected)) << describe(to->value()) << " instead of " << describe(expected);
        EXPECT_TRUE(to->formula().empty()) << "a formula arrives as its cached value";

        const auto* seen_from = theirs_source->cell(place.source);
        const auto* seen_to = theirs_output->cell(place.output);
        ASSERT_NE(seen_from, nullptr);
        ASSERT_NE(seen_to, nullptr);
        if (c) {
            EXPECT_EQ(seen_from->kind, c->kind) << "the source is not what the case says";
        }
        const bool date_without_format = seen_from->kind == "d" && !mode.carries_styles;
        EXPECT_EQ(seen_to->kind, date_without_format ? "n" : seen_from->kind);
        EXPECT_EQ(seen_to->text, seen_from->text);
        EXPECT_EQ(seen_to->formula, std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ValueTypes, testing::ValuesIn(mode_runs()),
                         [](const testing::TestParamInfo<ModeRun>& info) { return info.param.name; });

}  // namespace
