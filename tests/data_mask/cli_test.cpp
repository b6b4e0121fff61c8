// talvor-cli mask, run as the process users start.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <xlsx/workbook.hpp>

#include "data_mask/personal_book.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "utils/xlsx/path.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using talvorlib::utils::xlsx::path::from_utf8;

// Prepends the talvor-cli executable to the arguments and runs it in working_dir with SPDLOG_LEVEL
// set. The default "off" keeps stderr down to the command's own messages. Failing to start the
// process throws, so a missing binary fails the test instead of being read as an exit code.
test_support::ProcessOutput run_cli(const std::vector<std::string>& args, const fs::path& working_dir,
                                    const char* log_level = "off") {
    std::vector<std::string> argv{test_support::talvor_cli_path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    test_support::ProcessOptions options;
    options.working_dir = working_dir;
    options.env = {{"SPDLOG_LEVEL", log_level}};
    auto output = test_support::run_process(argv, options);
    if (!output) throw std::runtime_error("cannot start talvor-cli: " + output.error());
    return *output;
}

TEST(MaskCommand, usage_errors_name_the_fault_and_write_nothing) {
    TempDir dir;
    data_mask_test::write_personal_book(dir.file("in.xlsx"));
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    // One case per usage fault: no rule and no --auto, a rule with no =KIND, an unknown kind, and
    // a non-numeric --header-rows.
    const std::vector<Case> cases{
        {{"mask", "-o", "out", "in.xlsx"}, "give --rule SHEET!COLUMN=KIND, or --auto"},
        {{"mask", "-o", "out", "--rule", "客户!A", "in.xlsx"}, "--rule takes SHEET!COLUMN=KIND"},
        {{"mask", "-o", "out", "--rule", "客户!A=phones", "in.xlsx"}, "unknown kind of mask 'phones'"},
        {{"mask", "-o", "out", "--auto", "--header-rows", "x", "in.xlsx"}, "--header-rows takes a number"},
    };
    for (const Case& c : cases) {
        auto result = run_cli(c.args, dir.path());
        // Exit code 2 marks a usage error. The overwrite refusal below exits with 1.
        EXPECT_EQ(result.exit_code, 2) << result.describe();
        EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
    }
    // Checked once after every case has run, so none of them created the output folder.
    EXPECT_FALSE(fs::exists(dir.file("out")));
}

TEST(MaskCommand, masks_by_rules_into_the_inputs_folder_and_prints_only_paths) {
    TempDir dir;
    data_mask_test::write_personal_book(dir.file("in.xlsx"));
    // Rules may name a column by header (姓名) or by letter. keep:2:2 on the 18-character B2 leaves
    // 2 characters at each end and 14 stars between, "11**************3X". The log level is
    // "trace" so that the leak check below covers the most verbose logging.
    auto result = run_cli({"mask", "-o", ".", "--rule", "客户!姓名=name", "--rule", "客户!B=keep:2:2", "--rule",
                           "客户!C=pseudonym", "--rule", "客户!D=drop", "--key-file", "k.key", "in.xlsx"},
                          dir.path(), "trace");
    ASSERT_EQ(result.exit_code, 0) << result.describe();
    // Standard output holds exactly two lines, the masked copy and then the report, both under the
    // -o folder as it was given.
    EXPECT_EQ(result.out, "./in_脱敏.xlsx\n./脱敏报告.xlsx\n");
    for (const std::string& original : data_mask_test::originals()) {
        EXPECT_EQ(result.out.find(original), std::string::npos) << original;
        EXPECT_EQ(result.err.find(original), std::string::npos) << original << " in the trace log";
    }
    auto book = xlsx::Workbook::read(dir.path() / from_utf8("in_脱敏.xlsx"));
    ASSERT_TRUE(book) << book.error().text();
    const xlsx::Worksheet& sheet = *book->find_sheet("客户");
    EXPECT_EQ(sheet.find_cell("B2")->text(), "11**************3X");
    EXPECT_EQ(sheet.find_cell("C2")->text().front(), 'P');
    const xlsx::Cell* dropped = sheet.find_cell("D2");
    // A dropped cell may be missing altogether or present but blank; either passes.
    EXPECT_TRUE(dropped == nullptr || xlsx::is_blank(dropped->value())) << "dropped cells are emptied";
    EXPECT_EQ(sheet.find_cell("D1")->text(), "邮箱") << "the header is kept";
    // The key file did not exist before the run, so the run created it with 32 bytes.
    EXPECT_EQ(fs::file_size(dir.file("k.key")), 32u);
}

TEST(MaskCommand, a_run_that_would_overwrite_an_input_fails_before_writing) {
    TempDir dir;
    data_mask_test::write_personal_book(dir.file("in.xlsx"));
    const std::string before = test_support::read_bytes(dir.file("in.xlsx"));
    // The second input does not exist yet, and is named relatively: the first one's output would be it.
    auto result = run_cli({"mask", "-o", dir.path().string(), "--suffix=_脱敏", "--auto", "in.xlsx", "in_脱敏.xlsx"},
                     dir.path());
    // Exit code 1 rather than 2: the arguments parse, and the run itself refuses.
    EXPECT_EQ(result.exit_code, 1) << result.describe();
    EXPECT_NE(result.err.find("would overwrite the input"), std::string::npos) << result.err;
    // The refusal comes before any writing, so the input keeps its bytes and no report appears.
    EXPECT_EQ(test_support::read_bytes(dir.file("in.xlsx")), before);
    EXPECT_FALSE(fs::exists(dir.path() / from_utf8("脱敏报告.xlsx")));
}

}  // namespace
