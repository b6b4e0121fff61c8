// Many workbooks stacked into the one sheet "Sheet1" of a new workbook.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <core_utils/log.hpp>
#include <fmt/format.h>
#include <xlsx/workbook.hpp>

#include "logic/multi_to_single_book/handle.hpp"
#include "stacking/sources.hpp"
#include "support/openpyxl_view.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace handle = talvorlib::logic::multi_to_single_book::handle;
using core_utils::log::Level;
using stacking_test::labelled_grid;
using stacking_test::marked_style;
using stacking_test::merges_of;
using stacking_test::read_back;
using stacking_test::SheetDef;
using stacking_test::values_of;
using stacking_test::write_book;
using test_support::TempDir;

// The log target of the stacking handle. Every capture check below filters records by it, so
// renaming handle::log_target moves all of them at once.
constexpr const char* target = handle::log_target;

// Address -> text of a grid placed with its first row on output row `first_row`.
void expect_grid_at(std::map<std::string, std::string>& expected, const std::vector<std::vector<std::string>>& grid,
                    std::uint32_t first_row) {
    // Grid row r lands on output row first_row + r, and index c becomes 1-based column c + 1. For
    // example, grid {{"x", ""}} at first_row 5 adds only {"A5": "x"}. Empty entries get no key, so
    // holes are expected to stay absent from the output.
    for (std::size_t r = 0; r < grid.size(); ++r) {
        for (std::size_t c = 0; c < grid[r].size(); ++c) {
            if (!grid[r][c].empty()) {
                expected[xlsx::cell_ref_text(static_cast<std::uint32_t>(c + 1),
                                             static_cast<std::uint32_t>(first_row + r))] = grid[r][c];
            }
        }
    }
}

// The output is read a second time through openpyxl as an independent reader. An unreadable file
// throws, so the test stops with the reader's reason. A wrong sheet list is only an EXPECT, so the
// first sheet is still returned for the later checks.
test_support::OpenpyxlSheet openpyxl_sheet1(const fs::path& path) {
    auto book = test_support::openpyxl_read(path);
    if (!book) throw std::runtime_error("openpyxl cannot read " + path.string() + ": " + book.error());
    EXPECT_EQ(book->sheet_names(), std::vector<std::string>{"Sheet1"});
    return book->sheets.at(0);
}

// Expected layout: the 3 x 2 grid fills rows 1-3 and its separator row 4 is merged across its two
// columns as A4:B4. The 2 x 4 grid then starts at row 5 (3 rows + 1 separator) and fills rows 5-6,
// and its separator row 7 spans its four columns as A7:D7.
TEST(StackIntoOneSheet, sheets_stack_under_each_other_with_merged_separator_rows) {
    TempDir dir;
    const auto first = labelled_grid(3, 2);
    const auto second = labelled_grid(2, 4);
    const std::vector<fs::path> sources{write_book(dir.file("a.xlsx"), {{.grid = first}}),
                                        write_book(dir.file("b.xlsx"), {{.grid = second}})};
    const fs::path out = dir.file("out.xlsx");

    auto result = handle::run(sources, out);
    // chain() prints the whole error chain, so a failed run shows why before the later checks
    // dereference the output.
    ASSERT_TRUE(result) << result.error().chain();

    std::map<std::string, std::string> expected;
    expect_grid_at(expected, first, 1);
    expect_grid_at(expected, second, 5);
    const std::vector<std::string> expected_merges{"A4:B4", "A7:D7"};

    xlsx::Workbook book = read_back(out);
    ASSERT_EQ(book.sheet_names(), std::vector<std::string>{"Sheet1"});
    EXPECT_EQ(values_of(*book.sheet(0)), expected);
    EXPECT_EQ(merges_of(*book.sheet(0)), expected_merges);

    // The same values and merges must come back through openpyxl, not just through the library
    // that wrote them.
    auto seen = openpyxl_sheet1(out);
    EXPECT_EQ(values_of(seen), expected);
    EXPECT_EQ(seen.merges, expected_merges);
}

