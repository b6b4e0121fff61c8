// The text forms of both rule-mode configurations.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "logic/advanced_extract/config.hpp"
#include "logic/table_to_single_row/config.hpp"

namespace {

namespace t2r = talvorlib::logic::table_to_single_row;
namespace ae = talvorlib::logic::advanced_extract;
using talvorlib::defs::header::SheetParam;

// A default table-to-row config displays begin row 2, count 1 and an empty primary key, and it
// starts with no input files and no output file.
TEST(TableToRowConfig, starts_with_the_documented_defaults) {
    t2r::Config config;
    EXPECT_EQ(config.display(), "param: begin=2, count=1, primary_key=");
    EXPECT_TRUE(config.input_files.empty());
    EXPECT_TRUE(config.output_file.empty());
}

// Each setting is matched by the last dotted part of its name, so "sheet.key" sets the primary key
// and "x.y.begin" sets begin. "mode" matches no field and is ignored. The later count line
// replaces count = 7. Its expected value of 4 shows that a leading plus is accepted and that the
// text after a second "=" is not part of the value.
TEST(TableToRowConfig, reads_settings_by_the_last_part_of_their_name) {
    auto config = t2r::Config::from(
        "[setting]\n"
        "sheet.key = C1\n"
        "x.y.begin = 5\n"
        "count = 7\n"
        "mode = 3\n"
        "a.b.count = +4 = 9\n");
    // The error chain is printed only when parsing fails, so a failure shows every cause instead
    // of a bare false.
    ASSERT_TRUE(config) << config.error().chain();
    EXPECT_EQ(config->sheet_param, (SheetParam{.begin_index = 5, .count = 4, .primary_key = "C1"}));
}

// Lines are read with CRLF or LF endings. Text after "#" is dropped from a rule line. An indented
// "# [header]" is a whole comment, so it does not switch sections. The header section comes after
// the record section in the text but is displayed first.
TEST(TableToRowConfig, keeps_rule_order_and_skips_comments_and_blank_lines) {
    auto config = t2r::Config::from(
        "# a form of shop reports\r\n"
        "\r\n"
        "[record]\r\n"
        "in.Sheet1.C5-out.Sheet1.B2 # the shop name\r\n"
        "   # [header]\n"
        "in.Sheet1.F9\n"
        "in.Sheet1.F9\n"
        "[header]\n"
        "na.1.C5-out.Sheet1.B1\n");
    ASSERT_TRUE(config) << config.error().chain();
    // A rule written without a destination displays as "src=>" with nothing after the arrow. The
    // repeated F9 line is kept as a second record rule rather than merged.
    EXPECT_EQ(config->display(),
              "param: begin=2, count=1, primary_key=\n"
              "header 0: [na.1.C5=>out.Sheet1.B1]\n"
              "record 0: [in.Sheet1.C5=>out.Sheet1.B2]\n"
              "record 1: [in.Sheet1.F9=>]\n"
              "record 2: [in.Sheet1.F9=>]");
    // The two identical lines parse to equal rules, yet both stay in the list at indexes 1 and 2.
    EXPECT_EQ(config->record_rules[1], config->record_rules[2]);
    EXPECT_TRUE(config->record_rules[1].dest.source);
}

// One failing text for both parsers, with the name gtest gives the instantiated case.
struct BadText {
    const char* name;
    const char* text;
    const char* message;  // the report's outermost message
};

// gtest prints a failing parameter through PrintTo, so a case is shown by its name rather than as
// raw struct bytes.
void PrintTo(const BadText& bad, std::ostream* out) { *out << bad.name; }

class ConfigTextErrors : public testing::TestWithParam<BadText> {};

// Both configurations read the same line structure, so each bad text must
// fail in both, with the same report.
TEST_P(ConfigTextErrors, end_in_a_report_naming_the_line) {
    // Both parsers get the same text, and each must reject it with the identical outermost
    // message.
    const BadText& bad = GetParam();
    auto table = t2r::Config::from(bad.text);
    auto extract = ae::Config::from(bad.text);
    // These asserts run before any error() call, so a parse that unexpectedly succeeds ends the
    // test instead of reading an error it does not have.
    ASSERT_FALSE(table);
    ASSERT_FALSE(extract);
    EXPECT_EQ(table.error().message(), bad.message);
    EXPECT_EQ(extract.error().message(), bad.message);
}

INSTANTIATE_TEST_SUITE_P(
    LeftOpenCases, ConfigTextErrors,
    testing::Values(
        BadText{"content_before_any_section", "# rules\nin.Sheet1.C5\n[record]\n",
                "line 2: \"in.Sheet1.C5\" comes before any [setting], [header] or [record] section"},
        BadText{"setting_without_equals", "[setting]\nA.key = C1\nA.begin 3\n",
                "line 3: setting \"A.begin 3\" has no \"=\""},
        BadText{"negative_begin", "[setting]\nA.begin = -1\n",
                "line 2: begin value \"-1\" is not an unsigned 32-bit number (invalid digit found in string)"},
        BadText{"count_past_32_bits", "[setting]\n\nA.count = 4294967296\n",
                "line 3: count value \"4294967296\" is not an unsigned 32-bit number (number too large to fit in "
                "target type)"},
        BadText{"empty_begin", "[setting]\nA.begin =\n",
                "line 2: begin value \"\" is not an unsigned 32-bit number (cannot parse integer from empty string)"},
        // A section name followed by a comment is a rule line, and no rule.
        BadText{"section_with_comment", "[header]\n[record] # data\n", "Invalid format RuleItem"},
        BadText{"bad_address", "[header]\nin.Sheet1.$C$5\n", "invalid coordinate: \"$C$5\""}),
    [](const auto& info) { return std::string(info.param.name); });

// The extract config has no global parameters, so its empty display is the empty string. A
// sheet-parameter key is the file slug and the sheet joined by a dot.
TEST(ExtractConfig, starts_empty) {
    ae::Config config;
    EXPECT_EQ(config.display(), "");
    EXPECT_TRUE(config.input_files.empty());
    EXPECT_TRUE(config.sheet_params.empty());
    EXPECT_EQ(ae::config::generate_sheet_param_key("A", "Sheet1"), "A.Sheet1");
}

// Setting names are slug.sheet.field, and a missing sheet means Sheet1. Index 0 also lands on
// A.Sheet1 and "+1" on B.Sheet2. "nokey" has no dot and "colour" is not a field, so neither adds
// anything, which leaves three entries. Fields not set keep begin 2 and count 1, as A.Data and
// B.Sheet2 show.
TEST(ExtractConfig, files_settings_under_slug_and_sheet) {
    auto config = ae::Config::from(
        "[setting]\n"
        "A.key = C1 # the shop id\n"
        "A.0.begin = 3\n"
        "A.Data.count=2\n"
        "B.+1.key = D1\n"
        "nokey = 1\n"
        "A.Sheet1.colour = red\n"
        "[record]\n"
        "A.Sheet1.C1\n"
        "A.Data.E1\n");
    ASSERT_TRUE(config) << config.error().chain();
    ASSERT_EQ(config->sheet_params.size(), 3u);
    EXPECT_EQ(config->sheet_params.at("A.Sheet1"), (SheetParam{.begin_index = 3, .count = 1, .primary_key = "C1"}));
    EXPECT_EQ(config->sheet_params.at("A.Data"), (SheetParam{.begin_index = 2, .count = 2, .primary_key = ""}));
    EXPECT_EQ(config->sheet_params.at("B.Sheet2"), (SheetParam{.begin_index = 2, .count = 1, .primary_key = "D1"}));
    // The params are displayed in the order their sheets first appear in the settings, followed by
    // the record rules with their still-empty destinations.
    EXPECT_EQ(config->display(),
              "param: begin=3, count=1, primary_key=C1\n"
              "param: begin=2, count=2, primary_key=\n"
              "param: begin=2, count=1, primary_key=D1\n"
              "record 0: [A.Sheet1.C1=>]\n"
              "record 1: [A.Data.E1=>]");
}

}  // namespace
