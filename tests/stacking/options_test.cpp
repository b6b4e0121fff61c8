// Stacking into one sheet with options: header rows, columns matched by
// header, name columns, blank rows, chosen sheets, no separator. Each output
// is read back by our reader and by openpyxl, and opened by LibreOffice.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <xlsx/workbook.hpp>

#include "logic/multi_to_single_book/columns.hpp"
#include "logic/multi_to_single_book/handle.hpp"
#include "logic/multi_to_single_sheet/handle.hpp"
#include "stacking/sources.hpp"
#include "support/files.hpp"
#include "support/libreoffice.hpp"
#include "support/openpyxl_view.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace handle = talvorlib::logic::multi_to_single_book::handle;
namespace columns = talvorlib::logic::multi_to_single_book::columns;
using talvorlib::logic::stacking::SheetChoice;
using stacking_test::merges_of;
using stacking_test::read_back;
using stacking_test::SheetDef;
using stacking_test::values_of;
using stacking_test::write_book;
using test_support::TempDir;

using Grid = std::vector<std::vector<std::string>>;
using Cells = std::map<std::string, std::string>;

// One table row: the source workbooks, the options, and what the output must hold. The index of
// each entry in files gives its workbook name (a.xlsx, b.xlsx, ...), and source columns and
// warnings show that name. expected maps a cell address to its text and is compared whole, so any
// cell not listed must be absent; merges is compared in order.
struct Case {
    std::string name;
    std::vector<std::vector<SheetDef>> files;  // a.xlsx, b.xlsx, c.xlsx, ...
    handle::Options options;
    Cells expected;
    std::vector<std::string> merges{};
    // Only the listed columns are checked; other columns may carry any width or none.
    std::map<std::uint32_t, double> widths{};  // output column -> width
    std::vector<std::string> warnings{};       // each a part of one warning line, in order
};

// Turns separators off so the expected grids hold only header and data rows; every other field
// keeps its Options default.
handle::Options header(std::uint32_t rows, bool align = false) {
    return handle::Options{.header_rows = rows, .align_columns = align, .separator = false};
}

// The source column takes the workbook's file name and the sheet column the sheet's name. In the
// output they come first, source then sheet, ahead of the data columns.
handle::Options with_names(handle::Options options, std::string source, std::string sheet) {
    options.source_column = std::move(source);
    options.sheet_column = std::move(sheet);
    return options;
}

handle::Options skipping_blanks(handle::Options options) {
    options.skip_blank_rows = true;
    return options;
}

// Dereferences the parse result unchecked, so sheets must be text that SheetChoice::parse accepts.
// In the named-sheets case the chosen sheets come out in each workbook's own order (数据 before 汇总),
// not the order of the text, and header(0) keeps every row as data. With "first", a hidden first
// sheet is still the one taken.
handle::Options taking(handle::Options options, std::string_view sheets) {
    options.sheets = *SheetChoice::parse(sheets);
    return options;
}

