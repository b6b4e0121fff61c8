// The extraction engine on real workbooks: the join of one sheet per book on
// its key column, and the rule inference that lays out the output columns.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <atomic>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <iterator>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <xlsx/value.hpp>
#include <xlsx/workbook.hpp>

#include "books.hpp"
#include "defs/conversion.hpp"
#include "logic/advanced_extract/cache.hpp"
#include "logic/advanced_extract/handle.hpp"
#include "logic/common/failure.hpp"
#include "logic/rule_engine/engine.hpp"
#include "support/bad_inputs.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace ae = talvorlib::logic::advanced_extract;
using rule_engines_test::Cells;
using rule_engines_test::dest_texts;
using rule_engines_test::read_sheet;
using rule_engines_test::read_sheet_with_openpyxl;
using rule_engines_test::rules;
using rule_engines_test::write_book;
using rule_engines_test::write_sheet1;
using talvorlib::defs::error::Errorx;
using talvorlib::defs::header::SheetParam;
using talvorlib::logic::common::Failure;
using talvorlib::logic::common::FailureKind;
using talvorlib::logic::rule::Rule;

// Values as the cache keeps them: a text "k1" is the text value, an empty cell the empty value.
using Entries = std::vector<std::pair<std::string, xlsx::CellValue>>;

// Gives each test its own temporary folder, where the input books and the output are written.
class Extract : public testing::Test {
protected:
    test_support::TempDir dir{"talvor-extract"};

    // A configuration from its text form, with the books as A, B, ... in order.
    ae::Config config_for(const char* text, const std::vector<Cells>& books) {
        // A parse failure marks the test failed but carries on with an empty config, so the rest
        // of the test still runs and reports.
        auto parsed = ae::Config::from(text);
        EXPECT_TRUE(parsed) << parsed.error().chain();
        ae::Config config = parsed ? *parsed : ae::Config{};
        // The books are named A, B, C... in list order. Each one is written as Sheet1 of
        // "<slug>.xlsx" and filed under that slug.
        char slug = 'A';
        for (const auto& cells : books) {
            auto path = dir.file(std::string(1, slug) + ".xlsx");
            write_sheet1(path, cells);
            // insert_or_assign replaces any path already given for this slug, which later tests
            // rely on when they swap in a missing or broken book.
            config.input_files.insert_or_assign(std::string(1, slug++), path);
        }
        // Only the path is set here; the output file is not created, so a run takes the new-output
        // path unless a test writes the file first.
        config.output_file = dir.file("output.xlsx");
        return config;
    }
};

// Book A keys its rows in column A, book B in column C; header row 1, data from row 2.
constexpr const char* two_book_rules =
    "[setting]\n"
    "A.key = A1\nA.begin = 1\nA.count = 1\n"
    "B.key = C1\nB.begin = 1\nB.count = 1\n"
    "[record]\n"
    "A.Sheet1.A1\nA.Sheet1.B1\nB.Sheet1.C1\nB.Sheet1.D1\n";

// Only book A, keyed in column A.
constexpr const char* one_book_rules =
    "[setting]\n"
    "A.key = A1\nA.begin = 1\nA.count = 1\n"
    "[record]\n"
    "A.Sheet1.A1\nA.Sheet1.B1\n";

// A keys 1 and 2 and B keys 2 and 3, so the output has three rows in first-met order: 1, 2, 3. Key
// 1 has no B row and key 3 has no A row, so C2 and B4 are never written.
TEST_F(Extract, two_books_joined_on_their_keys_give_one_row_per_key_in_the_order_first_met) {
    auto config = config_for(two_book_rules, {{{"A1", "id"}, {"B1", "name"},  //
                                               {"A2", "1"}, {"B2", "apple"},
                                               {"A3", "2"}, {"B3", "pear"}},
                                              {{"C1", "id"}, {"D1", "qty"},  //
                                               {"C2", "2"}, {"D2", "5"},
                                               {"C3", "3"}, {"D3", "7"}}});
    auto result = ae::handle::run(config);
    ASSERT_TRUE(result) << result.error().chain();

    // Both key-column rules share A1. The data columns take B and C, in row 1 because both books
    // begin at row 1.
    EXPECT_EQ(dest_texts(config.record_rules),
              (std::vector<std::string>{"out.Sheet1.A1", "out.Sheet1.B1", "out.Sheet1.A1", "out.Sheet1.C1"}));
    const Cells expected{{"A1", "id"}, {"B1", "name"}, {"C1", "qty"},                  //
                         {"A2", "1"},  {"B2", "apple"},                                 //
                         {"A3", "2"},  {"B3", "pear"},  {"C3", "5"},                    //
                         {"A4", "3"},  {"C4", "7"}};
    EXPECT_EQ(read_sheet(config.output_file), expected);
    // The output is read a second time by openpyxl, so the file has to be readable by another xlsx
    // reader, not only by this one.
    EXPECT_EQ(read_sheet_with_openpyxl(config.output_file), expected);
}

