// The table-to-row engine on real workbooks: one output row per form.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "books.hpp"
#include "defs/conversion.hpp"
#include "logic/common/failure.hpp"
#include "logic/table_to_single_row/cache.hpp"
#include "logic/table_to_single_row/handle.hpp"
#include "support/bad_inputs.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace t2r = talvorlib::logic::table_to_single_row;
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

// Each test gets its own TempDir object, and every form and output path below is built inside it,
// so tests never see each other's workbooks.
class TableToRow : public testing::Test {
protected:
    test_support::TempDir dir{"talvor-t2r"};

    // Writes the given cells into Sheet1 of a new workbook under the temp directory and returns
    // its path, ready to go straight into input_files.
    std::filesystem::path form(const std::string& name, const Cells& cells) {
        auto path = dir.file(name);
        write_sheet1(path, cells);
        return path;
    }

    // Record rules here usually have no destination; header_rules stays empty so that run infers
    // both kinds. The output path is always output.xlsx in the temp directory, which later tests
    // check for existence.
    t2r::Config config_for(std::initializer_list<const char*> record_rules, std::vector<std::filesystem::path> inputs) {
        t2r::Config config;
        config.record_rules = rules(record_rules);
        config.input_files = std::move(inputs);
        config.output_file = dir.file("output.xlsx");
        return config;
    }
};

// Shop1's extra A1 cell is not named by any rule, so it must not reach the output.
TEST_F(TableToRow, three_forms_give_three_rows_under_the_picked_addresses) {
    auto config = config_for({"in.Sheet1.C5", "in.Sheet1.F9"},
                             {form("shop1.xlsx", {{"C5", "门店一"}, {"F9", "1200.5"}, {"A1", "月报"}}),
                              form("shop2.xlsx", {{"C5", "门店二"}, {"F9", "980"}}),
                              form("shop3.xlsx", {{"C5", "门店三"}, {"F9", "TRUE"}})});

    auto result = t2r::handle::run(config);
    // On failure the whole error chain is printed, so the cause shows in the test log.
    ASSERT_TRUE(result) << result.error().chain();

    // Run writes the inferred destinations back into config.record_rules. With the default sheet
    // parameter they name row 3, while the written rows below start at row 2 under the header in
    // row 1.
    EXPECT_EQ(dest_texts(config.record_rules), (std::vector<std::string>{"out.Sheet1.A3", "out.Sheet1.B3"}));
    ASSERT_EQ(config.header_rules.size(), 2u);
    // Each header rule keeps the record rule's source address behind the na.1 prefix and points at
    // row 1 of the same output column; the expected A1 and B1 cells hold the address text itself.
    EXPECT_EQ(config.header_rules[0].raw_rule, "na.1.C5-out.Sheet1.A1");
    EXPECT_EQ(config.header_rules[1].raw_rule, "na.1.F9-out.Sheet1.B1");

    // Values come back as the same text they were written with. Here "1200.5" and "TRUE" are
    // compared as text.
    const Cells expected{{"A1", "C5"},     {"B1", "F9"},  {"A2", "门店一"}, {"B2", "1200.5"},
                         {"A3", "门店二"}, {"B3", "980"}, {"A4", "门店三"}, {"B4", "TRUE"}};
    // The file is read with two readers, so the same cells must come from both the project's
    // reader and openpyxl.
    EXPECT_EQ(read_sheet(config.output_file), expected);
    EXPECT_EQ(read_sheet_with_openpyxl(config.output_file), expected);
}

// One parameter set: name labels the instance, begin_index and count form the SheetParam, and
// dests lists the expected destination text of each rule in order.
struct DestCase {
    const char* name;
    std::vector<const char*> rules;
    std::uint32_t begin_index;
    std::uint32_t count;
    std::vector<std::string> dests;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const DestCase& c, std::ostream* out) { *out << c.name; }

class RecordDestinations : public testing::TestWithParam<DestCase> {};

TEST_P(RecordDestinations, placeholders_take_the_free_columns_of_the_base_row) {
    const DestCase& c = GetParam();
    std::vector<Rule> list;
    // Parse results are dereferenced unchecked, so every rule text in a case must parse.
    for (const char* text : c.rules) list.push_back(*Rule::parse(text));
    std::vector<bool> placeholders;
    // Records each rule's dest.source flag before inference. The loop at the end checks that
    // inference left it unchanged.
    for (const auto& rule : list) placeholders.push_back(rule.dest.source);

    const SheetParam param{.begin_index = c.begin_index, .count = c.count, .primary_key = ""};
    ASSERT_TRUE(t2r::handle::infer_record_dest_rules(list, param));
    EXPECT_EQ(dest_texts(list), c.dests);
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].dest.source, placeholders[i]) << "the flag stays, so a second run infers again";
    }
}

