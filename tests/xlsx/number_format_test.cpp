// The text a cell shows through its number format, against what spreadsheet
// programs show: the cases of tests/fixtures/number_formats were shown by
// LibreOffice (make_expected.py there), with Excel's text where the two differ.

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/files.hpp>

#include <xlsx/number_format.hpp>
#include <xlsx/workbook.hpp>

namespace {

using test_support::fixture_path;
using xlsx::CellValue;
using xlsx::NumberFormat;
using xlsx::shown_text;

// One row of expected.tsv: the date system, whose name is appended to "formats" to form the
// workbook's file name, then the format code, a key for the cell's value, the text LibreOffice
// shows, the text this test demands, and a note that is printed only on failure.
struct ExpectedCase {
    std::string system, code, value, libreoffice, expected, note;
};

// Splits on every tab and keeps empty fields, so a line always yields one more field than it has
// tabs: "a\t\tb" gives "a", "", "b", and an empty line gives one empty field. The loop ends when
// find returns npos, after the remainder has been pushed.
std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// The first line is skipped as the header. A line that does not split into exactly six fields is
// reported as a failure and skipped, so the other cases still run. If the file is missing, no
// cases are read, and the caller's ASSERT_FALSE catches that.
std::vector<ExpectedCase> read_expected_cases() {
    std::ifstream in(fixture_path("number_formats/expected.tsv"), std::ios::binary);
    std::vector<ExpectedCase> cases;
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        auto fields = split_tabs(line);
        if (fields.size() != 6) {
            ADD_FAILURE() << "a line without six fields: " << line;
            continue;
        }
        cases.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
    }
    return cases;
}

// Whether a cell holds the value of the table's value column ("n:45322",
// "s:abc", "b:TRUE"), so a table out of step with its workbook shows at once.
std::string value_key(const CellValue& value);

// Numbers compare by value: the text after "n:" goes through strtod, so "n:45322" matches 45322.0,
// and so would "n:45322.0", which a text comparison would reject. Every other kind falls back to
// comparing value_key's text.
bool holds(const CellValue& value, const std::string& key) {
    if (const double* number = std::get_if<double>(&value))
        return key.starts_with("n:") && std::strtod(key.c_str() + 2, nullptr) == *number;
    return value_key(value) == key;
}

// Booleans become b:TRUE or b:FALSE, errors become "e:" plus their code, and anything else becomes
// "s:" plus render_value_text's text.
std::string value_key(const CellValue& value) {
    if (const bool* flag = std::get_if<bool>(&value)) return *flag ? "b:TRUE" : "b:FALSE";
    if (const auto* error = std::get_if<xlsx::ErrorValue>(&value)) return "e:" + error->code;
    return "s:" + xlsx::render_value_text(value);
}

// Cases are taken in table order. Each system's workbook is opened on its first use and kept in
// books, and next_row counts cases per system, so the n-th case for a system checks cell A n of
// that system's workbook. The table must therefore list each system's cases in the order of that
// workbook's rows.
TEST(NumberFormat, cells_show_as_a_spreadsheet_shows_them) {
    const auto cases = read_expected_cases();
    ASSERT_FALSE(cases.empty());
    std::map<std::string, xlsx::Workbook> books;
    std::map<std::string, std::uint32_t> next_row;
    for (const auto& [system, code, value, libreoffice, expected, note] : cases) {
        if (!books.contains(system)) {
            auto book = xlsx::Workbook::read(fixture_path("number_formats/formats" + system + ".xlsx"));
            ASSERT_TRUE(book) << book.error().text();
            books.emplace(system, std::move(*book));
        }
        const xlsx::Workbook& book = books.at(system);
        // Pre-incrementing makes the first case of each system use row 1.
        const std::uint32_t row = ++next_row[system];
        const xlsx::Cell* cell = book.sheet(0)->find_cell(1, row);
        ASSERT_NE(cell, nullptr) << "formats" << system << ".xlsx A" << row;
        // The cell's style index picks its number format from the workbook's style table.
        const NumberFormat& format = book.style(cell->style).number_format;
        // Checking the value first means that a table out of step with its workbook fails here,
        // naming the row and the code, rather than showing up as a wrong shown text.
        ASSERT_TRUE(holds(cell->value(), value)) << "formats" << system << ".xlsx A" << row << " (" << code << ")";
        EXPECT_EQ(shown_text(cell->value(), format, book.date1904()), expected)
            << "format " << code << ", value " << value << ", LibreOffice shows \"" << libreoffice << "\""
            << (note.empty() ? "" : ", ") << note;
    }
    // at() throws when no case named the "1904" system, and gtest reports that as a failure, so
    // the table must contain cases for that system.
    EXPECT_TRUE(books.at("1904").date1904());
}

