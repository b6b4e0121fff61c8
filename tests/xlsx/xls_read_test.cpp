// Legacy workbooks (.xls, .et): the compound file and BIFF8/BIFF5 records read
// into the same model the XLSX reader builds. The oracle for files LibreOffice
// wrote is the same workbook saved by LibreOffice as .xlsx.

#include <optional>

#include <gtest/gtest.h>

#include <support/files.hpp>
#include <support/process.hpp>
#include <support/temp_dir.hpp>
#include <xlsx/detail/biff.hpp>
#include <xlsx/detail/xls_crypto.hpp>
#include <xlsx/workbook.hpp>

#include "book_description.hpp"

namespace {

using test_support::fixture_path;

xlsx::Workbook read_fixture(std::string_view name, const xlsx::ReadOptions& options = {}) {
    auto book = xlsx::Workbook::read(fixture_path(name), options);
    if (!book) ADD_FAILURE() << book.error().text();
    return book ? std::move(*book) : xlsx::Workbook::create();
}

// LibreOffice's .xlsx drops the colour of a black border; the .xls keeps it.
std::string comparable(std::string description) {
    for (std::size_t at; (at = description.find(":FF000000")) != std::string::npos;)
        description.replace(at, 9, ":-");
    return description;
}

std::string text_at(const xlsx::Worksheet& sheet, std::string_view a1) {
    const xlsx::Cell* cell = sheet.find_cell(a1);
    return cell ? cell->text() : "<none>";
}

// Each sheet's default row height, in sheet order.
std::vector<std::optional<double>> default_row_heights(const xlsx::Workbook& book) {
    std::vector<std::optional<double>> heights;
    for (std::size_t i = 0; i < book.sheet_count(); ++i) heights.push_back(book.sheet(i)->default_row_height());
    return heights;
}

// LibreOffice's .xlsx marks the rows of a sheet with a default height of its
// own as set by hand at that height; its .xls leaves them to the default.
void unmark_rows_at_default_height(xlsx::Workbook& book) {
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        xlsx::Worksheet& sheet = *book.sheet(i);
        const auto height = sheet.default_row_height();
        if (!height || *height == 15.0) continue;
        for (std::uint32_t r = 1; r <= sheet.highest_row(); ++r)
            if (xlsx::Row* row = sheet.find_row(r); row && row->height == *height) row->custom_height = false;
    }
}

TEST(XlsRead, libreoffice_files_read_as_their_xlsx_twins) {
    for (const char* name : {"xls_libreoffice", "xls_libreoffice_1904"}) {
        SCOPED_TRACE(name);
        const auto xls = read_fixture(std::string(name) + ".xls");
        auto twin = read_fixture(std::string(name) + "_twin.xlsx");
        unmark_rows_at_default_height(twin);
        EXPECT_EQ(comparable(xlsx_test::describe(xls)), comparable(xlsx_test::describe(twin)));
        EXPECT_EQ(default_row_heights(xls), default_row_heights(twin));
        // The second sheet was given a default height of its own (20 pt, which
        // LibreOffice keeps as 19.5); the others have LibreOffice's.
        EXPECT_EQ(xls.sheet(1)->default_row_height(), 19.5);
        EXPECT_NE(xls.sheet(0)->default_row_height(), 19.5);
        EXPECT_TRUE(xls.warnings().empty());
    }
}