// The three cases put book A's header cell for the key column at "编号" or leave it out, and they
// swap which book's rules come first. Book B always has "ID".
TEST_F(Extract, the_key_columns_header_is_the_first_sheets_that_has_one) {
    struct Case {
        const char* what;
        const char* record_rules;
        Cells a_header;
        Cells expected_header;
    };
    const Case cases[] = {
        {"headers differ: the first sheet's wins", "A.Sheet1.A1\nA.Sheet1.B1\nB.Sheet1.C1\nB.Sheet1.D1\n",
         {{"A1", "编号"}, {"B1", "name"}},
         {{"A1", "编号"}, {"B1", "name"}, {"C1", "qty"}}},
        {"the first sheet has no key header cell", "A.Sheet1.A1\nA.Sheet1.B1\nB.Sheet1.C1\nB.Sheet1.D1\n",
         {{"B1", "name"}},
         {{"A1", "ID"}, {"B1", "name"}, {"C1", "qty"}}},
        {"the sheet first in rule order wins, not the first book", "B.Sheet1.C1\nB.Sheet1.D1\nA.Sheet1.A1\nA.Sheet1.B1\n",
         {{"A1", "编号"}, {"B1", "name"}},
         {{"A1", "ID"}, {"B1", "qty"}, {"C1", "name"}}},
    };
    for (const auto& c : cases) {
        // No count lines are given, so both books keep count 1. A is keyed in A and B in C, with
        // both headers in row 1.
        const std::string text = std::string("[setting]\nA.key = A1\nA.begin = 1\nB.key = C1\nB.begin = 1\n[record]\n") +
                                 c.record_rules;
        Cells a = c.a_header;
        a.insert({{"A2", "1"}, {"B2", "apple"}});
        auto config = config_for(text.c_str(), {a, {{"C1", "ID"}, {"D1", "qty"}, {"C2", "1"}, {"D2", "5"}}});
        auto result = ae::handle::run(config);
        ASSERT_TRUE(result) << c.what << ": " << result.error().chain();
        Cells header;
        for (const auto& [address, value] : read_sheet(config.output_file)) {
            // Only two-character addresses ending in 1 are kept, that is row 1 in columns A to Z.
            // An address like "A11" is excluded by its length.
            if (address.ends_with("1") && address.size() == 2) header.insert({address, value});
        }
        EXPECT_EQ(header, c.expected_header) << c.what;
        // The output is removed so the next case writes a new file rather than updating this one.
        std::filesystem::remove(config.output_file);
    }
}

// 37 shares no factor with 101, and the rows 2 to 60 differ by less than 101, so every key is
// distinct: row 2 gives k74 and row 3 gives k10. The output must keep the sheet's row order, not
// an order driven by the key values.
TEST_F(Extract, the_same_inputs_always_give_the_same_rows) {
    Cells keys{{"A1", "id"}};
    for (int row = 2; row <= 60; ++row) keys[fmt::format("A{}", row)] = fmt::format("k{}", (row * 37) % 101);
    auto config = config_for("[setting]\nA.key = A1\nA.begin = 1\n[record]\nA.Sheet1.A1\n", {keys});
    ASSERT_TRUE(ae::handle::run(config));
    Cells expected{{"A1", "id"}};
    for (int row = 2; row <= 60; ++row) expected[fmt::format("A{}", row)] = keys[fmt::format("A{}", row)];
    EXPECT_EQ(read_sheet(config.output_file), expected);
}

// Key 1 comes first at row 2 and again at row 4. It keeps output row 2 but takes row 4's "cherry",
// so only two data rows are written.
TEST_F(Extract, a_repeated_key_keeps_its_first_place_with_the_later_rows_values) {
    auto config = config_for(one_book_rules, {{{"A1", "id"}, {"B1", "name"},  //
                                               {"A2", "1"}, {"B2", "apple"},
                                               {"A3", "2"}, {"B3", "pear"},
                                               {"A4", "1"}, {"B4", "cherry"}}});
    ASSERT_TRUE(ae::handle::run(config));
    EXPECT_EQ(read_sheet(config.output_file),
              (Cells{{"A1", "id"}, {"B1", "name"}, {"A2", "1"}, {"B2", "cherry"}, {"A3", "2"}, {"B3", "pear"}}));
}

// Row 2 has no key cell and row 3 an empty one, so both are dropped. Key 7 then becomes output row
// 2; output rows are numbered by kept keys, not by input rows.
TEST_F(Extract, rows_with_an_absent_or_empty_key_are_left_out) {
    auto config = config_for(one_book_rules, {{{"A1", "id"}, {"B1", "name"},  //
                                               {"B2", "no key"},
                                               {"A3", rule_engines_test::empty_cell}, {"B3", "empty key"},
                                               {"A4", "7"}, {"B4", "kept"}}});
    ASSERT_TRUE(ae::handle::run(config));
    EXPECT_EQ(read_sheet(config.output_file), (Cells{{"A1", "id"}, {"B1", "name"}, {"A2", "7"}, {"B2", "kept"}}));
}

// An existing output has only the cells the run writes replaced. B2 is overwritten, while C2 and
// F40 are left as they were.
TEST_F(Extract, an_existing_output_is_updated_cell_by_cell) {
    auto config = config_for(one_book_rules, {{{"A1", "id"}, {"B1", "name"}, {"A2", "1"}, {"B2", "apple"}}});
    write_book(config.output_file, {{"Sheet1", {{"B2", "old"}, {"C2", "kept"}, {"F40", "far"}}}});
    ASSERT_TRUE(ae::handle::run(config));
    EXPECT_EQ(read_sheet(config.output_file), (Cells{{"A1", "id"},
                                                     {"B1", "name"},
                                                     {"A2", "1"},
                                                     {"B2", "apple"},
                                                     {"C2", "kept"},
                                                     {"F40", "far"}}));
}

