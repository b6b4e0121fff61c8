// Text tables read into workbooks: encodings, delimiters, quoting, field types
// and limits, each file made here, checked cell by cell through our reader and
// through openpyxl on the written workbook.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <xlsx/text_table.hpp>
#include <xlsx/workbook.hpp>

#include "support/files.hpp"
#include "support/openpyxl_view.hpp"
#include "support/temp_dir.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

namespace fs = std::filesystem;

// Wine, where the Windows build is tested, lacks GB18030 (code page 54936)
// and the reader falls back to GBK there: the four-byte characters, and
// bytes GBK reads otherwise, cannot be checked on it.
bool platform_has_gb18030() {
#ifdef _WIN32
    // The Windows build asks the system whether code page 54936 is installed; other platforms are
    // taken to have it.
    return IsValidCodePage(54936);
#else
    return true;
#endif
}
using test_support::TempDir;
using xlsx::TextDelimiter;
using xlsx::TextEncoding;

// A cell as both readers describe it: kind s (text), n (number) or d (date),
// its value as text, its number format.
struct Seen {
    // One of "s", "n" or "d", as both cells_of functions fill it.
    std::string kind;
    std::string text;
    // Defaults to General, so the text and number helpers below expect that format.
    std::string number_format = "General";
    bool operator==(const Seen&) const = default;
};

// Lets googletest print a Seen in failure messages as its kind, quoted text and format.
void PrintTo(const Seen& seen, std::ostream* os) {
    *os << seen.kind << " \"" << seen.text << "\" " << seen.number_format;
}

using Cells = std::map<std::string, Seen>;

Seen text(std::string value) { return Seen{"s", std::move(value)}; }
Seen number(std::string value) { return Seen{"n", std::move(value)}; }
// A number shown as a percentage: the field 12.5% is expected as the value 0.125 with the 0.00%
// format.
Seen percent(std::string value) { return Seen{"n", std::move(value), "0.00%"}; }
// A date is its serial as text with a date format; in the cases, 2024-01-05 is 45296.
Seen date(std::string serial) { return Seen{"d", std::move(serial), "yyyy-mm-dd"}; }
Seen date_time(std::string serial) { return Seen{"d", std::move(serial), "yyyy-mm-dd hh:mm:ss"}; }

// Describes every cell of a sheet by its A1 reference. Text values are kind s; other values are d
// when their style's number format is a date format and n otherwise. Each entry also holds the
// value's text and the format code.
Cells cells_of(const xlsx::Workbook& book, const xlsx::Worksheet& sheet) {
    Cells cells;
    for (const xlsx::Row& row : sheet.rows()) {
        for (const xlsx::Cell& cell : row.cells) {
            const xlsx::NumberFormat& format = book.style(cell.style).number_format;
            const bool is_text = cell.kind() == xlsx::ValueKind::Text;
            // Keyed by reference, so the comparison with a case ignores the order cells are
            // visited in and catches any extra cell.
            cells[xlsx::cell_ref_text(xlsx::CellRef{cell.col, row.number})] =
                Seen{is_text ? "s" : format.is_date() ? "d" : "n", cell.text(), format.code};
        }
    }
    return cells;
}

Cells cells_of(const test_support::OpenpyxlSheet& sheet) {
    Cells cells;
    // The same description from the openpyxl view of the written file: the kind as openpyxl
    // reports it, and the number format of the cell's style.
    for (const auto& cell : sheet.cells) cells[cell.address] = Seen{cell.kind, cell.text, cell.style->number_format};
    return cells;
}

