// talvor-cli table-to-row and extract, run as the batch user runs them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "books.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using rule_engines_test::Cells;
using rule_engines_test::read_sheet;
using rule_engines_test::write_sheet1;

// Each test gets its own temporary folder. cli puts the binary's path first. A process that cannot
// be started is recorded as a failure, and a default ProcessOutput is returned so the checks that
// follow fail rather than crash.
class RuleCommands : public testing::Test {
protected:
    test_support::TempDir dir{"talvor-rule-cli"};

    test_support::ProcessOutput cli(std::vector<std::string> args) {
        args.insert(args.begin(), test_support::talvor_cli_path().string());
        auto output = test_support::run_process(args);
        EXPECT_TRUE(output) << output.error();
        return output ? *output : test_support::ProcessOutput{};
    }

    // Numbers each rules file (rules1.txt, rules2.txt…). The case table creates several files
    // before any run, and all of them must exist side by side.
    int rules_files = 0;

    std::string rules(const std::string& text) {
        auto path = dir.file("rules" + std::to_string(++rules_files) + ".txt");
        test_support::write_bytes(path, text);
        return path.string();
    }

    // Writes a one-sheet workbook named "Sheet1" into the test's folder.
    std::string book(const std::string& name, const Cells& cells) {
        auto path = dir.file(name);
        write_sheet1(path, cells);
        return path.string();
    }
};

// Row 1 names the source addresses (C5, F9 in A1, B1), and each input adds a row in argument
// order. The traced "B3 value: 2" is the second book's F9.
TEST_F(RuleCommands, table_to_row_writes_one_row_per_form_and_traces_to_standard_output) {
    // A byte order mark, as Windows editors write it, is not part of the first line.
    auto run = cli({"table-to-row", "-r", rules("\xEF\xBB\xBF[record]\nin.Sheet1.C5\nin.Sheet1.F9\n"), "-o",
                    dir.file("out.xlsx").string(), book("a.xlsx", {{"C5", "一"}, {"F9", "1"}}),
                    book("b.xlsx", {{"C5", "二"}, {"F9", "2"}})});
    ASSERT_TRUE(run.ok()) << run.describe();
    EXPECT_NE(run.out.find("infer record dest rules done...\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("data coordinate: B3 value: 2\n"), std::string::npos) << run.out;
    EXPECT_EQ(read_sheet(dir.file("out.xlsx")),
              (Cells{{"A1", "C5"}, {"B1", "F9"}, {"A2", "一"}, {"B2", "1"}, {"A3", "二"}, {"B3", "2"}}));
}

// The inputs are named A and B by their order on the command line, and rows are matched on the key
// column A1 of each. Id 2 exists only in right.xlsx, so its left value B3 stays empty and
// read_sheet leaves it out.
TEST_F(RuleCommands, extract_names_the_inputs_a_b_in_the_order_given) {
    auto run = cli({"extract", "-r",
                    rules("[setting]\nA.key = A1\nA.begin = 1\nB.key = A1\nB.begin = 1\n"
                          "[record]\nA.Sheet1.A1\nA.Sheet1.B1\nB.Sheet1.A1\nB.Sheet1.B1\n"),
                    "-o", dir.file("out.xlsx").string(),
                    book("left.xlsx", {{"A1", "id"}, {"B1", "left"}, {"A2", "1"}, {"B2", "L1"}}),
                    book("right.xlsx",
                         {{"A1", "id"}, {"B1", "right"}, {"A2", "1"}, {"B2", "R1"}, {"A3", "2"}, {"B3", "R2"}})});
    ASSERT_TRUE(run.ok()) << run.describe();
    EXPECT_NE(run.out.find("handle record with primary_id=[2]\n"), std::string::npos) << run.out;
    EXPECT_EQ(read_sheet(dir.file("out.xlsx")), (Cells{{"A1", "id"},
                                                       {"B1", "left"},
                                                       {"C1", "right"},
                                                       {"A2", "1"},
                                                       {"B2", "L1"},
                                                       {"C2", "R1"},
                                                       {"A3", "2"},
                                                       {"C3", "R2"}}));
}

TEST_F(RuleCommands, bad_command_lines_and_rules_files_are_reported_with_their_exit_codes) {
    const std::string input = book("a.xlsx", {{"C5", "x"}});
    const std::string out = dir.file("out.xlsx").string();
    std::vector<std::string> too_many{"extract", "-r", rules("[record]\nA.Sheet1.A1\n"), "-o", out};
    // 27 copies of the same input go one past the limit of 26 given in the expected message.
    for (int i = 0; i < 27; ++i) too_many.push_back(input);

    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string in_stderr;
    };
    // Command-line mistakes exit with 2. A missing, misplaced or malformed rules file exits with
    // 1. The same bad rules text appears twice: once to check the item's own error, once for the
    // line number.
    const std::vector<Case> cases{
        {too_many, 2, "at most 26 input files, 27 given"},
        {{"table-to-row", "-o", out, input}, 2, "-r"},
        {{"extract", "-r", dir.file("missing.txt").string(), "-o", out, input}, 1, "cannot read the rules file"},
        {{"table-to-row", "-r", rules("in.Sheet1.C5\n"), "-o", out, input},
         1,
         "line 1: \"in.Sheet1.C5\" comes before any [setting], [header] or [record] section"},
        {{"table-to-row", "-r", rules("[record]\nin.Sheet1\n"), "-o", out, input}, 1, "Invalid format RuleItem"},
        // The bad rule's line number reaches the user through the log on standard error.
        {{"table-to-row", "-r", rules("[record]\nin.Sheet1\n"), "-o", out, input},
         1,
         "line 2: \"in.Sheet1\" is not a rule"},
        {{"extract", "-r", rules("[setting]\nA.begin = two\n"), "-o", out, input}, 1, "begin value \"two\""},
        // The window's presets are read the same way: a workbook given as the rules is no text.
        {{"extract", "-r", input, "-o", out, input}, 1, "it holds control bytes: not a text file"},
    };
    for (const auto& c : cases) {
        auto run = cli(c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << c.args[0] << " " << run.err;
        EXPECT_NE(run.err.find(c.in_stderr), std::string::npos) << run.err;
    }
    // Every case fails before writing, so the output workbook must never have been created.
    EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
