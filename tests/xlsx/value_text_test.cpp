// The text form of cell values and the typed assignment of text to a cell.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include <xlsx/worksheet.hpp>

namespace {

using xlsx::CellValue;
using xlsx::ErrorValue;

struct Assignment {
    std::string text;
    CellValue expected;
};

// Quotes the text when gtest names a failing case, so leading or trailing spaces, as in " 12" or
// "#N/A ", stay visible in the report.
void PrintTo(const Assignment& a, std::ostream* out) { *out << '"' << a.text << '"'; }

class TypedAssignment : public testing::TestWithParam<Assignment> {};

// The cell starts with a formula so that each case also checks that assign_text drops it; the
// setters tested in CellAccess keep the formula instead.
TEST_P(TypedAssignment, stores_text_with_the_type_it_reads_as) {
    const auto& [text, expected] = GetParam();
    xlsx::Cell cell;
    cell.set_formula(xlsx::Formula("A1+1"));
    cell.assign_text(text);
    EXPECT_EQ(cell.value(), expected) << "text: \"" << text << "\"";
    EXPECT_TRUE(cell.formula().empty()) << "assignment must remove the formula";
}

// Accepted numbers may carry a sign, a bare leading or trailing point, leading zeros or an
// exponent. Booleans read in any case, and known error codes read in any case and are stored
// upper-cased, so "#n/a" becomes "#N/A". Surrounding spaces, a decimal comma, hex, units, or an
// exponent with no mantissa or no digits all keep the text unchanged. Empty text gives an empty
// cell (monostate), not an empty string.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedAssignment,
    testing::Values(Assignment{"12", 12.0}, Assignment{"1e3", 1000.0}, Assignment{"-0.5", -0.5},
                    Assignment{"+7", 7.0}, Assignment{".5", 0.5}, Assignment{"5.", 5.0},
                    Assignment{"00123", 123.0}, Assignment{"1E-2", 0.01},
                    Assignment{"true", true}, Assignment{"FALSE", false}, Assignment{"TrUe", true},
                    Assignment{"#n/a", ErrorValue{"#N/A"}}, Assignment{"#DIV/0!", ErrorValue{"#DIV/0!"}},
                    Assignment{"#name?", ErrorValue{"#NAME?"}}, Assignment{"#data!", ErrorValue{"#DATA!"}},
                    // Texts that only read as non-finite numbers stay text: a workbook cannot hold them.
                    Assignment{"nan", std::string("nan")}, Assignment{"NaN", std::string("NaN")},
                    Assignment{"inf", std::string("inf")}, Assignment{"-Infinity", std::string("-Infinity")},
                    Assignment{"1e999", std::string("1e999")},
                    Assignment{"12 kg", std::string("12 kg")}, Assignment{" 12", std::string(" 12")},
                    Assignment{"1,5", std::string("1,5")}, Assignment{"0x10", std::string("0x10")},
                    Assignment{"e5", std::string("e5")}, Assignment{"1e", std::string("1e")},
                    Assignment{"#N/A ", std::string("#N/A ")}, Assignment{"中文", std::string("中文")},
                    Assignment{"", std::monostate{}}));

// Pairs a value with the exact text that render_value_text must produce for it.
struct Rendering {
    CellValue value;
    std::string expected;
};

void PrintTo(const Rendering& r, std::ostream* out) { *out << '"' << r.expected << '"'; }

class ValueText : public testing::TestWithParam<Rendering> {};

TEST_P(ValueText, renders_each_kind_of_value) {
    EXPECT_EQ(xlsx::render_value_text(GetParam().value), GetParam().expected);
}