// UTF-8 text as UTF-16 bytes (tests use characters of the basic plane only).
std::string utf16(std::string_view utf8, bool little_endian, bool mark) {
    // Decodes each UTF-8 sequence by its first byte: below 0x80 it is one byte, below 0xE0 two,
    // otherwise three, and four-byte sequences are not handled. For é, C3 A9, the two-byte branch
    // gives (0x03 << 6) | 0x29 = 0xE9.
    std::u32string chars;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = c < 0x80 ? 1 : c < 0xe0 ? 2 : 3;
        char32_t code = length == 1 ? c : length == 2 ? (c & 0x1f) : (c & 0x0f);
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
        chars.push_back(code);
        i += length;
    }
    std::string out;
    // Writes a 16-bit unit as two bytes in the chosen order: the mark 0xFEFF becomes FF FE little
    // endian and FE FF big endian.
    auto put = [&](char16_t unit) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
        out += little_endian ? low : high;
        out += little_endian ? high : low;
    };
    if (mark) put(0xfeff);
    // Each code point is cut to 16 bits, which keeps it whole only within the basic plane.
    for (char32_t c : chars) put(static_cast<char16_t>(c));
    return out;
}

// One file to read: its bytes, the options given, the encoding and delimiter expected from
// detection or from the options, and every cell expected.
struct ReadCase {
    std::string name;
    std::string file_name;
    std::string bytes;
    xlsx::TextTableOptions options;
    TextEncoding encoding;
    TextDelimiter delimiter;
    Cells cells;
};