// A new output is written as its rows are produced, an existing one cell by
// cell: both hold the same cells, and the new one has the very bytes of a
// workbook holding those cells written whole (its dimension included).
TEST_F(Extract, a_new_output_is_the_workbook_its_cells_make_written_whole) {
    struct Case {
        const char* what;
        const char* rules;
        std::vector<Cells> books;
    };
    const Case cases[] = {
        {"two books, with an empty value and rows only one book has", two_book_rules,
         {{{"A1", "id"}, {"B1", "name"}, {"A2", "1"}, {"B2", rule_engines_test::empty_cell}, {"A3", "2"}, {"B3", "pear"}},
          {{"C1", "id"}, {"D1", "qty"}, {"C2", "2"}, {"D2", "5"}, {"C3", "3"}, {"D3", "TRUE"}}}},
        {"headers placed among the rows and below them",
         "[setting]\nA.key = A1\nA.begin = 1\n[header]\nA.Sheet1.B1-out.Sheet1.D3\nA.Sheet1.A1-out.Sheet1.C9\n"
         "[record]\nA.Sheet1.A1\nA.Sheet1.B1\n",
         {{{"A1", "id"}, {"B1", "name"}, {"A2", "1"}, {"B2", "apple"}, {"A3", "2"}, {"B3", "pear"}}}},
        {"a header in a column the rows write too",
         "[setting]\nA.key = A1\nA.begin = 1\n[header]\nA.Sheet1.B1-out.Sheet1.B2\n[record]\nA.Sheet1.A1\nA.Sheet1.B1\n",
         {{{"A1", "id"}, {"B1", "name"}, {"A2", "1"}, {"B2", "apple"}}}},
        {"no data rows", one_book_rules, {{{"A1", "id"}, {"B1", "name"}}}},
    };
    for (const auto& c : cases) {
        auto config = config_for(c.rules, c.books);
        // The output must not exist here, or the run would take the cell-by-cell update path
        // instead of writing a new file.
        ASSERT_FALSE(std::filesystem::exists(config.output_file)) << c.what;
        auto result = ae::handle::run(config);
        ASSERT_TRUE(result) << c.what << ": " << result.error().chain();

        // The output's plain values are copied into a fresh workbook and saved whole. Equal bytes
        // mean the new-output writer gives exactly the file a whole-book save would.
        auto written = xlsx::Workbook::read(config.output_file);
        ASSERT_TRUE(written) << c.what;
        auto whole = xlsx::Workbook::create();
        for (const auto& row : written->sheet(0)->rows()) {
            for (const auto& cell : row.cells) {
                (*whole.sheet(0)->get_or_create_cell(cell.col, row.number))->copy_plain_value(cell);
            }
        }
        const auto whole_path = dir.file("whole.xlsx");
        ASSERT_TRUE(whole.write(whole_path)) << c.what;
        EXPECT_EQ(test_support::read_bytes(config.output_file), test_support::read_bytes(whole_path)) << c.what;

        // The same inputs are run again into a pre-made book with an empty Sheet1, which forces
        // the update path. It must hold the same cells as the new file.
        auto updated = config_for(c.rules, c.books);
        updated.output_file = dir.file("existing.xlsx");
        write_book(updated.output_file, {{"Sheet1", {}}});
        ASSERT_TRUE(ae::handle::run(updated)) << c.what;
        EXPECT_EQ(read_sheet(config.output_file), read_sheet(updated.output_file)) << c.what;
        // The output is removed so that the next case also starts on the new-output path.
        std::filesystem::remove(config.output_file);
    }
}

TEST_F(Extract, a_stop_while_a_new_output_is_produced_writes_no_file) {
    Cells book{{"A1", "id"}, {"B1", "name"}};
    // 12000 rows keep the run busy producing rows long enough for the stop to be seen before the
    // file is done.
    for (int row = 2; row <= 12'000; ++row) {
        book[fmt::format("A{}", row)] = fmt::format("k{}", row);
        book[fmt::format("B{}", row)] = "name";
    }
    auto config = config_for(one_book_rules, {book});
    std::atomic<bool> stop{false};
    // Asked for once the only sheet is read: the rows are being produced by then.
    auto result = ae::handle::run(config, talvorlib::logic::common::Progress(
                                              [&](std::size_t done, std::size_t total) {
                                                  // With a single sheet, done reaches total once that
                                                  // sheet is read, and only then is the stop raised.
                                                  if (done == total) stop = true;
                                              },
                                              &stop));
    ASSERT_FALSE(result);
    EXPECT_TRUE(talvorlib::logic::common::is_stopped(result.error())) << result.error().chain();
    EXPECT_FALSE(std::filesystem::exists(config.output_file));
    // The folder holds only A.xlsx, so no partial output or temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "only the input is there";
}

TEST_F(Extract, sheets_without_key_columns_end_the_run_before_the_output_is_made) {
    // Explicit destinations need no inference, so the sheets get this far.
    auto config = config_for("[record]\nA.Sheet1.A1-out.Sheet1.A1\nA.Sheet1.B1-out.Sheet1.B1\n",
                             {{{"A1", "t"}, {"A2", "id"}, {"A3", "1"}, {"B3", "x"}}});
    // With no settings, A.Sheet1 has an empty primary key, and reading it as a coordinate fails.
    // That failure is kept as the Errorx cause under the outer message.
    auto result = ae::handle::run(config);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().cause<Errorx>());
    EXPECT_EQ(*result.error().cause<Errorx>(), Errorx::invalid_coordinate(""));
    // The file is quoted with escapes, so a Windows path shows its backslashes doubled.
    EXPECT_EQ(result.error().message(), fmt::format("sheet Sheet1 of {:?} (file A) has no key column",
                                                    config.input_files.at("A").string()));
    EXPECT_FALSE(std::filesystem::exists(config.output_file));
}

TEST_F(Extract, sheets_that_disagree_on_having_a_key_column_are_refused_before_the_output_is_made) {
    // B has no parameters, so its rule takes a column of its own and its sheet no key.
    auto config = config_for("[setting]\nA.key = A1\nA.begin = 1\n[record]\nA.Sheet1.A1\nA.Sheet1.B1\nB.Sheet1.B1\n",
                             {{{"A1", "id"}, {"B1", "name"}, {"A2", "1"}, {"B2", "x"}}, {{"B1", "t"}, {"B2", "h"}}});
    // The trace goes to stdout only while this scope lives, and the capture collects it so the
    // missing-parameter line can be checked.
    const talvorlib::logic::rule_engine::TraceOutputScope trace(stdout);
    testing::internal::CaptureStdout();
    auto result = ae::handle::run(config);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(result);
    // The page tells the user which book lacks its key column from the failure, not from the text.
    const auto* failure = result.error().cause<Failure>();
    ASSERT_NE(failure, nullptr);
    // The failure carries its kind and B's path, so a caller can name the book without parsing the
    // message text.
    EXPECT_EQ(failure->kind, FailureKind::KeyColumnMissing);
    EXPECT_EQ(failure->file, config.input_files.at("B"));
    EXPECT_TRUE(failure->detail.starts_with("no valid sheet, must specify primary key for all sheets")) << failure->detail;
    EXPECT_NE(out.find("not found sheet_param, file_slug: B\n"), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(config.output_file));
}

