// Many workbooks copied into one workbook, one sheet per source sheet.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <xlsx/workbook.hpp>

#include "logic/common/failure.hpp"
#include "logic/multi_to_single_sheet/handle.hpp"
#include "stacking/sources.hpp"
#include "support/libreoffice.hpp"
#include "support/openpyxl_view.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace handle = talvorlib::logic::multi_to_single_sheet::handle;
using stacking_test::labelled_grid;
using stacking_test::marked_style;
using stacking_test::merges_of;
using stacking_test::read_back;
using stacking_test::SheetDef;
using stacking_test::values_of;
using stacking_test::write_book;
using test_support::TempDir;

// Reads the workbook through openpyxl. It throws with openpyxl's reason when reading fails, so the
// test stops with a message instead of dereferencing an empty result.
test_support::OpenpyxlBook openpyxl_book(const fs::path& path) {
    auto book = test_support::openpyxl_read(path);
    if (!book) throw std::runtime_error("openpyxl cannot read " + path.string() + ": " + book.error());
    return *book;
}

// Maps each non-empty cell of a grid to its A1-style address, in the same form values_of returns.
// cell_ref_text takes the column first, and both indexes are shifted to start at 1, so grid[0][1]
// becomes "B1".
std::map<std::string, std::string> grid_values(const std::vector<std::vector<std::string>>& grid) {
    std::map<std::string, std::string> values;
    for (std::size_t r = 0; r < grid.size(); ++r) {
        for (std::size_t c = 0; c < grid[r].size(); ++c) {
            if (!grid[r][c].empty()) {
                values[xlsx::cell_ref_text(static_cast<std::uint32_t>(c + 1), static_cast<std::uint32_t>(r + 1))] =
                    grid[r][c];
            }
        }
    }
    return values;
}

TEST(CopyIntoOwnSheets, each_sheet_is_named_after_its_file_and_keeps_its_cells_in_place) {
    TempDir dir;
    const auto jan1 = labelled_grid(2, 3);
    // The rows have uneven lengths and contain blanks, so only B1, A3 and C3 hold values.
    const std::vector<std::vector<std::string>> feb1{{"", "feb"}, {"", ""}, {"x", "", "z"}};
    const auto jan2 = labelled_grid(4, 1);
    const std::vector<fs::path> sources{
        write_book(dir.file("shop1.xlsx"), {{.name = "Jan", .grid = jan1}, {.name = "Feb", .grid = feb1}}),
        write_book(dir.file("shop2.xlsx"), {{.name = "Jan", .grid = jan2}}),
    };
    const fs::path out = dir.file("out.xlsx");

    auto result = handle::run(sources, out);
    ASSERT_TRUE(result) << result.error().chain();

    const std::vector<std::string> names{"shop1_Jan", "shop1_Feb", "shop2_Jan"};
    const std::vector<std::map<std::string, std::string>> values{grid_values(jan1), grid_values(feb1),
                                                                 grid_values(jan2)};
    xlsx::Workbook book = read_back(out);
    ASSERT_EQ(book.sheet_names(), names);
    auto seen = openpyxl_book(out);
    ASSERT_EQ(seen.sheet_names(), names);
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(values_of(*book.sheet(i)), values[i]);
        EXPECT_EQ(values_of(seen.sheets[i]), values[i]);
    }
}

// The B2:C3 range is copied as it is. The values of the three cells it covers are dropped and
// reported in row order, while all four cells keep their style.
TEST(CopyIntoOwnSheets, merges_stay_where_they_were_and_only_the_top_left_value_is_kept) {
    TempDir dir;
    SheetDef sheet_def{.grid = labelled_grid(3, 3), .merges = {"B2:C3"}};
    for (const char* address : {"B2", "C2", "B3", "C3"}) sheet_def.styles[address] = marked_style("FF00B0F0");
    const fs::path source = write_book(dir.file("m.xlsx"), {sheet_def});
    const fs::path out = dir.file("out.xlsx");

    // The engine prints nothing: it hands each dropped value's cell to the caller.
    std::vector<std::string> skipped;
    // The empty third argument leaves progress at its default. The fourth receives the address of
    // each value dropped under a merge.
    auto result = handle::run(std::vector{source}, out, {},
                              [&](std::string_view address) { skipped.emplace_back(address); });
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(skipped, (std::vector<std::string>{"C2", "B3", "C3"}));

    xlsx::Workbook book = read_back(out);
    const xlsx::Worksheet& sheet = *book.sheet(0);
    EXPECT_EQ(merges_of(sheet), std::vector<std::string>{"B2:C3"});
    auto values = grid_values(sheet_def.grid);
    values.erase("C2");
    values.erase("B3");
    values.erase("C3");
    EXPECT_EQ(values_of(sheet), values);
    // The covered cells still exist in the output and carry the source's style, even though their
    // values are gone.
    for (const char* address : {"B2", "C2", "B3", "C3"}) {
        SCOPED_TRACE(address);
        ASSERT_NE(sheet.find_cell(address), nullptr);
        EXPECT_EQ(book.style(sheet.find_cell(address)->style), marked_style("FF00B0F0"));
    }
    auto seen = openpyxl_book(out);
    EXPECT_EQ(seen.sheets.at(0).merges, std::vector<std::string>{"B2:C3"});
    EXPECT_EQ(values_of(seen.sheets.at(0)), values);
}