// The base row is begin_index plus count, so 2 and 1 give row 3, and 5 and 2 give row 7. Rules
// without a destination take the columns of that row from A onwards in rule order, skipping a
// column that a real rule already holds in the same row. B3 is skipped, giving A3 and C3, but A9
// does not block A3. Real destinations, even duplicates, are left as they are, and an empty list
// still succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordDestinations,
    testing::Values(
        DestCase{"defaults", {"in.Sheet1.C5", "in.Sheet1.F9"}, 2, 1, {"out.Sheet1.A3", "out.Sheet1.B3"}},
        DestCase{"real_among_placeholders",
                 {"in.Sheet1.C5", "in.Sheet1.D5-out.Sheet1.B3", "in.Sheet1.E5"},
                 2, 1,
                 {"out.Sheet1.A3", "out.Sheet1.B3", "out.Sheet1.C3"}},
        DestCase{"base_row_is_begin_plus_count", {"in.Sheet1.C5"}, 5, 2, {"out.Sheet1.A7"}},
        DestCase{"real_ones_in_another_row_do_not_block",
                 {"in.Sheet1.C5-out.Sheet1.A9", "in.Sheet1.D5"},
                 2, 1,
                 {"out.Sheet1.A9", "out.Sheet1.A3"}},
        DestCase{"all_real_stay", {"in.Sheet1.C5-out.Sheet1.D1", "in.Sheet1.D5-out.Sheet1.D1"}, 2, 1,
                 {"out.Sheet1.D1", "out.Sheet1.D1"}},
        DestCase{"no_rules", {}, 2, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Column B maps to col 2 and the header row is 1, so coordinates are 1-based. The source is
// flagged, which the cache treats as a header item it does not read.
TEST(TableToRowHeaderRule, names_the_template_cell_in_row_one_of_the_column) {
    Rule record = *Rule::parse("in.Sheet1.C5-out.Sheet1.B3");
    Rule header = t2r::handle::infer_header_rule_from_data_rule(record);
    EXPECT_EQ(header.raw_rule, "na.1.C5-out.Sheet1.B1");
    EXPECT_EQ(header.display(), "[na.1.C5=>out.Sheet1.B1]");
    EXPECT_TRUE(header.src.source);
    EXPECT_EQ(header.dest.coordinate.row, 1u);
    EXPECT_EQ(header.dest.coordinate.col, 2u);
}

// Both rules get a header cell holding "C5", but only the second column, B, receives the value. A2
// stays empty.
TEST_F(TableToRow, a_repeated_source_cell_fills_only_the_later_rules_column) {
    auto config = config_for({"in.Sheet1.C5", "in.Sheet1.C5"}, {form("a.xlsx", {{"C5", "x"}})});
    ASSERT_TRUE(t2r::handle::run(config));
    EXPECT_EQ(read_sheet(config.output_file), (Cells{{"A1", "C5"}, {"B1", "C5"}, {"B2", "x"}}));
}

// A form without C5 and a form whose C5 is empty both leave no A cell at all in their row, rather
// than an empty one.
TEST_F(TableToRow, missing_and_empty_source_cells_leave_their_output_cells_empty) {
    auto config = config_for({"in.Sheet1.C5", "in.Sheet1.F9"},
                             {form("full.xlsx", {{"C5", "a"}, {"F9", "1"}}), form("no_c5.xlsx", {{"F9", "2"}}),
                              form("empty_c5.xlsx", {{"C5", rule_engines_test::empty_cell}, {"F9", "3"}})});
    ASSERT_TRUE(t2r::handle::run(config));
    const Cells expected{{"A1", "C5"}, {"B1", "F9"}, {"A2", "a"}, {"B2", "1"}, {"B3", "2"}, {"B4", "3"}};
    EXPECT_EQ(read_sheet(config.output_file), expected);
    EXPECT_EQ(read_sheet_with_openpyxl(config.output_file), expected);
}

// Header rules that name a real input cell take its value from the first form only. B.xlsx's own
// B5 is ignored, and its missing E9 does not matter.
TEST_F(TableToRow, header_rules_naming_cells_read_them_from_the_first_form) {
    auto parsed = t2r::Config::from(
        "[header]\n"
        "in.Sheet1.B5-out.Sheet1.A1\n"
        "in.Sheet1.E9-out.Sheet1.B1\n"
        "[record]\n"
        "in.Sheet1.C5\n"
        "in.Sheet1.F9\n");
    ASSERT_TRUE(parsed);
    // The parsed config is copied so that inputs and output can be set before run.
    t2r::Config config = *parsed;
    config.input_files = {form("a.xlsx", {{"B5", "门店"}, {"C5", "一"}, {"E9", "合计"}, {"F9", "10"}}),
                          form("b.xlsx", {{"B5", "other label"}, {"C5", "二"}, {"F9", "20"}})};
    config.output_file = dir.file("out.xlsx");
    ASSERT_TRUE(t2r::handle::run(config));
    EXPECT_EQ(read_sheet(config.output_file),
              (Cells{{"A1", "门店"}, {"B1", "合计"}, {"A2", "一"}, {"B2", "10"}, {"A3", "二"}, {"B3", "20"}}));
}

// Only the cells the run writes change: A2 is overwritten and the header lands in A1. Z9 and the
// whole Notes sheet survive.
TEST_F(TableToRow, an_existing_output_is_updated_cell_by_cell) {
    auto config = config_for({"in.Sheet1.C5"}, {form("a.xlsx", {{"C5", "new"}})});
    write_book(config.output_file, {{"Sheet1", {{"A2", "old"}, {"Z9", "kept"}}}, {"Notes", {{"A1", "note"}}}});
    ASSERT_TRUE(t2r::handle::run(config));
    EXPECT_EQ(read_sheet(config.output_file), (Cells{{"A1", "C5"}, {"A2", "new"}, {"Z9", "kept"}}));
    EXPECT_EQ(read_sheet(config.output_file, "Notes"), (Cells{{"A1", "note"}}));
}

// The output already exists but has no Sheet1, so run must fail before saving; the byte comparison
// proves the file was not rewritten.
TEST_F(TableToRow, an_existing_output_without_sheet1_is_refused_and_left_untouched) {
    auto config = config_for({"in.Sheet1.C5"}, {form("a.xlsx", {{"C5", "x"}})});
    write_book(config.output_file, {{"Data", {{"A1", "mine"}}}});
    const std::string before = test_support::read_bytes(config.output_file);

    auto result = t2r::handle::run(config);
    ASSERT_FALSE(result);
    // Cause is checked for presence first, since the lines after it dereference it.
    ASSERT_TRUE(result.error().cause<Failure>());
    EXPECT_EQ(result.error().cause<Failure>()->kind, FailureKind::SheetMissing);
    EXPECT_EQ(result.error().cause<Failure>()->file, config.output_file);
    EXPECT_NE(result.error().chain().find("not found the sheet"), std::string::npos);
    EXPECT_EQ(test_support::read_bytes(config.output_file), before);
}

// The second form has no Sheet1. Rows from forms before it are still saved, and the third form is
// never read.
TEST_F(TableToRow, a_form_without_sheet1_stops_the_run_after_the_rows_before_it) {
    auto other = dir.file("other.xlsx");
    write_book(other, {{"Data", {{"C5", "never read"}}}});
    auto config = config_for({"in.Sheet1.C5"}, {form("a.xlsx", {{"C5", "first"}}), other,
                                                 form("c.xlsx", {{"C5", "third"}})});

    auto result = t2r::handle::run(config);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().cause<Failure>());
    EXPECT_EQ(result.error().cause<Failure>()->kind, FailureKind::SheetMissing);
    // The message names the form by file name only, not by its full path.
    EXPECT_EQ(result.error().message(), "文件“other.xlsx”中找不到工作表 Sheet1：请确认每个文件都有这个工作表，或重新选择文件");
    EXPECT_EQ(read_sheet(config.output_file), (Cells{{"A1", "C5"}, {"A2", "first"}}));
}

// Each bad input is placed second, after a good form, so the failure happens mid-run. failure_line
// must start with the fixed prefix followed by the case's expected start, and must contain a
// technical-details part.
TEST_F(TableToRow, every_failure_of_a_form_is_a_chinese_line_naming_the_file) {
    auto cases = test_support::bad_inputs(dir.path());
    // A u8 literal, so the non-ASCII file name reaches the path as UTF-8.
    const auto without_sheet1 = dir.path() / u8"没有Sheet1.xlsx";
    write_book(without_sheet1, {{"Data", {{"C5", "x"}}}});
    // The expected start is a prefix of the full message, so the clause that follows it in the
    // message does not break starts_with.
    cases.push_back({"a form without the rules' sheet", without_sheet1,
                     "文件“没有Sheet1.xlsx”中找不到工作表 Sheet1：请确认每个文件都有这个工作表"});
    for (const auto& c : cases) {
        // Names the failing case in any assertion message inside the loop.
        SCOPED_TRACE(c.name);
        auto config = config_for({"in.Sheet1.C5"}, {form("a.xlsx", {{"C5", "first"}}), c.path});
        auto result = t2r::handle::run(config);
        ASSERT_FALSE(result);
        const std::string line = talvorlib::defs::conversion::failure_line(result.error());
        EXPECT_TRUE(line.starts_with("处理失败: " + c.line_start)) << line;
        EXPECT_NE(line.find("（技术信息: "), std::string::npos) << line;
    }
}

// Dir.file only builds a path, so missing.xlsx really is absent.
TEST_F(TableToRow, a_missing_form_is_an_error_naming_it_and_is_never_created) {
    const auto missing = dir.file("missing.xlsx");
    auto config = config_for({"in.Sheet1.C5"}, {form("a.xlsx", {{"C5", "first"}}), missing});

    auto result = t2r::handle::run(config);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().cause<Failure>());
    EXPECT_EQ(result.error().cause<Failure>()->kind, FailureKind::Missing) << result.error().chain();
    EXPECT_NE(result.error().chain().find("missing.xlsx"), std::string::npos) << result.error().chain();
    // Reading the form must not create it as a side effect.
    EXPECT_FALSE(std::filesystem::exists(missing));
}