// With .header_rows = 1 and separator left at its default, the header is written once and each
// file's rows are followed by a merged separator row. a's data goes on row 2, then A3:B3; b goes
// on row 4, then A5:B5; c goes on row 6, then A7:B7. With header(1, true), columns are matched by
// header text. Columns in another order are put back into the first file's order, and a header
// seen for the first time gets a new column on the right.
std::vector<Case> cases() {
    // Shared by several cases: one header row over one data row, in two columns.
    const Grid monthly_a{{"名称", "数量"}, {"a", "1"}};
    // In the two-row header case, the merged parent 销售 covers 数量 and 金额 and 客户 is merged down, so
    // keys are matched under their parents. In the duplicate case, a second 名称 matches only a
    // second 名称, and empty headers take their column letter (列C, 列D), so the second file's
    // empty-headed D lands in a new column E. A row whose only content is a style counts as blank.
    // A data merge that reordering splits (b's A2:B2 becomes A and C) is dropped with a warning.
    return {
        {.name = "header_once_over_three_files",
         .files = {{{.grid = monthly_a}}, {{.grid = {{"名称", "数量"}, {"b", "2"}}}}, {{.grid = {{"名称", "数量"}, {"c", "3"}}}}},
         .options = {.header_rows = 1},
         .expected = {{"A1", "名称"}, {"B1", "数量"}, {"A2", "a"}, {"B2", "1"}, {"A4", "b"}, {"B4", "2"}, {"A6", "c"}, {"B6", "3"}},
         .merges = {"A3:B3", "A5:B5", "A7:B7"}},
        {.name = "columns_in_another_order",
         .files = {{{.grid = {{"名称", "数量", "金额"}, {"a", "1", "10"}}}}, {{.grid = {{"金额", "名称", "数量"}, {"20", "b", "2"}}}}},
         .options = header(1, true),
         .expected = {{"A1", "名称"}, {"B1", "数量"}, {"C1", "金额"}, {"A2", "a"}, {"B2", "1"}, {"C2", "10"},
                      {"A3", "b"}, {"B3", "2"}, {"C3", "20"}}},
        {.name = "an_extra_column_in_the_second_file_takes_its_width_from_there",
         .files = {{{.grid = monthly_a, .col_widths = {{1, 20.0}, {2, 12.0}}}},
                   {{.grid = {{"名称", "备注", "数量"}, {"b", "x", "2"}}, .col_widths = {{1, 5.0}, {2, 30.0}, {3, 6.0}}}}},
         .options = header(1, true),
         .expected = {{"A1", "名称"}, {"B1", "数量"}, {"C1", "备注"}, {"A2", "a"}, {"B2", "1"}, {"A3", "b"}, {"B3", "2"},
                      {"C3", "x"}},
         .widths = {{1, 20.0}, {2, 12.0}, {3, 30.0}}},
        {.name = "a_missing_column_stays_empty",
         .files = {{{.grid = monthly_a}}, {{.grid = {{"数量"}, {"2"}}}}},
         .options = header(1, true),
         .expected = {{"A1", "名称"}, {"B1", "数量"}, {"A2", "a"}, {"B2", "1"}, {"B3", "2"}}},
        {.name = "a_two_row_merged_header",
         .files = {{{.grid = {{"销售", "", "客户"}, {"数量", "金额", ""}, {"1", "10", "a"}}, .merges = {"A1:B1", "C1:C2"}}},
                   {{.grid = {{"客户", "销售", ""}, {"", "数量", "金额"}, {"b", "2", "20"}}, .merges = {"A1:A2", "B1:C1"}}}},
         .options = header(2, true),
         .expected = {{"A1", "销售"}, {"C1", "客户"}, {"A2", "数量"}, {"B2", "金额"}, {"A3", "1"}, {"B3", "10"},
                      {"C3", "a"}, {"A4", "2"}, {"B4", "20"}, {"C4", "b"}},
         .merges = {"A1:B1", "C1:C2"}},
        {.name = "duplicate_and_empty_header_texts",
         .files = {{{.grid = {{"名称", "名称", "", "数量"}, {"a", "a2", "c1", "1"}}}},
                   {{.grid = {{"名称", "数量", "名称", ""}, {"b", "2", "b2", "d2"}}}}},
         .options = header(1, true),
         // 名称, 名称_2, 列C, 数量, then the second file's 列D.
         .expected = {{"A1", "名称"}, {"B1", "名称"}, {"D1", "数量"}, {"A2", "a"}, {"B2", "a2"}, {"C2", "c1"},
                      {"D2", "1"}, {"A3", "b"}, {"D3", "2"}, {"B3", "b2"}, {"E3", "d2"}}},
        {.name = "full_width_white_space_and_case_differences",
         .files = {{{.grid = {{"Name", "Ｑｔｙ　Sold"}, {"a", "1"}}}}, {{.grid = {{"ＱＴＹ  sold", " NAME "}, {"2", "b"}}}}},
         .options = header(1, true),
         .expected = {{"A1", "Name"}, {"B1", "Ｑｔｙ　Sold"}, {"A2", "a"}, {"B2", "1"}, {"A3", "b"}, {"B3", "2"}}},
        {.name = "source_and_sheet_columns",
         .files = {{{.name = "一月", .grid = {{"名称"}, {"a"}, {"a2"}}}}, {{.name = "二月", .grid = {{"名称"}, {"b"}}}}},
         .options = with_names(header(1, true), "来源", "工作表"),
         .expected = {{"A1", "来源"}, {"B1", "工作表"}, {"C1", "名称"}, {"A2", "a.xlsx"}, {"B2", "一月"}, {"C2", "a"},
                      {"A3", "a.xlsx"}, {"B3", "一月"}, {"C3", "a2"}, {"A4", "b.xlsx"}, {"B4", "二月"}, {"C4", "b"}}},
        {.name = "blank_rows_skipped_styles_alone_do_not_count",
         .files = {{{.grid = {{"名称", "数量"}, {"a", "1"}, {}, {"b", "2"}, {}, {"c", "3"}},
                     .styles = {{"A5", stacking_test::marked_style()}}}}},
         .options = skipping_blanks(header(1)),
         .expected = {{"A1", "名称"}, {"B1", "数量"}, {"A2", "a"}, {"B2", "1"}, {"A3", "b"}, {"B3", "2"}, {"A4", "c"},
                      {"B4", "3"}}},
        {.name = "named_sheets_with_one_missing",
         .files = {{{.name = "数据", .grid = {{"x"}}}, {.name = "说明", .grid = {{"skip"}}}, {.name = "汇总", .grid = {{"sum"}}}},
                   {{.name = "数据", .grid = {{"y"}}}}},
         .options = taking(header(0), "汇总,数据"),
         .expected = {{"A1", "x"}, {"A2", "sum"}, {"A3", "y"}},
         .warnings = {"b.xlsx has no sheet named \"汇总\""}},
        {.name = "the_first_sheet_of_each_file_hidden_or_not",
         .files = {{{.name = "隐藏", .grid = {{"x"}}, .visibility = xlsx::Visibility::Hidden}, {.name = "数据", .grid = {{"no"}}}},
                   {{.name = "数据", .grid = {{"y"}}}, {.name = "汇总", .grid = {{"no"}}}}},
         .options = taking(header(0), "first"),
         .expected = {{"A1", "x"}, {"A2", "y"}}},
        {.name = "a_data_row_merge_kept_and_one_torn_apart",
         .files = {{{.grid = {{"甲", "乙", "丙"}, {"1", "", "3"}}, .merges = {"A2:B2"}}},
                   {{.grid = {{"甲", "丙", "乙"}, {"m", "", "n"}}, .merges = {"A2:B2"}}}},
         .options = header(1, true),
         .expected = {{"A1", "甲"}, {"B1", "乙"}, {"C1", "丙"}, {"A2", "1"}, {"C2", "3"}, {"A3", "m"}, {"B3", "n"}},
         .merges = {"A2:B2"},
         .warnings = {"b.xlsx, sheet \"Sheet1\": 1 merged range(s) cannot stay whole", "A2:B2"}},
        {.name = "separators_span_every_output_column",
         .files = {{{.grid = monthly_a}}, {{.grid = {{"名称", "备注", "数量"}, {"b", "x", "2"}}}}},
         .options = {.header_rows = 1, .align_columns = true, .source_column = "来源"},
         .expected = {{"A1", "来源"}, {"B1", "名称"}, {"C1", "数量"}, {"D1", "备注"}, {"A2", "a.xlsx"}, {"B2", "a"},
                      {"C2", "1"}, {"A4", "b.xlsx"}, {"B4", "b"}, {"C4", "2"}, {"D4", "x"}},
         .merges = {"A3:C3", "A5:D5"}},
    };
}