TEST(XlsRead, the_libreoffice_file_holds_what_its_source_had) {
    const auto book = read_fixture("xls_libreoffice.xls");
    ASSERT_EQ(book.sheet_names(), (std::vector<std::string>{"Data", "第二页", "Hidden"}));
    EXPECT_EQ(book.sheet(2)->visibility(), xlsx::Visibility::Hidden);
    const xlsx::Worksheet& data = *book.sheet(0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"A2", "苹果"}, {"B2", "3.25"}, {"C2", "45413"}, {"A4", "TRUE"}, {"B4", "1234571.141"},
        {"C4", "#DIV/0!"}, {"E2", "#N/A"}, {"B5", "0.42"}, {"F1", "merged"}};
    for (const auto& [a1, text] : expected) EXPECT_EQ(text_at(data, a1), text) << a1;
    // The long text crossed at least one CONTINUE record.
    EXPECT_EQ(text_at(data, "A5"), "long " + std::string(9000, 'x'));
    EXPECT_TRUE(book.style(data.find_cell("C2")->style).number_format.is_date());
    EXPECT_TRUE(book.style(data.find_cell("C3")->style).number_format.is_date());
    EXPECT_FALSE(book.style(data.find_cell("B3")->style).number_format.is_date());
    EXPECT_EQ(data.merged_ranges().front().text(), "F1:G3");
    EXPECT_TRUE(data.find_row(8)->hidden);
    EXPECT_DOUBLE_EQ(data.find_row(2)->height, 30.0);
    EXPECT_NEAR(data.find_column(1)->width, 24.5, 0.05);
    EXPECT_TRUE(data.find_column(8)->hidden);
    EXPECT_TRUE(read_fixture("xls_libreoffice_1904.xls").date1904());
}

TEST(XlsRead, other_containers_of_the_same_stream_read_alike) {
    // A version-4 container (4096-byte sectors), one whose FAT needs a DIFAT
    // sector, and one whose stream lies in pieces (last sector first), which
    // is gathered rather than taken in place.
    const std::string expected = xlsx_test::describe(read_fixture("xls_libreoffice.xls"));
    for (const char* name : {"xls_version4.xls", "xls_difat.xls", "xls_reversed_sectors.xls"})
        EXPECT_EQ(xlsx_test::describe(read_fixture(name)), expected) << name;
}

TEST(XlsRead, chart_and_macro_sheets_are_left_out_and_named_in_warnings) {
    const auto book = read_fixture("xls_chart_and_macro_sheets.xls");
    EXPECT_EQ(book.sheet_names(), (std::vector<std::string>{"Data", "Notes"}));
    using Kind = xlsx::ReadWarning::Kind;
    EXPECT_EQ(book.warnings(), (std::vector<xlsx::ReadWarning>{
                                   {Kind::ChartSheetSkipped, "Chart1", "chart sheet 'Chart1' skipped"},
                                   {Kind::MacroSheetSkipped, "Macro1", "macro sheet 'Macro1' skipped"}}));
    // The sheets after them are read whole, with their own default row height
    // (Data's is higher than any row may be, and read as none).
    EXPECT_EQ(text_at(*book.sheet(1), "B2"), "3");
    EXPECT_EQ(default_row_heights(book), (std::vector<std::optional<double>>{std::nullopt, 30.0}));
    // Other files and created workbooks have nothing to warn of.
    EXPECT_TRUE(read_fixture("xls_xlwt.xls").warnings().empty());
    EXPECT_TRUE(read_fixture("drawing_chart.xlsx").warnings().empty());
    EXPECT_TRUE(xlsx::Workbook::create().warnings().empty());
}

