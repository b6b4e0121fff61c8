// The helpers other tests lean on: if these are wrong, every comparison with an
// outside reader is wrong with them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/libreoffice.hpp"
#include "support/openpyxl_view.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

using namespace test_support;

// The last argument holds a space, a quote and a semicolon, and it must reach the child as one
// unchanged argv entry. print adds a newline to standard output, but stderr.write adds none, so
// err is just "oops".
TEST(SupportProcess, reports_exit_code_and_both_outputs_without_a_shell) {
    // The argument with a quote and a semicolon would be split or run by a shell.
    auto result = run_process({"/usr/bin/python3", "-c",
                               "import sys; print(sys.argv[1]); sys.stderr.write('oops'); sys.exit(3)",
                               "a b'; echo injected"});
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->exit_code, 3);
    EXPECT_EQ(result->out, "a b'; echo injected\n");
    EXPECT_EQ(result->err, "oops");
    EXPECT_FALSE(result->timed_out);
}

TEST(SupportProcess, feeds_input_and_sets_environment_and_folder) {
    TempDir dir;
    ProcessOptions options;
    options.working_dir = dir.path();
    options.env = {{"TALVOR_PROBE", "42"}};
    options.input = "hello";
    auto result = run_process({"/usr/bin/python3", "-c",
                               "import os, sys; print(sys.stdin.read().upper(), os.environ['TALVOR_PROBE'], "
                               "os.getcwd())"},
                              options);
    ASSERT_TRUE(result.has_value()) << result.error();
    // os.getcwd reports the folder with symbolic links resolved, so the expected text resolves the
    // TempDir path with canonical as well. The child prints the upper-cased input, then the
    // environment value, then its folder.
    EXPECT_EQ(result->out, "HELLO 42 " + std::filesystem::canonical(dir.path()).string() + "\n");
}

TEST(SupportProcess, kills_a_child_that_outlives_its_timeout_with_its_children) {
    TempDir dir;
    auto marker = dir.file("grandchild-ran");
    // The grandchild would write the marker after 2 s if it were not killed with the group.
    ProcessOptions options;
    options.timeout = std::chrono::milliseconds(300);
    // The shell starts a background grandchild and then sleeps for 30 s, far past the 300 ms
    // timeout.
    auto result = run_process({"/bin/sh", "-c", "(sleep 2; touch '" + marker.string() + "') & sleep 30"}, options);
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_TRUE(result->timed_out);
    EXPECT_FALSE(result->ok());
    ::sleep(3);
    // The wait above is 3 s, one second more than the grandchild's 2 s delay, so the marker would
    // exist by now if only the shell had been killed.
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(SupportProcess, a_missing_program_is_an_error_not_a_crash) {
    // A program that cannot be started comes back as an error value, and its text must name the
    // program path.
    auto result = run_process({"/nonexistent/talvor-program"});
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("/nonexistent/talvor-program"), std::string::npos);
}

TEST(SupportTempDir, removes_its_folder_with_the_contents) {
    std::filesystem::path kept;
    {
        TempDir dir("talvor-support");
        kept = dir.path();
        write_bytes(dir.file("a.txt"), "x");
        ASSERT_TRUE(std::filesystem::exists(dir.file("a.txt")));
    }
    // Leaving the block ran the destructor, which removed the folder even though a.txt was still
    // in it.
    EXPECT_FALSE(std::filesystem::exists(kept));
}

TEST(SupportDumpFormat, escapes_round_trip_and_keep_fields_on_one_line) {
    const std::string text = "a\tb\nc\\d\re\\n";
    // Tab, newline, carriage return and backslash each become a two-character escape. The input's
    // own backslash-n pair has its backslash doubled, so unescaping cannot mistake that pair for a
    // newline.
    const std::string escaped = escape_field(text);
    EXPECT_EQ(escaped, "a\\tb\\nc\\\\d\\re\\\\n");
    EXPECT_EQ(unescape_field(escaped), text);
}

TEST(SupportDumpFormat, rejects_records_it_does_not_understand) {
    EXPECT_FALSE(parse_openpyxl_dump("cell\tA1\ts\tx\n").has_value());  // no sheet yet
    // Rows count from 1, so A0 is refused even after a valid sheet record.
    EXPECT_FALSE(parse_openpyxl_dump("sheet\tS\tvisible\ncell\tA0\ts\tx\n").has_value());
    // shape is not a record kind the parser accepts, so the whole dump is rejected.
    EXPECT_FALSE(parse_openpyxl_dump("sheet\tS\tvisible\nshape\tA1\n").has_value());
}