std::vector<ReadCase> read_cases() {
    // defaults leaves every setting to the reader; no_header sets zero header rows, so the first
    // line is typed like the others.
    xlsx::TextTableOptions defaults;
    xlsx::TextTableOptions no_header;
    no_header.header_rows = 0;
    return {
        {"gbk_with_an_id_number", "gbk.csv",
         // 姓名,身份证号 / 张三,11010519491231002X in GBK
         "\xD0\xD5\xC3\xFB,\xC9\xED\xB7\xDD\xD6\xA4\xBA\xC5\n\xD5\xC5\xC8\xFD,11010519491231002X\n", defaults,
         TextEncoding::Gb18030, TextDelimiter::Comma,
         {{"A1", text("姓名")}, {"B1", text("身份证号")}, {"A2", text("张三")}, {"B2", text("11010519491231002X")}}},
        {"gb18030_four_byte_characters", "four.txt",
         // 名称 / 𠀀€ (U+20000 takes four bytes)
         "\xC3\xFB\xB3\xC6\r\n\x95\x32\x82\x36\xA2\xE3\r\n", defaults, TextEncoding::Gb18030, TextDelimiter::Comma,
         {{"A1", text("名称")}, {"A2", text("𠀀€")}}},
        {"utf8_with_a_mark", "mark.csv", "\xEF\xBB\xBF名称,数量\n苹果,12\n", defaults, TextEncoding::Utf8,
         TextDelimiter::Comma, {{"A1", text("名称")}, {"B1", text("数量")}, {"A2", text("苹果")}, {"B2", number("12")}}},
        {"utf8_without_a_mark", "plain.csv", "名称,数量\n梨,3.5\n", defaults, TextEncoding::Utf8, TextDelimiter::Comma,
         {{"A1", text("名称")}, {"B1", text("数量")}, {"A2", text("梨")}, {"B2", number("3.5")}}},
        {"utf16_le", "le.txt", utf16("名称\t数量\r\n桃\t7\r\n", true, true), defaults, TextEncoding::Utf16Le,
         TextDelimiter::Tab, {{"A1", text("名称")}, {"B1", text("数量")}, {"A2", text("桃")}, {"B2", number("7")}}},
        {"utf16_be", "be.txt", utf16("名称;数量\n杏;8\n", false, true), defaults, TextEncoding::Utf16Be,
         TextDelimiter::Semicolon,
         {{"A1", text("名称")}, {"B1", text("数量")}, {"A2", text("杏")}, {"B2", number("8")}}},
        {"quotes_with_line_breaks_and_doubled_quotes", "quoted.csv",
         "name,note\r\n\"Li, Lei\",\"line one\r\nline \"\"two\"\"\"\r\nWang,\"a\nb\"\n", defaults, TextEncoding::Utf8,
         TextDelimiter::Comma,
         {{"A1", text("name")}, {"B1", text("note")}, {"A2", text("Li, Lei")},
          {"B2", text("line one\r\nline \"two\"")}, {"A3", text("Wang")}, {"B3", text("a\nb")}}},
        {"pipe_and_cr_line_ends_and_no_last_line_end", "pipe.txt", "code|qty\r001|5\r002|6", defaults,
         TextEncoding::Utf8, TextDelimiter::Pipe,
         {{"A1", text("code")}, {"B1", text("qty")}, {"A2", text("001")}, {"B2", number("5")}, {"A3", text("002")},
          {"B3", number("6")}}},
        {"runs_of_spaces", "spaces.txt", "code   qty  price\n  A1  2  3.25\nB2 4   5\n", defaults, TextEncoding::Utf8,
         TextDelimiter::Spaces,
         {{"A1", text("code")}, {"B1", text("qty")}, {"C1", text("price")}, {"A2", text("A1")}, {"B2", number("2")},
          {"C2", number("3.25")}, {"A3", text("B2")}, {"B3", number("4")}, {"C3", number("5")}}},
        {"ragged_rows", "ragged.csv", "a,b,c\n1\n2,3,4,5\n\n6,,7\n", defaults, TextEncoding::Utf8,
         TextDelimiter::Comma,
         {{"A1", text("a")}, {"B1", text("b")}, {"C1", text("c")}, {"A2", number("1")}, {"A3", number("2")},
          {"B3", number("3")}, {"C3", number("4")}, {"D3", number("5")}, {"A5", number("6")}, {"C5", number("7")}}},
        {"identifiers_stay_text", "ids.csv",
         "18 digits,19 digits,ID with X,lower x,leading zero,phone,ten digits,zero\n"
         "110105194912310021,6222020200112345678,11010519491231002X,11010519491231002x,007,13800138000,"
         "1234567890,0\n",
         defaults, TextEncoding::Utf8, TextDelimiter::Comma,
         {{"A1", text("18 digits")}, {"B1", text("19 digits")}, {"C1", text("ID with X")}, {"D1", text("lower x")},
          {"E1", text("leading zero")}, {"F1", text("phone")}, {"G1", text("ten digits")}, {"H1", text("zero")},
          {"A2", text("110105194912310021")}, {"B2", text("6222020200112345678")},
          {"C2", text("11010519491231002X")}, {"D2", text("11010519491231002x")}, {"E2", text("007")},
          {"F2", text("13800138000")}, {"G2", number("1234567890")}, {"H2", number("0")}}},
        {"numbers_and_percentages", "numbers.txt",
         "-12.5\t+3\t12.5%\t-0.5%\t1,234,567.89\t12,34\t1e5\t.5\t5.\t 42 \n", no_header, TextEncoding::Utf8,
         TextDelimiter::Tab,
         {{"A1", number("-12.5")}, {"B1", number("3")}, {"C1", percent("0.125")}, {"D1", percent("-0.005")},
          {"E1", number("1234567.89")}, {"F1", text("12,34")}, {"G1", text("1e5")}, {"H1", text(".5")},
          {"I1", text("5.")}, {"J1", number("42")}}},
        {"thousands_separators_are_not_read_when_the_comma_delimits", "comma.csv", "\"1,234\",\"12,34\"\n",
         no_header, TextEncoding::Utf8, TextDelimiter::Comma, {{"A1", text("1,234")}, {"B1", text("12,34")}}},
        {"dates_in_each_form", "dates.csv",
         "2024-01-05,2024/1/5,2024年1月5日,2024-01-05 08:30,2024/1/5 08:30:15,2024年1月5日 23:59:59,1900-01-01,"
         "1900-03-01\n",
         no_header, TextEncoding::Utf8, TextDelimiter::Comma,
         {{"A1", date("45296")}, {"B1", date("45296")}, {"C1", date("45296")},
          {"D1", date_time("45296.354166666664")}, {"E1", date_time("45296.35434027778")},
          {"F1", date_time("45296.99998842592")}, {"G1", date("1")}, {"H1", date("61")}}},
        {"impossible_and_ambiguous_dates_stay_text", "bad_dates.csv",
         "2024-02-30,2023-02-29,01/02/2024,2024-13-01,2024-01-05 24:00,2024-1-5T08:00,24-01-05\n", no_header,
         TextEncoding::Utf8, TextDelimiter::Comma,
         {{"A1", text("2024-02-30")}, {"B1", text("2023-02-29")}, {"C1", text("01/02/2024")},
          {"D1", text("2024-13-01")}, {"E1", text("2024-01-05 24:00")}, {"F1", text("2024-1-5T08:00")},
          {"G1", text("24-01-05")}}},
        {"what_looks_like_a_formula_is_text", "formulas.csv", "=cmd|' /C calc'!A0,+A1,-A1,@SUM(A1),=1+1,-5\n",
         no_header, TextEncoding::Utf8, TextDelimiter::Comma,
         {{"A1", text("=cmd|' /C calc'!A0")}, {"B1", text("+A1")}, {"C1", text("-A1")}, {"D1", text("@SUM(A1)")},
          {"E1", text("=1+1")}, {"F1", number("-5")}}},
        {"a_first_row_of_numbers_is_no_header", "header.csv", "2023,2024\n1,2\n", defaults, TextEncoding::Utf8,
         TextDelimiter::Comma,
         {{"A1", number("2023")}, {"B1", number("2024")}, {"A2", number("1")}, {"B2", number("2")}}},
        {"a_given_header_row_is_text_whatever_it_holds", "given_header.csv", "2023,2024\n1,2\n",
         xlsx::TextTableOptions{std::nullopt, std::nullopt, 1}, TextEncoding::Utf8, TextDelimiter::Comma,
         {{"A1", text("2023")}, {"B1", text("2024")}, {"A2", number("1")}, {"B2", number("2")}}},
        {"given_settings_override_detection", "given.txt", "a;b\tc\n",
         xlsx::TextTableOptions{TextEncoding::Gb18030, TextDelimiter::Tab, 0}, TextEncoding::Gb18030,
         TextDelimiter::Tab, {{"A1", text("a;b")}, {"B1", text("c")}}},
        {"an_empty_file_is_an_empty_sheet", "empty.csv", "", defaults, TextEncoding::Utf8, TextDelimiter::Comma, {}},
        {"blank_lines_and_empty_fields_around_the_cells", "around.csv", "\n,,\n,a,\n\n,,b\n\n", no_header,
         TextEncoding::Utf8, TextDelimiter::Comma, {{"B3", text("a")}, {"C5", text("b")}}},
        {"only_empty_fields_give_no_cell", "blank.csv", ",,\n,\n\"\",\n", no_header, TextEncoding::Utf8,
         TextDelimiter::Comma, {}},
    };
}

