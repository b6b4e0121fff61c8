// Rows past the last row of a sheet: two workbooks of 600,000 rows each do not
// fit one sheet. Slow (a million rows written and read back), so labelled
// "slow"; scripts/test runs it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <xlsx/workbook.hpp>

#include "logic/multi_to_single_book/handle.hpp"
#include "stacking/sources.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace handle = talvorlib::logic::multi_to_single_book::handle;
using stacking_test::read_back;
using test_support::TempDir;

constexpr std::uint32_t data_rows = 600'000;

// A header row ("编号") over the numbers 1..600,000, column A 15 characters wide.
fs::path write_numbers(const fs::path& path) {
    xlsx::Workbook book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);
    sheet.reserve_rows(data_rows + 1);
    (*sheet.get_or_create_cell(1, 1))->set_value(std::string("编号"));
    for (std::uint32_t n = 1; n <= data_rows; ++n) (*sheet.get_or_create_cell(1, n + 1))->set_value(double(n));
    (*sheet.get_or_create_column(1))->set_width(15.0);
    if (!book.write(path)) throw std::runtime_error("cannot write " + path.string());
    return path;
}

std::string text_at(const xlsx::Worksheet& sheet, std::uint32_t col, std::uint32_t row) {
    const xlsx::Cell* cell = sheet.find_cell(col, row);
    return cell == nullptr ? "<none>" : cell->text();
}

TEST(StackOverflow, rows_past_the_last_row_go_on_under_the_same_header_or_fail_the_run) {
    TempDir dir;
    const fs::path a = write_numbers(dir.file("a.xlsx"));
    const fs::path b = dir.file("b.xlsx");
    fs::copy_file(a, b);
    const std::vector<fs::path> sources{a, b};

    handle::Options options{.header_rows = 1, .source_column = "来源"};
    auto failed = handle::run({.sources = sources, .output = dir.file("failed.xlsx"), .options = options});
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().chain().find("too many rows to stack into one sheet"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file("failed.xlsx")));

    options.overflow = handle::Overflow::NewSheet;
    auto outcome = handle::run({.sources = sources, .output = dir.file("out.xlsx"), .options = options});
    ASSERT_TRUE(outcome) << outcome.error().chain();

    xlsx::Workbook book = read_back(dir.file("out.xlsx"));
    ASSERT_EQ(book.sheet_names(), (std::vector<std::string>{"Sheet1", "Sheet1 (2)"}));
    const xlsx::Worksheet& first = *book.sheet(0);
    const xlsx::Worksheet& second = *book.sheet(1);
    // a.xlsx fills rows 2..600,001, its separator row 600,002; b.xlsx starts on row 600,003
    // and reaches the last row with its number 448,574.
    const std::uint32_t on_first = xlsx::max_row - (data_rows + 2);
    struct Expect {
        const xlsx::Worksheet* sheet;
        std::uint32_t row;
        std::string source;
        std::string number;
    };
    for (const Expect& e : std::vector<Expect>{
             {&first, 1, "来源", "编号"},
             {&first, 2, "a.xlsx", "1"},
             {&first, data_rows + 1, "a.xlsx", "600000"},
             {&first, data_rows + 3, "b.xlsx", "1"},
             {&first, xlsx::max_row, "b.xlsx", std::to_string(on_first)},
             {&second, 1, "来源", "编号"},
             {&second, 2, "b.xlsx", std::to_string(on_first + 1)},
             {&second, data_rows - on_first + 1, "b.xlsx", "600000"},
         }) {
        SCOPED_TRACE(e.sheet->name() + " row " + std::to_string(e.row));
        EXPECT_EQ(text_at(*e.sheet, 1, e.row), e.source);
        EXPECT_EQ(text_at(*e.sheet, 2, e.row), e.number);
    }
    EXPECT_EQ(first.highest_row(), xlsx::max_row);
    // The last separator follows b.xlsx on the second sheet.
    EXPECT_EQ(second.highest_row(), data_rows - on_first + 2);
    ASSERT_NE(second.find_column(2), nullptr);
    EXPECT_DOUBLE_EQ(second.find_column(2)->width, 15.0);
}

}  // namespace
