/*
 * Tests for the table definitions: how SheetID names a sheet by position or by name, how rows and
 * cells print, the short names of TableMode, the column check and coordinate moves, and how
 * SheetParam prints and copies itself with a new key.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "defs/header.hpp"
#include "defs/table/mode.hpp"
#include "defs/table/table.hpp"

using talvorlib::defs::error::Errorx;
using talvorlib::defs::header::SheetParam;
using talvorlib::defs::table::coordinate::Coordinate;
using namespace talvorlib::defs::table::table;
using namespace talvorlib::defs::table::mode;

TEST(SheetID, text_of_any_kind_names_a_sheet_and_case_counts) {
    const std::string owned = "Sheet1";
    const std::string_view borrowed = "Sheet1";
    const SheetID from_owned = owned;
    const SheetID from_borrowed = borrowed;
    const SheetID from_literal = "Sheet1";
    EXPECT_EQ(from_owned, from_borrowed);
    EXPECT_EQ(from_owned, from_literal);
    EXPECT_TRUE(from_owned.is_name());
    EXPECT_EQ(*from_owned.as_name(), "Sheet1");

    EXPECT_NE(SheetID("Sheet1"), SheetID("sheet1"));
    // An index and a name never compare equal, even when the name is the digits of the index. A
    // default SheetID is index 0.
    EXPECT_NE(SheetID::index(0), SheetID("0"));
    EXPECT_EQ(SheetID::index(0), SheetID());
    EXPECT_EQ(SheetID::index(3).as_index(), 3u);
    EXPECT_EQ(SheetID::index(3).as_name(), nullptr);
}

TEST(SheetID, displays_the_position_or_the_name) {
    struct Case { SheetID id; const char* display; const char* debug; };
    // The largest 64-bit index prints in full. debug() escapes the quotes in a name, while
    // display() and fmt print it raw, and an empty name is still a name.
    const Case cases[] = {
        {SheetID::index(0), "0", "SheetIndex(0)"},
        {SheetID::index(18446744073709551615u), "18446744073709551615", "SheetIndex(18446744073709551615)"},
        {SheetID("Sheet1"), "Sheet1", "SheetName(\"Sheet1\")"},
        {SheetID("销售 \"Q1\""), "销售 \"Q1\"", "SheetName(\"销售 \\\"Q1\\\"\")"},
        {SheetID(""), "", "SheetName(\"\")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.id.display(), c.display);
        EXPECT_EQ(c.id.debug(), c.debug);
        EXPECT_EQ(fmt::format("{}", c.id), c.display);
    }
}

TEST(Row, displays_its_index_and_cells_in_order) {
    // Row{{}, 1} starts with no cells at index 1. add returns the row, so calls chain both on this
    // temporary, which is then copied into row, and on a named row as below.
    const Row row = Row{{}, 1}
                        .add(Cell{Coordinate(1, 1), "a"})
                        .add(Cell{Coordinate(1, 2), ""});
    // display() is the index and ": ", then each cell as address=value, joined by " | " in the
    // order the cells were added. An empty value leaves nothing after "=".
    EXPECT_EQ(row.display(), "1: A1=a | B1=");
    EXPECT_EQ(row.cells.size(), 2u);

    Row three{{}, 3};
    EXPECT_EQ(three.display(), "3: ");
    // The coordinate parsed from "a3" prints as "a3", so it keeps the case it was written in.
    three.add(Cell{Coordinate::from("a3").value(), "x"}).add(Cell{Coordinate(3, 2), "y"});
    EXPECT_EQ(three.display(), "3: a3=x | B3=y");
    EXPECT_EQ(fmt::format("{}", three.cells.back()), "B3=y");
}

TEST(TableMode, prints_its_short_name) {
    EXPECT_EQ(to_string(TableMode::Na), "na");
    EXPECT_EQ(to_string(TableMode::Row), "row");
    EXPECT_EQ(fmt::format("{}", TableMode::Col), "col");
}

TEST(IsSameCol, compares_the_columns_of_two_addresses) {
    struct Case { const char* a; const char* b; bool same; };
    // Columns compare without regard to case. "Z1" against "AA1" shows that the whole run of
    // letters counts, not only its first letter.
    const Case cases[] = {
        {"B2", "B40", true}, {"b2", "B40", true}, {"B2", "C2", false}, {"AA1", "aa9", true}, {"Z1", "AA1", false},
    };
    for (const auto& c : cases) {
        auto same = is_same_col(c.a, c.b);
        ASSERT_TRUE(same.has_value()) << c.a << " " << c.b;
        EXPECT_EQ(*same, c.same) << c.a << " " << c.b;
    }
}

TEST(IsSameCol, reports_the_first_bad_address) {
    struct Case { const char* a; const char* b; const char* message; };
    // Addresses are checked in argument order, so "$A$1" is reported ahead of the range. A "$"
    // fails as an invalid coordinate, while "A1:B2" gets as far as its number and fails there.
    const Case cases[] = {
        {"B2", "$B$2", "invalid coordinate: \"$B$2\""},
        {"$A$1", "A1:B2", "invalid coordinate: \"$A$1\""},
        {"A1", "A1:B2", "parse int error"},
    };
    for (const auto& c : cases) {
        auto same = is_same_col(c.a, c.b);
        ASSERT_FALSE(same.has_value()) << c.a << " " << c.b;
        EXPECT_EQ(same.error().message(), c.message);
        EXPECT_TRUE(same.error().cause<Errorx>() != nullptr);
    }
}

TEST(ReconcileCoordinate, moves_along_the_table_orientation_and_never_stops) {
    const Coordinate b2(2, 2);
    // Row mode keeps the column and puts the index in as the row. Col mode keeps the row and makes
    // the index the column, so 7 becomes G. Index 0 is not rejected and gives "B0".
    EXPECT_EQ(reconcile_coordinate(TableMode::Row, 7, b2).value(), "B7");
    EXPECT_EQ(reconcile_coordinate(TableMode::Row, 0, b2).value(), "B0");
    EXPECT_EQ(reconcile_coordinate(TableMode::Col, 7, b2).value(), "G2");
    auto na = reconcile_coordinate(TableMode::Na, 7, b2);
    ASSERT_FALSE(na.has_value());
    EXPECT_NE(na.error().message().find("na"), std::string::npos);
}

TEST(SheetParam, prints_and_replaces_the_primary_key) {
    const SheetParam param;
    EXPECT_EQ(param.display(), "begin=2, count=1, primary_key=");
    EXPECT_EQ(param.debug(), "SheetParam { begin_index: 2, count: 1, primary_key: \"\" }");

    // with_primary_key returns a changed copy, and the param it was called on keeps its old key,
    // as the last line checks.
    const SheetParam keyed = SheetParam{5, 3, "old"}.with_primary_key("订单号");
    EXPECT_EQ(keyed, (SheetParam{5, 3, "订单号"}));
    EXPECT_EQ(fmt::format("{}", keyed), "begin=5, count=3, primary_key=订单号");
    EXPECT_EQ(param.with_primary_key("id").primary_key, "id");
    EXPECT_EQ(param.primary_key, "");
}