TEST_F(Extract, a_rule_naming_a_book_that_is_not_an_input_is_refused) {
    // The rule names slug C, but only A is an input, so the run refuses it. The slug appears
    // quoted in the error chain.
    auto config = config_for("[record]\nC.Sheet1.A1-out.Sheet1.A1\n", {{{"A1", "id"}}});
    auto result = ae::handle::run(config);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "not found file slug and path");
    EXPECT_NE(result.error().chain().find("\"C\""), std::string::npos) << result.error().chain();
}

TEST_F(Extract, a_missing_input_is_an_error_naming_it_and_is_never_created) {
    auto config = config_for(two_book_rules, {{{"A1", "id"}, {"A2", "1"}}});
    const auto missing = dir.file("B.xlsx");
    // B is set to a path that was never written, so opening it is what fails.
    config.input_files.insert_or_assign("B", missing);

    auto result = ae::handle::run(config);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().cause<Failure>());
    EXPECT_EQ(result.error().cause<Failure>()->kind, FailureKind::Missing) << result.error().chain();
    EXPECT_NE(result.error().message().find("B.xlsx"), std::string::npos) << result.error().chain();
    // Nothing is created for the missing book or for the output.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(config.output_file));
}

TEST_F(Extract, every_failure_of_a_book_is_a_chinese_line_naming_the_file) {
    // Each broken book from bad_inputs, plus one whose only sheet is Data, takes B's place in turn
    // while A stays good.
    auto cases = test_support::bad_inputs(dir.path());
    const auto without_sheet1 = dir.path() / u8"没有Sheet1.xlsx";
    write_book(without_sheet1, {{"Data", {{"C1", "id"}}}});
    cases.push_back({"a book without the rules' sheet", without_sheet1,
                     "文件“没有Sheet1.xlsx”中找不到工作表 Sheet1：请确认每个文件都有这个工作表"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto config = config_for(two_book_rules, {{{"A1", "id"}, {"A2", "1"}}, {{"C1", "id"}, {"C2", "1"}}});
        config.input_files.insert_or_assign("B", c.path);
        auto result = ae::handle::run(config);
        ASSERT_FALSE(result);
        // failure_line turns the error into one user line. It starts with "处理失败: " followed by the
        // case's text and includes a technical-information part.
        const std::string line = talvorlib::defs::conversion::failure_line(result.error());
        EXPECT_TRUE(line.starts_with("处理失败: " + c.line_start)) << line;
        EXPECT_NE(line.find("（技术信息: "), std::string::npos) << line;
        EXPECT_FALSE(std::filesystem::exists(config.output_file));
    }
}

// The sheets are read side by side; what the caller sees must not show it.
TEST_F(Extract, sheets_read_side_by_side_report_progress_and_failures_in_input_order) {
    constexpr const char* four_book_rules =
        "[setting]\n"
        "A.key = A1\nA.begin = 1\nA.count = 1\nB.key = A1\nB.begin = 1\nB.count = 1\n"
        "C.key = A1\nC.begin = 1\nC.count = 1\nD.key = A1\nD.begin = 1\nD.count = 1\n"
        "[record]\n"
        "A.Sheet1.A1\nA.Sheet1.B1\nB.Sheet1.A1\nB.Sheet1.B1\nC.Sheet1.A1\nC.Sheet1.B1\nD.Sheet1.A1\nD.Sheet1.B1\n";
    const Cells book{{"A1", "id"}, {"B1", "v"}, {"A2", "k1"}, {"B2", "1"}};
    std::vector<std::pair<std::size_t, std::size_t>> reported;
    // Each progress call is recorded as (done, total), so the exact sequence can be compared.
    auto record = [&](std::size_t done, std::size_t total) { reported.emplace_back(done, total); };

    auto good = config_for(four_book_rules, {book, book, book, book});
    auto joined = ae::handle::run(good, record);
    ASSERT_TRUE(joined) << joined.error().chain();
    // Even though the four sheets are read side by side, progress arrives once per sheet in input
    // order: 1 to 4 of 4.
    EXPECT_EQ(reported, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 4}, {2, 4}, {3, 4}, {4, 4}}));

    // B and D cannot be read: the error is B's, as reading in turn would give,
    // and progress stops before it.
    auto bad = config_for(four_book_rules, {book, book, book, book});
    // The good run wrote output.xlsx at this same path. Removing it means the check that no output
    // exists is about the failing run alone.
    std::filesystem::remove(bad.output_file);
    test_support::write_bytes(bad.input_files.at("B"), "not a workbook");
    test_support::write_bytes(bad.input_files.at("D"), "not a workbook either");
    reported.clear();
    auto failed = ae::handle::run(bad, record);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().chain().find("B.xlsx"), std::string::npos) << failed.error().chain();
    EXPECT_EQ(failed.error().chain().find("D.xlsx"), std::string::npos) << failed.error().chain();
    // Only A's completion is reported. B fails next in input order, so no later sheet is counted,
    // even though C may already have been read.
    EXPECT_EQ(reported, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 4}}));
    EXPECT_FALSE(std::filesystem::exists(bad.output_file));
}