// Numbers never come out in exponent form: 1e16 is written out in full, 1.5e-7 becomes
// "0.00000015", and 1e300 becomes a 1 with 300 zeros. -0.0 renders as "0", and 0.1 + 0.2 keeps 17
// digits because fewer would read back as a different double. Rich text renders as its run texts
// joined, with fonts ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValueText,
    testing::Values(Rendering{3.0, "3"}, Rendering{0.1, "0.1"}, Rendering{-0.5, "-0.5"}, Rendering{-0.0, "0"},
                    Rendering{1e16, "10000000000000000"}, Rendering{1.5e-7, "0.00000015"},
                    Rendering{1e6, "1000000"}, Rendering{-40.0, "-40"}, Rendering{999999999999999.0, "999999999999999"},
                    Rendering{1e15, "1000000000000000"}, Rendering{-123456789012345.0, "-123456789012345"},
                    Rendering{1234567.125, "1234567.125"}, Rendering{0.1 + 0.2, "0.30000000000000004"},
                    Rendering{1e300, "1" + std::string(300, '0')}, Rendering{true, "TRUE"}, Rendering{false, "FALSE"},
                    Rendering{ErrorValue{"#DIV/0!"}, "#DIV/0!"}, Rendering{std::string("as stored "), "as stored "},
                    Rendering{xlsx::RichText{{{"bold ", xlsx::Font{}}, {"plain", std::nullopt}}}, "bold plain"},
                    Rendering{std::monostate{}, ""}));

// Each number is rendered and then read back with typed_value, and the result must be the same
// double with no exponent in the text. denorm_min needs hundreds of zeros after the point, and max
// needs over 300 digits before it. The literal 9007199254740993.0 cannot be held exactly and
// rounds to 2^53 first, so that rounded double is what gets checked.
TEST(ValueText, numbers_survive_render_and_assign_exactly) {
    for (double number : {0.1, 1.0 / 3.0, 123456789.987654321, -2.5e-12, 9007199254740993.0, 1e21,
                          std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min()}) {
        std::string text = xlsx::render_value_text(number);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        EXPECT_EQ(xlsx::typed_value(text), CellValue(number)) << text;
    }
}

// Numbers of every magnitude: positional, exact, and with the shortest digits
// that read back (those of the scientific form).
TEST(ValueText, numbers_render_with_their_shortest_digits_in_positional_form) {
    // A fixed seed makes every run draw the same 20000 numbers, so a failure can be reproduced.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    // Together with the mantissa in [1, 10), this spans magnitudes from 1e-25 up to just under
    // 1e26.
    std::uniform_int_distribution<int> exponent(-25, 25);
    // Keeps only the digits before any 'e' and strips leading and trailing zeros, so "0.00015" and
    // "1.5e-04" both give "15". This compares digit strings while ignoring where the point sits.
    auto significant = [](std::string_view text) {
        std::string digits;
        for (char c : text.substr(0, text.find('e')))
            if (c >= '0' && c <= '9') digits += c;
        // The min guards the all-zero case, where find_first_not_of returns npos; the whole string
        // is then erased, and zero gives "".
        digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
        while (!digits.empty() && digits.back() == '0') digits.pop_back();
        return digits;
    };
    for (int i = 0; i < 20000; ++i) {
        double number = mantissa(random) * std::pow(10.0, exponent(random));
        // Rounding to quarters turns every magnitude below 0.125 into 0. When i is also even, the
        // result is negated to -0.0.
        if (i % 3 == 0) number = std::round(number * 4) / 4;  // quarters, like prices
        if (i % 2 == 0) number = -number;
        const std::string text = xlsx::render_value_text(number);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        ASSERT_EQ(xlsx::typed_value(text), CellValue(number)) << text;
        // With no precision given, to_chars in scientific format writes the shortest digits that
        // read back to the same double. 64 chars is far more than any double needs in that form.
        std::array<char, 64> scientific;
        auto end = std::to_chars(scientific.data(), scientific.data() + scientific.size(), number,
                                 std::chars_format::scientific).ptr;
        ASSERT_EQ(significant(text), significant(std::string_view(scientific.data(), end - scientific.data())))
            << text;
    }
}

