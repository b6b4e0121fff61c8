// The text-to-table engine: a sheet per file or one sheet for all, names that
// meet, empty files and failures, read back by our reader and openpyxl.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <xlsx/workbook.hpp>

#include "defs/conversion.hpp"
#include "logic/common/failure.hpp"
#include "logic/multi_to_single_sheet/handle.hpp"
#include "logic/text_to_table/handle.hpp"
#include "support/files.hpp"
#include "support/openpyxl_view.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace handle = talvorlib::logic::text_to_table::handle;
using test_support::TempDir;

using Values = std::map<std::string, std::string>;  // A1 address -> value text

// Keys each cell by the A1 address that cell_ref_text builds from its column and row number, and
// stores its text, so both readers' output reduce to the same map.
Values values_of(const xlsx::Worksheet& sheet) {
    Values values;
    for (const auto& row : sheet.rows())
        for (const auto& cell : row.cells) values[xlsx::cell_ref_text({cell.col, row.number})] = cell.text();
    return values;
}

Values values_of(const test_support::OpenpyxlSheet& sheet) {
    Values values;
    // openpyxl's view already carries the A1 address, so no conversion is needed.
    for (const auto& cell : sheet.cells) values[cell.address] = cell.text;
    return values;
}

// The output as our reader and openpyxl see it: sheet names and each sheet's values, which must agree.
std::vector<std::pair<std::string, Values>> read_output(const fs::path& path) {
    auto book = xlsx::Workbook::read(path);
    // EXPECT rather than ASSERT, because the function must return a value. A failed read returns
    // an empty list, which then fails the caller's comparison.
    EXPECT_TRUE(book) << book.error().text();
    if (!book) return {};
    std::vector<std::pair<std::string, Values>> sheets;
    for (std::size_t i = 0; i < book->sheet_count(); ++i)
        sheets.emplace_back(book->sheet(i)->name(), values_of(*book->sheet(i)));
    auto outside = test_support::openpyxl_read(path);
    EXPECT_TRUE(outside) << outside.error();
    if (outside) {
        std::vector<std::pair<std::string, Values>> seen;
        for (const auto& sheet : outside->sheets) seen.emplace_back(sheet.name, values_of(sheet));
        // Sheet names, their order and every cell's text must match between the two readers.
        EXPECT_EQ(seen, sheets);
    }
    return sheets;
}

TEST(TextToTable, each_file_gets_a_sheet_named_after_its_stem_and_names_that_meet_are_told_apart) {
    TempDir dir;
    // GBK: 编号,金额 / 007,12.5
    test_support::write_bytes(dir.file("data.csv"), "\xB1\xE0\xBA\xC5,\xBD\xF0\xB6\xEE\n007,12.5\n");
    test_support::write_bytes(dir.file("data.txt"), "id\tdate\n110105194912310021\t2024/1/5\n");
    test_support::write_bytes(dir.file("DATA.tsv"), "x\n");
    // Stems are cut to 31 characters. 35 n's plus a digit become 31 n's, so the second file then
    // clashes with the first and gets ~2, with its stem cut to 29 so the name still fits in 31.
    const std::string long_stem(35, 'n');
    test_support::write_bytes(dir.file(long_stem + "1.csv"), "a\n");
    test_support::write_bytes(dir.file(long_stem + "2.csv"), "b\n");

    handle::Input input;
    input.sources = {dir.file("data.csv"), dir.file("data.txt"), dir.file("DATA.tsv"), dir.file(long_stem + "1.csv"),
                     dir.file(long_stem + "2.csv")};
    input.output = dir.file("out.xlsx");
    std::vector<std::pair<std::size_t, std::size_t>> progress;
    // progress receives (done, total) once before any file and once after each file: six calls for
    // five files.
    auto outcome = handle::run(input, [&](std::size_t done, std::size_t total) { progress.emplace_back(done, total); });
    ASSERT_TRUE(outcome) << outcome.error().chain();
    EXPECT_TRUE(outcome->warnings.empty());
    EXPECT_EQ(progress, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}}));

    const auto sheets = read_output(input.output);
    // data.txt meets the sheet data and becomes data~2. DATA meets it too, regardless of case, and
    // as the third sheet of that name becomes DATA~3. The 18-digit ID keeps every digit, while the
    // date field comes back as the number 45296 rather than its text.
    const std::vector<std::pair<std::string, Values>> expected{
        {"data", {{"A1", "编号"}, {"B1", "金额"}, {"A2", "007"}, {"B2", "12.5"}}},
        {"data~2", {{"A1", "id"}, {"B1", "date"}, {"A2", "110105194912310021"}, {"B2", "45296"}}},
        {"DATA~3", {{"A1", "x"}}},
        {std::string(31, 'n'), {{"A1", "a"}}},
        {std::string(29, 'n') + "~2", {{"A1", "b"}}},
    };
    EXPECT_EQ(sheets, expected);
}