// Enough rows that the output's sheet is deflated in several chunks while the
// join frees each record as it is written.
TEST_F(Extract, a_join_of_many_rows_keeps_every_value) {
    // A has keys key-000000 to key-059999 and B has key-030000 to key-089999. They overlap on
    // 30000 keys, which gives 90000 keys in all.
    constexpr std::uint32_t rows = 60000;
    Cells a{{"A1", "id"}, {"B1", "name"}}, b{{"A1", "id"}, {"B1", "qty"}};
    for (std::uint32_t i = 0; i < rows; ++i) {
        const std::string r = std::to_string(i + 2);
        a["A" + r] = fmt::format("key-{:06}", i);
        a["B" + r] = fmt::format("name of {} with some length", i);
        b["A" + r] = fmt::format("key-{:06}", i + rows / 2);
        // B's quantity for index i is i*0.25, so index 0 gives "0", index 30000 gives "7500" and
        // index 59999 gives "14999.75".
        b["B" + r] = fmt::format("{}", i * 0.25);
    }
    auto config = config_for(
        "[setting]\nA.key = A1\nA.begin = 1\nA.count = 1\nB.key = A1\nB.begin = 1\nB.count = 1\n"
        "[record]\nA.Sheet1.A1\nA.Sheet1.B1\nB.Sheet1.A1\nB.Sheet1.B1\n",
        {a, b});
    auto result = ae::handle::run(config);
    ASSERT_TRUE(result) << result.error().chain();

    // Keys 0..89999: A holds the names of the first 60000, B the quantities of the last 60000.
    const Cells out = read_sheet(config.output_file);
    // The count is 3 header cells plus 90000 key cells plus 60000 names plus 60000 quantities,
    // 213003 cells in all.
    EXPECT_EQ(out.size(), 3 + 90000 + 60000 + 60000);
    // A's keys fill rows 2 to 60001 in first-met order. B's new keys 60000 to 89999 follow in rows
    // 60002 to 90001, so key 60000 lands in row 60002 with B's quantity at index 30000.
    const Cells expected{{"A1", "id"}, {"B1", "name"}, {"C1", "qty"},
                         {"A2", "key-000000"}, {"B2", "name of 0 with some length"},
                         {"A30002", "key-030000"}, {"B30002", "name of 30000 with some length"}, {"C30002", "0"},
                         {"A60002", "key-060000"}, {"C60002", "7500"},
                         {"A90001", "key-089999"}, {"C90001", "14999.75"}};
    for (const auto& [address, text] : expected) {
        auto found = out.find(address);
        ASSERT_NE(found, out.end()) << address;
        EXPECT_EQ(found->second, text) << address;
    }
    // Key 0 exists only in A, so it has no quantity. Key 60000 exists only in B, so it has no
    // name.
    EXPECT_FALSE(out.contains("C2"));
    EXPECT_FALSE(out.contains("B60002"));
}

TEST_F(Extract, nothing_is_written_without_inputs) {
    // With no inputs the run succeeds, writes no file, and leaves the header rules empty.
    auto config = config_for(two_book_rules, {});
    EXPECT_TRUE(ae::handle::run(config));
    EXPECT_FALSE(std::filesystem::exists(config.output_file));
    EXPECT_TRUE(config.header_rules.empty());
}

TEST_F(Extract, an_output_that_is_one_of_the_inputs_is_refused_before_anything_is_written) {
    auto config = config_for(two_book_rules, {{{"A1", "id"}, {"A2", "1"}}, {{"C1", "id"}, {"C2", "1"}}});
    // The output path is B's own input file. It must be refused and B's bytes left exactly as they
    // were.
    config.output_file = config.input_files.at("B");
    const std::string before = test_support::read_bytes(config.output_file);
    auto result = ae::handle::run(config);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().cause<Failure>());
    EXPECT_EQ(result.error().cause<Failure>()->kind, FailureKind::OutputAmongInputs);
    EXPECT_EQ(test_support::read_bytes(config.output_file), before);
}

TEST_F(Extract, a_failed_save_is_the_runs_error) {
    auto config = config_for(one_book_rules, {{{"A1", "id"}, {"A2", "1"}}});
    // The output's folder does not exist, so saving fails. The failure kind says so and the chain
    // holds the save message.
    config.output_file = dir.file("no-such-folder") / "out.xlsx";
    auto result = ae::handle::run(config);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().cause<Failure>());
    EXPECT_EQ(result.error().cause<Failure>()->kind, FailureKind::OutputFolderMissing);
    EXPECT_NE(result.error().chain().find("cannot save the output"), std::string::npos);
}

TEST_F(Extract, columns_added_before_a_second_run_get_values_but_no_header) {
    auto config = config_for(two_book_rules, {{{"A1", "id"}, {"B1", "name"}, {"C1", "price"},  //
                                               {"A2", "1"}, {"B2", "apple"}, {"C2", "3.5"}}});
    // resize(2) keeps only the first two record rules, book A's key and name. Book B's settings
    // remain, but no rule names B.
    config.record_rules.resize(2);  // only book A's key and name
    ASSERT_TRUE(ae::handle::run(config));
    config.record_rules.push_back(*Rule::parse("A.Sheet1.C1"));
    std::filesystem::remove(config.output_file);
    // The header rules from the first run stay in the config, and there are still two of them
    // afterwards. So the added C column gets its value 3.5 but no "price" header.
    ASSERT_TRUE(ae::handle::run(config));
    EXPECT_EQ(config.header_rules.size(), 2u);
    EXPECT_EQ(read_sheet(config.output_file),
              (Cells{{"A1", "id"}, {"B1", "name"}, {"A2", "1"}, {"B2", "apple"}, {"C2", "3.5"}}));
}

// --- rule inference ------------------------------------------------------------

ae::config::SheetParams key_columns(std::initializer_list<std::pair<const char*, const char*>> keys) {
    // Every sheet gets begin 2 and count 1, so the inferred destinations lie in row 2.
    ae::config::SheetParams params;
    for (const auto& [sheet, key] : keys) params[sheet] = SheetParam{.begin_index = 2, .count = 1, .primary_key = key};
    return params;
}

// A keyed in C and B keyed in B share output column A. D1 and E1 take B and C, the next free
// columns.
TEST(ExtractInference, key_columns_share_one_column_and_data_columns_take_the_next_free_ones) {
    auto params = key_columns({{"A.Sheet1", "C1"}, {"B.Sheet1", "B1"}});
    auto list = rules({"A.Sheet1.C1", "A.Sheet1.D1", "B.Sheet1.B1", "B.Sheet1.E1"});
    ASSERT_TRUE(ae::handle::infer_data_rule(list, params));
    const std::vector<std::string> expected{"out.Sheet1.A2", "out.Sheet1.B2", "out.Sheet1.A2", "out.Sheet1.C2"};
    EXPECT_EQ(dest_texts(list), expected);

    // A second inference over already-inferred rules must give the same destinations.
    ASSERT_TRUE(ae::handle::infer_data_rule(list, params));
    EXPECT_EQ(dest_texts(list), expected) << "a second inference gives the same columns";
}