TEST(StackIntoOneSheet, merges_move_down_and_only_their_top_left_cell_keeps_a_value) {
    TempDir dir;
    // The second sheet's A1:B2 merge is shifted down by 4 rows (3 data rows of the first sheet
    // plus its separator), so it is expected at A5:B6.
    SheetDef second{.grid = labelled_grid(2, 4), .merges = {"A1:B2"}};
    // All four cells under the merge get a style, so cells whose value is dropped must still exist
    // and keep that style.
    for (const char* address : {"A1", "B1", "A2", "B2"}) second.styles[address] = marked_style();
    const std::vector<fs::path> sources{write_book(dir.file("a.xlsx"), {{.grid = labelled_grid(3, 2)}}),
                                        write_book(dir.file("b.xlsx"), {second})};
    const fs::path out = dir.file("out.xlsx");

    // Capture starts before run so that its trace records are kept.
    auto log = core_utils::log::capture();
    auto result = handle::run(sources, out);
    ASSERT_TRUE(result) << result.error().chain();

    xlsx::Workbook book = read_back(out);
    const xlsx::Worksheet& sheet = *book.sheet(0);
    // The moved merge sits between the two separator merges in the expected list.
    EXPECT_EQ(merges_of(sheet), (std::vector<std::string>{"A4:B4", "A5:B6", "A7:D7"}));
    EXPECT_EQ(sheet.find_cell("A5")->text(), "r1c1");
    EXPECT_EQ(sheet.find_cell("C5")->text(), "r1c3");
    for (const char* address : {"A5", "B5", "A6", "B6"}) {
        SCOPED_TRACE(address);
        const xlsx::Cell* cell = sheet.find_cell(address);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(book.style(cell->style), marked_style());
    }
    // The three covered cells of A5:B6 end up empty, and each gets a trace record "(<address>) ->
    // skip" instead of a value.
    for (const char* address : {"B5", "A6", "B6"}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(sheet.find_cell(address)->text(), "");
        EXPECT_TRUE(log->contains(Level::Trace, target, fmt::format("({}) -> skip", address)));
    }
    // The top-left cell is not skipped: it gets a set_value record (with two spaces after
    // set_value), while B5's own value r1c2 is never written.
    EXPECT_FALSE(log->contains(Level::Trace, target, "(A5) -> skip"));
    EXPECT_TRUE(log->contains(Level::Trace, target, "set_value  (A5) -> r1c1"));
    EXPECT_FALSE(log->contains(Level::Trace, target, "set_value  (B5) -> r1c2"));

    auto seen = openpyxl_sheet1(out);
    EXPECT_EQ(seen.text("A5"), "r1c1");
    // openpyxl may report no value for a covered cell; value_or("") counts that as empty.
    EXPECT_EQ(seen.text("B6").value_or(""), "");
    EXPECT_EQ(seen.merges, (std::vector<std::string>{"A4:B4", "A5:B6", "A7:D7"}));
}

// Row 2 of a.xlsx keeps height 18 at output row 2. Row 2 of b.xlsx moves by 3 rows + 1 separator
// to row 6 and keeps 40. Column C is set to 12 by a, then 30 by b; c.xlsx has no cell there, so
// its 3.0 is ignored and 30 stays. Column A ends at 14 from c, the last sheet that reaches it.
TEST(StackIntoOneSheet, row_heights_follow_their_rows_and_the_last_sheet_with_a_column_sets_its_width) {
    TempDir dir;
    const std::vector<fs::path> sources{
        write_book(dir.file("a.xlsx"),
                   {{.grid = labelled_grid(3, 3), .row_heights = {{2, 18.0}}, .col_widths = {{3, 12.0}}}}),
        write_book(dir.file("b.xlsx"),
                   {{.grid = labelled_grid(2, 3), .row_heights = {{2, 40.0}}, .col_widths = {{1, 9.5}, {3, 30.0}}}}),
        // No cell in column C: leaves its width alone.
        write_book(dir.file("c.xlsx"), {{.grid = labelled_grid(1, 2), .col_widths = {{1, 14.0}, {3, 3.0}}}}),
    };
    const fs::path out = dir.file("out.xlsx");

    auto result = handle::run(sources, out);
    ASSERT_TRUE(result) << result.error().chain();

    xlsx::Workbook book = read_back(out);
    const xlsx::Worksheet& sheet = *book.sheet(0);
    // Asserted first because the height checks below dereference these pointers.
    ASSERT_NE(sheet.find_row(2), nullptr);
    ASSERT_NE(sheet.find_row(6), nullptr);
    EXPECT_DOUBLE_EQ(sheet.find_row(2)->height, 18.0);
    EXPECT_DOUBLE_EQ(sheet.find_row(6)->height, 40.0);
    EXPECT_DOUBLE_EQ(sheet.find_column(3)->width, 30.0);
    EXPECT_DOUBLE_EQ(sheet.find_column(1)->width, 14.0);

    auto seen = openpyxl_sheet1(out);
    EXPECT_EQ(seen.row_height(2), 18.0);
    EXPECT_EQ(seen.row_height(6), 40.0);
    EXPECT_EQ(seen.column_width(3), 30.0);
    EXPECT_EQ(seen.column_width(1), 14.0);
}

