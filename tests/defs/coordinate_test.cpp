/*
 * Exercises one-based column letters, addresses, coordinates and ranges. Column letters convert
 * both ways in bijective base 26. `xls_col_to_int` accepts any text: it folds case, counts each
 * character as the low byte of its code point minus 64 modulo 256, and wraps at 2^32.
 * `parse_xls_addr` only splits letters from digits, while `Coordinate::from` also demands letters
 * then digits. Both report an unparsable row as a parse int error. Coordinates keep the text they
 * were parsed from until a setter rebuilds it in upper case. Ranges keep both corners as written
 * and wrap the coordinate error when a text is bad.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "defs/table/coordinate.hpp"

using namespace talvorlib::defs::table::coordinate;
using talvorlib::defs::error::Errorx;

// Bijective base 26 has no zero digit: 27 is 1·26+1 = AA, 702 is 26·26+26 = ZZ, and XFD is
// (24·26+6)·26+4 = 16384. Column 0 has no letters, and the empty text reads as 0.
TEST(OneBasedColumns, letters_and_numbers_convert_both_ways) {
    struct Case { std::uint32_t col; const char* letters; };
    const Case cases[] = {
        {1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"},
        {702, "ZZ"}, {703, "AAA"}, {16384, "XFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(int_to_xls_col(c.col), c.letters) << c.col;
        EXPECT_EQ(xls_col_to_int(c.letters), c.col) << c.letters;
    }
    EXPECT_EQ(int_to_xls_col(0), "");
    EXPECT_EQ(xls_col_to_int(""), 0u);
}

TEST(OneBasedColumns, every_column_of_a_sheet_survives_the_round_trip) {
    // Columns from 18,279 upwards (after ZZZ) need four letters, so the loop past 16384 also
    // checks the four-letter range.
    for (std::uint32_t col = 1; col <= 20000; ++col) {
        ASSERT_EQ(xls_col_to_int(int_to_xls_col(col)), col) << int_to_xls_col(col);
    }
}

// "aB" is 1·26+2 = 28. Eight A's sum 26^0 through 26^7 = 8,353,082,583, and minus 2^32 that leaves
// 4,058,115,287.
TEST(OneBasedColumns, letters_fold_to_upper_case_and_nothing_is_rejected) {
    struct Case { const char* letters; std::uint32_t col; };
    const Case cases[] = {
        {"xfd", 16384},
        {"aB", 28},
        // '$' is 36: 36 - 64 wraps to 228 in 8 bits.
        {"$", 228},
        {"$A$", (228u * 26 + 1) * 26 + 228},
        // Characters count by the low byte of their code point: U+00E9 -> 0xE9 - 64.
        {"\xC3\xA9", 0xE9 - 64},
        // U+4E2D -> 0x2D - 64 wraps to 237.
        {"\xE4\xB8\xAD", 237},
        // An invalid byte reads as U+FFFD -> 0xFD - 64.
        {"\xFF", 0xFD - 64},
        // A truncated sequence is one replacement character, then the A.
        {"\xE4\xB8" "A", (0xFD - 64) * 26 + 1},
        // Eight letters pass 2^32 and wrap.
        {"AAAAAAAA", 4058115287u},
    };
    for (const auto& c : cases) EXPECT_EQ(xls_col_to_int(c.letters), c.col) << c.letters;
}

// Column 0 prints no letters and row 0 prints as "0", so neither call refuses a zero. A default
// Coordinate is A1.
TEST(OneBasedAddress, is_printed_from_row_and_column) {
    struct Case { std::uint32_t row; std::uint32_t col; const char* text; };
    const Case cases[] = {
        {3, 2, "B3"}, {1, 1, "A1"}, {5, 0, "5"}, {0, 0, "0"}, {0, 3, "C0"},
        {4294967295u, 16384, "XFD4294967295"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_xls_addr(c.row, c.col), c.text);
        EXPECT_EQ(Coordinate(c.row, c.col).raw, c.text);
    }
    EXPECT_EQ(Coordinate(), Coordinate(1, 1));
}

// Returns the pair as (row, column). The part before the first digit must be non-empty and goes
// through the column rules, '$' included. The rest must be non-empty and parse as a uint32: "1B"
// fails that parse, and 4294967296 overflows it.
TEST(OneBasedAddress, parse_splits_at_the_first_digit) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> row_col;
        const char* error;
    };
    const Case cases[] = {
        {"B3", std::pair{3u, 2u}, ""},
        {"b3", std::pair{3u, 2u}, ""},
        {"A0", std::pair{0u, 1u}, ""},
        {"A4294967295", std::pair{4294967295u, 1u}, ""},
        // No letters are rejected here, not even '$'.
        {"$A$1", std::pair{1u, (228u * 26 + 1) * 26 + 228}, ""},
        {"1A", std::nullopt, "invalid coordinate: \"1A\""},
        {"AB", std::nullopt, "invalid coordinate: \"AB\""},
        {"", std::nullopt, "invalid coordinate: \"\""},
        {"A1B", std::nullopt, "parse int error"},
        {"A1:B2", std::nullopt, "parse int error"},
        {"A4294967296", std::nullopt, "parse int error"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_xls_addr(c.text);
        if (c.row_col) {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(*parsed, *c.row_col) << c.text;
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.text;
            EXPECT_EQ(parsed.error().display(), c.error) << c.text;
        }
    }
    EXPECT_TRUE(parse_xls_addr("A1B").error().is<talvorlib::defs::error::ParseIntError>());
}

// `raw` and `display()` keep the text exactly as given, lower case included, while row and col
// hold the numbers.
TEST(OneBasedCoordinate, from_accepts_letters_then_digits_and_keeps_the_text) {
    struct Case { const char* text; std::uint32_t row; std::uint32_t col; };
    const Case cases[] = {
        {"b3", 3, 2}, {"B3", 3, 2}, {"A0", 0, 1}, {"XFD1048576", 1048576, 16384}, {"aB12", 12, 28},
    };
    for (const auto& c : cases) {
        auto coordinate = Coordinate::from(c.text);
        ASSERT_TRUE(coordinate.has_value()) << c.text;
        EXPECT_EQ(coordinate->raw, c.text);
        EXPECT_EQ(coordinate->row, c.row) << c.text;
        EXPECT_EQ(coordinate->col, c.col) << c.text;
        EXPECT_EQ(coordinate->display(), c.text);
    }
}

TEST(OneBasedCoordinate, from_rejects_what_is_not_a_plain_address) {
    struct Case { const char* text; const char* error; };
    const Case cases[] = {
        {"$A$1", "invalid coordinate: \"$A$1\""},
        {"1A", "invalid coordinate: \"1A\""},
        {"AB", "invalid coordinate: \"AB\""},
        {"", "invalid coordinate: \"\""},
        {" A1", "invalid coordinate: \" A1\""},
        {"A1 ", "invalid coordinate: \"A1 \""},
        {"A1\n", "invalid coordinate: \"A1\\n\""},
        {"A1B", "invalid coordinate: \"A1B\""},
        {"A1:", "invalid coordinate: \"A1:\""},
        {"\xC3\x84" "1", "invalid coordinate: \"\xC3\x84" "1\""},
        // Passes the shape test but not the number parse.
        {"A1:B2", "parse int error"},
        {"A4294967296", "parse int error"},
    };
    for (const auto& c : cases) {
        auto coordinate = Coordinate::from(c.text);
        ASSERT_FALSE(coordinate.has_value()) << c.text;
        EXPECT_EQ(coordinate.error().display(), c.error) << c.text;
    }
    // The error is compared whole, not just its text, against `invalid_coordinate` built from the
    // input.
    EXPECT_EQ(Coordinate::from("$A$1").error(), Errorx::invalid_coordinate("$A$1"));
}

// Every setter rebuilds `raw` in upper case from the numbers, even a zero offset, so "b3" becomes
// "B3". `set_offset(5, 1)` on row 10, column 27 gives row 15, column 28, which is AB15.
TEST(OneBasedCoordinate, changes_rebuild_the_text_in_upper_case) {
    auto b3 = Coordinate::from("b3").value();
    b3.set_offset(0, 0);
    EXPECT_EQ(b3.raw, "B3");

    Coordinate c = Coordinate(2, 3);
    c.set_row(10);
    EXPECT_EQ(c.raw, "C10");
    c.set_col(27);
    EXPECT_EQ(c.raw, "AA10");
    c.set_offset(5, 1);
    EXPECT_EQ(c, Coordinate(15, 28));
    EXPECT_EQ(c.raw, "AB15");
}

// Offsets add in uint32 arithmetic modulo 2^32: the last row plus 1 is row 0, printed as "A0", and
// adding 4294967295 to both numbers subtracts one from each.
TEST(OneBasedCoordinate, offsets_wrap_around_without_stopping) {
    Coordinate last_row(4294967295u, 1);
    last_row.set_offset(1, 0);
    EXPECT_EQ(last_row.row, 0u);
    EXPECT_EQ(last_row.raw, "A0");

    Coordinate c(3, 3);
    c.set_offset(4294967295u, 4294967295u);  // minus one on both
    EXPECT_EQ(c, Coordinate(2, 2));
    EXPECT_EQ(c.raw, "B2");
}

// The base-row cell keeps the column at row 1, the base-column cell keeps the row at column 1, and
// the refer-row cell keeps the column at the given row. `debug()` shows all three fields, while
// fmt prints `raw` only.
TEST(OneBasedCoordinate, derived_cells_keep_the_row_or_the_column) {
    const Coordinate c7(7, 3);
    EXPECT_EQ(c7.to_base_row_coordinate().raw, "C1");
    EXPECT_EQ(c7.to_base_col_coordinate().raw, "A7");
    EXPECT_EQ(c7.to_refer_row_coordinate(9).raw, "C9");
    EXPECT_TRUE(c7.is_same_col(Coordinate(40, 3)));
    EXPECT_FALSE(c7.is_same_col(Coordinate(7, 4)));
    EXPECT_TRUE(c7.is_same_row(Coordinate(7, 1)));
    EXPECT_FALSE(c7.is_same_row(Coordinate(8, 3)));
    EXPECT_EQ(Coordinate::from("b3").value().debug(), "Coordinate { raw: \"b3\", row: 3, col: 2 }");
    EXPECT_EQ(fmt::format("{}", Coordinate::from("b3").value()), "b3");
}

// `raw` keeps the whole text, trailing ":C3" included, but the corners are only A1 and B2;
// `set_offset(0, 0)` rebuilds `raw` from the corners and drops the rest. Reversed corners are not
// swapped, and each keeps its own case.
TEST(OneBasedRange, new_from_str_keeps_the_text_and_the_corners_as_written) {
    auto range = Rangex::new_from_str("A1:B2:C3").value();
    EXPECT_EQ(range.raw, "A1:B2:C3");
    EXPECT_EQ(range.start.raw, "A1");
    EXPECT_EQ(range.end.raw, "B2");
    range.set_offset(0, 0);
    EXPECT_EQ(range.raw, "A1:B2");

    auto reversed = Rangex::new_from_str("C3:a1").value();
    EXPECT_EQ(reversed.start, Coordinate(3, 3));
    EXPECT_EQ(reversed.end.raw, "a1");
    EXPECT_EQ(reversed.end.col, 1u);
    EXPECT_EQ(reversed.display(), "start:C3 end:a1");
}

// Both corners move by the same rows and columns and `raw` is rebuilt, so the moved range equals
// one parsed from the expected text. A range built from two coordinates gets `raw` as "start:end".
TEST(OneBasedRange, set_offset_moves_both_corners) {
    struct Case { std::uint32_t rows; std::uint32_t cols; const char* moved; };
    const Case cases[] = {{3, 0, "A4:C5"}, {0, 2, "C1:E2"}, {1, 1, "B2:D3"}, {0, 0, "A1:C2"}};
    for (const auto& c : cases) {
        auto range = Rangex::new_from_str("A1:C2").value();
        range.set_offset(c.rows, c.cols);
        EXPECT_EQ(range.raw, c.moved);
        EXPECT_EQ(range, Rangex::new_from_str(c.moved).value());
    }
    EXPECT_EQ(Rangex(Coordinate(1, 1), Coordinate(3, 3)).raw, "A1:C3");
    EXPECT_EQ(Rangex(Coordinate(1, 1), Coordinate(3, 3)).display(), "start:A1 end:C3");
}

// The message is that of the wrapped coordinate error. Text without a colon reports the whole text
// as the coordinate, and an empty side reports "". `cause<Errorx>()` being non-null shows that the
// Errorx is carried inside the range's own error.
TEST(OneBasedRange, bad_texts_end_in_a_report_wrapping_the_address_error) {
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {"A1", "invalid coordinate: \"A1\""},
        {"", "invalid coordinate: \"\""},
        {"A1:", "invalid coordinate: \"\""},
        {":B2", "invalid coordinate: \"\""},
        {"$A$1:B2", "invalid coordinate: \"$A$1\""},
        {"A1:B2x", "invalid coordinate: \"B2x\""},
        {"A1:B99999999999", "parse int error"},
    };
    for (const auto& c : cases) {
        auto range = Rangex::new_from_str(c.text);
        ASSERT_FALSE(range.has_value()) << c.text;
        EXPECT_EQ(range.error().message(), c.message) << c.text;
        EXPECT_TRUE(range.error().cause<Errorx>() != nullptr) << c.text;
    }
}
