// talvor-cli dump, run as a real process, against openpyxl's view of the same files.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/openpyxl_view.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace test_support;
using testing::HasSubstr;

struct DumpLine {
    std::string sheet;
    std::string address;
    std::string text;
    // Sheet, cell address and text, compared field by field.
    bool operator==(const DumpLine&) const = default;
};

// Printed on failed comparisons; the text is escaped so tabs and line breaks stay readable.
std::ostream& operator<<(std::ostream& out, const DumpLine& line) {
    return out << line.sheet << "!" << line.address << "=\"" << escape_field(line.text) << "\"";
}

ProcessOutput run_dump(const std::vector<std::string>& args) {
    // Runs the built CLI with "dump" followed by the test's arguments.
    std::vector<std::string> argv = {talvor_cli_path().string(), "dump"};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = run_process(argv);
    // Only a failure to run the process throws; a nonzero exit code is returned for the test to
    // check.
    if (!result) {
        throw std::runtime_error(result.error());
    }
    return std::move(*result);
}

std::vector<DumpLine> parse_dump(const std::string& out) {
    std::vector<DumpLine> lines;
    std::size_t start = 0;
    while (start < out.size()) {
        const auto end = out.find('\n', start);
        const std::string line = out.substr(start, end - start);
        // A last line without '\n' is still read, because npos ends it at the end of the output;
        // empty output gives no lines.
        start = end == std::string::npos ? out.size() : end + 1;
        const auto first = line.find('\t');
        const auto second = line.find('\t', first + 1);
        // Each line needs exactly three tab-separated fields, so an unescaped tab in any field
        // breaks the line.
        if (first == std::string::npos || second == std::string::npos ||
            line.find('\t', second + 1) != std::string::npos) {
            throw std::runtime_error("not three fields: " + line);
        }
        // Sheet and text are unescaped and the address is kept raw, so both sides compare decoded
        // text.
        lines.push_back({unescape_field(line.substr(0, first)), line.substr(first + 1, second - first - 1),
                         unescape_field(line.substr(second + 1))});
    }
    return lines;
}

std::vector<DumpLine> openpyxl_lines(const std::filesystem::path& path) {
    // openpyxl's reading of the file, flattened in its sheet and cell order.
    auto book = openpyxl_read(path);
    if (!book) {
        throw std::runtime_error(book.error());
    }
    std::vector<DumpLine> lines;
    for (const auto& sheet : book->sheets) {
        for (const auto& cell : sheet.cells) {
            lines.push_back({sheet.name, cell.address, cell.text});
        }
    }
    return lines;
}

TEST(DumpCommand, sees_every_fixture_as_openpyxl_does) {
    // absolute_targets.xlsx is left out: openpyxl cannot follow its backslash target.
    for (const char* name :
         {"styles_openpyxl.xlsx", "merges_openpyxl.xlsx", "rich_text_xlsxwriter.xlsx", "inline_strings.xlsx",
          "shared_formulas.xlsx", "hidden_sheets.xlsx", "date1904.xlsx", "prefixed_x.xlsx", "libreoffice.xlsx",
          "drawing_chart.xlsx", "values_openpyxl.xlsx", "sparse.xlsx", "grid_10x10.xlsx", "empty_sheet.xlsx"}) {
        SCOPED_TRACE(name);
        const auto output = run_dump({fixture_path(name).string()});
        ASSERT_EQ(output.exit_code, 0) << output.describe();
        EXPECT_EQ(output.err, "");
        // Equality needs the same cells in the same order, empty cells included.
        EXPECT_EQ(parse_dump(output.out), openpyxl_lines(fixture_path(name)));
    }
}

TEST(DumpCommand, escapes_tabs_line_breaks_and_backslashes) {
    const auto output = run_dump({fixture_path("values_openpyxl.xlsx").string()});
    ASSERT_EQ(output.exit_code, 0) << output.describe();
    // Tab, newline and backslash in cell text are written as \t, \n and \\.
    EXPECT_THAT(output.out, HasSubstr("Sheet1\tB13\ta\\tb\\nc\\\\d\n"));
    EXPECT_THAT(output.out, HasSubstr("Sheet1\tD1\t\n")) << "a cell without a value still has its line";
}

TEST(DumpCommand, follows_absolute_and_backslash_relationship_targets) {
    const auto output = run_dump({fixture_path("absolute_targets.xlsx").string()});
    ASSERT_EQ(output.exit_code, 0) << output.describe();
    EXPECT_EQ(parse_dump(output.out), (std::vector<DumpLine>{{"First", "A1", "first sheet"},
                                                             {"Second", "A1", "second sheet"},
                                                             {"Second", "B2", "2"}}));
}

TEST(DumpCommand, reads_strict_namespaces) {
    // openpyxl cannot read Strict files, so the expected lines are written out.
    const auto output = run_dump({fixture_path("strict_namespaces.xlsx").string()});
    ASSERT_EQ(output.exit_code, 0) << output.describe();
    EXPECT_EQ(output.out,
              "Strict\tA1\tstrict text\nStrict\tB1\t2.5\nStrict\tA2\tsecond\nStrict\tB2\tFALSE\nStrict\tC2\t5\n");
}

TEST(DumpCommand, sheet_option_picks_one_sheet_by_exact_name) {
    const auto path = fixture_path("hidden_sheets.xlsx").string();
    // The sheet option takes its value either as the next argument or after '=', in any position.
    for (const auto& args : {std::vector<std::string>{path, "--sheet", "Hidden"},
                             std::vector<std::string>{"--sheet=Hidden", path}}) {
        const auto output = run_dump(args);
        ASSERT_EQ(output.exit_code, 0) << output.describe();
        EXPECT_EQ(output.out, "Hidden\tA1\tHidden A1\nHidden\tB2\t6\n");
    }
    // The name must match exactly: "hidden" finds no sheet, so the command exits 1 and names the
    // file and the quoted sheet.
    const auto missing = run_dump({path, "--sheet", "hidden"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_THAT(missing.err, HasSubstr("hidden_sheets.xlsx"));
    EXPECT_THAT(missing.err, HasSubstr("\"hidden\""));
}

TEST(DumpCommand, a_bad_file_fails_with_a_message_naming_it) {
    // Each bad or missing file exits 1 with nothing on stdout.
    for (const char* name : {"not_a_zip.xlsx", "truncated.xlsx", "missing_workbook.xlsx", "no_such_file.xlsx",
                             "doctype.xlsx", "bad_cell_ref.xlsx", "bad_indices.xlsx", "escaping_part.xlsx"}) {
        const auto output = run_dump({fixture_path(name).string()});
        EXPECT_EQ(output.exit_code, 1) << name;
        EXPECT_EQ(output.out, "") << name;
        EXPECT_THAT(output.err, HasSubstr(name));
    }
}

TEST(DumpCommand, bad_usage_exits_2_and_help_explains_the_format) {
    const std::string file = fixture_path("sparse.xlsx").string();
    // No file, two files, --sheet with no value and an unknown option each exit 2 and print usage
    // on stderr.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{file, file},
                             std::vector<std::string>{file, "--sheet"}, std::vector<std::string>{"--verbose", file}}) {
        const auto output = run_dump(args);
        EXPECT_EQ(output.exit_code, 2) << testing::PrintToString(args);
        EXPECT_EQ(output.out, "");
        EXPECT_THAT(output.err, HasSubstr("usage: talvor-cli dump FILE"));
    }
    // Help goes to stdout and exits 0.
    const auto help = run_dump({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_THAT(help.out, HasSubstr("usage: talvor-cli dump FILE [--sheet NAME]"));
}

}  // namespace