// Each case gets its own folder, is run, and is checked with our reader and with openpyxl. The
// outputs are collected so one LibreOffice run can open them all at the end. An ASSERT failure in
// any case returns from the whole test, which skips the later cases and the LibreOffice check.
TEST(StackWithOptions, each_case_reads_back_alike_in_our_reader_openpyxl_and_libreoffice) {
    TempDir dir;
    std::vector<fs::path> outputs;
    std::vector<Cells> expected_values;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        // A folder per case keeps each case's a.xlsx, b.xlsx apart.
        const fs::path folder = dir.path() / c.name;
        fs::create_directories(folder);
        std::vector<fs::path> sources;
        for (std::size_t f = 0; f < c.files.size(); ++f) {
            // char('a' + f) gives a.xlsx, b.xlsx, c.xlsx, the names that the expected source
            // columns and warnings use.
            sources.push_back(write_book(folder / fmt::format("{}.xlsx", char('a' + f)), c.files[f]));
        }
        const fs::path out = folder / (c.name + ".xlsx");  // LibreOffice writes all under their own names
        auto outcome = handle::run({.sources = sources, .output = out, .options = c.options});
        ASSERT_TRUE(outcome) << outcome.error().chain();

        std::vector<std::string> warning_parts;
        // Each expected part must appear as a substring of at least one warning line; extra
        // warnings are not refused here.
        for (const auto& part : c.warnings) {
            const bool told = std::any_of(outcome->warnings.begin(), outcome->warnings.end(),
                                          [&](const std::string& line) { return line.find(part) != std::string::npos; });
            EXPECT_TRUE(told) << "no warning tells " << part;
        }
        // With no warnings expected, any warning fails. front() is streamed only when the check
        // fails, so the vector is non-empty then.
        if (c.warnings.empty()) EXPECT_TRUE(outcome->warnings.empty()) << outcome->warnings.front();

        xlsx::Workbook book = read_back(out);
        // Every option set here stacks into one sheet called Sheet1.
        ASSERT_EQ(book.sheet_names(), std::vector<std::string>{"Sheet1"});
        EXPECT_EQ(values_of(*book.sheet(0)), c.expected);
        auto merges = merges_of(*book.sheet(0));
        // Compared as ordered lists, so the engine's merge order matters here.
        EXPECT_EQ(merges, c.merges);
        for (const auto& [col, width] : c.widths) {
            // A null entry means no column record was written for that column, so no width was
            // carried over.
            const xlsx::ColumnEntry* entry = book.sheet(0)->find_column(col);
            ASSERT_NE(entry, nullptr) << "column " << col;
            EXPECT_DOUBLE_EQ(entry->width, width) << "column " << col;
        }

        auto seen = test_support::openpyxl_read(out);
        ASSERT_TRUE(seen) << seen.error();
        EXPECT_EQ(values_of(seen->sheets.at(0)), c.expected);
        EXPECT_EQ(seen->sheets.at(0).merges, c.merges);
        // Exact comparison: the width openpyxl reads must be the same double the engine wrote.
        for (const auto& [col, width] : c.widths) EXPECT_EQ(seen->sheets.at(0).column_width(col), width);
        // outputs and expected_values grow together, so index i names the same case in the
        // LibreOffice loop below.
        outputs.push_back(out);
        expected_values.push_back(c.expected);
    }

    // One LibreOffice run opens every output.
    auto converted = test_support::libreoffice_convert_many(outputs, dir.path() / "converted");
    ASSERT_TRUE(converted) << converted.error();
    // Relies on converted listing its paths in the same order as outputs.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(outputs[i].parent_path().filename().string());
        xlsx::Workbook theirs = read_back((*converted)[i]);
        // Only cell values are compared after LibreOffice; merges and widths were checked above.
        EXPECT_EQ(values_of(*theirs.sheet(0)), expected_values[i]);
    }
}