TEST(ExtractInference, no_rules_are_complete_at_once) {
    std::vector<Rule> none;
    const talvorlib::logic::rule_engine::TraceOutputScope trace(stdout);
    testing::internal::CaptureStdout();
    // An empty rule list succeeds at once, and with the trace on it prints only the start and
    // complete lines.
    ASSERT_TRUE(ae::handle::infer_data_rule(none, {}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "🔍 infer record dest rules...\n✅ all dest rules is complete...\n");
}

// The window runs the engines too: unless a program asks for the trace, they
// write nothing to standard output.
TEST(ExtractInference, the_engine_prints_nothing_unless_asked) {
    // B.Sheet1 has no parameters, which would print a trace line if the trace were on, yet without
    // a TraceOutputScope nothing reaches stdout.
    auto list = rules({"A.Sheet1.C1", "B.Sheet1.E1"});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ae::handle::infer_data_rule(list, key_columns({{"A.Sheet1", "C1"}})));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ExtractInference, a_sheet_without_parameters_gets_the_next_free_column) {
    auto params = key_columns({{"A.Sheet1", "C1"}});
    // B has no parameters, so its rule is not treated as a key column. It takes B2, and A's D1
    // rule then moves on to C2.
    auto list = rules({"A.Sheet1.C1", "B.Sheet1.E1", "A.Sheet1.D1"});
    const talvorlib::logic::rule_engine::TraceOutputScope trace(stdout);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ae::handle::infer_data_rule(list, params));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(dest_texts(list), (std::vector<std::string>{"out.Sheet1.A2", "out.Sheet1.B2", "out.Sheet1.C2"}));
    EXPECT_NE(out.find("not found sheet_param, file_slug: B\n"), std::string::npos) << out;
}

TEST(ExtractInference, running_out_of_free_columns_names_the_rule) {
    // Without key-column rules the first free column goes unused.
    auto list = rules({"A.Sheet1.C1", "A.Sheet1.D1"});
    // With no parameters, A.Sheet1.C1 takes the one column left free and A.Sheet1.D1 finds none.
    // The error names that second rule.
    auto result = ae::handle::infer_data_rule(list, {});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("no free output column left for the rule A.Sheet1.D1"),
              std::string::npos)
        << result.error().message();
}

TEST(ExtractInference, an_empty_key_column_is_not_an_address) {
    auto list = rules({"A.Sheet1.C1"});
    // An empty primary key cannot be read as a coordinate, so inference fails with
    // invalid_coordinate("").
    auto result = ae::handle::infer_data_rule(list, key_columns({{"A.Sheet1", ""}}));
    ASSERT_FALSE(result);
    EXPECT_EQ(*result.error().cause<Errorx>(), Errorx::invalid_coordinate(""));
}

// One sheet's key, its begin row and its key column, for with_begins; count is fixed at 1.
struct Begin {
    const char* sheet;
    std::uint32_t begin_index;
    const char* primary_key;
};

ae::config::SheetParams with_begins(std::initializer_list<Begin> sheets) {
    ae::config::SheetParams params;
    for (const auto& [sheet, begin, key] : sheets) {
        params[sheet] = SheetParam{.begin_index = begin, .count = 1, .primary_key = key};
    }
    return params;
}

// The inferred row is the largest begin_index over every sheet parameter, wherever it appears in
// the map. That includes Z.Other, which no rule reads.
TEST(ExtractInference, inferred_destinations_lie_in_the_largest_header_row_of_all_sheets) {
    struct Case {
        const char* what;
        std::initializer_list<Begin> sheets;
        std::vector<std::string> expected;
    };
    // Rules: A keyed in C, B keyed in B; each with one more column.
    const Case cases[] = {
        {"largest in the middle of the map", {{"A.Sheet1", 3, "C1"}, {"B.Sheet1", 7, "B1"}, {"C.Sheet1", 4, "A1"}},
         {"out.Sheet1.A7", "out.Sheet1.B7", "out.Sheet1.A7", "out.Sheet1.C7"}},
        {"largest first", {{"A.Sheet1", 9, "C1"}, {"B.Sheet1", 2, "B1"}},
         {"out.Sheet1.A9", "out.Sheet1.B9", "out.Sheet1.A9", "out.Sheet1.C9"}},
        {"largest in a sheet no rule names", {{"A.Sheet1", 2, "C1"}, {"B.Sheet1", 3, "B1"}, {"Z.Other", 12, "A1"}},
         {"out.Sheet1.A12", "out.Sheet1.B12", "out.Sheet1.A12", "out.Sheet1.C12"}},
    };
    for (const auto& c : cases) {
        auto list = rules({"A.Sheet1.C1", "A.Sheet1.D1", "B.Sheet1.B1", "B.Sheet1.E1"});
        auto result = ae::handle::infer_data_rule(list, with_begins(c.sheets));
        ASSERT_TRUE(result) << c.what << ": " << result.error().chain();
        EXPECT_EQ(dest_texts(list), c.expected) << c.what;
    }
}

TEST(ExtractInference, without_sheet_parameters_the_destinations_lie_in_row_one) {
    // The explicit rule is the template; the first free column, A1, is used up.
    auto list = rules({"A.Sheet1.C1", "A.Sheet1.D1-out.Sheet1.C1"});
    testing::internal::CaptureStdout();
    auto result = ae::handle::infer_data_rule(list, {});
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(dest_texts(list), (std::vector<std::string>{"out.Sheet1.B1", "out.Sheet1.C1"}));
}