// Both configs share output.xlsx, so a single existence check covers both empty runs.
TEST_F(TableToRow, nothing_is_written_without_forms_or_without_rules) {
    auto no_forms = config_for({"in.Sheet1.C5"}, {});
    EXPECT_TRUE(t2r::handle::run(no_forms));
    auto no_rules = config_for({}, {form("a.xlsx", {{"C5", "x"}})});
    EXPECT_TRUE(t2r::handle::run(no_rules));
    EXPECT_FALSE(std::filesystem::exists(dir.file("output.xlsx")));
}

TEST_F(TableToRow, an_output_that_is_one_of_the_forms_is_refused_before_anything_is_written) {
    auto second = form("b.xlsx", {{"C5", "y"}});
    auto config = config_for({"in.Sheet1.C5"}, {form("a.xlsx", {{"C5", "x"}}), second});
    // The same file as the second form, spelled with a "." component, so the check compares the
    // files and not the path text.
    config.output_file = dir.path() / "." / "b.xlsx";
    const std::string before = test_support::read_bytes(second);

    auto result = t2r::handle::run(config);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().cause<Failure>());
    EXPECT_EQ(result.error().cause<Failure>()->kind, FailureKind::OutputAmongInputs);
    EXPECT_EQ(test_support::read_bytes(second), before);
    // Empty header_rules shows the refusal came before rule inference.
    EXPECT_TRUE(config.header_rules.empty()) << "refused before the rules were completed";
}