// The hidden, empty sheet is still stacked in workbook order, so it adds its own separator row 4.
// The sheet named Three therefore starts at row 5.
TEST(StackIntoOneSheet, every_sheet_in_workbook_order_and_a_separator_merges_only_across_two_columns_or_more) {
    TempDir dir;
    const auto one = labelled_grid(2, 2);
    const auto three = labelled_grid(1, 1);
    const fs::path source = write_book(dir.file("a.xlsx"), {{.name = "One", .grid = one},
                                                             {.name = "Empty", .visibility = xlsx::Visibility::Hidden},
                                                             {.name = "Three", .grid = three}});
    const fs::path out = dir.file("out.xlsx");

    // Class template argument deduction makes this a std::vector<fs::path> holding one source.
    auto result = handle::run(std::vector{source}, out);
    ASSERT_TRUE(result) << result.error().chain();

    // One: rows 1-2, separator 3. Empty: separator 4 alone. Three: row 5, separator 6.
    std::map<std::string, std::string> expected;
    expect_grid_at(expected, one, 1);
    expect_grid_at(expected, three, 5);
    xlsx::Workbook book = read_back(out);
    EXPECT_EQ(values_of(*book.sheet(0)), expected);
    // The separators of Empty (no width) and of Three (one column) have nothing to merge across.
    EXPECT_EQ(merges_of(*book.sheet(0)), std::vector<std::string>{"A3:B3"});
    EXPECT_EQ(openpyxl_sheet1(out).merges, std::vector<std::string>{"A3:B3"});
}

// An empty source list still writes a workbook with a single Sheet1 that holds no cells.
TEST(StackIntoOneSheet, no_sources_give_one_empty_sheet1) {
    TempDir dir;
    const fs::path out = dir.file("out.xlsx");
    auto result = handle::run({}, out);
    ASSERT_TRUE(result) << result.error().chain();
    xlsx::Workbook book = read_back(out);
    EXPECT_EQ(book.sheet_names(), std::vector<std::string>{"Sheet1"});
    EXPECT_EQ(book.sheet(0)->cell_count(), 0u);
}