TEST(ExtractInference, an_explicit_destination_is_the_template_and_keeps_its_column_to_itself) {
    struct Case {
        const char* what;
        const char* explicit_rule;
        std::vector<std::string> expected;
    };
    // Both sheets start at row 5: the candidates are A5..E5. The first free
    // one is used up even though the template, not it, is the key column's
    // destination; the explicit column is never handed out again, in
    // whichever row it was given.
    const Case cases[] = {
        {"explicit cell in the inferred row", "A.Sheet1.D1-report.Data.B5",
         {"report.Data.B5", "report.Data.B5", "report.Data.B5", "report.Data.C5", "report.Data.D5"}},
        {"explicit cell in another row", "A.Sheet1.D1-report.Data.B2",
         {"report.Data.B2", "report.Data.B2", "report.Data.B2", "report.Data.C5", "report.Data.D5"}},
        {"explicit cell in the first candidate column", "A.Sheet1.D1-report.Data.A9",
         {"report.Data.A9", "report.Data.A9", "report.Data.A9", "report.Data.C5", "report.Data.D5"}},
    };
    for (const auto& c : cases) {
        std::vector<Rule> list;
        for (const char* text : {"A.Sheet1.C1", c.explicit_rule, "B.Sheet1.B1", "B.Sheet1.E1", "A.Sheet1.F1"}) {
            list.push_back(*Rule::parse(text));
        }
        const auto params = with_begins({{"A.Sheet1", 5, "C1"}, {"B.Sheet1", 5, "B1"}});
        testing::internal::CaptureStdout();
        auto result = ae::handle::infer_data_rule(list, params);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(result) << c.what << ": " << result.error().chain();
        std::vector<std::string> got = dest_texts(list);
        EXPECT_EQ(got, c.expected) << c.what;
        // Inference fills in the other rules' destinations but leaves the explicit rule's raw text
        // as it was written.
        EXPECT_EQ(list[1].raw_rule, c.explicit_rule) << c.what << ": the explicit rule stays as written";
        // Every inferred destination takes the template's file slug and sheet, not out.Sheet1.
        for (const auto& rule : list) {
            EXPECT_EQ(rule.dest.file_slug, "report") << c.what;
            EXPECT_EQ(rule.dest.sheet_id.display(), "Data") << c.what;
        }
    }
}

TEST(ExtractInference, the_header_rule_reads_the_header_row_into_row_one) {
    // The header rule reads the source column at the begin row, D1 to D2, and writes it to row 1
    // of the destination column, B2 to B1.
    Rule record = *Rule::parse("A.Sheet1.D1-out.Sheet1.B2");
    const SheetParam param{.begin_index = 2, .count = 1, .primary_key = ""};
    Rule header = ae::handle::infer_header_rule_from_data_rule(record, param);
    EXPECT_EQ(header.raw_rule, "A.Sheet1.D2-out.Sheet1.B1");
    EXPECT_EQ(header.src.raw_rule, "A.Sheet1.D2");
    EXPECT_EQ(header.dest.raw_rule, "out.Sheet1.B1");
}

// --- sheet cache -----------------------------------------------------------------

class ExtractCache : public Extract {
protected:
    // Writes the cells as Sheet1 of sheet.xlsx and builds a cache for slug A with the given
    // parameters. It reads only the source columns of the listed rules and then parses.
    ae::cache::SheetCache parsed(const Cells& cells, SheetParam param, std::initializer_list<const char*> columns) {
        auto path = dir.file("sheet.xlsx");
        write_sheet1(path, cells);
        ae::cache::SheetCache sheet(path, "Sheet1", "A");
        sheet.with_sheet_param(param);
        for (const auto& rule : rules(columns)) sheet.record_items.push_back(rule.src);
        auto result = sheet.parse();
        EXPECT_TRUE(result) << result.error().chain();
        return sheet;
    }
};

// Lists a record's cells as address and value pairs, so they can be compared as one vector.
Entries entries(const ae::cache::Record& record) { return Entries(record.begin(), record.end()); }
Entries entries(const ae::cache::PackedRecords::View& record) {
    Entries cells;
    // address(col) combines the column with the record's row, giving A-style addresses like "B4".
    for (const auto& [col, value] : record.cells_unpacked()) cells.emplace_back(record.address(col), value);
    return cells;
}

TEST(PackedRecords, keep_every_kind_of_value_and_each_key_in_its_first_place) {
    // Covers a long text, an empty text, a negative number, both booleans, an error, an empty cell
    // and rich text. Column 16384 is XFD, the last column of a sheet.
    const std::vector<std::pair<std::uint32_t, xlsx::CellValue>> cells{
        {1, std::string("k")},
        {2, std::string(300, 'x')},
        {3, std::string()},
        {4, -0.1},
        {5, true},
        {6, false},
        {7, xlsx::ErrorValue{"#DIV/0!"}},
        {8, xlsx::CellValue()},
        {16384, xlsx::RichText{{{"rich ", std::nullopt}, {"text", std::nullopt}}}},
    };
    std::string packed;
    // pack_cell appends each cell's encoding to one string. Every one of the 1000 records below
    // shares that same packed string.
    for (const auto& [col, value] : cells) ae::cache::PackedRecords::pack_cell(packed, col, value);

    ae::cache::PackedRecords records;
    // Enough keys for the index to grow several times.
    for (std::uint32_t row = 1; row <= 1000; ++row) records.insert_or_assign(fmt::format("key{}", row), row, packed, cells.size());
    std::string one_cell;
    ae::cache::PackedRecords::pack_cell(one_cell, 1, std::string("k"));
    // key7 is filed again with a new row and a single cell. It must replace the earlier entry in
    // place, not append a record.
    records.insert_or_assign("key7", 2000, one_cell, 1);

    ASSERT_EQ(records.size(), 1000u);
    const auto first = records.at("key1");
    EXPECT_EQ(first.row(), 1u);
    auto expected = cells;
    // Rich text is kept only as its runs' plain text joined together, "rich text".
    expected.back().second = std::string("rich text");  // kept as its plain text
    EXPECT_EQ(first.cells_unpacked(), expected);
    EXPECT_EQ(records[6].key(), "key7") << "a key filed again keeps its place";
    EXPECT_EQ(records[6].row(), 2000u);
    EXPECT_EQ(records[6].cells_unpacked(), (std::vector<std::pair<std::uint32_t, xlsx::CellValue>>{{1, std::string("k")}}));
    EXPECT_EQ(records[999].key(), "key1000");
    EXPECT_EQ(records.find("key1000"), std::optional<std::size_t>(999));
    EXPECT_FALSE(records.contains("key1001"));
    // contains matches whole keys only, so "key" is not found even though every stored key starts
    // with it.
    EXPECT_FALSE(records.contains("key"));
    EXPECT_THROW(records.at("missing"), std::out_of_range);
}