struct FormatCase {
    NumberFormat format;
    double value;
    std::string expected;
};

// gtest calls this to name a parameter in failure output, showing the format's id, its code and
// the value instead of raw bytes.
void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << "format " << c.format.id << " \"" << c.format.code << "\", value " << c.value;
}

class BuiltinFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(BuiltinFormat, shows_as_excel_shows_it_in_a_chinese_locale) {
    const auto& [format, value, expected] = GetParam();
    EXPECT_EQ(shown_text(value, format), expected);
}

// Pairs a built-in id with the code that builtin_number_format_code returns for it.
NumberFormat builtin(std::uint32_t id) { return NumberFormat{id, xlsx::builtin_number_format_code(id)}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, BuiltinFormat,
    testing::Values(FormatCase{builtin(0), 1234.5, "1234.5"}, FormatCase{builtin(3), 1234567, "1,234,567"},
                    FormatCase{builtin(4), -1234.567, "-1,234.57"}, FormatCase{builtin(5), -1234.4, "¥-1,234"},
                    FormatCase{builtin(7), 1234.5, "¥1,234.50"}, FormatCase{builtin(9), 0.125, "13%"},
                    FormatCase{builtin(10), 0.125, "12.50%"}, FormatCase{builtin(11), 12345, "1.23E+04"},
                    FormatCase{builtin(14), 45322, "2024/1/31"}, FormatCase{builtin(22), 45322.5, "2024/1/31 12:00"},
                    FormatCase{builtin(27), 45322, "2024年1月"}, FormatCase{builtin(28), 45322, "1月31日"},
                    FormatCase{builtin(31), 45322, "2024年1月31日"}, FormatCase{builtin(32), 0.75, "18时00分"},
                    FormatCase{builtin(33), 0.75, "18时00分00秒"}, FormatCase{builtin(34), 0.75, "下午6时00分"},
                    FormatCase{builtin(35), 0.25, "上午6时00分00秒"}, FormatCase{builtin(43), 1234.5, " 1,234.50 "},
                    FormatCase{builtin(43), -5, " -5.00 "}, FormatCase{builtin(43), 0, " -   "},
                    FormatCase{builtin(44), 1234.5, " ¥1,234.50 "}, FormatCase{builtin(46), 1.5, "36:00:00"},
                    FormatCase{builtin(47), 0.0001234, "00:10.7"}, FormatCase{builtin(49), 12, "12"},
                    FormatCase{builtin(58), 45322, "1月31日"},
                    // A built-in number the file gives a code of its own shows that code.
                    FormatCase{NumberFormat{14, "yyyy-mm-dd"}, 45322, "2024-01-31"},
                    // A built-in number without a known meaning shows the value.
                    FormatCase{NumberFormat{23, ""}, 45322, "45322"}));

class UnrenderedFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(UnrenderedFormat, shows_the_value_and_never_a_wrong_date) {
    const auto& [format, value, expected] = GetParam();
    EXPECT_EQ(shown_text(value, format), expected);
}

NumberFormat custom(std::string code) { return NumberFormat{xlsx::custom_number_format, std::move(code)}; }