// Copying a cell goes by its value, not its text: the text of "00123" would be
// assigned back as the number 123, and that of an ID number as a number
// without its last digits.
TEST(ValueText, a_copied_value_keeps_its_type_where_its_text_would_not) {
    // A value paired with what assign_text stores when given that value's rendered text, which
    // shows the type a round trip through text would lose.
    struct Copy {
        CellValue value;
        CellValue through_text;
    };
    // The 18-digit ID passes through text as a double, and both sides of the check round the same
    // way. -0.0 copies with its sign but comes back as 0.0 through text.
    const Copy copies[] = {
        {std::string("00123"), 123.0},
        {std::string("110101199003071234"), 110101199003071234.0},
        {std::string("TRUE"), true},
        {std::string("#N/A"), ErrorValue{"#N/A"}},
        {std::string(" 42"), std::string(" 42")},
        {-0.0, 0.0},
        {1e300, 1e300},
        {false, false},
        {ErrorValue{"#DIV/0!"}, ErrorValue{"#DIV/0!"}},
        {CellValue(), CellValue()},
    };
    for (const auto& copy : copies) {
        const std::string text = xlsx::render_value_text(copy.value);
        SCOPED_TRACE(text);
        const CellValue copied = xlsx::plain_value(copy.value);
        EXPECT_EQ(copied, copy.value);
        // The signbit check is needed because == treats -0.0 and 0.0 as equal, so the plain
        // equality above cannot tell whether the sign survived the copy.
        if (const double* number = std::get_if<double>(&copy.value)) {
            EXPECT_EQ(std::signbit(std::get<double>(copied)), std::signbit(*number));
        }
        xlsx::Cell retyped;
        retyped.assign_text(text);
        EXPECT_EQ(retyped.value(), copy.through_text);
    }
}

TEST(ValueText, rich_text_is_copied_as_its_plain_text_and_blank_values_are_told_without_rendering) {
    xlsx::Font bold;
    bold.bold = true;
    const xlsx::RichText rich{{{"007 ", std::nullopt}, {"号", bold}}};
    // plain_value turns rich text into a std::string of its runs joined, with the fonts dropped.
    EXPECT_EQ(xlsx::plain_value(rich), CellValue(std::string("007 号")));

    struct Blank {
        CellValue value;
        bool blank;
    };
    // Blank means no value, an empty string, or rich text with no runs or only empty runs. A
    // space, zero, false and an error are not blank.
    const Blank values[] = {
        {CellValue(), true},
        {std::string(), true},
        {xlsx::RichText{}, true},
        {xlsx::RichText{{{"", bold}}}, true},
        {rich, false},
        {std::string(" "), false},
        {0.0, false},
        {false, false},
        {ErrorValue{"#N/A"}, false},
    };
    for (const auto& [value, blank] : values) {
        EXPECT_EQ(xlsx::is_blank(value), blank) << value.index() << " \"" << xlsx::render_value_text(value) << '"';
        // For every case, blankness matches exactly the values that render as an empty string.
        EXPECT_EQ(xlsx::is_blank(value), xlsx::render_value_text(value).empty());
    }
}

// The cell text comes from the stored value alone; the formula is not evaluated.
TEST(ValueText, a_formula_cell_renders_its_cached_value_only) {
    xlsx::Cell cell;
    cell.set_value(25.0);
    cell.set_formula(xlsx::Formula("B1*2"));
    EXPECT_EQ(cell.text(), "25");
}

