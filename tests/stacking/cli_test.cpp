// talvor-cli merge-book and merge-sheets, run as the processes users start.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "cli/cli_common.hpp"
#include "stacking/sources.hpp"
#include "support/bad_inputs.hpp"
#include "support/files.hpp"
#include "support/openpyxl_view.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "utils/xlsx/path.hpp"

namespace {

namespace fs = std::filesystem;
using stacking_test::labelled_grid;
using stacking_test::read_back;
using stacking_test::values_of;
using stacking_test::write_book;
using test_support::TempDir;

// Runs the built talvor-cli with args after its own path, in working_dir, with the given
// environment pairs. Failing to start throws, which keeps a start failure apart from an exit code
// under test.
test_support::ProcessOutput run_cli(const std::vector<std::string>& args, const fs::path& working_dir,
                                    std::vector<std::pair<std::string, std::string>> env = {}) {
    std::vector<std::string> argv{test_support::talvor_cli_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::ProcessOptions options;
    options.working_dir = working_dir;
    options.env = std::move(env);
    auto output = test_support::run_process(argv, options);
    if (!output) throw std::runtime_error("cannot start talvor-cli: " + output.error());
    return *output;
}

// Usage errors must exit 2 with their message on standard error, and help must exit 0 with its
// text on standard output. Each case runs in a fresh folder that holds a valid in.xlsx, so only
// the command line can cause the failure, and out.xlsx must never appear.
TEST(MergeCommands, bad_command_lines_exit_2_and_help_exits_0) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string expected;  // in standard error for usage errors, in standard output for help
    };
    // The ending check ignores case (OUT.ET). --align-columns is refused unless --header-rows is
    // 1, and --header-rows rejects -1 and 1001.
    const std::vector<Case> cases{
        {{"merge-book"}, 2, "missing -o OUT"},
        {{"merge-book", "in.xlsx"}, 2, "missing -o OUT"},
        {{"merge-book", "-o"}, 2, "option -o needs a value"},
        {{"merge-sheets", "-o", "out.xlsx"}, 2, "no input files given"},
        {{"merge-sheets", "--frobnicate", "-o", "out.xlsx", "in.xlsx"}, 2, "unknown option '--frobnicate'"},
        {{"merge-book", "-o", "out.xlsx", "-o", "other.xlsx", "in.xlsx"}, 2, "option -o given more than once"},
        {{"merge-book", "-o", "out.xls", "in.xlsx"}, 2, "OUT cannot be an .xls file"},
        {{"merge-sheets", "-o", "OUT.ET", "in.xlsx"}, 2, "OUT cannot be an .et file"},
        {{"merge-book", "--help"}, 0, "usage: talvor-cli merge-book [--header-rows N] [--align-columns]"},
        {{"merge-book", "--align-columns", "-o", "out.xlsx", "in.xlsx"}, 2, "--align-columns needs --header-rows 1"},
        {{"merge-book", "--align-columns", "--header-rows", "0", "-o", "out.xlsx", "in.xlsx"}, 2,
         "--align-columns needs --header-rows 1"},
        {{"merge-book", "--header-rows", "-1", "-o", "out.xlsx", "in.xlsx"}, 2, "--header-rows takes a number"},
        {{"merge-book", "--header-rows", "1001", "-o", "out.xlsx", "in.xlsx"}, 2, "--header-rows takes a number"},
        {{"merge-book", "--overflow", "wrap", "-o", "out.xlsx", "in.xlsx"}, 2, "--overflow takes fail or new-sheet"},
        {{"merge-book", "--sheets", "a,,b", "-o", "out.xlsx", "in.xlsx"}, 2, "--sheets takes all, first or names"},
        {{"merge-sheets", "--sheets", ",", "-o", "out.xlsx", "in.xlsx"}, 2, "--sheets takes all, first or names"},
        {{"merge-sheets", "-h"}, 0, "name duplicate."},
        {{"--help"}, 0, "merge-sheets"},
    };
    for (const auto& c : cases) {
        std::string joined;
        // The joined arguments label the case in failure output.
        for (const auto& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        TempDir dir;
        write_book(dir.file("in.xlsx"), {{.grid = {{"x"}}}});
        auto output = run_cli(c.args, dir.path());
        EXPECT_EQ(output.exit_code, c.exit_code) << output.err;
        EXPECT_NE((c.exit_code == 0 ? output.out : output.err).find(c.expected), std::string::npos)
            << output.out << output.err;
        EXPECT_FALSE(fs::exists(dir.file("out.xlsx")));
    }
}

// A failed run exits 1 with the Chinese line first, the technical chain after it.
TEST(MergeCommands, a_failure_is_the_chinese_line_then_the_technical_chain) {
    TempDir dir;
    write_book(dir.file("in.xlsx"), {{.grid = {{"x"}}}});
    // Each bad input is paired with the valid in.xlsx. The run must exit 1 and print the line that
    // starts with the expected text for that input.
    for (const auto& bad : test_support::bad_inputs(dir.path())) {
        SCOPED_TRACE(bad.name);
        // The file name is converted to UTF-8 so that non-ASCII names can be matched in the output
        // text.
        const std::string name = talvorlib::utils::xlsx::path::to_utf8(bad.path.filename());
        auto output = run_cli({"merge-sheets", "-o", "out.xlsx", "in.xlsx", name}, dir.path());
        EXPECT_EQ(output.exit_code, 1) << output.err;
        // The search for the path starts at this line, so the chain must come after the Chinese
        // line and not before it.
        const auto line = output.err.find("talvor-cli merge-sheets: " + bad.line_start);
        ASSERT_NE(line, std::string::npos) << output.err;
        // The technical chain follows, with the path as given.
        EXPECT_NE(output.err.find(": " + name + ": ", line), std::string::npos) << output.err;
    }
}

TEST(MergeCommands, merge_book_stacks_the_inputs_in_the_order_given) {
    TempDir dir;
    write_book(dir.file("b.xlsx"), {{.grid = labelled_grid(1, 2)}});
    write_book(dir.file("a.xlsx"), {{.grid = {{"first"}}}});

    auto output = run_cli({"merge-book", "--output=out.xlsx", "b.xlsx", "a.xlsx"}, dir.path());
    ASSERT_EQ(output.exit_code, 0) << output.err;
    EXPECT_EQ(values_of(*read_back(dir.file("out.xlsx")).sheet(0)),
              (std::map<std::string, std::string>{{"A1", "r1c1"}, {"B1", "r1c2"}, {"A3", "first"}}));
    // Standard error is no terminal here: no progress line. And the program keeps no log folder.
    EXPECT_EQ(output.err, "");
    // No log folder may be created in the working folder.
    EXPECT_FALSE(fs::exists(dir.file("log")));
}

// SPDLOG_LEVEL=off keeps log records out, so standard error holds only the program's own warning
// lines.
TEST(MergeCommands, merge_book_options_at_their_defaults_write_the_plain_bytes_and_warnings_go_to_standard_error) {
    TempDir dir;
    write_book(dir.file("a.xlsx"), {{.name = "数据", .grid = {{"名称", "数量"}, {"a", "1"}}}, {.name = "汇总", .grid = {{"x"}}}});
    write_book(dir.file("b.xlsx"), {{.name = "数据", .grid = {{"数量", "名称"}, {"2", "b"}}}});
    const std::vector<std::pair<std::string, std::string>> quiet{{"SPDLOG_LEVEL", "off"}};

    auto plain = run_cli({"merge-book", "-o", "plain.xlsx", "a.xlsx", "b.xlsx"}, dir.path(), quiet);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    // Spelling out each default must give byte-for-byte the same file as giving no options at all.
    auto defaults = run_cli({"merge-book", "--header-rows", "0", "--sheets", "all", "--overflow", "fail", "-o",
                             "defaults.xlsx", "a.xlsx", "b.xlsx"},
                            dir.path(), quiet);
    ASSERT_EQ(defaults.exit_code, 0) << defaults.err;
    EXPECT_EQ(test_support::read_bytes(dir.file("defaults.xlsx")), test_support::read_bytes(dir.file("plain.xlsx")));

    // With one header row and aligned columns, b.xlsx's swapped columns are placed under the
    // matching header names. A source column headed 来源 comes first, and --no-separator leaves no
    // rows between blocks. b.xlsx has no sheet 汇总, so one warning is printed.
    auto table = run_cli({"merge-book", "--header-rows", "1", "--align-columns", "--source-column", "来源", "--sheets",
                          "数据,汇总", "--no-separator", "-o", "table.xlsx", "a.xlsx", "b.xlsx"},
                         dir.path(), quiet);
    ASSERT_EQ(table.exit_code, 0) << table.err;
    EXPECT_EQ(table.err, "warning: b.xlsx has no sheet named \"汇总\"\n");
    EXPECT_EQ(values_of(*read_back(dir.file("table.xlsx")).sheet(0)),
              (std::map<std::string, std::string>{{"A1", "来源"}, {"B1", "名称"}, {"C1", "数量"},
                                                  {"A2", "a.xlsx"}, {"B2", "a"}, {"C2", "1"},
                                                  {"A3", "b.xlsx"}, {"B3", "b"}, {"C3", "2"},
                                                  // 汇总 brings its header alone: a column of its own.
                                                  {"D1", "x"}}));

    // merge-sheets keeps only the named sheet. An output sheet is named after the file stem, an
    // underscore and the sheet name.
    auto sheets = run_cli({"merge-sheets", "--sheets", "汇总", "-o", "sheets.xlsx", "a.xlsx", "b.xlsx"}, dir.path(), quiet);
    ASSERT_EQ(sheets.exit_code, 0) << sheets.err;
    EXPECT_EQ(sheets.err, "warning: b.xlsx has no sheet named \"汇总\"\n");
    EXPECT_EQ(read_back(dir.file("sheets.xlsx")).sheet_names(), std::vector<std::string>{"a_汇总"});
}

// The .xls fixture holds a chart sheet and a macro sheet. Both commands must print one warning for
// each, in the same words, and merge-sheets leaves both out of the output.
TEST(MergeCommands, sheets_the_reader_left_out_of_an_xls_are_named_on_standard_error) {
    TempDir dir;
    test_support::copy_fixture("xls_chart_and_macro_sheets.xls", dir.path(), "charts.xls");
    write_book(dir.file("b.xlsx"), {{.name = "数据", .grid = {{"x"}}}});
    const std::vector<std::pair<std::string, std::string>> quiet{{"SPDLOG_LEVEL", "off"}};
    const std::string told = "warning: 已跳过图表工作表 Chart1（charts.xls）\nwarning: 已跳过宏表 Macro1（charts.xls）\n";

    auto book = run_cli({"merge-book", "-o", "book.xlsx", "charts.xls", "b.xlsx"}, dir.path(), quiet);
    ASSERT_EQ(book.exit_code, 0) << book.err;
    EXPECT_EQ(book.err, told);
    auto sheets = run_cli({"merge-sheets", "-o", "sheets.xlsx", "charts.xls", "b.xlsx"}, dir.path(), quiet);
    ASSERT_EQ(sheets.exit_code, 0) << sheets.err;
    EXPECT_EQ(sheets.err, told);
    EXPECT_EQ(read_back(dir.file("sheets.xlsx")).sheet_names(),
              (std::vector<std::string>{"charts_Data", "charts_Notes", "b_数据"}));
}

// Runs one two-hole workbook at four log levels. A blank SPDLOG_LEVEL behaves like no setting:
// warnings appear and trace records do not. "error" gives an empty standard error. "info" adds the
// highest-position line. "trace" shows the TRACE tag and the per-value records.
TEST(MergeCommands, log_records_go_to_standard_error_from_warn_up_unless_spdlog_level_says_otherwise) {
    TempDir dir;
    write_book(dir.file("gap.xlsx"), {{.grid = {{"x", ""}, {"", "y"}}}});
    const std::vector<std::string> args{"merge-book", "-o", "out.xlsx", "gap.xlsx"};

    // A blank level counts as no level, whatever the caller's environment holds.
    auto by_default = run_cli(args, dir.path(), {{"SPDLOG_LEVEL", ""}});
    ASSERT_EQ(by_default.exit_code, 0) << by_default.err;
    EXPECT_NE(by_default.err.find("not found the cell: B1"), std::string::npos) << by_default.err;
    EXPECT_EQ(by_default.err.find("set_value"), std::string::npos) << by_default.err;

    auto quiet = run_cli(args, dir.path(), {{"SPDLOG_LEVEL", "error"}});
    ASSERT_EQ(quiet.exit_code, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");

    auto info = run_cli(args, dir.path(), {{"SPDLOG_LEVEL", "info"}});
    ASSERT_EQ(info.exit_code, 0) << info.err;
    EXPECT_NE(info.err.find("highest: row=2, col=2"), std::string::npos) << info.err;
    EXPECT_EQ(info.err.find("set_value"), std::string::npos) << info.err;

    auto chatty = run_cli(args, dir.path(), {{"SPDLOG_LEVEL", "trace"}});
    ASSERT_EQ(chatty.exit_code, 0) << chatty.err;
    EXPECT_NE(chatty.err.find("] TRACE ["), std::string::npos) << chatty.err;
    EXPECT_NE(chatty.err.find("set_value  (B2) -> y"), std::string::npos) << chatty.err;
    EXPECT_FALSE(fs::exists(dir.file("log")));
}

// Each failed job must exit 1, name its cause on standard error, create no out.xlsx and leave
// in.xlsx byte for byte unchanged. That includes the case where the output path is the input
// itself.
TEST(MergeCommands, a_failed_job_exits_1_with_the_chinese_line_on_standard_error) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::vector<Case> cases{
        {{"merge-book", "-o", "out.xlsx", "in.xlsx", "data.xlsm"},
         "talvor-cli merge-book: 处理文件“data.xlsm”时出现了意外的问题"},
        {{"merge-sheets", "-o", "out.xlsx", "in.xlsx", "in.xlsx"},
         "talvor-cli merge-sheets: 文件“in.xlsx”的工作表“Sheet1”与前面的工作表同名"},
        {{"merge-sheets", "-o", "in.xlsx", "in.xlsx"}, "talvor-cli merge-sheets: 输出文件“in.xlsx”就是一个源文件"},
        {{"merge-book", "-o", "no-such-folder/out.xlsx", "in.xlsx"},
         "talvor-cli merge-book: 输出文件“out.xlsx”所在的文件夹不存在"},
        {{"merge-book", "-o", "out.xlsx", "absent.xlsx"}, "talvor-cli merge-book: 找不到文件“absent.xlsx”"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TempDir dir;
        write_book(dir.file("in.xlsx"), {{.grid = {{"x"}}}});
        // data.xlsm holds ordinary xlsx content; the case that uses it expects failure for that
        // file anyway.
        write_book(dir.file("data.xlsm"), {{.grid = {{"x"}}}});
        const std::string input_bytes = test_support::read_bytes(dir.file("in.xlsx"));

        auto output = run_cli(c.args, dir.path(), {{"SPDLOG_LEVEL", "off"}});
        EXPECT_EQ(output.exit_code, 1) << output.err;
        EXPECT_NE(output.err.find(c.message), std::string::npos) << output.err;
        EXPECT_FALSE(fs::exists(dir.file("out.xlsx")));
        EXPECT_EQ(test_support::read_bytes(dir.file("in.xlsx")), input_bytes);
    }
}

// The inputs cover upper-case and mixed-case endings for xlsx, xls, et and csv.
TEST(MergeCommands, endings_in_any_letter_case_are_read_as_their_lower_case_ones) {
    // Windows names files without regard to case, and exports often come as DATA.XLSX.
    TempDir dir;
    write_book(dir.file("upper.XLSX"), {{.grid = {{"U"}}}});
    write_book(dir.file("mixed.Xlsx"), {{.grid = {{"M"}}}});
    test_support::copy_fixture("xls_xlwt.xls", dir.path(), "old.Xls");
    test_support::copy_fixture("xls_xlwt.xls", dir.path(), "wps.ET");
    // A CSV file becomes one sheet named after its stem, which is why text_text appears below.
    test_support::write_bytes(dir.file("text.CSV"), "a,b\n1,2\n");
    const std::vector<std::string> inputs{"upper.XLSX", "mixed.Xlsx", "old.Xls", "wps.ET", "text.CSV"};

    std::vector<std::string> sheets_args{"merge-sheets", "-o", "sheets.xlsx"};
    sheets_args.insert(sheets_args.end(), inputs.begin(), inputs.end());
    auto sheets = run_cli(sheets_args, dir.path());
    ASSERT_EQ(sheets.exit_code, 0) << sheets.err;
    EXPECT_EQ(read_back(dir.file("sheets.xlsx")).sheet_names(),
              (std::vector<std::string>{"upper_Sheet1", "mixed_Sheet1", "old_Values", "old_Empty", "wps_Values",
                                        "wps_Empty", "text_text"}));

    // The one-sheet merge takes them too, each row under its file's name as given.
    std::vector<std::string> book_args{"merge-book", "--source-column", "文件", "-o", "book.xlsx"};
    // Only the two xlsx inputs are stacked. The source column carries each file name exactly as
    // given, upper case included.
    book_args.insert(book_args.end(), inputs.begin(), inputs.begin() + 2);
    auto book = run_cli(book_args, dir.path());
    ASSERT_EQ(book.exit_code, 0) << book.err;
    std::multiset<std::string> values;
    for (const auto& [cell, value] : values_of(*read_back(dir.file("book.xlsx")).sheet(0))) values.insert(value);
    EXPECT_EQ(values, (std::multiset<std::string>{"upper.XLSX", "U", "mixed.Xlsx", "M"}));
}

// merge-sheets output from xlsx, xls and et inputs must open in openpyxl with every sheet present.
TEST(MergeCommands, legacy_and_xlsx_inputs_mix_and_the_output_opens_in_openpyxl) {
    TempDir dir;
    write_book(dir.file("new.xlsx"), {{.grid = {{"from xlsx"}}}});
    test_support::copy_fixture("xls_libreoffice.xls", dir.path(), "old.xls");
    // WPS names its binary workbooks .et; the content decides how it is read.
    test_support::copy_fixture("xls_xlwt.xls", dir.path(), "wps.et");

    auto sheets = run_cli({"merge-sheets", "-o", "out.xlsx", "new.xlsx", "old.xls", "wps.et"}, dir.path());
    ASSERT_EQ(sheets.exit_code, 0) << sheets.err;
    auto book = test_support::openpyxl_read(dir.file("out.xlsx"));
    ASSERT_TRUE(book) << book.error();
    EXPECT_EQ(book->sheet_names(), (std::vector<std::string>{"new_Sheet1", "old_Data", "old_第二页", "old_Hidden",
                                                             "wps_Values", "wps_Empty"}));
    const auto* data = book->sheet("old_Data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text("A2"), "苹果");
    EXPECT_EQ(data->cell("C2")->kind, "d");
    EXPECT_EQ(data->text("C4"), "#DIV/0!");
    EXPECT_EQ(data->merges, (std::vector<std::string>{"F1:G3"}));
    // The width check allows a 0.1 tolerance rather than exact equality.
    EXPECT_NEAR(data->column_width(1).value_or(0), 24.5, 0.1);
    EXPECT_EQ(book->sheet("wps_Values")->text("C2"), "中文数据");

    // With the .xls file first, merge-book must put its first row at the top of the single sheet.
    auto stacked = run_cli({"merge-book", "-o", "book.xlsx", "old.xls", "new.xlsx"}, dir.path());
    ASSERT_EQ(stacked.exit_code, 0) << stacked.err;
    auto one = test_support::openpyxl_read(dir.file("book.xlsx"));
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ(one->sheets.front().text("A1"), "name");
}

// merge-sheets prints each covered cell of a merge on standard output, in row order. B2:C3 covers
// C2, B3 and C3; B2 keeps its value.
TEST(MergeCommands, merge_sheets_names_skipped_merged_cells_on_standard_output) {
    TempDir dir;
    write_book(dir.file("m.xlsx"), {{.grid = labelled_grid(3, 3), .merges = {"B2:C3"}}});

    auto output = run_cli({"merge-sheets", "-o", "out.xlsx", "m.xlsx"}, dir.path());
    ASSERT_EQ(output.exit_code, 0) << output.err;
    EXPECT_EQ(output.out, "(C2) -> skip\n(B3) -> skip\n(C3) -> skip\n");
    EXPECT_EQ(read_back(dir.file("out.xlsx")).sheet_names(), std::vector<std::string>{"m_Sheet1"});
}

// On a pseudo-terminal the progress line is active. Each update writes a carriage return and the
// text, and the closing line break comes when the line is destroyed at the end of the inner scope.
TEST(ProgressLine, counts_files_on_a_terminal_and_stays_silent_elsewhere) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::FILE* terminal = ::fdopen(slave, "w");
    ASSERT_NE(terminal, nullptr);
    {
        talvorlib::cli::ProgressLine line(terminal);
        EXPECT_TRUE(line.active());
        line.update(1, 3);
        line.update(3, 3);
    }
    std::fflush(terminal);
    // The terminal hands the bytes on in pieces: read until the closing line
    // break arrives (or give up after a few seconds), before hanging up.
    std::string seen;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Reading stops at the first line break, at end of input, or after five seconds. Each poll
    // waits at most 100 ms, so the time limit is checked regularly.
    while (!seen.ends_with("\n") && std::chrono::steady_clock::now() < give_up) {
        pollfd ready{master, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[256];
        const auto got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    // The slave end is closed only after reading, so the bytes it sent are still there to read.
    std::fclose(terminal);
    ::close(master);
    // The terminal turns "\n" into "\r\n".
    EXPECT_EQ(seen, "\rfiles 1 / 3\rfiles 3 / 3\r\n");

    // On a regular file the line must report itself inactive and write nothing at all.
    TempDir dir;
    std::FILE* file = std::fopen(dir.file("progress").c_str(), "w");
    ASSERT_NE(file, nullptr);
    {
        talvorlib::cli::ProgressLine line(file);
        EXPECT_FALSE(line.active());
        line.update(1, 3);
    }
    std::fclose(file);
    EXPECT_EQ(fs::file_size(dir.file("progress")), 0u);
}

}  // namespace
