// Every kind of workbook the stacking engines write, opened by LibreOffice.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <xlsx/workbook.hpp>

#include "logic/multi_to_single_book/handle.hpp"
#include "logic/multi_to_single_sheet/handle.hpp"
#include "stacking/sources.hpp"
#include "support/libreoffice.hpp"
#include "support/openpyxl_view.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace book_engine = talvorlib::logic::multi_to_single_book::handle;
namespace sheet_engine = talvorlib::logic::multi_to_single_sheet::handle;
using stacking_test::labelled_grid;
using stacking_test::marked_style;
using stacking_test::merges_of;
using stacking_test::read_back;
using stacking_test::SheetDef;
using stacking_test::values_of;
using stacking_test::write_book;
using test_support::TempDir;

// Writes three outputs: two book stacks, one of them with a first source whose merge reaches past
// its only cell, and one sheet copy. LibreOffice then converts all three, and its sheet names,
// cell values and merges are compared with our own reading of the outputs; openpyxl is checked for
// sheet names only. The sources cover a styled merged block, a row height, a column width, text
// that looks numeric, a boolean, a fraction, an empty sheet and an awkward file name.
TEST(OutsideReaders, libreoffice_opens_every_kind_of_stacked_workbook_with_the_same_content) {
    TempDir dir;
    SheetDef merged{.name = "Merged", .grid = labelled_grid(2, 4), .merges = {"A1:B2"}, .row_heights = {{2, 40.0}},
                     .col_widths = {{3, 25.0}}};
    for (const char* address : {"A1", "B1", "A2", "B2", "D2"}) merged.styles[address] = marked_style();
    SheetDef kinds{.name = "Kinds",
                    .styles = {{"B1", marked_style()}},
                    .raw_values = {{"A1", std::string("00123")}, {"A2", true}, {"A3", 0.1}, {"A4", std::string("文本")}}};
    const fs::path a = write_book(dir.file("a.xlsx"), {{.grid = labelled_grid(3, 2)}, merged});
    const fs::path b = write_book(dir.file("b.xlsx"), {{.name = "Empty"}, kinds});
    // Its stem has brackets, which Excel does not allow in sheet names, and the sheet engine
    // builds sheet names from file names.
    const fs::path odd = write_book(dir.file("销售[北区] quarterly figures.xlsx"), {{.name = "一月", .grid = {{"x"}}}});

    std::vector<fs::path> outputs{dir.file("book.xlsx"), dir.file("book_merge_past.xlsx"), dir.file("sheets.xlsx")};
    auto stacked = book_engine::run(std::vector{a, b}, outputs[0]);
    ASSERT_TRUE(stacked) << stacked.error().chain();
    // The merge A1:C3 covers cells that the one-cell grid never fills.
    const fs::path past = write_book(dir.file("past.xlsx"), {{.grid = {{"title"}}, .merges = {"A1:C3"}}});
    auto stacked_past = book_engine::run(std::vector{past, a}, outputs[1]);
    ASSERT_TRUE(stacked_past) << stacked_past.error().chain();
    auto copied = sheet_engine::run(std::vector{a, b, odd}, outputs[2]);
    ASSERT_TRUE(copied) << copied.error().chain();

    const fs::path converted_dir = dir.path() / "converted";
    auto converted = test_support::libreoffice_convert_many(outputs, converted_dir);
    ASSERT_TRUE(converted) << converted.error();
    // Checked before the loop indexes converted by each output's position.
    ASSERT_EQ(converted->size(), outputs.size());

    for (std::size_t i = 0; i < outputs.size(); ++i) {
        SCOPED_TRACE(outputs[i].filename().string());
        xlsx::Workbook ours = read_back(outputs[i]);
        xlsx::Workbook theirs = read_back((*converted)[i]);
        ASSERT_EQ(theirs.sheet_names(), ours.sheet_names());
        for (std::size_t s = 0; s < ours.sheet_count(); ++s) {
            SCOPED_TRACE(ours.sheet(s)->name());
            EXPECT_EQ(values_of(*theirs.sheet(s)), values_of(*ours.sheet(s)));
            auto their_merges = merges_of(*theirs.sheet(s));
            auto our_merges = merges_of(*ours.sheet(s));
            // Sorted because the two writers may list merges in different orders.
            std::sort(their_merges.begin(), their_merges.end());
            std::sort(our_merges.begin(), our_merges.end());
            EXPECT_EQ(their_merges, our_merges);
        }
        auto seen = test_support::openpyxl_read(outputs[i]);
        ASSERT_TRUE(seen) << seen.error();
        EXPECT_EQ(seen->sheet_names(), ours.sheet_names());
    }
}

}  // namespace