// What a cell hands out is what it was given, whichever way it was set: each
// kind reads back through its own accessor, as a CellValue and as text, and the
// accessors of the other kinds give nothing.
TEST(CellAccess, each_kind_of_value_reads_back_through_its_accessors) {
    xlsx::RichText rich{{{"红", xlsx::Font{}}, {"色", std::nullopt}}};
    struct Case {
        const char* label;
        // Every setter is a capture-free lambda so it can convert to a function pointer. The rich
        // text is therefore passed in as an argument rather than captured.
        void (*set)(xlsx::Cell&, const xlsx::RichText&);
        xlsx::ValueKind kind;
        CellValue value;
        std::string text;
    };
    const Case cases[] = {
        {"empty", [](xlsx::Cell& c, const xlsx::RichText&) { c.clear_value(); }, xlsx::ValueKind::Empty, CellValue(), ""},
        {"text", [](xlsx::Cell& c, const xlsx::RichText&) { c.set_text_value("007 编号"); }, xlsx::ValueKind::Text,
         CellValue(std::string("007 编号")), "007 编号"},
        {"long text", [](xlsx::Cell& c, const xlsx::RichText&) { c.set_text_value(std::string(300, 'x')); },
         xlsx::ValueKind::Text, CellValue(std::string(300, 'x')), std::string(300, 'x')},
        {"number", [](xlsx::Cell& c, const xlsx::RichText&) { c.set_number(-0.1); }, xlsx::ValueKind::Number,
         CellValue(-0.1), "-0.1"},
        {"boolean", [](xlsx::Cell& c, const xlsx::RichText&) { c.set_boolean(true); }, xlsx::ValueKind::Boolean,
         CellValue(true), "TRUE"},
        {"error", [](xlsx::Cell& c, const xlsx::RichText&) { c.set_error("#N/A"); }, xlsx::ValueKind::Error,
         CellValue(ErrorValue{"#N/A"}), "#N/A"},
        {"rich text", [](xlsx::Cell& c, const xlsx::RichText& r) { c.set_rich_text(r); }, xlsx::ValueKind::RichText,
         CellValue(rich), "红色"},
        {"value", [](xlsx::Cell& c, const xlsx::RichText&) { c.set_value(CellValue(std::string("by value"))); },
         xlsx::ValueKind::Text, CellValue(std::string("by value")), "by value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        xlsx::Cell cell;
        // Each case starts from a number and a formula, so it shows that the setter replaces the
        // old value and leaves the formula in place.
        cell.set_number(7.0);  // every setter replaces what was there
        cell.set_formula(xlsx::Formula("A1&B1"));
        c.set(cell, rich);
        EXPECT_EQ(cell.kind(), c.kind);
        EXPECT_EQ(cell.value(), c.value);
        EXPECT_EQ(cell.text(), c.text);
        EXPECT_EQ(cell.blank(), c.text.empty());
        EXPECT_EQ(cell.formula().text(), "A1&B1") << "a value set keeps the formula whose result it is";
        // Every accessor for another kind returns its default: an empty view, 0.0, false, an empty
        // code or empty rich text.
        EXPECT_EQ(cell.text_value(), c.kind == xlsx::ValueKind::Text ? std::string_view(c.text) : "");
        EXPECT_EQ(cell.number(), c.kind == xlsx::ValueKind::Number ? -0.1 : 0.0);
        EXPECT_EQ(cell.boolean(), c.kind == xlsx::ValueKind::Boolean);
        EXPECT_EQ(cell.error_code(), c.kind == xlsx::ValueKind::Error ? "#N/A" : "");
        EXPECT_EQ(cell.rich_text(), c.kind == xlsx::ValueKind::RichText ? rich : xlsx::RichText{});

        // A copy holds the plain value, and the source keeps its own.
        xlsx::Cell copy;
        // copy_plain_value copies the value as plain_value gives it, with no formula, and leaves
        // the source cell untouched.
        copy.copy_plain_value(cell);
        EXPECT_EQ(copy.value(), xlsx::plain_value(c.value));
        EXPECT_EQ(copy.text(), c.text);
        EXPECT_FALSE(copy.has_formula());
        EXPECT_EQ(cell.value(), c.value);
        // Clearing the formula afterwards must leave the cell without one, whichever kind of value
        // it holds.
        cell.clear_formula();
        EXPECT_FALSE(cell.has_formula());
    }
}

}  // namespace