// Passing every option at its default must change nothing: the output must match the plain
// two-argument run byte for byte. The sources carry a data merge, a column width, a row height, a
// style, a second sheet and columns in another order, so the test would catch any of these that
// the option path handled differently.
TEST(StackWithOptions, options_at_their_defaults_write_the_plain_run_bytes) {
    TempDir dir;
    const std::vector<fs::path> sources{
        write_book(dir.file("a.xlsx"), {{.grid = {{"名称", "数量"}, {"a", "1"}}, .merges = {"A2:B2"}, .col_widths = {{1, 20.0}}},
                                        {.name = "二", .grid = {{"x"}, {}, {"y"}}, .row_heights = {{3, 30.0}}}}),
        write_book(dir.file("b.xlsx"), {{.grid = {{"数量", "名称"}, {"2", "b"}}, .styles = {{"B2", stacking_test::marked_style()}}}})};
    auto plain = handle::run(sources, dir.file("plain.xlsx"));
    ASSERT_TRUE(plain) << plain.error().chain();
    // Every field is given explicitly, so this comparison holds these values to be the ones the
    // plain run uses.
    const handle::Options defaults{.header_rows = 0,
                                   .align_columns = false,
                                   .source_column = std::nullopt,
                                   .sheet_column = std::nullopt,
                                   .skip_blank_rows = false,
                                   .sheets = *SheetChoice::parse("all"),
                                   .separator = true,
                                   .overflow = handle::Overflow::Fail};
    auto given = handle::run({.sources = sources, .output = dir.file("given.xlsx"), .options = defaults});
    ASSERT_TRUE(given) << given.error().chain();
    EXPECT_TRUE(given->warnings.empty());
    // Byte equality also needs the writer to give the same bytes on two runs over the same input.
    EXPECT_EQ(test_support::read_bytes(dir.file("given.xlsx")), test_support::read_bytes(dir.file("plain.xlsx")));
}

// header_rows defaults to 0, so align_columns alone has no header to match on. The run must fail
// with that message and leave no output file.
TEST(StackWithOptions, matching_columns_without_a_header_row_is_refused_before_anything_is_written) {
    TempDir dir;
    const fs::path source = write_book(dir.file("a.xlsx"), {{.grid = {{"x"}}}});
    auto outcome = handle::run(
        {.sources = {source}, .output = dir.file("out.xlsx"), .options = handle::Options{.align_columns = true}});
    ASSERT_FALSE(outcome);
    EXPECT_NE(outcome.error().chain().find("needs at least one header row"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.file("out.xlsx")));
}

