/*
 * Tests for the zero-based coordinate helpers: column letters and numbers converted both ways,
 * addresses printed and parsed with rows and columns counted from 0, and ranges read from
 * "start:end" text. Errors carry either one of the two fixed messages kept below or a standard
 * integer parse text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "defs/table/zero_based.hpp"

using namespace talvorlib::defs::table::zero_based::coordinate;

namespace {
// These are the two fixed messages that the address parsers return, and the tests compare error
// texts against them exactly.
const std::string invalid_address = "无效的 Excel 地址格式";
const std::string upper_case_only = "只支持大写字母 A-Z";
}  // namespace

TEST(ZeroBasedColumns, letters_and_numbers_convert_both_ways) {
    struct Case { std::uint32_t col; const char* letters; };
    // Letters count in base 26 with A as 1, less one. "XFD" is (24·26 + 6)·26 + 4 = 16384, so it
    // is column 16383.
    const Case cases[] = {{0, "A"}, {25, "Z"}, {26, "AA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}};
    for (const auto& c : cases) {
        EXPECT_EQ(int_to_xls_col(c.col), c.letters) << c.col;
        auto col = xls_col_to_int(c.letters);
        ASSERT_TRUE(col.has_value()) << c.letters;
        EXPECT_EQ(*col, c.col) << c.letters;
    }
    // Empty letters sum to 0, and subtracting one wraps to the largest value.
    EXPECT_EQ(xls_col_to_int("").value(), 4294967295u);
    // col + 1 wraps to 0, which has no letters.
    EXPECT_EQ(int_to_xls_col(4294967295u), "");
}

TEST(ZeroBasedColumns, accept_upper_case_letters_only) {
    // Lower case, "$", digits, spaces and non-ASCII bytes all fail with the same message, wherever
    // the bad character sits.
    for (const char* letters : {"a", "xfd", "Ab", "$A", "A1", " A", "\xC3\x84", "\xFF"}) {
        auto col = xls_col_to_int(letters);
        ASSERT_FALSE(col.has_value()) << letters;
        EXPECT_EQ(col.error().message(), upper_case_only) << letters;
    }
}

TEST(ZeroBasedAddress, is_printed_one_more_than_its_numbers) {
    EXPECT_EQ(to_xls_addr(0, 0), "A1");
    // Both numbers gain one when printed. Column 27 becomes 28, which is "AB" (1·26 + 2), and row
    // 2 prints as 3.
    EXPECT_EQ(to_xls_addr(2, 27), "AB3");
    // Row 4294967295 plus one wraps to 0.
    EXPECT_EQ(to_xls_addr(4294967295u, 0), "A0");
}

TEST(ZeroBasedAddress, parse_gives_zero_based_numbers_or_the_family_texts) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> row_col;
        std::string error;
    };
    // Text without leading letters, or letters with no number after them, is an invalid address.
    // Once the letters are split off, the rest goes to the integer parse, so any trailing text
    // fails there.
    const Case cases[] = {
        {"A1", std::pair{0u, 0u}, ""},
        {"C1", std::pair{0u, 2u}, ""},
        {"XFD1048576", std::pair{1048575u, 16383u}, ""},
        {"A4294967295", std::pair{4294967294u, 0u}, ""},
        // Row 0 written: 0 less 1 wraps.
        {"A0", std::pair{4294967295u, 0u}, ""},
        {"a1", std::nullopt, upper_case_only},
        {"$A$1", std::nullopt, upper_case_only},
        // The letters are checked before the number.
        {"a1x", std::nullopt, upper_case_only},
        {"1A", std::nullopt, invalid_address},
        {"AB", std::nullopt, invalid_address},
        {"", std::nullopt, invalid_address},
        {"A1B", std::nullopt, "invalid digit found in string"},
        {"A1:B2", std::nullopt, "invalid digit found in string"},
        {"A4294967296", std::nullopt, "number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_xls_addr(c.text);
        if (c.row_col) {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(*parsed, *c.row_col) << c.text;
            // Coordinate::new_from_str must agree with parse_xls_addr on every case, in its
            // numbers and in its error texts alike.
            EXPECT_EQ(Coordinate::new_from_str(c.text).value(), (Coordinate{c.row_col->first, c.row_col->second}));
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.text;
            EXPECT_EQ(parsed.error().message(), c.error) << c.text;
            EXPECT_EQ(Coordinate::new_from_str(c.text).error().message(), c.error) << c.text;
        }
    }
}

TEST(ZeroBasedRange, new_from_str_reads_the_first_two_corners) {
    struct Case { const char* text; Coordinate start; Coordinate end; const char* display; };
    // The corners are kept in the order written and never sorted, and any text after a second ':'
    // is ignored.
    const Case cases[] = {
        {"A1:C3", {0, 0}, {2, 2}, "start:(row:0 col:0) end:(row:2 col:2)"},
        {"A1:B2:C3", {0, 0}, {1, 1}, "start:(row:0 col:0) end:(row:1 col:1)"},
        {"C3:A1", {2, 2}, {0, 0}, "start:(row:2 col:2) end:(row:0 col:0)"},
    };
    for (const auto& c : cases) {
        auto range = Rangex::new_from_str(c.text);
        ASSERT_TRUE(range.has_value()) << c.text;
        EXPECT_EQ(range->start, c.start) << c.text;
        EXPECT_EQ(range->end, c.end) << c.text;
        EXPECT_EQ(range->display(), c.display);
    }
    EXPECT_EQ((Coordinate{0, 2}.display()), "(row:0 col:2)");
    EXPECT_EQ(fmt::format("{}", (Coordinate{0, 2})), "(row:0 col:2)");
}

TEST(ZeroBasedRange, bad_texts_return_the_first_failure) {
    struct Case { const char* text; std::string message; };
    // A missing ':' or an empty second corner is an invalid address. The first corner is parsed
    // fully before the second, so "A0x" fails on its number before "b2" is looked at.
    const Case cases[] = {
        {"A1", invalid_address},
        {"", invalid_address},
        {"A1:", invalid_address},
        {"a1:B2", upper_case_only},
        {"A1:b2", upper_case_only},
        {"A1:B2x", "invalid digit found in string"},
        {"A0x:b2", "invalid digit found in string"},
    };
    for (const auto& c : cases) {
        auto range = Rangex::new_from_str(c.text);
        ASSERT_FALSE(range.has_value()) << c.text;
        EXPECT_EQ(range.error().message(), c.message) << c.text;
    }
}