TEST_F(ExtractCache, files_rows_under_their_key_and_keyless_rows_under_their_number) {
    // The header is row 2, so data starts at row 3. The key column is A, taken from "A9"'s column.
    // k1 appears again at row 5, and those later cells replace row 3's while keeping k1 first.
    auto sheet = parsed({{"A2", "id"}, {"B2", "name"},
                         {"A3", "k1"}, {"B3", "one"},
                         {"B4", "no key"},
                         {"A5", "k1"}, {"B5", rule_engines_test::empty_cell},
                         {"A6", "k2"}},
                        {.begin_index = 2, .count = 1, .primary_key = "A9"}, {"A.Sheet1.A1", "A.Sheet1.B1"});
    EXPECT_EQ(entries(sheet.header_values), (Entries{{"A2", "id"}, {"B2", "name"}}));
    ASSERT_EQ(sheet.records.size(), 2u);
    EXPECT_EQ(sheet.records[0].key(), "k1");
    EXPECT_EQ(entries(sheet.records.at("k1")), (Entries{{"A5", "k1"}, {"B5", xlsx::CellValue()}}));
    EXPECT_EQ(entries(sheet.records.at("k2")), (Entries{{"A6", "k2"}}));
    ASSERT_EQ(sheet.unkeyed_records.size(), 1u);
    // Row 4 has no key cell, so it is filed among the unkeyed records under its row number as
    // text, "4".
    EXPECT_EQ(entries(sheet.unkeyed_records.at("4")), (Entries{{"B4", "no key"}}));
}

TEST_F(ExtractCache, a_count_of_zero_reads_the_header_row_as_the_first_data_row) {
    // With count 0 the data starts at the header row itself, so "id" becomes a key as well as the
    // header value.
    auto sheet = parsed({{"C2", "id"}, {"C3", "7"}}, {.begin_index = 2, .count = 0, .primary_key = "C1"},
                        {"A.Sheet1.C1"});
    EXPECT_EQ(entries(sheet.header_values), (Entries{{"C2", "id"}}));
    EXPECT_EQ(sheet.records.size(), 2u);
    ASSERT_TRUE(sheet.records.contains("7"));
    // The key is the cell's text "7", while the stored cell keeps its numeric value 7.0.
    EXPECT_EQ(entries(sheet.records.at("7")), (Entries{{"C3", 7.0}})) << "filed under its text, kept as the number";
    EXPECT_TRUE(sheet.records.contains("id"));
    EXPECT_TRUE(sheet.records.contains("7"));
}

// Only the chosen columns' cells are read, but a row holding cells of other
// columns alone still lies within the sheet: the rows up to it are data rows.
TEST_F(ExtractCache, rows_holding_only_other_columns_cells_are_data_rows_without_cells) {
    testing::internal::CaptureStdout();
    // Only column A is read, so C3 is not in k1's record. E5 still makes rows 4 and 5 part of the
    // sheet, and with no key they are filed unkeyed and empty.
    auto sheet = parsed({{"A2", "id"}, {"A3", "k1"}, {"C3", "other"}, {"E5", "other"}},
                        {.begin_index = 2, .count = 1, .primary_key = "A1"}, {"A.Sheet1.A1"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(entries(sheet.header_values), (Entries{{"A2", "id"}}));
    ASSERT_EQ(sheet.records.size(), 1u);
    EXPECT_EQ(entries(sheet.records.at("k1")), (Entries{{"A3", "k1"}}));
    ASSERT_EQ(sheet.unkeyed_records.size(), 2u);
    EXPECT_EQ(sheet.unkeyed_records[0].key(), "4");
    EXPECT_EQ(sheet.unkeyed_records[1].key(), "5");
    EXPECT_TRUE(sheet.unkeyed_records[1].empty());
    // Each data row whose key cell is missing adds a line here, and nothing is printed to stdout
    // for it.
    EXPECT_EQ(sheet.missing_cell_lines, "the coordinate A4 is NULL\nthe coordinate A5 is NULL\n");
}

TEST_F(ExtractCache, a_sheet_ending_above_the_first_data_row_has_header_values_only) {
    // Begin 2 and count 3 put the first data row at 5. The sheet ends at row 2, so only the header
    // values are read.
    auto sheet = parsed({{"C2", "id"}, {"D2", "name"}}, {.begin_index = 2, .count = 3, .primary_key = "C1"},
                        {"A.Sheet1.C1", "A.Sheet1.D1"});
    EXPECT_EQ(entries(sheet.header_values), (Entries{{"C2", "id"}, {"D2", "name"}}));
    EXPECT_TRUE(sheet.records.empty());
    EXPECT_TRUE(sheet.unkeyed_records.empty());
}

}  // namespace

namespace {

// A stop asked for once the first sheet is read: the join reads no further,
// writes nothing, and an older output keeps its bytes.
TEST_F(Extract, a_stop_after_the_first_sheet_leaves_an_existing_output_as_it_was) {
    // The existing output is written first, so the stop must leave its bytes exactly as they were.
    auto config = config_for(two_book_rules, {{{"A1", "id"}, {"B1", "name"}, {"A2", "1"}, {"B2", "apple"}},
                                              {{"C1", "id"}, {"D1", "qty"}, {"C2", "1"}, {"D2", "3"}}});
    write_book(config.output_file, {{"Sheet1", {{"A2", "old"}}}});
    const std::string before = test_support::read_bytes(config.output_file);
    std::atomic<bool> stop{false};
    auto result = ae::handle::run(config, talvorlib::logic::common::Progress(
                                              [&](std::size_t done, std::size_t) {
                                                  // The stop is raised once the first of the two
                                                  // sheets is read, before B's sheet and before any
                                                  // output is written.
                                                  if (done == 1) stop = true;
                                              },
                                              &stop));
    ASSERT_FALSE(result);
    EXPECT_TRUE(talvorlib::logic::common::is_stopped(result.error())) << result.error().chain();
    EXPECT_EQ(test_support::read_bytes(config.output_file), before);
}

}  // namespace
