/*
 * Checks how rule texts become RuleItem and Rule values and back, and how
 * convert_rule_to_mapping_dict keys rules by their source. An item text is slug.sheet.address
 * split on dots. A sheet part that reads as an unsigned 32-bit number is taken as a zero-based
 * position and stored as the default name. Rule::parse trims each side of a '-' and keeps the
 * whole text as given. Setters and Rule::from rebuild raw_rule from the fields, so position forms
 * come out as names.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "logic/rule.hpp"

using namespace talvorlib::logic::rule;
using talvorlib::defs::table::table::SheetName;

namespace {

// Only for texts known to parse, where a failed parse is not what the test is about.
RuleItem item(const char* text) { return RuleItem::from(text).value(); }

}  // namespace

// The column comes from the letters and the row from the digits: "C5" gives column 3, row 5, and
// "c5" gives the same numbers.
TEST(RuleItem, from_reads_slug_sheet_and_address) {
    struct Case {
        const char* text;
        const char* slug;
        const char* sheet;
        const char* address;
        std::uint32_t row;
        std::uint32_t col;
    };
    // "4294967295" expects "Sheet0", which matches position plus one wrapping around in 32 bits.
    // ".Sheet1.A0" shows that an empty slug and row 0 are both accepted.
    const Case cases[] = {
        {"in.Sheet1.C5", "in", "Sheet1", "C5", 5, 3},
        // A number is a zero-based sheet position turned into the default sheet name.
        {"in.0.C5", "in", "Sheet1", "C5", 5, 3},
        {"in.+2.A1", "in", "Sheet3", "A1", 1, 1},
        {"in.4294967295.A1", "in", "Sheet0", "A1", 1, 1},
        // Anything that is not an unsigned 32-bit number stays a name.
        {"in.-2.A1", "in", "-2", "A1", 1, 1},
        {"in.4294967296.A1", "in", "4294967296", "A1", 1, 1},
        {"in. 2.A1", "in", " 2", "A1", 1, 1},
        {"in.+.A1", "in", "+", "A1", 1, 1},
        {"in..A1", "in", "", "A1", 1, 1},
        {"A.销售.B2", "A", "销售", "B2", 2, 2},
        // The address keeps its letter case.
        {"in.Sheet1.c5", "in", "Sheet1", "c5", 5, 3},
        {".Sheet1.A0", "", "Sheet1", "A0", 0, 1},
    };
    for (const auto& c : cases) {
        auto parsed = RuleItem::from(c.text);
        ASSERT_TRUE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed->file_slug, c.slug) << c.text;
        // The expected id is always built from a name, so a position written in the text must
        // already have been turned into one.
        EXPECT_EQ(parsed->sheet_id, SheetID(SheetName{c.sheet})) << c.text;
        EXPECT_EQ(parsed->coordinate.raw, c.address) << c.text;
        EXPECT_EQ(parsed->coordinate.row, c.row) << c.text;
        EXPECT_EQ(parsed->coordinate.col, c.col) << c.text;
        // The text is kept as typed: "in.0.C5" is not rewritten to "in.Sheet1.C5" until
        // update_raw_rule or a setter runs.
        EXPECT_EQ(parsed->raw_rule, c.text);
        EXPECT_FALSE(parsed->is_range) << c.text;
        // Parsed items have source false, while a default-made item has it true.
        EXPECT_FALSE(parsed->source) << c.text;
    }
}

// Any part count other than three gives the format error. Each of these texts splits into three
// parts, but the address is rejected: absolute "$C$5", an empty address, a trailing blank
// (RuleItem::from does not trim), and a range, which fails while its row digits are read.
TEST(RuleItem, from_rejects_bad_item_texts) {
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {"", "Invalid format RuleItem"},
        {"in.Sheet1", "Invalid format RuleItem"},
        {"in", "Invalid format RuleItem"},
        {"a.b.c.D4", "Invalid format RuleItem"},
        {"in.Sheet.1.C5", "Invalid format RuleItem"},
        {"in.Sheet1.$C$5", "invalid coordinate: \"$C$5\""},
        {"in.Sheet1.", "invalid coordinate: \"\""},
        {"in.Sheet1.C5 ", "invalid coordinate: \"C5 \""},
        {"in.Sheet1.A1:B2", "parse int error"},
    };
    for (const auto& c : cases) {
        auto parsed = RuleItem::from(c.text);
        ASSERT_FALSE(parsed.has_value()) << c.text;
        EXPECT_EQ(parsed.error().message(), c.message) << c.text;
    }
}

TEST(RuleItem, text_is_rebuilt_from_the_fields) {
    RuleItem parsed = item("in.0.C5");
    EXPECT_EQ(parsed.raw_rule, "in.0.C5");
    // The rebuild uses the stored name, so "0" becomes "Sheet1".
    parsed.update_raw_rule();
    EXPECT_EQ(parsed.raw_rule, "in.Sheet1.C5");

    // A position prints as a number, which parses back as a name: positions do
    // not survive the text form.
    const RuleItem by_position("in", SheetID::index(0), Coordinate(5, 3));
    EXPECT_EQ(by_position.raw_rule, "in.0.C5");
    EXPECT_FALSE(by_position.source);
    EXPECT_EQ(item("in.0.C5").sheet_id, SheetID("Sheet1"));
    EXPECT_NE(item("in.0.C5").sheet_id, by_position.sheet_id);

    // The rebuilt address keeps the lower-case letters of the text it came from.
    RuleItem lower = item("in.Sheet1.c5");
    lower.update_raw_rule();
    EXPECT_EQ(lower.raw_rule, "in.Sheet1.c5");
}

// Each setter rebuilds raw_rule. set_sheet_id leaves is_range alone, while set_coordinate clears
// it.
TEST(RuleItem, setters_keep_the_text_in_step) {
    RuleItem changed = item("in.Sheet1.C5");
    changed.is_range = true;
    changed.set_file_slug("out");
    EXPECT_EQ(changed.raw_rule, "out.Sheet1.C5");
    changed.set_sheet_id(SheetID::index(2));
    EXPECT_EQ(changed.raw_rule, "out.2.C5");
    EXPECT_TRUE(changed.is_range);
    // Coordinate takes the row first: column 28 is 1×26 + 2, which gives the letters "AB".
    changed.set_coordinate(Coordinate(3, 28));
    EXPECT_EQ(changed.raw_rule, "out.2.AB3");
    EXPECT_FALSE(changed.is_range);
    EXPECT_EQ(fmt::format("{}", changed), "out.2.AB3");
}

// Its raw_rule is empty until a rebuild: in Rule::from below, the same default prints as
// "na.1.A1".
TEST(RuleItem, default_is_the_placeholder) {
    const RuleItem placeholder;
    EXPECT_EQ(placeholder.file_slug, "na");
    EXPECT_EQ(placeholder.sheet_id, SheetID::index(1));
    EXPECT_EQ(placeholder.raw_rule, "");
    EXPECT_EQ(placeholder.coordinate, Coordinate(1, 1));
    EXPECT_FALSE(placeholder.is_range);
    EXPECT_TRUE(placeholder.source);
}

// Only the first two '-' pieces count: a third piece is dropped. With "--", the second piece is
// empty, so the destination is the default item. Ideographic space U+3000 is trimmed along with
// ASCII blanks.
TEST(Rule, parse_trims_each_part_and_keeps_the_text_as_given) {
    struct Case { const char* text; const char* src; const char* dest; const char* display; };
    const Case cases[] = {
        {"in.Sheet1.C5-out.Sheet1.B2", "in.Sheet1.C5", "out.Sheet1.B2", "[in.Sheet1.C5=>out.Sheet1.B2]"},
        {" in.Sheet1.C5 - out.Sheet1.B2 ", "in.Sheet1.C5", "out.Sheet1.B2", "[in.Sheet1.C5=>out.Sheet1.B2]"},
        {"\tin.Sheet1.C5\n-\r\nout.Sheet1.B2", "in.Sheet1.C5", "out.Sheet1.B2", "[in.Sheet1.C5=>out.Sheet1.B2]"},
        // Ideographic spaces, as typed with a Chinese input method, are blanks too.
        {"\u3000in.Sheet1.C5\u3000-out.Sheet1.B2", "in.Sheet1.C5", "out.Sheet1.B2",
         "[in.Sheet1.C5=>out.Sheet1.B2]"},
        {"in.Sheet1.C5-out.Sheet1.B2-na.1.A1", "in.Sheet1.C5", "out.Sheet1.B2", "[in.Sheet1.C5=>out.Sheet1.B2]"},
        // No destination: the placeholder, whose text stays empty.
        {"in.Sheet1.C5", "in.Sheet1.C5", "", "[in.Sheet1.C5=>]"},
        {"in.Sheet1.C5-", "in.Sheet1.C5", "", "[in.Sheet1.C5=>]"},
        {"in.Sheet1.C5-  ", "in.Sheet1.C5", "", "[in.Sheet1.C5=>]"},
        {"in.Sheet1.C5--out.Sheet1.B2", "in.Sheet1.C5", "", "[in.Sheet1.C5=>]"},
    };
    for (const auto& c : cases) {
        auto rule = Rule::parse(c.text);
        ASSERT_TRUE(rule.has_value()) << c.text;
        EXPECT_EQ(rule->raw_rule, c.text);
        EXPECT_EQ(rule->src.raw_rule, c.src) << c.text;
        EXPECT_EQ(rule->dest.raw_rule, c.dest) << c.text;
        EXPECT_EQ(rule->display(), c.display) << c.text;
        // An empty destination must equal a default RuleItem in every field, not only in its text.
        if (std::string(c.dest).empty()) {
            EXPECT_EQ(rule->dest, RuleItem()) << c.text;
        }
    }
}

// An empty or blank source piece gives the format error, and so does a slug with '-', since
// "my-file.Sheet1.A1" splits into "my" and "file.Sheet1.A1". An error in either item fails the
// whole rule.
TEST(Rule, parse_fails_on_a_bad_item) {
    struct Case { const char* text; const char* message; };
    const Case cases[] = {
        {"", "Invalid format RuleItem"},
        {"   ", "Invalid format RuleItem"},
        {"-out.Sheet1.B2", "Invalid format RuleItem"},
        {"in.Sheet1.C5-out.Sheet1", "Invalid format RuleItem"},
        // A slug with '-' splits the rule in the wrong place.
        {"my-file.Sheet1.A1", "Invalid format RuleItem"},
        {"in.Sheet1.$C$5-out.Sheet1.B2", "invalid coordinate: \"$C$5\""},
        {"in.Sheet1.C5-out.Sheet1.$B$2", "invalid coordinate: \"$B$2\""},
    };
    for (const auto& c : cases) {
        auto rule = Rule::parse(c.text);
        ASSERT_FALSE(rule.has_value()) << c.text;
        EXPECT_EQ(rule.error().message(), c.message) << c.text;
    }
}

// Rule::from rebuilds both item texts, joins them with '-' into raw_rule and shows them as
// "[src=>dest]". Each item keeps its own source flag.
TEST(Rule, from_rebuilds_both_texts_and_keeps_the_flags) {
    RuleItem src = item("in.0.C5");
    const Rule with_placeholder = Rule::from(src, RuleItem());
    EXPECT_EQ(with_placeholder.display(), "[in.Sheet1.C5=>na.1.A1]");
    EXPECT_EQ(with_placeholder.raw_rule, "in.Sheet1.C5-na.1.A1");
    EXPECT_TRUE(with_placeholder.dest.source);
    EXPECT_FALSE(with_placeholder.src.source);

    const Rule picked = Rule::from(RuleItem("in", "Sheet1", Coordinate(5, 3)), RuleItem("out", "Sheet1", Coordinate(2, 1)));
    EXPECT_EQ(picked.raw_rule, "in.Sheet1.C5-out.Sheet1.A2");
    // A rule made from name-based items survives its text form, unlike the position case above.
    EXPECT_EQ(Rule::parse(picked.raw_rule).value(), picked);
    EXPECT_EQ(fmt::format("{}", picked), "[in.Sheet1.C5=>out.Sheet1.A2]");
}

// Keys are rebuilt from the source fields, and a later rule with the same key replaces the earlier
// one. Of six rules, two share "in.Sheet1.C5", so five keys remain and C5 maps to C2. Keys keep
// the letter case of the address, so "c7" and "C7" are different keys.
TEST(MappingDict, maps_source_keys_to_destinations_and_later_rules_win) {
    const std::vector<Rule> rules = {
        Rule::parse("in.Sheet1.C5-out.Sheet1.A2").value(),
        Rule::parse("in.Sheet1.D5-out.Sheet1.B2").value(),
        Rule::parse("in.Sheet1.C5-out.Sheet1.C2").value(),
        Rule::parse("in.Sheet1.c7-out.Sheet1.D2").value(),
        // The key is built from the fields: position 0 is "Sheet1" here.
        Rule::parse("in.0.E5-out.Sheet1.E2").value(),
        Rule::from(RuleItem("A", SheetID::index(2), Coordinate(1, 1)), RuleItem("out", "Sheet1", Coordinate(2, 6))),
    };
    const auto mapping = convert_rule_to_mapping_dict(rules);
    EXPECT_EQ(mapping.size(), 5u);
    EXPECT_EQ(mapping.at("in.Sheet1.C5").raw_rule, "out.Sheet1.C2");
    EXPECT_EQ(mapping.at("in.Sheet1.D5").raw_rule, "out.Sheet1.B2");
    EXPECT_EQ(mapping.at("in.Sheet1.c7").raw_rule, "out.Sheet1.D2");
    EXPECT_FALSE(mapping.contains("in.Sheet1.C7"));
    EXPECT_EQ(mapping.at("in.Sheet1.E5").raw_rule, "out.Sheet1.E2");
    EXPECT_FALSE(mapping.contains("in.0.E5"));
    EXPECT_EQ(mapping.at("A.2.A1").raw_rule, "out.Sheet1.F2");
    // mapping_key joins slug, sheet and address with dots, matching the keys built from the rules.
    EXPECT_EQ(mapping.at(mapping_key("in", "Sheet1", "D5")), rules[1].dest);
    EXPECT_TRUE(convert_rule_to_mapping_dict({}).empty());
}
