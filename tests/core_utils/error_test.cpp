// The error report shared by the app and the widget libraries, with error
// types of its own: it must keep any typed error without knowing its type.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <core_utils/error.hpp>

namespace {

using core_utils::error::debug_quote;
using core_utils::error::Report;
using core_utils::error::Result;

// Shaped like the table model's errors: a fixed display text and maybe a wrapped one.
struct SheetMissing {
    // The fields compared by the defaulted `operator==` when the cause is read back.
    std::string sheet;
    std::optional<std::string> reason;
    // The single text that `message` returns.
    std::string display() const { return "no sheet " + sheet; }
    // Becomes the part after ": " in `chain`; with no reason the chain is only the display text.
    std::optional<std::string> source_text() const { return reason; }
    bool operator==(const SheetMissing&) const = default;
};

// Shaped like the workbook layer's error: one text.
struct FileError {
    // Offers only `text`, so a `Report` built from it keeps the text but no typed cause.
    std::string text() const { return "book.xlsx: not a zip archive"; }
};

// The `std::unexpected` value converts into `Result`'s error, a `Report` that keeps `SheetMissing`
// as its cause.
Result<int> fails_with_sheet_missing() { return std::unexpected(SheetMissing{"Data", "the book has 2 sheets"}); }

TEST(Report, keeps_a_typed_error_that_callers_get_back_by_its_type) {
    auto result = fails_with_sheet_missing();
    ASSERT_FALSE(result);
    // Copied out so the later context call can be shown to leave this report untouched.
    Report report = result.error();
    ASSERT_NE(report.cause<SheetMissing>(), nullptr);
    EXPECT_EQ(*report.cause<SheetMissing>(), (SheetMissing{"Data", "the book has 2 sheets"}));
    EXPECT_EQ(report.cause<FileError>(), nullptr);
    // `message` is the display text alone; the reason appears only in `chain`.
    EXPECT_EQ(report.message(), "no sheet Data");

    // `with_context` returns a new report with the context in front: chain "read A failed: no
    // sheet Data: the book has 2 sheets".
    const Report outer = report.with_context("read A failed");
    EXPECT_EQ(report.chain(), "no sheet Data: the book has 2 sheets") << "with_context leaves the original alone";
    EXPECT_EQ(outer.chain(), "read A failed: no sheet Data: the book has 2 sheets");
    // `messages` lists context and display texts, not the wrapped reason.
    EXPECT_EQ(outer.messages(), (std::vector<std::string>{"read A failed", "no sheet Data"}));
    ASSERT_NE(outer.cause<SheetMissing>(), nullptr) << "the context keeps the cause";

    EXPECT_EQ(Report(SheetMissing{"Data", std::nullopt}).chain(), "no sheet Data");
}

TEST(Report, text_errors_and_plain_messages_keep_no_cause) {
    Report from_file = FileError{};
    EXPECT_EQ(from_file.chain(), "book.xlsx: not a zip archive");
    // `FileError` has no display/source shape, so it is not kept as a cause.
    EXPECT_EQ(from_file.cause<FileError>(), nullptr);
    Report plain("cannot save the output");
    // `context` changes the report in place and chains: the last call comes outermost and becomes
    // `message`.
    plain.context("run failed").context("conversion");
    EXPECT_EQ(plain.chain(), "conversion: run failed: cannot save the output");
    EXPECT_EQ(plain.message(), "conversion");
}

TEST(DebugQuote, escapes_quotes_backslashes_and_control_characters) {
    struct Case {
        std::string text;
        const char* quoted;
    };
    const Case cases[] = {
        {"", "\"\""},
        {"invalid config", "\"invalid config\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"l1\nl2\r\t", "\"l1\\nl2\\r\\t\""},
        {std::string("nul\0", 4), "\"nul\\0\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"编号 ✓", "\"编号 ✓\""},
    };
    for (const auto& c : cases) EXPECT_EQ(debug_quote(c.text), c.quoted) << c.quoted;
}

}  // namespace