TEST(CopyIntoOwnSheets, row_heights_and_column_widths_come_along_and_an_empty_sheet_stays_empty) {
    TempDir dir;
    const fs::path source = write_book(
        dir.file("dims.xlsx"), {{.name = "Sized", .grid = labelled_grid(4, 3), .row_heights = {{4, 30.0}},
                                 .col_widths = {{2, 20.0}}},
                                {.name = "Blank"}});
    const fs::path out = dir.file("out.xlsx");

    auto result = handle::run(std::vector{source}, out);
    ASSERT_TRUE(result) << result.error().chain();

    xlsx::Workbook book = read_back(out);
    ASSERT_EQ(book.sheet_names(), (std::vector<std::string>{"dims_Sized", "dims_Blank"}));
    EXPECT_DOUBLE_EQ(book.sheet(0)->find_row(4)->height, 30.0);
    EXPECT_DOUBLE_EQ(book.sheet(0)->find_column(2)->width, 20.0);
    // "Blank" is defined with no grid, so its copy must have no cells at all.
    EXPECT_EQ(book.sheet(1)->cell_count(), 0u);

    auto seen = openpyxl_book(out);
    EXPECT_EQ(seen.sheets.at(0).row_height(4), 30.0);
    EXPECT_EQ(seen.sheets.at(0).column_width(2), 20.0);
    EXPECT_TRUE(seen.sheets.at(1).cells.empty());
}