// Runs each read case through the parameterized tests below.
class TextTableRead : public ::testing::TestWithParam<ReadCase> {};

// Whether the case holds GB18030's four-byte characters, which the platform lacks.
bool needs_gb18030_here(const ReadCase& c) {
    // Only the four-byte case holds this byte sequence; that case is skipped where the platform
    // lacks the conversion.
    return c.bytes.find("\x95\x32\x82\x36") != std::string::npos && !platform_has_gb18030();
}

// Writes the case's bytes under its file name, whose stem becomes the sheet name.
fs::path put_case_file(const ReadCase& c, const TempDir& dir) {
    const fs::path source = dir.file(c.file_name);
    test_support::write_bytes(source, c.bytes);
    return source;
}

// Checks the settings that opening the file settles on, the cells our reader gives, and the same
// cells as openpyxl reads them from the written workbook.
TEST_P(TextTableRead, cells_are_typed_and_kept_by_our_reader_and_openpyxl) {
    const ReadCase& c = GetParam();
    if (needs_gb18030_here(c)) GTEST_SKIP() << "this platform has no GB18030 conversion";
    TempDir dir;
    const fs::path source = put_case_file(c, dir);

    // Opening alone settles the encoding and delimiter, which are checked before any row is read.
    auto file = xlsx::TextTableFile::open(source, c.options);
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(file->settings().encoding, c.encoding);
    EXPECT_EQ(file->settings().delimiter, c.delimiter);

    auto book = xlsx::read_text_workbook(source, c.options);
    ASSERT_TRUE(book) << book.error().text();
    // One sheet named after the file's stem, for example gbk for gbk.csv.
    ASSERT_EQ(book->sheet_names(), std::vector<std::string>{source.stem().string()});
    EXPECT_EQ(cells_of(*book, *book->sheet(0)), c.cells);

    const fs::path written = dir.file("out.xlsx");
    ASSERT_TRUE(book->write(written));
    auto outside = test_support::openpyxl_read(written);
    ASSERT_TRUE(outside) << outside.error();
    ASSERT_EQ(outside->sheets.size(), 1u);
    // The outside reader must see the same kinds, texts and formats, so the written file keeps
    // what our reader typed.
    EXPECT_EQ(cells_of(outside->sheets[0]), c.cells);
}

