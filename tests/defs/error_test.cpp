/*
 * Tests for the error types: each Errorx variant gives a fixed display text, Report wraps an
 * Errorx and layers context messages over it, and parse_u32 reports failures with the texts of the
 * standard unsigned integer parse.
 */
#include <gtest/gtest.h>

#include "defs/error.hpp"

using namespace talvorlib::defs::error;

// The display text names the variant only. The book variant drops the file name and reason it was
// built with, and the coordinate variant quotes its input.
TEST(Errorx, display_texts_are_fixed_per_variant) {
    EXPECT_EQ(Errorx::sheet_not_found().display(), "not found the sheet");
    EXPECT_EQ(Errorx(xlsx::Error("a.xlsx", "not a zip archive")).display(), "not found the book");
    EXPECT_EQ(Errorx::invalid_coordinate("$A$1").display(), "invalid coordinate: \"$A$1\"");
    // Quotes, backslashes and newlines in the coordinate are escaped inside the quotes, so the
    // shown input cannot be misread.
    EXPECT_EQ(Errorx::invalid_coordinate("a\"b\\c\n").display(), "invalid coordinate: \"a\\\"b\\\\c\\n\"");
    EXPECT_EQ(Errorx(ParseIntError{ParseIntError::Kind::PosOverflow}).display(), "parse int error");
}

TEST(Report, wraps_an_errorx_with_its_text_unchanged_and_keeps_the_detail_in_the_chain) {
    Report report = Errorx(xlsx::Error("shop1.xlsx", "not a zip archive"));
    EXPECT_EQ(report.message(), "not found the book");
    // This is asserted first so that the next line never dereferences a null cause.
    ASSERT_TRUE(report.cause<Errorx>() != nullptr);
    EXPECT_TRUE(report.cause<Errorx>()->is<Errorx::BookNotFound>());
    // context replaces what message() returns with the newest text. chain() joins every layer from
    // newest to oldest with ": ", and ends with the file name and reason that display() left out.
    report.context("read source failed");
    EXPECT_EQ(report.message(), "read source failed");
    EXPECT_EQ(report.chain(), "read source failed: not found the book: shop1.xlsx: not a zip archive");
}

TEST(ParseU32, follows_the_standard_unsigned_parse) {
    struct Case { const char* text; std::optional<std::uint32_t> value; const char* error; };
    const Case cases[] = {
        {"0", 0u, ""}, {"+7", 7u, ""}, {"4294967295", 4294967295u, ""},
        {"4294967296", std::nullopt, "number too large to fit in target type"},
        {"1B", std::nullopt, "invalid digit found in string"},
        // Digit by digit: the overflow at the tenth digit comes before the bad 'x'...
        {"99999999999x", std::nullopt, "number too large to fit in target type"},
        // ...while on one character a bad digit wins.
        {"4294967295x", std::nullopt, "invalid digit found in string"},
        {"12x99999999999", std::nullopt, "invalid digit found in string"},
        {"-5", std::nullopt, "invalid digit found in string"},
        {"-", std::nullopt, "invalid digit found in string"},
        {" 1", std::nullopt, "invalid digit found in string"},
        {"", std::nullopt, "cannot parse integer from empty string"},
        {"+", std::nullopt, "invalid digit found in string"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_u32(c.text);
        if (c.value) {
            ASSERT_TRUE(parsed.has_value()) << c.text;
            EXPECT_EQ(*parsed, *c.value) << c.text;
        } else {
            ASSERT_FALSE(parsed.has_value()) << c.text;
            EXPECT_EQ(parsed.error().text(), c.error) << c.text;
        }
    }
}
