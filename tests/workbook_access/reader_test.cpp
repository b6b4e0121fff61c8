// The preview reader: the rectangle it reads, its limits and its errors.

#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/files.hpp"
#include "utils/xlsx/reader.hpp"

namespace {

using talvorlib::defs::error::Errorx;
using talvorlib::defs::header::SheetParam;
using talvorlib::defs::table::table::Row;
using talvorlib::defs::table::table::SheetID;
using talvorlib::utils::xlsx::reader::SheetReader;
using test_support::fixture_path;

// The all-ones 64-bit value; its low 32 bits are all ones too, so as a row or column limit it lets
// the whole used area through.
constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();

// Opens the named fixture and throws with the error text if that fails, so each test can use the
// reader directly; the sheet defaults to the one named Sheet1.
SheetReader open_or_fail(const char* fixture, SheetID sheet = SheetID::name("Sheet1")) {
    auto reader = SheetReader::open(fixture_path(fixture).string(), std::move(sheet));
    if (!reader) {
        throw std::runtime_error(reader.error().text());
    }
    return std::move(*reader);
}

// Collects each row's display string in order, so a whole read can be compared with one vector
// literal.
std::vector<std::string> displays(const std::vector<Row>& rows) {
    std::vector<std::string> result;
    for (const auto& row : rows) {
        result.push_back(row.display());
    }
    return result;
}

TEST(PreviewReader, gaps_in_the_used_area_become_empty_cells_of_a_full_rectangle) {
    auto reader = open_or_fail("sparse.xlsx");  // A1 = a, C3 = x
    ASSERT_TRUE(reader.read_data().has_value());
    EXPECT_EQ(displays(reader.rows), (std::vector<std::string>{
                                         "1: A1=a | B1= | C1=",
                                         "2: A2= | B2= | C2=",
                                         "3: A3= | B3= | C3=x",
                                     }));
    // Row indices and cell coordinates are 1-based and cover the padded empty cells too:
    // rows[r].cells[c] sits at row r+1, column c+1.
    for (std::uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(reader.rows[r].index, r + 1);
        for (std::uint32_t c = 0; c < 3; ++c) {
            const auto& coordinate = reader.rows[r].cells[c].coordinate;
            EXPECT_EQ(coordinate.row, r + 1);
            EXPECT_EQ(coordinate.col, c + 1);
        }
    }
}

TEST(PreviewReader, the_limits_cut_the_block_using_their_low_32_bits) {
    struct Case {
        std::uint64_t max_rows;
        std::uint64_t max_cols;
        std::size_t rows;
        std::size_t cols;
        const char* last_value;
    };
    // On the 10x10 grid, max_rows (1<<32)+3 keeps its low 32 bits, 3, so three rows are read;
    // 1<<32 has low bits 0, so nothing is read even though max_cols has no limit.
    const Case cases[] = {
        {5, 5, 5, 5, "r5c5"},                     // the defaults
        {largest, largest, 10, 10, "r10c10"},     // the whole used area
        {largest, 5, 10, 5, "r10c5"},             // as the extraction mode sets them
        {(1ull << 32) + 3, 2, 3, 2, "r3c2"},      // only the low 32 bits count
        {1ull << 32, largest, 0, 0, nullptr},     // low bits zero: no rows
        {4, 0, 4, 0, nullptr},                    // rows without cells
    };
    // A fresh reader for each case, because read_data appends to rows instead of replacing them.
    for (const auto& c : cases) {
        auto reader = open_or_fail("grid_10x10.xlsx");
        reader.max_rows = c.max_rows;
        reader.max_cols = c.max_cols;
        ASSERT_TRUE(reader.read_data().has_value());
        SCOPED_TRACE(testing::Message() << "max_rows " << c.max_rows << ", max_cols " << c.max_cols);
        ASSERT_EQ(reader.rows.size(), c.rows);
        for (const auto& row : reader.rows) {
            EXPECT_EQ(row.cells.size(), c.cols);
        }
        // Cases that give no cells have no last value: back() on an empty rows or cells vector
        // would be invalid.
        if (c.last_value != nullptr) {
            EXPECT_EQ(reader.rows.back().cells.back().value, c.last_value);
        }
    }
}

TEST(PreviewReader, starts_with_five_by_five_and_the_default_sheet_param) {
    auto reader = open_or_fail("grid_10x10.xlsx");
    EXPECT_EQ(reader.max_rows, 5u);
    EXPECT_EQ(reader.max_cols, 5u);
    EXPECT_EQ(reader.sheet_param, SheetParam{});
    EXPECT_TRUE(reader.rows.empty());

    SheetParam param;
    param.begin_index = 4;
    param.primary_key = "B";
    reader.with_sheet_param(param);
    EXPECT_EQ(reader.sheet_param, param);
    // with_sheet_param also works on a temporary and returns the reader, so it can be chained
    // straight after open.
    auto moved = open_or_fail("grid_10x10.xlsx").with_sheet_param(param);
    EXPECT_EQ(moved.sheet_param, param);
}

TEST(PreviewReader, an_empty_sheet_gives_no_rows) {
    auto reader = open_or_fail("empty_sheet.xlsx");
    // Even with no limits, a sheet with no used area yields nothing.
    reader.max_rows = largest;
    reader.max_cols = largest;
    ASSERT_TRUE(reader.read_data().has_value());
    EXPECT_TRUE(reader.rows.empty());
}

TEST(PreviewReader, a_missing_sheet_is_reported_and_rows_stay_as_they_were) {
    auto reader = open_or_fail("no_sheet1.xlsx");  // has "sheet1", not "Sheet1"
    auto read = reader.read_data();
    ASSERT_FALSE(read.has_value());
    EXPECT_TRUE(read.error().is<Errorx::SheetNotFound>());
    // The failed read leaves rows empty, not partly filled.
    EXPECT_TRUE(reader.rows.empty());

    // Opening by position succeeds; only read_data reports that position 2 names no sheet.
    auto by_position = open_or_fail("no_sheet1.xlsx", SheetID::index(2));
    EXPECT_FALSE(by_position.read_data().has_value());
}

TEST(PreviewReader, reading_twice_appends_the_rows_again) {
    auto reader = open_or_fail("sparse.xlsx");
    ASSERT_TRUE(reader.read_data().has_value());
    ASSERT_TRUE(reader.read_data().has_value());
    // sparse.xlsx gives three rows, so two reads give six, and the second three equal the first.
    ASSERT_EQ(reader.rows.size(), 6u);
    EXPECT_EQ(std::vector(reader.rows.begin(), reader.rows.begin() + 3),
              std::vector(reader.rows.begin() + 3, reader.rows.end()));
}

TEST(PreviewReader, values_are_rendered_as_text_on_any_sheet) {
    auto values = open_or_fail("values_openpyxl.xlsx");
    // The boolean is in row 8, so the row limit is raised past the default of 5.
    values.max_rows = 8;
    ASSERT_TRUE(values.read_data().has_value());
    // Row 1: text, text, a formula's cached value, a styled empty cell.
    EXPECT_EQ(values.rows[0].display(), "1: A1=text | B1=hello | C1=6 | D1=");
    EXPECT_EQ(values.rows[1].display(), "2: A2=whole float | B2=3 | C2=#N/A | D2=");
    EXPECT_EQ(values.rows[7].cells[1].value, "TRUE");

    auto hidden = open_or_fail("hidden_sheets.xlsx", SheetID::index(2));  // a very hidden sheet
    ASSERT_TRUE(hidden.read_data().has_value());
    // Gaps are padded to the used rectangle here too, 2 by 2.
    EXPECT_EQ(displays(hidden.rows), (std::vector<std::string>{"1: A1=VeryHidden A1 | B1=", "2: A2= | B2=10"}));
}

TEST(PreviewReader, a_file_that_cannot_be_read_gives_the_reader_error_naming_it) {
    // A file that is not a zip, a cut-off archive and a path that does not exist all fail at open,
    // before any read.
    for (const char* name : {"not_a_zip.xlsx", "truncated.xlsx", "does_not_exist.xlsx"}) {
        auto reader = SheetReader::open(fixture_path(name).string(), SheetID::name("Sheet1"));
        ASSERT_FALSE(reader.has_value()) << name;
        EXPECT_THAT(reader.error().text(), testing::HasSubstr(name));
    }
}

}  // namespace
