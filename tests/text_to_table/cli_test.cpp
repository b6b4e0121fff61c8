// talvor-cli text-to-table, run as the process users start.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <xlsx/workbook.hpp>

#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Runs talvor-cli with args after its own path, in working_dir so that relative file names resolve
// there. SPDLOG_LEVEL=off keeps log output out of standard error, which some tests compare whole.
// A failure to start throws, while a non-zero exit is returned for the test to check.
test_support::ProcessOutput run_cli(const std::vector<std::string>& args, const fs::path& working_dir) {
    std::vector<std::string> argv{test_support::talvor_cli_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::ProcessOptions options;
    options.working_dir = working_dir;
    options.env = {{"SPDLOG_LEVEL", "off"}};
    auto output = test_support::run_process(argv, options);
    if (!output) throw std::runtime_error("cannot start talvor-cli: " + output.error());
    return *output;
}

TEST(TextToTableCommand, exit_codes_and_messages) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string expected;  // in standard output for help, else in standard error
    };
    // Exit code 0 means help, 2 a misused command line, and 1 a run that failed on its files.
    const std::vector<Case> cases{
        {{"text-to-table", "--help"}, 0, "usage: talvor-cli text-to-table [--encoding ENCODING] [--delimiter DELIMITER]"},
        {{"text-to-table", "in.csv"}, 2, "missing -o OUT"},
        {{"text-to-table", "-o", "out.xlsx", "--encoding", "latin1", "in.csv"}, 2, "unknown encoding 'latin1'"},
        {{"text-to-table", "-o", "out.xlsx", "--delimiter=colon", "in.csv"}, 2, "unknown delimiter 'colon'"},
        {{"text-to-table", "-o", "out.xlsx", "--header-rows", "one", "in.csv"}, 2,
         "--header-rows takes a number of rows, not 'one'"},
        {{"text-to-table", "-o", "out.xlsx", "--source-column", "file", "in.csv"}, 2,
         "--source-column needs --one-sheet"},
        {{"text-to-table", "-o", "out.xlsx", "--one-sheet=yes", "in.csv"}, 2, "option --one-sheet takes no value"},
        {{"text-to-table", "-o", "out.xlsx", "bad.csv"}, 1,
         "talvor-cli text-to-table: 文本文件“bad.csv”无法读成表格："},
        {{"text-to-table", "-o", "out.xlsx", "--encoding", "utf-8", "gbk.csv"}, 1,
         "gbk.csv: line 1, byte offset 0: not valid UTF-8"},
        {{"text-to-table", "-o", "in.csv", "in.csv"}, 1, "the output file is one of the input files"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        // Each case gets a fresh folder with the same three inputs, so no case sees files another
        // case wrote.
        TempDir dir;
        test_support::write_bytes(dir.file("in.csv"), "a,b\n");
        test_support::write_bytes(dir.file("bad.csv"), "\xEF\xBB\xBF" "a\n\xFF\n");
        test_support::write_bytes(dir.file("gbk.csv"), "\xB1\xE0\xBA\xC5\n");
        auto output = run_cli(c.args, dir.path());
        EXPECT_EQ(output.exit_code, c.exit_code) << output.err;
        EXPECT_NE((c.exit_code == 0 ? output.out : output.err).find(c.expected), std::string::npos)
            << output.out << output.err;
        // No case may leave an output file, and in.csv must stay untouched, including in the case
        // that names it as the output.
        EXPECT_FALSE(fs::exists(dir.file("out.xlsx")));
        EXPECT_EQ(test_support::read_bytes(dir.file("in.csv")), "a,b\n");
    }
}

TEST(TextToTableCommand, settings_from_the_command_line_and_warnings_on_standard_error) {
    TempDir dir;
    // With the pipe delimiter the semicolons stay inside the first field, so B1 keeps "2024;007"
    // as text.
    test_support::write_bytes(dir.file("a.txt"), "2024;007|x\n5;6|y\n");
    test_support::write_bytes(dir.file("empty.csv"), "");
    auto output = run_cli({"text-to-table", "-o", "out.xlsx", "--delimiter", "pipe", "--header-rows", "0",
                           "--one-sheet", "--source-column", "文件", "a.txt", "empty.csv"},
                          dir.path());
    ASSERT_EQ(output.exit_code, 0) << output.err;
    // empty.csv yields only a warning. The whole of standard error is compared, so any other line
    // would fail the test.
    EXPECT_EQ(output.err, "warning: empty.csv is empty: no rows came from it\n");

    auto book = xlsx::Workbook::read(dir.file("out.xlsx"));
    ASSERT_TRUE(book) << book.error().text();
    const xlsx::Worksheet& sheet = *book->sheet(0);
    EXPECT_EQ(sheet.name(), "Sheet1");
    // No header rows: the title of the file column has no row to stand in.
    EXPECT_EQ(sheet.find_cell("A1")->text(), "a.txt");
    EXPECT_EQ(sheet.find_cell("B1")->value(), xlsx::CellValue(std::string("2024;007")));
    EXPECT_EQ(sheet.find_cell("C2")->value(), xlsx::CellValue(std::string("y")));
    // Only a.txt's two rows arrive: header-rows 0 drops no row, and empty.csv adds none.
    EXPECT_EQ(sheet.highest_row(), 2u);
}

TEST(TextToTableCommand, dump_reads_a_text_table_as_a_workbook_of_one_sheet) {
    TempDir dir;
    // GBK, tab-delimited: 编号\t金额 / 007\t12.5
    test_support::write_bytes(dir.file("export.tsv"), "\xB1\xE0\xBA\xC5\t\xBD\xF0\xB6\xEE\n007\t12.5\n");
    auto output = run_cli({"dump", "export.tsv"}, dir.path());
    ASSERT_EQ(output.exit_code, 0) << output.err;
    // dump prints one line per cell, giving sheet, address and text separated by tabs. The sheet
    // takes the file's stem, and 007 keeps its leading zeros.
    EXPECT_EQ(output.out, "export\tA1\t编号\nexport\tB1\t金额\nexport\tA2\t007\nexport\tB2\t12.5\n");

    test_support::write_bytes(dir.file("broken.csv"), "a\n\"open\n");
    auto broken = run_cli({"dump", "broken.csv"}, dir.path());
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_NE(broken.err.find("broken.csv: line 2, byte offset 2: a quote opened here is never closed"),
              std::string::npos)
        << broken.err;
}

}  // namespace