TEST_F(TableToRow, a_failed_save_is_the_runs_error) {
    auto config = config_for({"in.Sheet1.C5"}, {form("a.xlsx", {{"C5", "x"}})});
    // The folder is never created, so the save must fail.
    config.output_file = dir.file("missing-folder") / "out.xlsx";
    auto result = t2r::handle::run(config);
    ASSERT_FALSE(result);
    ASSERT_TRUE(result.error().cause<Failure>());
    EXPECT_EQ(result.error().cause<Failure>()->kind, FailureKind::OutputFolderMissing);
    EXPECT_NE(result.error().chain().find("cannot save the output"), std::string::npos);
    // No partial output is left behind.
    EXPECT_FALSE(std::filesystem::exists(config.output_file));
}

// The header rules from the first run are kept and not extended, so F9 gets destination B3 and a
// value in B2 but no B1 header.
TEST_F(TableToRow, a_rule_added_before_a_second_run_gets_values_but_no_header) {
    auto config = config_for({"in.Sheet1.C5"}, {form("a.xlsx", {{"C5", "x"}, {"F9", "9"}})});
    ASSERT_TRUE(t2r::handle::run(config));
    config.record_rules.push_back(*Rule::parse("in.Sheet1.F9"));
    // Removed so that only the second run's writes are read back.
    std::filesystem::remove(config.output_file);

    ASSERT_TRUE(t2r::handle::run(config));
    EXPECT_EQ(dest_texts(config.record_rules), (std::vector<std::string>{"out.Sheet1.A3", "out.Sheet1.B3"}));
    EXPECT_EQ(config.header_rules.size(), 1u);
    EXPECT_EQ(read_sheet(config.output_file), (Cells{{"A1", "C5"}, {"A2", "x"}, {"B2", "9"}}));
}