TEST(TextToTable, one_sheet_stacks_the_files_under_the_first_header_with_the_file_name_first) {
    TempDir dir;
    // A Chinese file name, spelt as UTF-8 so that Windows takes it as that too.
    const std::filesystem::path january = dir.path() / std::filesystem::path(u8"一月.csv");
    test_support::write_bytes(january, "name,amount\nLi,10\nWang,20\n");
    test_support::write_bytes(dir.file("empty.csv"), "");
    // UTF-16 with its own header row, which is left out; a longer row keeps its extra field.
    test_support::write_bytes(dir.file("feb.txt"), std::string("\xFF\xFE" "n\0a\0m\0e\0,\0a\0\n\0Z\0h\0,\0003\0,\0x\0\n\0", 30));

    handle::Input input;
    input.sources = {january, dir.file("empty.csv"), dir.file("feb.txt")};
    input.output = dir.file("out.xlsx");
    // With one header row, the first file's header becomes the sheet's header, later files'
    // headers are dropped, and column A takes the file names.
    input.options.header_rows = 1;
    input.one_sheet = true;
    auto outcome = handle::run(input);
    ASSERT_TRUE(outcome) << outcome.error().chain();
    ASSERT_EQ(outcome->warnings.size(), 1u);
    EXPECT_NE(outcome->warnings[0].find("empty.csv is empty"), std::string::npos) << outcome->warnings[0];

    const auto sheets = read_output(input.output);
    // A1 holds the default title of the file column, and each data row starts with its file's
    // name. feb.txt's extra field lands in D4 with no header above it.
    const std::vector<std::pair<std::string, Values>> expected{
        {"Sheet1",
         {{"A1", "来源文件"}, {"B1", "name"}, {"C1", "amount"},
          {"A2", "一月.csv"}, {"B2", "Li"}, {"C2", "10"},
          {"A3", "一月.csv"}, {"B3", "Wang"}, {"C3", "20"},
          {"A4", "feb.txt"}, {"B4", "Zh"}, {"C4", "3"}, {"D4", "x"}}},
    };
    EXPECT_EQ(sheets, expected);

    input.source_column = "文件";
    // Running again with a title for the file column rewrites out.xlsx, and A1 now shows that
    // title instead of the default.
    ASSERT_TRUE(handle::run(input));
    EXPECT_EQ(read_output(input.output).at(0).second.at("A1"), "文件");
}

TEST(TextToTable, an_empty_file_gives_an_empty_sheet_and_a_warning) {
    TempDir dir;
    test_support::write_bytes(dir.file("nothing.csv"), "");
    handle::Input input;
    input.sources = {dir.file("nothing.csv")};
    input.output = dir.file("out.xlsx");
    auto outcome = handle::run(input);
    ASSERT_TRUE(outcome) << outcome.error().chain();
    // The warning names the full path, and the sheet, named after the stem, has no cells.
    EXPECT_EQ(outcome->warnings, std::vector<std::string>{dir.file("nothing.csv").string() + " is empty: its sheet is left empty"});
    EXPECT_EQ(read_output(input.output), (std::vector<std::pair<std::string, Values>>{{"nothing", {}}}));
}