TEST(XlsRead, xlwt_values_styles_and_layout) {
    const auto book = read_fixture("xls_xlwt.xls");
    ASSERT_EQ(book.sheet_names(), (std::vector<std::string>{"Values", "Empty"}));
    const xlsx::Worksheet& sheet = *book.sheet(0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"A1", "text"}, {"B1", "12.5"}, {"C1", "-3"}, {"D1", "TRUE"}, {"E1", "styled"}, {"A2", "45413"},
        {"C2", "中文数据"}, {"A4", "plain bold tail"}, {"A5", "merged"}, {"A11", "10000007"}, {"B11", "2.5"},
        {"A20", "19000007"}, {"B20", "4.75"}};
    for (const auto& [a1, text] : expected) EXPECT_EQ(text_at(sheet, a1), text) << a1;
    EXPECT_EQ(text_at(sheet, "A3"), std::string(10000, 'y'));
    const xlsx::Style& styled = book.style(sheet.find_cell("E1")->style);
    EXPECT_EQ(styled.font.name, "Times New Roman");
    EXPECT_EQ(styled.font.size, 12.0);
    EXPECT_TRUE(styled.font.bold);
    EXPECT_EQ(styled.font.color.rgb, "FFFF0000");
    EXPECT_EQ(styled.fill.pattern, "solid");
    EXPECT_EQ(styled.fill.fg.rgb, "FFFFFF99");
    EXPECT_EQ(styled.border.left.style, "thin");
    EXPECT_EQ(styled.border.bottom.style, "thick");
    EXPECT_EQ(styled.border.bottom.color.rgb, "FF0000FF");
    EXPECT_EQ(styled.alignment.horizontal, "right");
    EXPECT_EQ(styled.alignment.vertical, "center");
    EXPECT_TRUE(styled.alignment.wrap_text);
    EXPECT_TRUE(book.style(sheet.find_cell("A2")->style).number_format.is_date());
    EXPECT_EQ(sheet.merged_ranges().front().text(), "A5:C6");
    EXPECT_NEAR(sheet.find_column(1)->width, 30.0, 0.01);
    EXPECT_DOUBLE_EQ(sheet.find_row(2)->height, 30.0);
    EXPECT_EQ(book.sheet(1)->cell_count(), 0u);
}

TEST(XlsRead, strings_split_at_continue_records_and_every_cell_record) {
    const auto book = read_fixture("xls_split_strings.xls");
    const xlsx::Worksheet& sheet = *book.sheet(0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        // The high-byte flag flips at the seam; rich runs and a phonetic block are skipped.
        {"A1", "abc中文"}, {"B1", "rich"}, {"C1", "ruby"}, {"D1", "last"},
        // MULRK: an integer, an integer over 100, a float's high bits.
        {"A2", "1"}, {"B2", "1.23"}, {"C2", "-2.5"},
        // A formula's text result in a STRING record split by a CONTINUE; BOOLERR; NUMBER.
        {"A4", std::string(20, 'L')}, {"B4", "TRUE"}, {"C4", "#N/A"}, {"E4", "TRUE"}};
    for (const auto& [a1, text] : expected) EXPECT_EQ(text_at(sheet, a1), text) << a1;
    EXPECT_EQ(sheet.find_cell("D4")->value(), xlsx::CellValue(1e-300));
    EXPECT_EQ(sheet.find_cell("E4")->value(), xlsx::CellValue(true));
    // MULBLANK cells stay, styled: forms keep their empty formatted cells.
    for (const char* a1 : {"B3", "C3", "D3"}) {
        const xlsx::Cell* blank = sheet.find_cell(a1);
        ASSERT_NE(blank, nullptr) << a1;
        EXPECT_TRUE(blank->kind() == xlsx::ValueKind::Empty);
        EXPECT_TRUE(book.style(blank->style).font.bold) << a1;
    }
    EXPECT_EQ(sheet.merged_ranges().front().text(), "A6:B7");
}

TEST(XlsRead, numbers_that_are_not_finite_read_as_num_errors) {
    // Found by fuzzing: NaN and infinity went into the sheet as numbers, and
    // the workbook written from them could not be read back.
    const auto book = read_fixture("xls_finding_not_finite_numbers.xls");
    const xlsx::Worksheet& sheet = *book.sheet(0);
    for (const char* a1 : {"A1", "B1", "C1", "E1"}) {
        EXPECT_EQ(sheet.find_cell(a1)->value(), xlsx::CellValue(xlsx::ErrorValue{"#NUM!"})) << a1;
    }
    EXPECT_EQ(sheet.find_cell("D1")->value(), xlsx::CellValue(4.0));
}