// With begin_index 2 and no header_items, header values come from row 2 of each record item's
// column: C2 and E2. G2 is absent, so it has no entry. The repeated C5 gives one record entry, E9
// written as empty gives an entry with a default CellValue, and the absent G7 gives none.
TEST_F(TableToRow, the_cache_reads_header_values_from_the_begin_row_without_header_items) {
    auto path =
        form("a.xlsx", {{"C2", "店名"}, {"E2", "合计"}, {"C5", "x"}, {"E9", rule_engines_test::empty_cell}});
    // The third argument is the prefix the rule texts use for this sheet.
    t2r::cache::SheetCache sheet(path, "Sheet1", "in");
    sheet.with_sheet_param({.begin_index = 2, .count = 1, .primary_key = ""});
    for (const auto& rule : rules({"in.Sheet1.C5", "in.Sheet1.E9", "in.Sheet1.C5", "in.Sheet1.G7"})) {
        sheet.record_items.push_back(rule.src);
    }
    ASSERT_TRUE(sheet.parse());

    using Entries = std::vector<std::pair<std::string, xlsx::CellValue>>;
    EXPECT_EQ(Entries(sheet.header_values.begin(), sheet.header_values.end()),
              (Entries{{"C2", "店名"}, {"E2", "合计"}}));
    EXPECT_EQ(Entries(sheet.record_values.begin(), sheet.record_values.end()),
              (Entries{{"C5", "x"}, {"E9", xlsx::CellValue()}}));
}

TEST_F(TableToRow, the_cache_skips_placeholder_header_items_and_reports_an_unreadable_book) {
    auto path = form("a.xlsx", {{"C5", "x"}});
    t2r::cache::SheetCache sheet(path, "Sheet1", "in");
    // The header item is marked as a placeholder. Parse then skips it, so header_values stays
    // empty even though C5 exists.
    sheet.header_items.push_back(rules({"na.1.C5"})[0].src);
    sheet.header_items.back().source = true;
    sheet.record_items.push_back(rules({"in.Sheet1.C5"})[0].src);
    ASSERT_TRUE(sheet.parse());
    EXPECT_TRUE(sheet.header_values.empty());
    EXPECT_EQ(sheet.record_values.size(), 1u);

    // Plain text saved under an .xlsx name must fail as TextFile, and the message must name the
    // file.
    auto not_a_book = dir.file("notes.xlsx");
    test_support::write_bytes(not_a_book, "just text");
    t2r::cache::SheetCache broken(not_a_book, "Sheet1", "in");
    auto parsed = broken.parse();
    ASSERT_FALSE(parsed);
    ASSERT_TRUE(parsed.error().cause<Failure>());
    EXPECT_EQ(parsed.error().cause<Failure>()->kind, FailureKind::TextFile);
    EXPECT_NE(parsed.error().message().find("notes.xlsx"), std::string::npos) << parsed.error().chain();
}

}  // namespace

namespace {

// A stop asked for after the first form: the rows already in the output
// workbook are dropped unwritten, so an older output keeps its bytes and a
// missing one is not created.
TEST_F(TableToRow, a_stop_after_the_first_form_writes_nothing) {
    // The same stop is tried with an older output present and with none at all.
    for (const bool older : {true, false}) {
        SCOPED_TRACE(older ? "an older output" : "no output yet");
        auto config = config_for({"in.Sheet1.C5"}, {form("a.xlsx", {{"C5", "first"}}), form("b.xlsx", {{"C5", "second"}})});
        // Clears any output left by the previous iteration before the older one is written or left
        // absent.
        std::filesystem::remove(config.output_file);
        if (older) write_book(config.output_file, {{"Sheet1", {{"A2", "old"}}}});
        const std::string before = older ? test_support::read_bytes(config.output_file) : "";
        // Progress gets the callback and a pointer to this flag. The callback raises the flag once
        // the first of the two forms is done, so the run is asked to stop between forms.
        std::atomic<bool> stop{false};
        auto result = t2r::handle::run(config, talvorlib::logic::common::Progress(
                                                   [&](std::size_t done, std::size_t) {
                                                       if (done == 1) stop = true;
                                                   },
                                                   &stop));
        ASSERT_FALSE(result);
        EXPECT_TRUE(talvorlib::logic::common::is_stopped(result.error())) << result.error().chain();
        // The output exists afterwards only when it existed before.
        EXPECT_EQ(std::filesystem::exists(config.output_file), older);
        if (older) {
            EXPECT_EQ(test_support::read_bytes(config.output_file), before);
        }
    }
}

}  // namespace