TEST(TextToTable, a_bad_file_fails_the_run_naming_it_and_nothing_is_written) {
    TempDir dir;
    test_support::write_bytes(dir.file("good.csv"), "a\n");
    test_support::write_bytes(dir.file("bad.csv"), "a\n\"never closed\n");
    handle::Input input;
    input.sources = {dir.file("good.csv"), dir.file("bad.csv")};
    input.output = dir.file("out.xlsx");
    auto outcome = handle::run(input);
    ASSERT_FALSE(outcome);
    // The error chain must hold a Failure of kind InvalidText, whose detail names the path, the
    // line and the byte offset.
    ASSERT_TRUE(outcome.error().cause<talvorlib::logic::common::Failure>());
    EXPECT_EQ(outcome.error().cause<talvorlib::logic::common::Failure>()->kind,
              talvorlib::logic::common::FailureKind::InvalidText);
    EXPECT_EQ(outcome.error().cause<talvorlib::logic::common::Failure>()->detail,
              dir.file("bad.csv").string() + ": line 2, byte offset 2: a quote opened here is never closed");
    // Failing on the second file leaves no partial workbook built from the first.
    EXPECT_FALSE(fs::exists(input.output));

    input.sources = {dir.file("good.csv")};
    // Naming an input as the output must fail, and good.csv must keep its bytes.
    input.output = dir.file("good.csv");
    EXPECT_FALSE(handle::run(input));
    EXPECT_EQ(test_support::read_bytes(dir.file("good.csv")), "a\n");
}

// The processing log's line of each failure names the file and what to do,
// in both layouts.
TEST(TextToTable, every_failure_is_a_chinese_line_naming_the_file) {
    TempDir dir;
    test_support::write_bytes(dir.file("good.csv"), "a,b\n1,2\n");
    test_support::write_bytes(dir.path() / u8"坏.csv", "a\n\"never closed\n");
    struct Case {
        std::string name;
        fs::path bad;  // after good.csv; none when the output is at fault
        fs::path output;
        std::string line_start;
    };
    const std::vector<Case> cases{
        {"a quote never closed", dir.path() / u8"坏.csv", dir.file("out.xlsx"), "文本文件“坏.csv”无法读成表格"},
        {"no file at the path", dir.path() / u8"不存在.csv", dir.file("out.xlsx"), "找不到文件“不存在.csv”"},
        {"the output is an input", {}, dir.file("good.csv"), "输出文件“good.csv”就是一个源文件"},
        {"the output's folder is missing", {}, dir.path() / "missing" / "out.xlsx",
         "输出文件“out.xlsx”所在的文件夹不存在"},
    };
    // Each case runs once with a sheet per file and once with one sheet, and both must give the
    // same kind of line.
    for (bool one_sheet : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + (one_sheet ? " (one sheet)" : ""));
            handle::Input input;
            input.sources = {dir.file("good.csv")};
            // Cases without a bad input put the fault in the output instead: either it is an
            // input, or its folder does not exist.
            if (!c.bad.empty()) input.sources.push_back(c.bad);
            input.output = c.output;
            input.one_sheet = one_sheet;
            auto outcome = handle::run(input);
            ASSERT_FALSE(outcome);
            const std::string line = talvorlib::defs::conversion::failure_line(outcome.error());
            // The line opens with a fixed prefix and the Chinese description of the fault, and it
            // carries a technical-information part after that.
            EXPECT_TRUE(line.starts_with("处理失败: " + c.line_start)) << line;
            EXPECT_NE(line.find("（技术信息: "), std::string::npos) << line;
        }
    }
}

TEST(TextToTable, the_other_modes_take_text_tables_as_workbooks_of_one_sheet) {
    TempDir dir;
    test_support::write_bytes(dir.file("shop.csv"), "code,qty\n001,5\n");
    const fs::path sources[] = {dir.file("shop.csv")};
    // multi_to_single_sheet receives the text file directly and reads it as a workbook with one
    // sheet.
    auto merged = talvorlib::logic::multi_to_single_sheet::handle::run(sources, dir.file("out.xlsx"));
    ASSERT_TRUE(merged) << merged.error().chain();
    // The leading zeros of 001 survive here as well, so the field is read as text.
    EXPECT_EQ(read_output(dir.file("out.xlsx")),
              (std::vector<std::pair<std::string, Values>>{
                  {"shop_shop", {{"A1", "code"}, {"B1", "qty"}, {"A2", "001"}, {"B2", "5"}}}}));
}

}  // namespace