TEST(SupportOpenpyxl, reads_values_merges_and_dimensions_of_a_fixture) {
    auto book = openpyxl_read(fixture_path("merges_openpyxl.xlsx"));
    ASSERT_TRUE(book.has_value()) << book.error();
    ASSERT_EQ(book->sheet_names(), std::vector<std::string>{"Merges"});
    const auto& sheet = book->sheets[0];
    EXPECT_EQ(sheet.merges, (std::vector<std::string>{"A1:C1", "B3:C5", "E2:E4"}));
    EXPECT_EQ(sheet.text("B3"), "block B3:C5");
    EXPECT_EQ(sheet.cell("C4"), nullptr);  // covered by a merge, absent from the file
    // Columns are numbered from 1, so 1 is A. Column 5 is E, which takes its width from an entry
    // spanning D to F, and column B (2) has no width entry at all.
    EXPECT_EQ(sheet.column_width(1), 24.5);
    EXPECT_EQ(sheet.column_width(5), 15.0);  // inside the D:F entry
    EXPECT_EQ(sheet.column_width(2), std::nullopt);
    EXPECT_TRUE(sheet.column_hidden(7));
    EXPECT_EQ(sheet.row_height(1), 30.0);
    EXPECT_TRUE(sheet.row_hidden(8));
    EXPECT_FALSE(sheet.row_hidden(7));
}

TEST(SupportOpenpyxl, renders_values_in_the_layer_text_form) {
    auto book = openpyxl_read(fixture_path("values_openpyxl.xlsx"));
    ASSERT_TRUE(book.has_value()) << book.error();
    const auto& sheet = book->sheets.at(0);
    struct Case {
        const char* address;
        const char* kind;
        const char* text;
    };
    // Each case gives the kind code and the text form of one cell. The leading zeros in B10 keep
    // it a string, B5 and B6 are written without an exponent, and the tab, newline and backslash
    // in B13 survive the dump's escaping.
    for (const Case& c : {Case{"B2", "n", "3"}, Case{"B3", "n", "0.1"}, Case{"B5", "n", "10000000000000000"},
                          Case{"B6", "n", "0.00000015"}, Case{"B8", "b", "TRUE"}, Case{"C2", "e", "#N/A"},
                          Case{"B10", "s", "00123"}, Case{"B13", "s", "a\tb\nc\\d"}, Case{"D1", "empty", ""},
                          Case{"C1", "n", "6"}}) {
        const auto* cell = sheet.cell(c.address);
        ASSERT_NE(cell, nullptr) << c.address;
        EXPECT_EQ(cell->kind, c.kind) << c.address;
        EXPECT_EQ(cell->text, c.text) << c.address;
    }
    // C1 holds the formula B2*2, and its text "6" is the stored result: B2 is 3, doubled.
    EXPECT_EQ(sheet.cell("C1")->formula, "B2*2");
}

TEST(SupportOpenpyxl, describes_cell_styles_so_that_alike_cells_compare_equal) {
    auto book = openpyxl_read(fixture_path("styles_openpyxl.xlsx"));
    ASSERT_TRUE(book.has_value()) << book.error();
    const auto& sheet = book->sheets.at(0);
    auto style_of = [&](const char* address) {
        const auto* cell = sheet.cell(address);
        // A missing cell, or a cell without a style, yields a default OpenpyxlStyle, so the checks
        // below never dereference null.
        return cell != nullptr && cell->style ? *cell->style : OpenpyxlStyle{};
    };
    EXPECT_THAT(style_of("A1").font, testing::StartsWith("name=Arial;size=14;b=1;"));
    EXPECT_THAT(style_of("A3").font, testing::EndsWith("color=theme:4~0.4"));
    EXPECT_EQ(style_of("B3").fill, "pattern=darkGrid;fg=indexed:10;bg=indexed:13");
    EXPECT_THAT(style_of("C1").border, testing::StartsWith("left=thin/rgb:FF000000;"));
    // Each style part is a fixed sequence of key=value pairs joined by semicolons, and unset keys
    // stay present but empty, as v= shows. Equal strings therefore mean equal formatting.
    EXPECT_EQ(style_of("D2").alignment, "h=left;v=;wrap=0;rotation=45;indent=2;shrink=0");
    EXPECT_EQ(style_of("D3").protection, "locked=0;hidden=1");
    EXPECT_EQ(style_of("E3").number_format, "#,##0.00 \"kg\"");
    // Cells formatted alike compare equal; differently formatted ones do not.
    EXPECT_EQ(style_of("B1").font, style_of("C1").font);
    // B1 and C1 share a font, but their whole styles must still differ in some other part.
    EXPECT_NE(style_of("B1"), style_of("C1"));
}