// The date cases test the serial range at both ends. -1 lies before the first day and 2958466
// after 9999-12-31, while 2958465.9999999 rounds up past that last day. Each of them must show as
// a plain number, not as a date.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnrenderedFormat,
    testing::Values(FormatCase{custom("[DBNum1]0"), 123, "123"},
                    FormatCase{custom("yyyy-mm-dd"), -1, "-1"},
                    FormatCase{custom("yyyy-mm-dd"), 2958466, "2958466"},  // after 9999-12-31
                    FormatCase{custom("yyyy-mm-dd"), 2958465.9999999, "2958465.9999999"},  // rounds past it
                    FormatCase{custom("[h]:mm"), -0.5, "-0.5"},
                    FormatCase{custom("ggge\"年\"m\"月\""), 45322, "45322"},  // an era
                    FormatCase{custom("bbbb-mm-dd"), 45322, "45322"},         // a Buddhist year
                    FormatCase{custom("0\"kg"), 12.5, "12.5"},               // an unclosed quote
                    FormatCase{custom("[Red0"), 12.5, "12.5"},               // an unclosed bracket
                    FormatCase{custom("[Wingding]0"), 12.5, "12.5"},
                    FormatCase{custom("yyyy 0.0"), 45322, "45322"},          // a date with digits
                    FormatCase{custom("0;0;0;@;0"), 12.5, "12.5"},           // five sections
                    FormatCase{custom("[>100]0;[>50]0"), 5, "5"}));          // no section fits

// Booleans, errors, empty values and texts keep their own text under a date or percent format.
TEST(NumberFormat, values_other_than_numbers_keep_their_own_text) {
    const NumberFormat date = custom("yyyy-mm-dd");
    EXPECT_EQ(shown_text(true, date), "TRUE");
    EXPECT_EQ(shown_text(false, builtin(10)), "FALSE");
    EXPECT_EQ(shown_text(xlsx::ErrorValue{"#DIV/0!"}, date), "#DIV/0!");
    EXPECT_EQ(shown_text(CellValue{}, date), "");
    EXPECT_EQ(shown_text(std::string("2024-01-31"), date), "2024-01-31");
    // Text goes through the text section: the fourth, or a sole one with @.
    const xlsx::RichText rich{{{"富", std::nullopt}, {"文本", std::nullopt}}};
    // The fourth section formats text, so the runs of the rich text are joined and the quoted
    // prefix goes before them. In the last case the code has no text section, and the text shows
    // unchanged.
    EXPECT_EQ(shown_text(rich, custom("0;-0;0;\"备注：\"@")), "备注：富文本");
    EXPECT_EQ(shown_text(std::string("abc"), custom("\"[\"@\"]\"")), "[abc]");
    EXPECT_EQ(shown_text(std::string("abc"), custom("0.00;-0.00")), "abc");
}

TEST(NumberFormat, general_shows_the_fifteen_digits_a_spreadsheet_keeps) {
    // openpyxl writes numbers as 15 digits, so these are not in the table.
    EXPECT_EQ(shown_text(0.1 + 0.2, builtin(0)), "0.3");
    // A literal placed before General comes after the minus sign.
    EXPECT_EQ(shown_text(-(0.1 + 0.2), custom("\"¥\"General")), "-¥0.3");
    EXPECT_EQ(shown_text(1e20, builtin(0)), "1E+20");
    EXPECT_EQ(shown_text(-1.5e-12, builtin(0)), "-1.5E-12");
    // 123456789012345678 has 18 digits, so it is rounded to 15 of them and shown with an exponent
    // of +17.
    EXPECT_EQ(shown_text(123456789012345678.0, builtin(0)), "1.23456789012346E+17");
}

// In the 1904 system the same serial falls 1462 days later, and serial 0 is the system's first
// day.
TEST(NumberFormat, the_same_serial_is_another_day_in_the_1904_system) {
    const NumberFormat format = custom("yyyy-mm-dd dddd");
    EXPECT_EQ(shown_text(45322.0, format, false), "2024-01-31 Wednesday");
    EXPECT_EQ(shown_text(45322.0, format, true), "2028-02-01 Tuesday");
    EXPECT_EQ(shown_text(0.0, format, true), "1904-01-01 Friday");
}

}  // namespace