// normalized_header_text trims the text and turns each run of white space, ideographic spaces and
// newlines included, into one space. It folds full-width letters, digits and brackets to ASCII and
// lowercases letters in other scripts too. Text made only of white space becomes empty.
TEST(ColumnKeys, header_texts_make_the_keys_users_expect) {
    struct KeyCase {
        std::string text;
        std::string key;
    };
    for (const KeyCase& k : std::vector<KeyCase>{{"  客户\u3000\u3000名称 ", "客户 名称"},
                                                 {"ＡＢＣ１２３（元）", "abc123(元)"},
                                                 {"Unit\nPrice", "unit price"},
                                                 {"ÄÖÜ Σ Д", "äöü σ д"},
                                                 {"\u3000", ""}}) {
        EXPECT_EQ(columns::normalized_header_text(k.text), k.key) << k.text;
    }
    // A parent over two columns, one text merged down, a repeat left out, an empty-headed column.
    xlsx::Workbook book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);
    for (auto [address, text] : std::vector<std::pair<const char*, const char*>>{
             {"A1", "销售"}, {"A2", "数量"}, {"B2", "金额"}, {"C1", "客户"}, {"D1", "备注"}, {"D2", "备注"}}) {
        (*sheet.get_or_create_cell(address))->set_value(std::string(text));
    }
    ASSERT_TRUE(sheet.add_merge("A1:B1"));
    ASSERT_TRUE(sheet.add_merge("C1:C2"));
    // Two header rows over five columns, as the five keys show. shown_key joins a parent and a
    // child with "-" and names an empty-headed column 列 plus its letter.
    const auto keys = columns::column_keys(sheet, 2, 5);
    std::vector<std::string> shown;
    for (const auto& key : keys) shown.push_back(columns::shown_key(key));
    EXPECT_EQ(shown, (std::vector<std::string>{"销售-数量", "销售-金额", "客户", "备注", "列E"}));
    // "列E" as a real header is no empty-headed column.
    (*sheet.get_or_create_cell("F1"))->set_value(std::string("列E"));
    // Index 5 is column F. A real header reading 列E must not give the same key as the empty column
    // E, so a file with that header would not match an empty-headed column.
    EXPECT_NE(columns::column_keys(sheet, 2, 6)[5], keys[4]);
}

// "all" equals a default-constructed choice, "first" gives the First kind, and any other text is a
// comma list of names. An empty name anywhere is refused, and text() gives the list back.
TEST(SheetChoice, texts_read_and_refused) {
    EXPECT_EQ(SheetChoice::parse("all"), SheetChoice{});
    EXPECT_EQ(SheetChoice::parse("first")->kind, SheetChoice::Kind::First);
    EXPECT_EQ(SheetChoice::parse("一月,二月")->names, (std::vector<std::string>{"一月", "二月"}));
    for (const char* bad : {"", ",", "a,", ",b", "a,,b"}) EXPECT_FALSE(SheetChoice::parse(bad)) << bad;
    EXPECT_EQ(SheetChoice::parse("a,b")->text(), "a,b");
}

// The sheet-copying engine takes the same SheetChoice. a.xlsx's 数据 comes out as a_数据, and b.xlsx,
// which has no 数据, only adds a warning through the callback. When no source has the sheet, the run
// fails without writing a file.
TEST(SheetChoice, merge_sheets_takes_the_named_sheets_and_warns_of_a_missing_one) {
    TempDir dir;
    const fs::path a = write_book(dir.file("a.xlsx"), {{.name = "数据", .grid = {{"x"}}}, {.name = "说明", .grid = {{"n"}}}});
    const fs::path b = write_book(dir.file("b.xlsx"), {{.name = "说明", .grid = {{"n"}}}});
    std::vector<std::string> warnings;
    auto copied = talvorlib::logic::multi_to_single_sheet::handle::run(
        std::vector{a, b}, dir.file("out.xlsx"), *SheetChoice::parse("数据"), {}, {},
        [&](std::string line) { warnings.push_back(std::move(line)); });
    ASSERT_TRUE(copied) << copied.error().chain();
    EXPECT_EQ(read_back(dir.file("out.xlsx")).sheet_names(), std::vector<std::string>{"a_数据"});
    EXPECT_EQ(warnings, std::vector<std::string>{"b.xlsx has no sheet named \"数据\""});

    auto none = talvorlib::logic::multi_to_single_sheet::handle::run(
        std::vector{b}, dir.file("none.xlsx"), *SheetChoice::parse("数据"), {}, {}, {});
    ASSERT_FALSE(none);
    EXPECT_FALSE(fs::exists(dir.file("none.xlsx")));
}

}  // namespace