TEST(SupportOpenpyxl, keeps_1904_serials_and_sheet_states) {
    auto dates = openpyxl_read(fixture_path("date1904.xlsx"));
    ASSERT_TRUE(dates.has_value()) << dates.error();
    EXPECT_TRUE(dates->date1904);
    // The serial is kept as stored, with kind d, and the 1904 date system is reported separately
    // through date1904.
    EXPECT_EQ(dates->sheets[0].text("A1"), "43951");
    EXPECT_EQ(dates->sheets[0].cell("A1")->kind, "d");

    auto hidden = openpyxl_read(fixture_path("hidden_sheets.xlsx"));
    ASSERT_TRUE(hidden.has_value()) << hidden.error();
    ASSERT_EQ(hidden->sheets.size(), 4u);
    EXPECT_EQ(hidden->sheets[1].state, "hidden");
    EXPECT_EQ(hidden->sheets[2].state, "veryHidden");
}

TEST(SupportOpenpyxl, names_the_file_it_cannot_read) {
    auto book = openpyxl_read(fixture_path("not_a_zip.xlsx"));
    ASSERT_FALSE(book.has_value());
    // Reading fails without a crash, and the error text names the file.
    EXPECT_NE(book.error().find("not_a_zip.xlsx"), std::string::npos) << book.error();
}

TEST(SupportFixtures, are_as_the_generator_made_them) {
    // A test that writes into a fixture instead of a copy shows up here on the next run.
    ProcessOptions options;
    // fixture_path("") is the fixture folder itself, where SHA256SUMS lists the checksums. With
    // --quiet, sha256sum prints only mismatches, and a non-zero exit fails the test.
    options.working_dir = fixture_path("");
    auto check = run_process({"/usr/bin/sha256sum", "--check", "--quiet", "SHA256SUMS"}, options);
    ASSERT_TRUE(check.has_value()) << check.error();
    EXPECT_TRUE(check->ok()) << check->out << check->err;
}

TEST(SupportLibreOffice, converts_a_workbook_and_sees_its_values) {
    TempDir out;
    // The result maps each sheet name to its CSV text, and hidden sheets are included, so all four
    // sheets appear.
    auto sheets = libreoffice_csv_sheets(fixture_path("hidden_sheets.xlsx"));
    ASSERT_TRUE(sheets.has_value()) << sheets.error();
    ASSERT_EQ(sheets->size(), 4u);
    EXPECT_EQ(sheets->at("Hidden"), "Hidden A1,\n,6\n");

    auto converted = libreoffice_convert(fixture_path("sparse.xlsx"), out.path(), "ods");
    ASSERT_TRUE(converted.has_value()) << converted.error();
    // The output lands in the given folder under the input's stem with the new extension.
    EXPECT_EQ(converted->filename(), "sparse.ods");
    EXPECT_GT(std::filesystem::file_size(*converted), 0u);
}

TEST(SupportLibreOffice, a_missing_output_is_an_error) {
    TempDir out;
    // The input does not exist, so no output appears, and the error names the file it expected:
    // no-such-input.ods.
    auto converted = libreoffice_convert(out.file("no-such-input.xlsx"), out.path(), "ods");
    ASSERT_FALSE(converted.has_value());
    EXPECT_NE(converted.error().find("no-such-input.ods"), std::string::npos) << converted.error();
}

TEST(SupportLibreOffice, refuses_to_overwrite_its_input) {
    TempDir dir;
    auto input = copy_fixture("sparse.xlsx", dir.path());
    const std::string before = read_bytes(input);
    // Converting an xlsx to xlsx in its own folder would target the input's own path, so the call
    // must fail and leave the bytes unchanged.
    auto converted = libreoffice_convert(input, dir.path(), "xlsx");
    ASSERT_FALSE(converted.has_value());
    EXPECT_EQ(read_bytes(input), before);
}