// "00123" must stay a string rather than become a number. The formula cell A2 must arrive as its
// cached 2.0 with no formula. Rich text must flatten to its plain text. The date-formatted number
// must stay a number and keep its format. A7, with a style and no value, must still exist.
TEST(StackIntoOneSheet, values_keep_their_type_and_a_formula_arrives_as_its_cached_value) {
    TempDir dir;
    xlsx::Style date = xlsx::default_style();
    date.number_format = xlsx::NumberFormat{xlsx::custom_number_format, "yyyy-mm-dd"};
    xlsx::Font bold_font;
    bold_font.bold = true;
    SheetDef sheet_def{
        .styles = {{"A6", date}, {"A7", marked_style()}},
        .raw_values = {{"A1", std::string("00123")},
                       {"A2", 2.0},
                       {"A3", true},
                       {"A4", xlsx::ErrorValue{"#N/A"}},
                       {"A5", xlsx::RichText{{{"rich ", std::nullopt}, {"text", bold_font}}}},
                       {"A6", 45000.0}},
        .formulas = {{"A2", "1+1"}},
    };
    const fs::path source = write_book(dir.file("kinds.xlsx"), {sheet_def});
    const fs::path out = dir.file("out.xlsx");

    auto result = handle::run(std::vector{source}, out);
    ASSERT_TRUE(result) << result.error().chain();

    xlsx::Workbook book = read_back(out);
    const xlsx::Worksheet& sheet = *book.sheet(0);
    EXPECT_EQ(sheet.find_cell("A1")->value(), xlsx::CellValue(std::string("00123")));
    EXPECT_EQ(sheet.find_cell("A2")->value(), xlsx::CellValue(2.0));
    EXPECT_TRUE(sheet.find_cell("A2")->formula().empty());
    EXPECT_EQ(sheet.find_cell("A3")->value(), xlsx::CellValue(true));
    EXPECT_EQ(sheet.find_cell("A4")->value(), xlsx::CellValue(xlsx::ErrorValue{"#N/A"}));
    EXPECT_EQ(sheet.find_cell("A5")->value(), xlsx::CellValue(std::string("rich text")));
    EXPECT_EQ(sheet.find_cell("A6")->value(), xlsx::CellValue(45000.0));
    EXPECT_EQ(book.style(sheet.find_cell("A6")->style).number_format.code, "yyyy-mm-dd");
    // Asserted because A7 has no value and could otherwise be absent before find_cell is
    // dereferenced.
    ASSERT_NE(sheet.find_cell("A7"), nullptr);
    EXPECT_EQ(sheet.find_cell("A7")->text(), "");
    EXPECT_EQ(book.style(sheet.find_cell("A7")->style), marked_style());

    auto seen = openpyxl_sheet1(out);
    // Kind letters as openpyxl reports them. It shows a date-formatted number as "d", and the view
    // calls a cell that has a style but no value "empty".
    const std::vector<std::pair<std::string, std::string>> kinds{
        {"A1", "s"}, {"A2", "n"}, {"A3", "b"}, {"A4", "e"}, {"A5", "s"}, {"A6", "d"}, {"A7", "empty"}};
    for (const auto& [address, kind] : kinds) {
        SCOPED_TRACE(address);
        ASSERT_NE(seen.cell(address), nullptr);
        EXPECT_EQ(seen.cell(address)->kind, kind);
        EXPECT_FALSE(seen.cell(address)->formula);
    }
}

// Each position in the rectangle up to the highest used row and column logs a trace mapping. Only
// filled positions add a "cell" record and a "set_value" record. Each hole logs a warning instead.
// The info level records the highest position and the successful write.
TEST(StackIntoOneSheet, log_records_trace_every_position_and_the_write) {
    TempDir dir;
    // A 2 x 2 rectangle with two holes.
    const fs::path source = write_book(dir.file("gap.xlsx"), {{.grid = {{"x", ""}, {"", "y"}}}});
    const fs::path out = dir.file("out.xlsx");

    auto log = core_utils::log::capture();
    auto result = handle::run(std::vector{source}, out);
    ASSERT_TRUE(result) << result.error().chain();

    // Per position and per value at the trace level, which the program's default leaves out.
    EXPECT_EQ(log->messages(Level::Trace, target),
              (std::vector<std::string>{"gap_Sheet1: \"A1\" -> \"A1\"", "cell (row=1, col=1): x", "set_value  (A1) -> x",
                                        "gap_Sheet1: \"B1\" -> \"B1\"", "gap_Sheet1: \"A2\" -> \"A2\"",
                                        "gap_Sheet1: \"B2\" -> \"B2\"", "cell (row=2, col=2): y", "set_value  (B2) -> y"}));
    // Nothing is expected at debug level, so the exact trace list above covers every per-position
    // record.
    EXPECT_TRUE(log->messages(Level::Debug, target).empty());
    EXPECT_EQ(log->messages(Level::Warn, target),
              (std::vector<std::string>{"not found the cell: B1", "not found the cell: A2"}));
    EXPECT_EQ(log->messages(Level::Info, target),
              (std::vector<std::string>{"highest: row=2, col=2", "write to book successful, " + out.string()}));
}