TEST(CopyIntoOwnSheets, formed_names_are_made_valid_for_spreadsheet_applications) {
    struct Case {
        std::string stem;
        std::string sheet;
        std::string expected;
    };
    const std::string moon = "\U0001F319";  // outside the BMP: two UTF-16 units
    auto repeat = [](std::string_view text, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += text;
        return out;
    };
    const std::vector<Case> cases{
        {"shop1", "Sales", "shop1_Sales"},
        {"a:b", "c/d?e*[f]\\g", "a_b_c_d_e__f__g"},
        {"report", "Q1 2024 revenue by region and product", "report_Q1 2024 revenue by regio"},
        // Characters count, not bytes: 31 Chinese characters are 93 bytes.
        {"销售", repeat("月", 30), "销售_" + repeat("月", 28)},
        // A character taking two units is not split at the limit.
        {std::string(29, 'a'), moon + "x", std::string(29, 'a') + "_"},
        {std::string(28, 'a'), moon + "x", std::string(28, 'a') + "_" + moon},
        {"'quoted", "it's'", "_quoted_it's_"},
        {"tab\there", "line\nbreak", "tab_here_line_break"},
        {"bad\xff", "x", "bad\xEF\xBF\xBD_x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem + " / " + c.sheet);
        EXPECT_EQ(handle::form_sheet_name(c.stem, c.sheet), c.expected);
    }
}

// "q[1]" loses its brackets, the inner apostrophe of "A'B" stays, and the 44-character stem is cut
// at 31 before the sheet name is reached.
TEST(CopyIntoOwnSheets, odd_file_and_sheet_names_give_sheets_outside_readers_open) {
    TempDir dir;
    const std::vector<fs::path> sources{
        write_book(dir.file("q[1].xlsx"), {{.name = "A'B", .grid = {{"one"}}}}),
        write_book(dir.file("quarterly figures of the northern region.xlsx"), {{.name = "Summary", .grid = {{"two"}}}}),
    };
    const fs::path out = dir.file("out.xlsx");

    auto result = handle::run(sources, out);
    ASSERT_TRUE(result) << result.error().chain();
    const std::vector<std::string> names{"q_1__A'B", "quarterly figures of the northe"};
    EXPECT_EQ(read_back(out).sheet_names(), names);
    EXPECT_EQ(openpyxl_book(out).sheet_names(), names);
}

// Each case forms the same name twice before any cut, counting names that differ only in letter
// case as the same. Such a run must fail with SameSheetName and write no output.
TEST(CopyIntoOwnSheets, a_name_used_twice_fails_with_name_duplicate_and_writes_nothing) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::vector<std::string>>> files;  // relative path, sheet names
    };
    const std::vector<Case> cases{
        {"the same file twice", {{"shop1.xlsx", {"Jan"}}, {"shop1.xlsx", {"Jan"}}}},
        {"same name in two folders", {{"north/shop.xlsx", {"Jan"}}, {"south/shop.xlsx", {"Jan"}}}},
        {"names differing only in letter case", {{"north/Shop.xlsx", {"Jan"}}, {"south/shop.xlsx", {"JAN"}}}},
        {"long names equal before the cut",
         {{"north/quarterly figures of the northern region.xlsx", {"Jan"}},
          {"south/quarterly figures of the northern region.xlsx", {"Jan"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<fs::path> sources;
        for (const auto& [relative, sheet_names] : c.files) {
            const fs::path path = dir.path() / relative;
            fs::create_directories(path.parent_path());
            std::vector<SheetDef> sheets;
            for (const auto& sheet_name : sheet_names) sheets.push_back({.name = sheet_name, .grid = {{"v"}}});
            // The same path may be listed twice, and is then written once and used as a source
            // twice.
            if (!fs::exists(path)) write_book(path, sheets);
            sources.push_back(path);
        }
        const fs::path out = dir.file("out.xlsx");

        auto result = handle::run(sources, out);
        ASSERT_FALSE(result);
        ASSERT_TRUE(result.error().cause<talvorlib::logic::common::Failure>());
        EXPECT_EQ(result.error().cause<talvorlib::logic::common::Failure>()->kind,
                  talvorlib::logic::common::FailureKind::SameSheetName);
        EXPECT_FALSE(fs::exists(out));
    }
}

// When names collide only after the cut to 31, the earlier sheet keeps its cut name. Each later
// sheet gets the first 29 characters plus "~2", "~3" and so on. In the third case, "..._12345678"
// cut to "..._1234" comes first, so the later sheet whose whole name is "..._1234" becomes
// "..._12~2". Letter case is ignored when names are compared.
TEST(CopyIntoOwnSheets, long_names_that_meet_only_once_cut_are_told_apart_and_open_everywhere) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::vector<std::string>>> files;  // relative path, sheet names
        std::vector<std::string> expected;
    };
    const std::string report = "二〇二六年第四季度华东区各门店销售与成本及库存周转明细汇总报表";  // 31 characters
    const std::vector<Case> cases{
        {"two sheets", {{"quarterly figures of the northern region.xlsx", {"Jan", "Feb"}}},
         {"quarterly figures of the northe", "quarterly figures of the nort~2"}},
        {"three sheets of a Chinese report", {{report + ".xlsx", {"一月", "二月", "三月"}}},
         {report, report.substr(0, 29 * 3) + "~2", report.substr(0, 29 * 3) + "~3"}},
        {"a cut name meeting another sheet's whole name",
         {{"abcdefghijklmnopqrstuvwxyz.xlsx", {"12345678", "1234"}}},
         {"abcdefghijklmnopqrstuvwxyz_1234", "abcdefghijklmnopqrstuvwxyz_12~2"}},
        {"cut names differing only in letter case",
         {{"north/Quarterly figures of the northern region.xlsx", {"Jan"}},
          {"south/quarterly figures of the northern region.xlsx", {"Feb"}}},
         {"Quarterly figures of the northe", "quarterly figures of the nort~2"}},
    };
    std::vector<fs::path> outputs;
    TempDir dir;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const fs::path folder = dir.path() / std::to_string(i);
        std::vector<fs::path> sources;
        for (const auto& [relative, sheet_names] : c.files) {
            // Converting through u8string makes the path take the UTF-8 bytes of the Chinese names
            // as they are.
            const fs::path path = folder / fs::path(std::u8string(relative.begin(), relative.end()));
            fs::create_directories(path.parent_path());
            std::vector<SheetDef> sheets;
            // Each sheet's A1 holds its own sheet name, so a renamed sheet can still be traced to
            // its source.
            for (const auto& sheet_name : sheet_names) sheets.push_back({.name = sheet_name, .grid = {{sheet_name}}});
            sources.push_back(write_book(path, sheets));
        }
        const fs::path out = folder / ("out" + std::to_string(i) + ".xlsx");
        auto result = handle::run(sources, out);
        ASSERT_TRUE(result) << result.error().chain();

        const std::vector<std::string> names = read_back(out).sheet_names();
        ASSERT_EQ(names, c.expected);
        const auto seen = openpyxl_book(out);
        EXPECT_EQ(seen.sheet_names(), names);
        // Each sheet still holds its own source's value.
        std::size_t k = 0;
        for (const auto& file : c.files) {
            for (const auto& sheet_name : file.second) {
                EXPECT_EQ(seen.sheets.at(k++).text("A1"), sheet_name);
            }
        }
        outputs.push_back(out);
    }
    // LibreOffice refuses a workbook with two sheets of one name; every output converts.
    auto converted = test_support::libreoffice_convert_many(outputs, dir.path() / "converted", "ods");
    ASSERT_TRUE(converted) << converted.error();
    EXPECT_EQ(converted->size(), outputs.size());
    auto chinese = test_support::libreoffice_csv_sheets(outputs[1]);
    ASSERT_TRUE(chinese) << chinese.error();
    // The Chinese report's output must export three sheets. The "~3" sheet must hold only A1 with
    // "三月", its source sheet's name.
    ASSERT_EQ(chinese->size(), 3u);
    EXPECT_EQ(chinese->at(report.substr(0, 29 * 3) + "~3"), "三月\n");
}

// With no sources there is no sheet to write, so the run must fail and create no file.
TEST(CopyIntoOwnSheets, no_sources_is_an_error_since_a_workbook_needs_a_sheet) {
    TempDir dir;
    auto result = handle::run({}, dir.file("out.xlsx"));
    ASSERT_FALSE(result);
    EXPECT_FALSE(fs::exists(dir.file("out.xlsx")));
}

}  // namespace