TEST(XlsRead, biff5_text_in_code_page_936) {
    const auto book = read_fixture("xls_biff5_cp936.xls");
    ASSERT_EQ(book.sheet_names(), (std::vector<std::string>{"一月"}));
    EXPECT_EQ(text_at(*book.sheet(0), "A1"), "工资表");
    EXPECT_EQ(text_at(*book.sheet(0), "B1"), "8800.5");
    EXPECT_EQ(book.style(book.sheet(0)->find_cell("A1")->style).font.name, "宋体");
}

TEST(XlsRead, the_default_password_is_tried_and_any_other_fails) {
    for (const char* name : {"xls_rc4_default_password.xls", "xls_cryptoapi_default_password.xls"}) {
        SCOPED_TRACE(name);
        const auto book = read_fixture(name);
        ASSERT_EQ(book.sheet_names(), (std::vector<std::string>{"Locked"}));
        EXPECT_EQ(text_at(*book.sheet(0), "A1"), "secret");
        EXPECT_EQ(text_at(*book.sheet(0), "B1"), "42.5");
        EXPECT_TRUE(book.style(book.sheet(0)->find_cell("B1")->style).font.bold);
    }
}

TEST(XlsRead, digests_of_the_decryption_match_their_test_vectors) {
    auto hex = [](const auto& digest) {
        std::string out;
        for (std::uint8_t b : digest) out += "0123456789abcdef"[b >> 4], out += "0123456789abcdef"[b & 15];
        return out;
    };
    const std::string million_a(1'000'000, 'a');
    EXPECT_EQ(hex(xlsx::detail::md5("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hex(xlsx::detail::md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hex(xlsx::detail::md5("12345678901234567890123456789012345678901234567890123456789012345678901234567890")),
              "57edf4a22be3c955ac49da2e2107b67a");
    EXPECT_EQ(hex(xlsx::detail::sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(hex(xlsx::detail::sha1("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(hex(xlsx::detail::sha1(million_a)), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(XlsRead, a_directory_that_names_itself_is_walked_once) {
    const auto book = read_fixture("xls_bad_directory_loop.xls");
    EXPECT_EQ(text_at(*book.sheet(0), "A1"), "1");
}

// Every non-empty cell as "SHEET<TAB>A1<TAB>TEXT" lines, as xlrd_values.py prints them.
std::string value_lines(const xlsx::Workbook& book) {
    std::string out;
    for (std::size_t i = 0; i < book.sheet_count(); ++i)
        for (const xlsx::Row& row : book.sheet(i)->rows())
            for (const xlsx::Cell& cell : row.cells) {
                std::string text;
                for (char c : cell.text()) {
                    if (c == '\\') text += "\\\\";
                    else if (c == '\t') text += "\\t";
                    else if (c == '\n') text += "\\n";
                    else text += c;
                }
                if (text.empty()) continue;
                out += book.sheet(i)->name() + "\t" + xlsx::cell_ref_text(cell.col, row.number) + "\t" + text + "\n";
            }
    return out;
}

TEST(XlsRead, python_xlrd_reads_the_same_values) {
    const std::string script = test_support::outside_path(std::filesystem::path(TALVOR_SOURCE_DIR) / "tests/xlsx/xlrd_values.py");
    // Not the version-4 container: xlrd places sectors after a 512-byte header whatever the sector size.
    for (const char* name : {"xls_libreoffice.xls", "xls_libreoffice_1904.xls", "xls_xlwt.xls", "xls_difat.xls"}) {
        SCOPED_TRACE(name);
        auto xlrd = test_support::run_process({"/usr/bin/python3", script, test_support::outside_path(fixture_path(name))});
        ASSERT_TRUE(xlrd) << xlrd.error();
        ASSERT_TRUE(xlrd->ok()) << xlrd->describe();
        EXPECT_EQ(value_lines(read_fixture(name)), xlrd->out);
    }
}

struct BadXls {
    std::string fixture;
    std::string message_part;
    // What callers tell the user from: damaged, too large, protected, a web page.
    xlsx::ErrorKind kind = xlsx::ErrorKind::NotWorkbook;
};
void PrintTo(const BadXls& f, std::ostream* out) { *out << f.fixture; }

class BadXlsFiles : public testing::TestWithParam<BadXls> {};

TEST_P(BadXlsFiles, end_in_an_error_naming_the_file) {
    const auto& [fixture, message_part, kind] = GetParam();
    xlsx::ReadOptions options;
    options.max_cells = 5000;
    auto book = xlsx::Workbook::read(fixture_path(fixture), options);
    ASSERT_FALSE(book) << fixture << " was read";
    EXPECT_EQ(book.error().path, fixture_path(fixture).string());
    EXPECT_NE(book.error().message.find(message_part), std::string::npos) << book.error().message;
    EXPECT_EQ(book.error().kind, kind) << book.error().message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadXlsFiles,
    testing::Values(BadXls{"xls_bad_fat_loop.xls", "loops"}, BadXls{"xls_bad_sector_outside.xls", "outside the file"},
                    BadXls{"xls_bad_lying_size.xls", "ends before the stream's size"},
                    BadXls{"xls_bad_sst_count.xls", "shared string 7, but the table holds 1"},
                    BadXls{"xls_bad_sheet_offset.xls", "start outside the workbook stream"},
                    BadXls{"xls_bad_record_past_stream.xls", "runs past the end of the stream"},
                    BadXls{"xls_many_blanks.xls", "more than 5000 cells", xlsx::ErrorKind::TooLarge},
                    BadXls{"encrypted_package.xlsx", std::string(xlsx::detail::password_message),
                           xlsx::ErrorKind::Encrypted},
                    BadXls{"xls_rc4_other_password.xls", std::string(xlsx::detail::password_message),
                           xlsx::ErrorKind::Encrypted},
                    BadXls{"xls_finding_control_in_sheet_name.xls", "control characters"},
                    BadXls{"web_export.xls", "web page (HTML)", xlsx::ErrorKind::WebPage}));

// Web systems hand out tab-separated text under an .xls name; it is read as
// the text table it is, while the same text under an .xlsx name (not_a_zip.xlsx)
// still fails with a message that says it is text.
TEST(XlsRead, a_text_export_named_xls_is_read_as_a_text_table) {
    auto book = xlsx::Workbook::read(fixture_path("text_export.xls"));
    ASSERT_TRUE(book) << book.error().text();
    ASSERT_EQ(book->sheet_names(), std::vector<std::string>{"text_export"});
    const xlsx::Worksheet& sheet = *book->sheet(0);
    auto value = [&](std::string_view a1) {
        const xlsx::Cell* cell = sheet.find_cell(a1);
        return cell ? cell->value() : xlsx::CellValue{};
    };
    EXPECT_EQ(value("A1"), xlsx::CellValue{std::string("姓名")});
    EXPECT_EQ(value("B1"), xlsx::CellValue{std::string("金额")});
    EXPECT_EQ(value("A2"), xlsx::CellValue{std::string("张三")});
    EXPECT_EQ(value("B2"), xlsx::CellValue{12.0});
}

TEST(XlsRead, written_as_xlsx_it_reads_back_the_same) {
    test_support::TempDir dir;
    for (const char* name :
         {"xls_libreoffice.xls", "xls_xlwt.xls", "xls_split_strings.xls", "xls_chart_and_macro_sheets.xls"}) {
        SCOPED_TRACE(name);
        const auto book = read_fixture(name);
        const auto out = dir.file("out.xlsx");
        auto written = book.write(out);
        ASSERT_TRUE(written) << written.error().text();
        auto again = xlsx::Workbook::read(out);
        ASSERT_TRUE(again) << again.error().text();
        EXPECT_EQ(xlsx_test::describe(*again), xlsx_test::describe(book));
        // A sheet without a default height of its own is written with 15.
        auto heights = default_row_heights(book);
        for (auto& height : heights) height = height.value_or(15.0);
        EXPECT_EQ(default_row_heights(*again), heights);
    }
}

}  // namespace