// The workbook a file gives, written twice: once from a sheet of cells
// (put_text_row), once with its rows streamed (TextTableRows); the file's bytes.
struct WrittenBothWays {
    std::expected<std::string, xlsx::Error> from_cells;
    std::expected<std::string, xlsx::Error> streamed;
};

// Reads a file two ways: once through read_rows into a sheet of cells that is then written, and
// once streamed by TextTableRows into write_with_row_sources. A failure at any step is kept as
// that way's error in place of its bytes.
WrittenBothWays write_both_ways(const fs::path& source, const xlsx::TextTableOptions& options, const TempDir& dir) {
    WrittenBothWays written;
    xlsx::Workbook cells_book = xlsx::Workbook::create();
    // Styles are interned into a new workbook before any row is put, as the streamed book's are
    // when TextTableRows is built below.
    const xlsx::TextFieldStyles cell_styles = xlsx::TextFieldStyles::intern(cells_book);
    auto file = xlsx::TextTableFile::open(source, options);
    if (!file) {
        written.from_cells = std::unexpected(file.error());
    } else {
        const xlsx::TextTableSettings settings = file->settings();
        auto rows = file->read_rows([&](std::size_t row, std::span<const std::string_view> fields)
                                        -> std::expected<void, std::string> {
            // read_rows counts rows from 0 and the sheet counts from 1, so row 0 goes to sheet row
            // 1, starting at column 1. It is a header row when the settings give at least one
            // header row.
            auto put = xlsx::put_text_row(*cells_book.sheet(0), static_cast<std::uint32_t>(row + 1), 1, fields,
                                          row < settings.header_rows, settings.delimiter, cell_styles);
            // Returning the message makes read_rows stop and fail, and that failure becomes
            // from_cells.
            if (!put) return std::unexpected(put.error().message);
            return {};
        });
        if (!rows) written.from_cells = std::unexpected(rows.error());
        else if (auto done = cells_book.write(dir.file("cells.xlsx")); !done) written.from_cells = std::unexpected(done.error());
        else written.from_cells = test_support::read_bytes(dir.file("cells.xlsx"));
    }

    xlsx::Workbook streamed_book = xlsx::Workbook::create();
    // TextTableRows is given a function that opens the file, not an open file, together with the
    // styles interned into the streamed book.
    xlsx::TextTableRows rows([&] { return xlsx::TextTableFile::open(source, options); },
                             xlsx::TextFieldStyles::intern(streamed_book));
    xlsx::RowSource* sources[] = {&rows};
    // Removed first, so a file left by an earlier call cannot pass the check that a failed write
    // leaves no file.
    std::filesystem::remove(dir.file("streamed.xlsx"));
    if (auto done = xlsx::write_with_row_sources(streamed_book, dir.file("streamed.xlsx"), sources); !done) {
        written.streamed = std::unexpected(done.error());
        EXPECT_FALSE(fs::exists(dir.file("streamed.xlsx")));
    } else {
        written.streamed = test_support::read_bytes(dir.file("streamed.xlsx"));
    }
    return written;
}