// The same two sources are stacked once with records captured and once with warnings switched off.
// The two outputs must match, so the logging path cannot change what is written.
TEST(StackIntoOneSheet, walking_cell_to_cell_without_logs_builds_the_same_sheet) {
    TempDir dir;
    // The empty second row and the holes make some positions missing, and the merge A3:B4 covers
    // cells that do hold text.
    SheetDef sheet_def{.grid = {{"a", "", "c"}, {}, {"", "e", ""}, {"g", "h", "i"}},
                   .merges = {"A3:B4"},
                   .row_heights = {{3, 22.0}},
                   .styles = {{"C3", marked_style()}}};
    const std::vector<fs::path> sources{write_book(dir.file("a.xlsx"), {sheet_def}), write_book(dir.file("b.xlsx"), {sheet_def})};

    {
        auto log = core_utils::log::capture();
        ASSERT_TRUE(handle::run(sources, dir.file("logged.xlsx")));
    }
    {
        // Whatever the caller's environment says, switch warnings off for this process.
        const char* before = std::getenv("SPDLOG_LEVEL");
        // The caller's value is saved and restored right after init_stderr, before the ASSERT, so
        // even a failed start leaves the environment as it was.
        const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
        ::setenv("SPDLOG_LEVEL", "error", 1);
        auto started = core_utils::log::init_stderr("error");
        if (saved) ::setenv("SPDLOG_LEVEL", saved->c_str(), 1);
        else ::unsetenv("SPDLOG_LEVEL");
        ASSERT_TRUE(started) << started.error();
    }
    // Confirms that warnings are really off, so the second run takes the quiet path.
    ASSERT_FALSE(core_utils::log::enabled(Level::Warn, target));
    ASSERT_TRUE(handle::run(sources, dir.file("quiet.xlsx")));

    xlsx::Workbook logged = read_back(dir.file("logged.xlsx"));
    xlsx::Workbook quiet = read_back(dir.file("quiet.xlsx"));
    EXPECT_EQ(logged.sheet(0)->rows(), quiet.sheet(0)->rows());
    EXPECT_EQ(logged.sheet(0)->columns(), quiet.sheet(0)->columns());
    EXPECT_EQ(merges_of(*logged.sheet(0)), merges_of(*quiet.sheet(0)));
    // B3, A4 and B4 lie inside A3:B4 and lose their values; A1, C1 and C4 keep theirs, in both copies.
    EXPECT_EQ(values_of(*quiet.sheet(0)),
              (std::map<std::string, std::string>{
                  {"A1", "a"}, {"C1", "c"}, {"C4", "i"}, {"A6", "a"}, {"C6", "c"}, {"C9", "i"}}));
}

// The merge A1:C3 reaches beyond the single filled cell. The sheet is expected to count as 3 rows
// by 3 columns, so its separator is row 4, merged across A4:C4, and the next sheet starts at row
// 5.
TEST(StackIntoOneSheet, a_merge_reaching_past_the_cells_keeps_the_next_sheet_out_of_it) {
    TempDir dir;
    const std::vector<fs::path> sources{
        write_book(dir.file("a.xlsx"), {{.grid = {{"title"}}, .merges = {"A1:C3"}}}),
        write_book(dir.file("b.xlsx"), {{.grid = {{"next"}}}}),
    };
    const fs::path out = dir.file("out.xlsx");
    auto result = handle::run(sources, out);
    ASSERT_TRUE(result) << result.error().chain();

    xlsx::Workbook book = read_back(out);
    EXPECT_EQ(values_of(*book.sheet(0)), (std::map<std::string, std::string>{{"A1", "title"}, {"A5", "next"}}));
    EXPECT_EQ(merges_of(*book.sheet(0)), (std::vector<std::string>{"A1:C3", "A4:C4"}));
}

TEST(StackIntoOneSheet, more_rows_than_a_sheet_holds_is_an_error_and_writes_nothing) {
    TempDir dir;
    // One value at row 600000 makes the sheet that tall. Two copies plus separators exceed the
    // 1,048,576 rows an xlsx sheet can hold.
    SheetDef tall{.raw_values = {{"A1", std::string("top")}, {"A600000", std::string("bottom")}}};
    const fs::path source = write_book(dir.file("tall.xlsx"), {tall});
    const fs::path out = dir.file("out.xlsx");

    // The same source is passed twice, so it is the second copy that overflows.
    auto result = handle::run(std::vector{source, source}, out);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().chain().find("too many rows to stack into one sheet"), std::string::npos)
        << result.error().chain();
    // The error must name the source file, and no partial output file may be left behind.
    EXPECT_NE(result.error().chain().find("tall.xlsx"), std::string::npos) << result.error().chain();
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