// Streaming is how text-to-table writes a big file; it must give the very
// bytes a sheet of the same cells gives.
TEST_P(TextTableRead, streamed_rows_write_the_bytes_of_the_same_cells) {
    const ReadCase& c = GetParam();
    if (needs_gb18030_here(c)) GTEST_SKIP() << "this platform has no GB18030 conversion";
    TempDir dir;
    const fs::path source = put_case_file(c, dir);
    const WrittenBothWays written = write_both_ways(source, c.options, dir);
    ASSERT_TRUE(written.from_cells) << written.from_cells.error().text();
    ASSERT_TRUE(written.streamed) << written.streamed.error().text();
    EXPECT_TRUE(*written.streamed == *written.from_cells);
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Files, TextTableRead, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return info.param.name; });

// Each bad file must fail both the whole read and the streamed write, naming the file and giving
// the same line and byte offset.
TEST(TextTableRead, failures_name_the_file_the_line_and_the_byte_offset) {
    struct Case {
        std::string name;
        std::string bytes;
        xlsx::TextTableOptions options;
        std::string message;  // the error's text after "<path>: "
    };
    const std::string wide_line = [] {
        std::string line = "a,b\n\"x\ny\",1\n";  // the long line is physical line 4, at byte 12
        for (std::size_t i = 0; i < xlsx::max_text_fields_per_line; ++i) line += "1,";
        return line + "1\n";
    }();
    const std::string long_field = "a\n" + std::string(xlsx::max_text_field_units + 1, 'x') + "\n";
    // A GBK export big enough to be converted in two halves, parted at a line
    // feed near its middle: a bad byte is placed as in a small file, in either half.
    const std::string gbk_line = "\xD5\xC5\xC8\xFD,1\n";  // 张三,1: seven bytes
    const auto big_gbk = [&](std::size_t bad_line, std::string_view bad) {
        std::string bytes;
        for (std::size_t i = 0; i < 800'000; ++i) bytes += i == bad_line ? std::string(bad) + "\n" : gbk_line;
        return bytes;
    };
    const std::vector<Case> cases{
        {"binary bytes", std::string("ab\ncd\x80\xFF\x00\x01", 9), {}, "line 2, byte offset 5: not valid GB18030 (GBK) text"},
        {"invalid UTF-8 when UTF-8 is given", "ok\n\xC3(", {TextEncoding::Utf8, std::nullopt, std::nullopt},
         "line 2, byte offset 3: not valid UTF-8"},
        {"a line over the field limit", wide_line, {}, "line 4, byte offset 12: more than 16384 fields on one line"},
        {"a field over the character limit", long_field, {}, "line 2, byte offset 2: a field longer than 32767 characters"},
        {"an unclosed quote after GBK text", "\xD0\xD5\xC3\xFB,\"open\nrest\n", {},
         "line 1, byte offset 5: a quote opened here is never closed"},
        {"a character no cell can hold", "ab\n\xEF\xBF\xBF\n", {},
         "line 2, byte offset 3: a character U+FFFE or U+FFFF, which no cell can hold"},
        {"a lone UTF-16 surrogate", utf16("ab\n", true, true) + std::string("\x00\xD8", 2), {},
         "line 2, byte offset 8: a UTF-16 surrogate without its pair"},
        {"a bad byte in the first half of a big GBK file", big_gbk(100'000, "\xD5\xC5,\xFF"), {},
         "line 100001, byte offset 700003: not valid GB18030 (GBK) text"},
        {"a bad byte in the second half of a big GBK file", big_gbk(600'000, "\xD5\xC5,\xFF"), {},
         "line 600001, byte offset 4200003: not valid GB18030 (GBK) text"},
        {"a big GBK file ending in half a character", big_gbk(800'000, "") + "\xD5", {},
         "line 800001, byte offset 5600000: not valid GB18030 (GBK) text"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // GBK reads 0x80 as the euro sign.
        if (c.name == "binary bytes" && !platform_has_gb18030()) continue;
        const fs::path source = dir.file("bad.csv");
        test_support::write_bytes(source, c.bytes);
        auto book = xlsx::read_text_workbook(source, c.options);
        ASSERT_FALSE(book);
        // The error names the file read, as the source path's string.
        EXPECT_EQ(book.error().path, source.string());
        EXPECT_EQ(book.error().message, c.message);
        // Streamed, the rows are looked over before the first is written: the same failure, and no file.
        const WrittenBothWays written = write_both_ways(source, c.options, dir);
        ASSERT_FALSE(written.streamed);
        EXPECT_EQ(written.streamed.error().path, source.string());
        EXPECT_EQ(written.streamed.error().message, c.message);
    }
}

// A big GBK file is converted in two halves on two threads: every row on
// either side of the middle reads as written, none lost or doubled where the
// halves meet.
TEST(TextTableRead, a_big_gbk_file_reads_every_row_across_its_halves) {
    // Writes more than 4 MiB of lines and reads them with zero header rows, checking each line
    // against the text built for its index.
    TempDir dir;
    const fs::path source = dir.file("big.csv");
    constexpr std::size_t rows = 400'000;
    std::string bytes;
    // Each line holds four GBK bytes, the index, a comma, the index again, a carriage return and a
    // line feed.
    for (std::size_t i = 0; i < rows; ++i) bytes += "\xD5\xC5\xC8\xFD" + std::to_string(i) + "," + std::to_string(i) + "\r\n";
    ASSERT_GT(bytes.size(), std::size_t{4} << 20);
    test_support::write_bytes(source, bytes);
    // The options are the encoding, the delimiter and the header rows; only the header rows are
    // given, as 0, so row 0 is data too.
    auto file = xlsx::TextTableFile::open(source, {std::nullopt, std::nullopt, std::size_t{0}});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->settings().encoding, TextEncoding::Gb18030);
    std::size_t mismatched = 0;
    auto read = file->read_rows([&](std::size_t row, std::span<const std::string_view> fields) -> std::expected<void, std::string> {
        const std::string number = std::to_string(row);
        // Mismatches are counted: a row lost or doubled where the halves meet would shift every
        // later index away from its text.
        if (fields.size() != 2 || fields[0] != "张三" + number || fields[1] != number) ++mismatched;
        return {};
    });
    ASSERT_TRUE(read);
    // read_rows returns the number of rows handed to the callback.
    EXPECT_EQ(*read, rows);
    EXPECT_EQ(mismatched, 0u);
}

TEST(TextTableRead, row_limit_fails_with_the_line_instead_of_cutting) {
    TempDir dir;
    const fs::path source = dir.file("rows.csv");
    test_support::write_bytes(source, std::string(xlsx::max_text_rows + 1, '\n'));
    auto book = xlsx::read_text_workbook(source);
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error().message, "line 1048577, byte offset 1048576: more than 1048576 rows, the most a sheet holds");
}

TEST(TextTableRead, workbook_read_takes_text_tables_by_extension_and_workbooks_by_content) {
    TempDir dir;
    // Spelt as UTF-8 so that Windows takes the Chinese name as that too.
    const fs::path csv = dir.path() / fs::path(u8"销售 [2024]: 一月.CSV");
    test_support::write_bytes(csv, "a,b\n1,2\n");
    auto book = xlsx::Workbook::read(csv);
    ASSERT_TRUE(book) << book.error().text();
    // The stem's [, ] and : each become _, giving this sheet name.
    EXPECT_EQ(book->sheet_names(), std::vector<std::string>{"销售 _2024__ 一月"});
    EXPECT_EQ(book->sheet(0)->find_cell("B2")->value(), xlsx::CellValue(2.0));
    // As in a workbook read from a file, each column holding a cell has an entry the engines look up.
    EXPECT_NE(book->sheet(0)->find_column(2), nullptr);

    // A workbook saved under a text name is still a workbook.
    const fs::path disguised = test_support::copy_fixture("grid_10x10.xlsx", dir.path(), "grid.txt");
    auto workbook = xlsx::Workbook::read(disguised);
    ASSERT_TRUE(workbook) << workbook.error().text();
    auto original = xlsx::Workbook::read(test_support::fixture_path("grid_10x10.xlsx"));
    ASSERT_TRUE(original);
    EXPECT_EQ(workbook->sheet_names(), original->sheet_names());
}

// sheet_name_for_stem replaces : / ? * [ ] and the backslash with _, as well as the quotes around
// 'quoted'. It turns an empty stem into Sheet1 and appends _ to history. It cuts the stem so that
// the stem plus the suffix fits in 31 units: 40 x with the suffix ~2 keep 29 x.
TEST(TextTableRead, sheet_names_for_stems_are_cut_and_cleaned) {
    struct Case {
        std::string stem, suffix, name;
    };
    const std::vector<Case> cases{
        {"data", "", "data"},
        {"", "", "Sheet1"},
        {"a:b/c?d*e[f]g\\h", "", "a_b_c_d_e_f_g_h"},
        {"'quoted'", "", "_quoted_"},
        {"history", "", "history_"},
        {std::string(40, 'x'), "", std::string(31, 'x')},
        {std::string(40, 'x'), "~2", std::string(29, 'x') + "~2"},
        // 31 UTF-16 units: the character beyond the basic plane that would straddle the cut is left out.
        {std::string(30, 'y') + "𠀀", "", std::string(30, 'y')},
        {"中文名称", "~3", "中文名称~3"},
    };
    for (const Case& c : cases) EXPECT_EQ(xlsx::sheet_name_for_stem(c.stem, c.suffix), c.name) << c.stem;
}

// whole_lines_length gives the length up to and including the last line feed, or 0 when there is
// none. For a,b\r\nc,d\r\ne, the last line feed is byte 9, so the length is 10. In UTF-16 only a
// whole line feed unit after the two-byte mark counts: 1 and the line feed end at byte 6 in either
// byte order.
TEST(TextTableRead, the_start_of_a_file_is_cut_after_its_last_whole_line) {
    using namespace std::string_literals;
    struct Case {
        const char* what;
        std::string start;
        std::size_t length;
    };
    const std::vector<Case> cases{
        {"after the last line feed", "a,b\r\nc,d\r\ne,", 10},
        {"no line feed", "a,b,c", 0},
        {"GBK: a line feed is never a trail byte", "\xCD\xF5\n\xB7\xBC", 3},
        // "1\n\u0A31": the byte 0A at an odd offset is half of another character.
        {"UTF-16 LE", "\xFF\xFE" "1\0\n\0\x31\x0A"s, 6},
        {"UTF-16 LE, the 0A byte of a character only", "\xFF\xFE" "\x31\x0A\x00\x31"s, 0},
        {"UTF-16 BE", "\xFE\xFF" "\0" "1\0\n\x0A\x31"s, 6},
        {"a mark alone", "\xFF\xFE", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(xlsx::whole_lines_length(c.start), c.length) << c.what;
}

// A limit of 2 stops after the header and the first row and reports 2. A second read of the same
// file then fails, so rows can be read only once.
TEST(TextTableRead, rows_can_be_read_once_and_up_to_a_limit) {
    auto file = xlsx::TextTableFile::from_bytes("h\n1\n2\n3\n", "mem.csv");
    ASSERT_TRUE(file);
    std::vector<std::string> seen;
    auto rows = file->read_rows(
        [&](std::size_t, std::span<const std::string_view> fields) -> std::expected<void, std::string> {
            seen.emplace_back(fields.front());
            return {};
        },
        2);
    ASSERT_TRUE(rows);
    EXPECT_EQ(*rows, 2u);
    EXPECT_EQ(seen, (std::vector<std::string>{"h", "1"}));
    EXPECT_FALSE(file->read_rows([](std::size_t, auto) -> std::expected<void, std::string> { return {}; }));
}

}  // namespace
