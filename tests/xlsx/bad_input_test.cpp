// Bad input ends in an error that names the file and what is wrong; never a
// crash, never unbounded memory.

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>

#include <support/files.hpp>
#include <support/temp_dir.hpp>
#include <xlsx/detail/package.hpp>
#include <xlsx/sheet_rows.hpp>
#include <xlsx/workbook.hpp>

#include "sample_books.hpp"

namespace {

using test_support::fixture_path;

// One bad case: a fixture file name, resolved by fixture_path, and a piece of text that the error
// message must contain.
struct BadFile {
    std::string fixture;
    std::string message_part;
};

// gtest finds this PrintTo overload by argument-dependent lookup. Failure output then names the
// fixture instead of dumping the struct's bytes.
void PrintTo(const BadFile& f, std::ostream* out) { *out << f.fixture; }

class BadFixtures : public testing::TestWithParam<BadFile> {};

// For each fixture the read must fail. The error's path must equal the fixture's full path, and
// text() must mention the file name. The message must hold the expected part, and the kind must
// match the line below.
TEST_P(BadFixtures, end_in_an_error_naming_the_file_and_the_problem) {
    const auto& [fixture, message_part] = GetParam();
    auto book = xlsx::Workbook::read(fixture_path(fixture));
    ASSERT_FALSE(book) << fixture << " was read";
    EXPECT_EQ(book.error().path, fixture_path(fixture).string());
    EXPECT_NE(book.error().text().find(fixture), std::string::npos) << book.error().text();
    EXPECT_NE(book.error().message.find(message_part), std::string::npos) << book.error().message;
    // Text under a workbook's name is told apart; every other fixture is damaged.
    const auto kind = fixture == "not_a_zip.xlsx" ? xlsx::ErrorKind::TextFile : xlsx::ErrorKind::NotWorkbook;
    EXPECT_EQ(book.error().kind, kind) << book.error().message;
}

// Each BadFile becomes its own test case. The lambda at the end gives each case a readable name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadFixtures,
    testing::Values(BadFile{"not_a_zip.xlsx", "text (such as CSV)"},
                    BadFile{"truncated.xlsx", "truncated or damaged"},
                    BadFile{"missing_workbook.xlsx", "xl/workbook.xml\" is missing"},
                    BadFile{"doctype.xlsx", "DOCTYPE"},
                    BadFile{"bad_cell_ref.xlsx", "\"XFE1\" lies outside A1:XFD1048576"},
                    BadFile{"bad_indices.xlsx", "shared string \"99\""},
                    BadFile{"escaping_part.xlsx", "points outside the package"},
                    // Found by fuzzing: files Excel reports as damaged, which we
                    // used to accept and then write back worse.
                    BadFile{"finding_f1_shared_strings_without_root.xlsx", "not well-formed"},
                    BadFile{"finding_f1_shared_strings_without_namespace.xlsx", "not a SpreadsheetML string table"},
                    BadFile{"finding_f1_control_character_end_tag.xlsx", "characters XML does not allow"},
                    BadFile{"finding_f5_invalid_character_reference.xlsx", "not well-formed"},
                    BadFile{"finding_f5_text_before_root.xlsx", "not well-formed"},
                    BadFile{"finding_f7_attribute_without_value.xlsx", "not well-formed"},
                    BadFile{"finding_f8_doctype_before_empty_root.xlsx", "DOCTYPE"},
                    BadFile{"finding_f8_declaration_before_empty_root.xlsx", "DOCTYPE"},
                    BadFile{"finding_f9_shared_strings_root_not_a_name.xlsx", "not well-formed"},
                    BadFile{"finding_f9_shared_strings_root_with_control_character.xlsx", "characters XML does not allow"},
                    BadFile{"finding_f10_sheet_points_at_shared_strings.xlsx", "not a sheet"},
                    BadFile{"finding_f11_workbook_in_another_namespace.xlsx", "not a SpreadsheetML workbook"},
                    BadFile{"finding_f11_workbook_without_namespace.xlsx", "not a SpreadsheetML workbook"},
                    BadFile{"finding_broken_xml_declaration.xlsx", "not well-formed"},
                    BadFile{"finding_unbound_prefix.xlsx", "not well-formed"},
                    BadFile{"finding_workbook_without_sheets.xlsx", "the workbook has no sheets"}),
    [](const testing::TestParamInfo<BadFile>& info) {
        // The test name is the fixture name up to its first dot, so "not_a_zip.xlsx" gives
        // "not_a_zip". gtest wants these names unique and made of letters, digits and underscores,
        // so a new fixture must keep that true before its dot.
        std::string name = info.param.fixture.substr(0, info.param.fixture.find('.'));
        return name;
    });

// A package made in the test: the parts of a one-sheet workbook, with the sheet as stored given.
std::string package_with_stored_sheet(const xlsx::detail::StoredEntry& sheet, std::string_view styles_xml = {}) {
    // Builds the smallest package the reader accepts: content types, a root relationship to
    // xl/workbook.xml, and a workbook with one sheet "S" bound through rId1. The workbook's
    // relationships then send rId1 to worksheets/sheet1.xml.
    xlsx::detail::ZipWriter zip;
    zip.add("[Content_Types].xml",
            R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
            R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
            R"(<Default Extension="xml" ContentType="application/xml"/></Types>)");
    zip.add("_rels/.rels",
            R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)");
    zip.add("xl/workbook.xml",
            R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
            R"(<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)");
    std::string rels =
        R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
        R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)";
    // A styles part and its rId2 relationship exist only when styles_xml is not empty. An empty
    // argument therefore means the package has no styles part at all.
    if (!styles_xml.empty())
        rels += R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)";
    rels += "</Relationships>";
    zip.add("xl/_rels/workbook.xml.rels", rels);
    // The sheet entry goes in as given: compressed bytes, method, checksum and recorded size.
    // Tests can damage any of these before the package is built.
    zip.add_stored("xl/worksheets/sheet1.xml", sheet);
    if (!styles_xml.empty()) zip.add("xl/styles.xml", styles_xml);
    // finish returns the bytes of the whole zip, ready for write_bytes.
    return zip.finish();
}

// The same, with the sheet's XML given.
std::string package_with_sheet(std::string_view sheet_xml, std::string_view styles_xml = {}) {
    // Deflates the sheet at zlib level 6 and stores the result unchanged, so the sheet reaches the
    // reader as a normal compressed entry.
    return package_with_stored_sheet(xlsx::detail::deflate_part(sheet_xml, 6), styles_xml);
}

// Sheet data of more than a window: rows of numbers, shared-nothing texts in
// Chinese (characters of three bytes, which windows cut anywhere) and entities.
std::string big_sheet_data(int rows) {
    // Each row holds three cells: A is the number n.25, B is the inline text "中文 & n" with the
    // ampersand escaped, and C is the boolean 1. So 30000 rows give 90000 cells and 40000 rows
    // give 120000.
    std::string data;
    for (int r = 1; r <= rows; ++r) {
        const std::string n = std::to_string(r);
        data += "<row r=\"" + n + "\"><c r=\"A" + n + "\"><v>" + n + ".25</v></c><c r=\"B" + n +
                "\" t=\"inlineStr\"><is><t>中文 &amp; " + n + "</t></is></c><c r=\"C" + n + "\" t=\"b\"><v>1</v></c></row>";
    }
    return data;
}

// Wraps rows in a worksheet root in the SpreadsheetML main namespace. Without that namespace the
// reader rejects the sheet, as one case further down shows.
std::string sheet_with(std::string_view sheet_data) {
    return R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           std::string(sheet_data) + "</sheetData></worksheet>";
}

TEST(BadInput, a_part_that_inflates_past_the_cap_fails_cleanly) {
    test_support::TempDir dir;
    // 64 MB of blanks inside the sheet squeeze into a few dozen kilobytes.
    std::string padding(64u << 20, ' ');
    auto path = dir.file("bomb.xlsx");
    // 64 MiB (64u << 20) of spaces after the only row make a valid sheet whose inflated size is
    // far above the 8 MiB cap used below.
    test_support::write_bytes(path, package_with_sheet(sheet_with("<row r=\"1\"/>" + padding)));
    // The whole package must stay under 1 MiB on disk. This shows that a small file can still
    // inflate past the cap, which is the case the cap exists for.
    ASSERT_LT(std::filesystem::file_size(path), 1u << 20);

    // The cap is 8 MiB, below the 64 MiB the sheet inflates to, so the read has to stop. The error
    // must also carry the file's path, as every read error in this file does.
    auto capped = xlsx::Workbook::read(path, xlsx::ReadOptions{.max_decompressed_bytes = 8u << 20});
    ASSERT_FALSE(capped);
    EXPECT_NE(capped.error().message.find("more than the allowed size"), std::string::npos) << capped.error().text();
    EXPECT_EQ(capped.error().path, path.string());
    // The same file within a larger cap reads.
    EXPECT_TRUE(xlsx::Workbook::read(path, xlsx::ReadOptions{.max_decompressed_bytes = 128u << 20}));
}

// The cap holds the whole workbook inflated: a file of exactly that size
// reads, one byte less does not, whether its sheet is read whole or window by window.
TEST(BadInput, the_cap_counts_every_part_once) {
    test_support::TempDir dir;
    // With 10 rows the sheet is small. With 30000 rows it is more than two windows long, as the
    // assertion in the next test shows. The cap must therefore hold on both ways of reading a
    // sheet.
    for (int rows : {10, 30000}) {
        auto path = dir.file("capped.xlsx");
        test_support::write_bytes(path, package_with_sheet(sheet_with(big_sheet_data(rows))));
        std::uint64_t inflated = 0;
        // inflated is the sum of every part's uncompressed size. A cap equal to it must pass and a
        // cap one byte lower must fail. Counting any part twice would break the first check;
        // skipping a part would break the second.
        for (const auto& [name, bytes] : xlsx_test::parts_of(path)) inflated += bytes.size();
        EXPECT_TRUE(xlsx::Workbook::read(path, xlsx::ReadOptions{.max_decompressed_bytes = inflated})) << rows << " rows";
        auto over = xlsx::Workbook::read(path, xlsx::ReadOptions{.max_decompressed_bytes = inflated - 1});
        ASSERT_FALSE(over) << rows << " rows";
        EXPECT_NE(over.error().message.find("more than the allowed size"), std::string::npos) << over.error().text();
    }
}

// 100 rows of two cells each, with no cell references, make 200 cells in A and B.
TEST(BadInput, too_many_cells_fail_cleanly) {
    test_support::TempDir dir;
    std::string rows;
    for (int r = 1; r <= 100; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c><v>1</v></c><c><v>2</v></c></row>";
    auto path = dir.file("many.xlsx");
    test_support::write_bytes(path, package_with_sheet(sheet_with(rows)));
    // A limit of 150 stops the read with a TooLarge error. A limit of 200 reads, so a sheet with
    // exactly max_cells cells is allowed.
    auto limited = xlsx::Workbook::read(path, xlsx::ReadOptions{.max_cells = 150});
    ASSERT_FALSE(limited);
    EXPECT_NE(limited.error().message.find("more than 150 cells"), std::string::npos) << limited.error().text();
    EXPECT_EQ(limited.error().kind, xlsx::ErrorKind::TooLarge);
    auto enough = xlsx::Workbook::read(path, xlsx::ReadOptions{.max_cells = 200});
    ASSERT_TRUE(enough) << enough.error().text();
    EXPECT_EQ(enough->sheet(0)->cell_count(), 200u);
    // B100 holds "2" because each row's second unreferenced cell follows the first, at A.
    EXPECT_EQ(enough->sheet(0)->find_cell("B100")->text(), "2");
}

// A sheet bigger than a window is inflated a window at a time, and each
// window checked as it comes: damage anywhere in it is still found.
TEST(BadInput, damage_in_a_sheet_read_window_by_window_is_found) {
    const std::string xml = sheet_with(big_sheet_data(30000));
    // The sheet must span more than two windows, so damage near its end lies in a window read well
    // after the first.
    ASSERT_GT(xml.size(), 2 * xlsx::detail::sheet_window_bytes);
    const xlsx::detail::StoredEntry good = xlsx::detail::deflate_part(xml, 6);
    // ZIP method 8 is deflate. The sheet is really compressed, which means its inflater runs and
    // not a stored copy.
    ASSERT_EQ(good.method, 8);
    const std::size_t last_text = xml.rfind("中文");
    // Cuts the first three bytes of the last "中文", which is the UTF-8 character 中, and puts
    // control character 0x01 in its place. The bad byte then lies near the end of the sheet, in a
    // late window.
    const std::string with_control_character = xml.substr(0, last_text) + "\x01" + xml.substr(last_text + 3);

    // Three copies of the good entry, each damaged one way: one checksum bit flipped, the
    // compressed data cut to three quarters, and the recorded size lowered by 100.
    auto wrong_checksum = good, cut_short = good, recorded_smaller = good;
    wrong_checksum.crc ^= 1;
    cut_short.data.resize(good.data.size() * 3 / 4);
    recorded_smaller.size -= 100;
    // The last case deflates correctly but drops the last 20 characters of the XML. The inflater
    // accepts it, and the XML must then be found to end early.
    const std::vector<std::pair<xlsx::detail::StoredEntry, std::string>> cases = {
        {wrong_checksum, "checksum mismatch"},
        {cut_short, "is damaged"},
        {recorded_smaller, "inflates to more than its recorded size"},
        {xlsx::detail::deflate_part(with_control_character, 6), "characters XML does not allow"},
        {xlsx::detail::deflate_part(xml.substr(0, xml.size() - 20), 6), "ends early"},
    };
    test_support::TempDir dir;
    int n = 0;
    for (const auto& [sheet, message_part] : cases) {
        auto path = dir.file("damaged" + std::to_string(++n) + ".xlsx");
        test_support::write_bytes(path, package_with_stored_sheet(sheet));
        // Window by window, and inflated whole with its pages let go of as it is read.
        for (std::size_t whole : {std::size_t{0}, std::size_t{1} << 30}) {
            // window is never used by name. It works only while it lives, which covers the read
            // below in each pass of the loop.
            xlsx_test::SheetWindow window(xlsx::detail::sheet_window_bytes, whole);
            auto book = xlsx::Workbook::read(path);
            ASSERT_FALSE(book) << "case " << n << " was read";
            EXPECT_NE(book.error().message.find(message_part), std::string::npos) << "case " << n << ": " << book.error().text();
            EXPECT_EQ(book.error().path, path.string());
        }
    }
    // The undamaged entry must read and give 90000 cells (30000 rows × 3). So the failures above
    // come from the damage alone.
    auto path = dir.file("good.xlsx");
    test_support::write_bytes(path, package_with_stored_sheet(good));
    auto book = xlsx::Workbook::read(path);
    ASSERT_TRUE(book) << book.error().text();
    EXPECT_EQ(book->sheet(0)->cell_count(), 90000u);
}

TEST(BadInput, malformed_sheets_and_styles_fail_with_what_is_wrong) {
    const std::string styles_two_xfs =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><fonts count="1"><font/></fonts>)"
        R"(<cellXfs count="2"><xf fontId="0"/><xf fontId="0"/></cellXfs></styleSheet>)";
    // Cases in order: style 2 when only xfs 0 and 1 exist; row 0, which is below the first row; A1
    // inside row 2; shared string 0 when the package has no string table; an unknown cell type; a
    // cell left open; a worksheet in a wrong namespace. The last two have a sound empty sheet, so
    // their errors come from the styles part.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {sheet_with(R"(<row r="1"><c r="A1" s="2"><v>1</v></c></row>)"), styles_two_xfs, "uses style 2"},
        {sheet_with(R"(<row r="0"><c><v>1</v></c></row>)"), "", "row number \"0\""},
        {sheet_with(R"(<row r="2"><c r="A1"><v>1</v></c></row>)"), "", "written inside row 2"},
        {sheet_with(R"(<row r="1"><c r="A1" t="s"><v>0</v></c></row>)"), "", "shared string \"0\""},
        {sheet_with(R"(<row r="1"><c r="A1" t="zz"><v>0</v></c></row>)"), "", "unknown type \"zz\""},
        {sheet_with(R"(<row r="1"><c r="A1"><v>1</v>)"), "", "ends early"},
        {"<worksheet xmlns=\"urn:not-spreadsheetml\"/>", "", "not a SpreadsheetML worksheet"},
        {sheet_with(""), R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cellXfs><xf fontId="3"/></cellXfs></styleSheet>)",
         "fontId 3"},
        {sheet_with(""), "<styleSheet", "not well-formed"},
    };
    test_support::TempDir dir;
    int n = 0;
    for (const auto& [sheet, styles, message_part] : cases) {
        auto path = dir.file("case" + std::to_string(++n) + ".xlsx");
        test_support::write_bytes(path, package_with_sheet(sheet, styles));
        auto book = xlsx::Workbook::read(path);
        ASSERT_FALSE(book) << "case " << n << " was read";
        EXPECT_NE(book.error().message.find(message_part), std::string::npos) << "case " << n << ": " << book.error().text();
        EXPECT_EQ(book.error().path, path.string());
    }
}

// Three paths that hold no workbook: a file that does not exist gives Missing; the temporary
// folder itself gives NotWorkbook naming a folder; a zero-byte file gives an error that says it is
// empty.
TEST(BadInput, files_that_are_not_there_or_not_files) {
    test_support::TempDir dir;
    auto missing = xlsx::Workbook::read(dir.file("nothing.xlsx"));
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().message.find("does not exist"), std::string::npos);
    EXPECT_EQ(missing.error().kind, xlsx::ErrorKind::Missing);
    auto folder = xlsx::Workbook::read(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().message.find("folder"), std::string::npos);
    EXPECT_EQ(folder.error().kind, xlsx::ErrorKind::NotWorkbook);
    test_support::write_bytes(dir.file("empty.xlsx"), "");
    auto empty = xlsx::Workbook::read(dir.file("empty.xlsx"));
    ASSERT_FALSE(empty);
    EXPECT_NE(empty.error().message.find("empty"), std::string::npos);
}

// Where the output cannot go, the writer says why as a kind the caller can explain.
TEST(BadInput, a_write_that_fails_says_why) {
    test_support::TempDir dir;
    const xlsx::Workbook book = xlsx::Workbook::create();
    // The parent folder "missing" is never created, so the write cannot open its output. It must
    // report that as Missing.
    auto no_folder = book.write(dir.file("missing") / "out.xlsx");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().kind, xlsx::ErrorKind::Missing) << no_folder.error().text();
}

}  // namespace

namespace {

std::string text_at(const xlsx::Workbook& book, std::string_view a1) {
    const xlsx::Cell* cell = book.sheet(0)->find_cell(a1);
    return cell ? cell->text() : "<none>";
}

// Reads the written package. If the read fails, it records a failure that does not stop the test
// and returns a freshly created workbook, so the checks that follow still run.
xlsx::Workbook read_package(const test_support::TempDir& dir, std::string_view name, const std::string& sheet_data) {
    auto path = dir.file(name);
    test_support::write_bytes(path, package_with_sheet(sheet_with(sheet_data)));
    auto book = xlsx::Workbook::read(path);
    if (!book) ADD_FAILURE() << book.error().text();
    return book ? std::move(*book) : xlsx::Workbook::create();
}

// The first row has no r, so it is row 1 and its cells are A1 and B1. After C4 the next
// unreferenced cell is D4. The last row has no r, so it takes the row after 4, which is 5.
TEST(TolerantInput, cells_and_rows_without_references_count_on_from_the_last) {
    test_support::TempDir dir;
    auto book = read_package(dir, "implicit.xlsx",
                             R"(<row><c><v>1</v></c><c t="inlineStr"><is><t>b1</t></is></c></row>)"
                             R"(<row r="4"><c r="C4"><v>3</v></c><c><v>4</v></c></row><row><c><v>5</v></c></row>)");
    EXPECT_EQ(text_at(book, "A1"), "1");
    EXPECT_EQ(text_at(book, "B1"), "b1");
    EXPECT_EQ(text_at(book, "C4"), "3");
    EXPECT_EQ(text_at(book, "D4"), "4");
    EXPECT_EQ(text_at(book, "A5"), "5");
}

// Row 3 appears twice. A3 from its first appearance is kept, and B3 takes 22 from the second. Rows
// and cells come out sorted, so B3 (written before A3) is listed after it.
TEST(TolerantInput, rows_out_of_order_and_repeated_cells_are_sorted_and_the_last_wins) {
    test_support::TempDir dir;
    auto book = read_package(dir, "unordered.xlsx",
                             R"(<row r="3"><c r="B3"><v>2</v></c><c r="A3"><v>1</v></c></row>)"
                             R"(<row r="1"><c r="A1"><v>0</v></c></row>)"
                             R"(<row r="3"><c r="B3"><v>22</v></c></row>)");
    std::vector<std::string> order;
    for (const auto& row : book.sheet(0)->rows())
        for (const auto& cell : row.cells) order.push_back(xlsx::cell_ref_text(cell.col, row.number) + "=" + cell.text());
    EXPECT_EQ(order, (std::vector<std::string>{"A1=0", "A3=1", "B3=22"}));
}

// Rows out of order cannot be settled a row at a time: the rows handed over
// so far are taken back (restart) and the sheet's rows come again in order.
TEST(TolerantInput, rows_out_of_order_read_row_by_row_come_again_in_order) {
    test_support::TempDir dir;
    const std::string rows = R"(<row r="1"><c r="A1"><v>0</v></c></row>)"
                             R"(<row r="3"><c r="B3"><v>2</v></c><c r="A3"><v>1</v></c></row>)"
                             R"(<row r="2"><c r="A2"><v>9</v></c></row>)";
    const xlsx::Workbook book = read_package(dir, "unordered.xlsx", rows);
    // Collects the rows handed over. On restart it notes how many had come and drops them, so
    // after the read it holds only the rows of the second, ordered pass.
    struct Kept : xlsx::RowVisitor {
        bool row(const xlsx::Row& row, std::size_t) override {
            rows.push_back(row);
            return true;
        }
        void restart() override {
            seen_before_restart = rows.size();
            rows.clear();
        }
        std::vector<xlsx::Row> rows;
        std::size_t seen_before_restart = 0;
    } kept;
    // Reads the sheet at index 0 row by row, without building a workbook.
    auto read = xlsx::read_sheet_rows(dir.file("unordered.xlsx"), xlsx::SheetChoice{std::size_t{0}}, kept);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(kept.seen_before_restart, 2u) << "rows 1 and 3 came before row 2 showed the order broken";
    // After the restart the rows must match the ones built when the whole workbook was read.
    EXPECT_EQ(kept.rows, book.sheet(0)->rows());
}

// Cells without a reference take the column after the last cell, built or
// not, whichever way they are read (straight from the text or, with a
// formula, through the scanner).
TEST(TolerantInput, cells_of_columns_left_out_still_place_the_cells_after_them) {
    test_support::TempDir dir;
    const std::string rows = R"(<row r="1"><c r="A1"><v>1</v></c><c><v>2</v></c>)"
                             R"(<c t="inlineStr"><is><t>c</t></is></c><c><f>A1*4</f><v>4</v></c><c><v>5</v></c></row>)"
                             R"(<row r="2"><c r="C2"><f>1</f><v>1</v></c><c><v>6</v></c></row>)";
    const xlsx::Workbook book = read_package(dir, "implicit.xlsx", rows);
    struct Kept : xlsx::RowVisitor {
        bool row(const xlsx::Row& row, std::size_t left_out) override {
            for (const auto& cell : row.cells) seen.push_back(xlsx::cell_ref_text(cell.col, row.number) + "=" + cell.text());
            left_outs.push_back(left_out);
            return true;
        }
        void restart() override {}
        std::vector<std::string> seen;
        std::vector<std::size_t> left_outs;
    } kept;
    // Keeps only columns 2 and 4, B and D. In row 1 the unreferenced cells fall at B, C, D and E,
    // so B1=2 and D1=4 are kept and A1, C1 and E1 are left out (3). In row 2 the cell after C2 is
    // D2=6 and only C2 is left out (1).
    const std::uint32_t columns[] = {2, 4};
    auto read = xlsx::read_sheet_rows(dir.file("implicit.xlsx"), xlsx::SheetChoice{std::size_t{0}}, kept, {},
                                      xlsx::ColumnSet(columns));
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(kept.seen, (std::vector<std::string>{"B1=2", "D1=4", "D2=6"}));
    EXPECT_EQ(kept.left_outs, (std::vector<std::size_t>{3, 1}));
    // The whole-workbook read must place the formula at D1 too, the same column the row reader
    // gave it.
    EXPECT_EQ(book.sheet(0)->find_cell("D1")->formula().text(), "A1*4");
}

TEST(TolerantInput, iso_dates_become_serials_and_escapes_and_entities_are_decoded) {
    test_support::TempDir dir;
    auto book = read_package(dir, "dates.xlsx",
                             R"(<row r="1"><c r="A1" t="d"><v>2024-05-01T12:00:00</v></c><c r="B1" t="d"><v>1900-01-01</v></c>)"
                             R"(<c r="C1" t="str"><v>a_x000D_b &amp; &#x4E2D;</v></c><c r="D1" t="b"><v>true</v></c>)"
                             R"(<c r="E1" t="e"><v>#REF!</v></c><c r="F1"><v> 2.5 </v></c>)"
                             R"(<c r="G1" t="inlineStr"><is><t>x &lt; y_x0009_</t></is></c>)"
                             R"(<c r="H1" t="inlineStr"><is><t xml:space="preserve"> p </t></is></c>)"
                             R"(<c r="I1" t="inlineStr"><is><r><t>ri</t></r><r><t>ch</t></r></is></c>)"
                             R"(<c r="J1" t="inlineStr"><is><t><![CDATA[a<b]]></t></is></c>)"
                             R"(<c r="K1" t="inlineStr"><is><t></t></is></c></row>)");
    // A date at noon gives a serial ending in .5. 1900-01-01 is serial 1.
    EXPECT_EQ(text_at(book, "A1"), "45413.5");
    EXPECT_EQ(text_at(book, "B1"), "1");
    // _x000D_ becomes a carriage return, &amp; becomes an ampersand, and the reference &#x4E2D;
    // becomes 中.
    EXPECT_EQ(text_at(book, "C1"), "a\rb & 中");
    EXPECT_EQ(text_at(book, "D1"), "TRUE");
    EXPECT_EQ(text_at(book, "E1"), "#REF!");
    // The spaces around " 2.5 " are dropped when it is read as a number.
    EXPECT_EQ(text_at(book, "F1"), "2.5");
    EXPECT_EQ(text_at(book, "G1"), "x < y\t");
    EXPECT_EQ(text_at(book, "H1"), " p ");
    EXPECT_EQ(text_at(book, "I1"), "rich");
    EXPECT_EQ(text_at(book, "J1"), "a<b");
    ASSERT_NE(book.sheet(0)->find_cell("K1"), nullptr);
    // An empty inline string makes a cell holding an empty string, not a cell without a value.
    EXPECT_EQ(book.sheet(0)->find_cell("K1")->value(), xlsx::CellValue(std::string()));
}

TEST(TolerantInput, shared_formulas_move_only_their_relative_references) {
    test_support::TempDir dir;
    auto book = read_package(
        dir, "shared.xlsx",
        R"(<row r="2"><c r="B2"><f t="shared" ref="B2:C4" si="0">$A$1+A2+"A2"&amp;Other!A2+SUM(A$2:$A2)+LOG10(A2)</f><v>1</v></c>)"
        R"(<c r="C2"><f t="shared" si="0"/><v>2</v></c></row>)"
        R"(<row r="4"><c r="B4"><f t="shared" si="0"/><v>3</v></c></row>)"
        R"(<row r="5"><c r="A5"><f t="shared" ref="A5:A6" si="1">A1</f><v>4</v></c></row>)"
        R"(<row r="6"><c r="A6"><f t="shared" si="1"/><v>5</v></c><c r="B6"><f t="shared" si="1"/><v>6</v></c></row>)");
    const xlsx::Worksheet& sheet = *book.sheet(0);
    // C2 lies one column to the right of the master B2. A2 and both Other!A2 and LOG10's argument
    // move to B. $A$1, the text "A2", the name LOG10 and $A2's fixed column stay. A$2 keeps its
    // row but moves its column.
    EXPECT_EQ(sheet.find_cell("C2")->formula().text(), "$A$1+B2+\"A2\"&Other!B2+SUM(B$2:$A2)+LOG10(B2)");
    // B4 lies two rows below B2, so relative rows move from 2 to 4 while A$2 keeps its row.
    EXPECT_EQ(sheet.find_cell("B4")->formula().text(), "$A$1+A4+\"A2\"&Other!A4+SUM(A$2:$A4)+LOG10(A4)");
    EXPECT_EQ(sheet.find_cell("A6")->formula().text(), "A2");
    // B6 lies outside the A5:A6 range the master gives, yet it still takes the formula moved one
    // column and one row, from A1 to B2.
    EXPECT_EQ(sheet.find_cell("B6")->formula().text(), "B2");
    EXPECT_EQ(sheet.find_cell("B4")->text(), "3");
}

TEST(TolerantInput, a_sheet_bigger_than_a_window_reads_as_if_read_whole) {
    test_support::TempDir dir;
    auto path = dir.file("big.xlsx");
    test_support::write_bytes(path, package_with_sheet(sheet_with(big_sheet_data(40000))));
    // Three reads with different window settings. emplace destroys the previous SheetWindow before
    // making the next. The third sets the window to 1 GiB, so the sheet fits in one window and
    // reads whole. reset then drops the last settings.
    std::optional<xlsx_test::SheetWindow> knobs(std::in_place, xlsx::detail::sheet_window_bytes, 0);
    auto windowed = xlsx::Workbook::read(path);
    ASSERT_TRUE(windowed) << windowed.error().text();
    knobs.emplace(xlsx::detail::sheet_window_bytes, std::size_t{1} << 30);
    auto letting_go = xlsx::Workbook::read(path);
    ASSERT_TRUE(letting_go) << letting_go.error().text();
    knobs.emplace(std::size_t{1} << 30, 0);
    auto whole = xlsx::Workbook::read(path);
    knobs.reset();
    ASSERT_TRUE(whole) << whole.error().text();
    EXPECT_TRUE(*windowed->sheet(0) == *whole->sheet(0));
    EXPECT_TRUE(*letting_go->sheet(0) == *whole->sheet(0));
    const xlsx::Worksheet& sheet = *windowed->sheet(0);
    // 40000 rows × 3 cells give 120000.
    EXPECT_EQ(sheet.cell_count(), 120000u);
    EXPECT_EQ(sheet.find_cell("A40000")->text(), "40000.25");
    EXPECT_EQ(sheet.find_cell("B39999")->text(), "中文 & 39999");
    EXPECT_EQ(sheet.find_cell("C1")->text(), "TRUE");
}

// <dimension> is a claim: rows are reserved by it, never more than the part
// could hold, and what is read is what the sheet data holds.
TEST(TolerantInput, a_dimension_that_lies_changes_nothing_read) {
    const std::string data = R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="B2"><v>2</v></c></row>)"
                             R"(<row r="7"><c r="C7"><v>7</v></c></row>)";
    // The claimed ranges cover the whole grid, less than the data, a single cell, a reversed
    // range, text that is no range, and a row one past the last. Each must leave the three rows
    // read unchanged.
    const std::vector<std::string> dimensions = {"A1:XFD1048576", "A1:B2", "A1", "C7:A1", "nonsense", "A1:A1048577"};
    test_support::TempDir dir;
    for (const auto& dimension : dimensions) {
        auto path = dir.file("dimension.xlsx");
        test_support::write_bytes(path, package_with_sheet(R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
                                                           R"(<dimension ref=")" + dimension + R"("/><sheetData>)" + data +
                                                           "</sheetData></worksheet>"));
        auto book = xlsx::Workbook::read(path);
        ASSERT_TRUE(book) << dimension << ": " << book.error().text();
        const auto& rows = book->sheet(0)->rows();
        ASSERT_EQ(rows.size(), 3u) << dimension;
        EXPECT_EQ(book->sheet(0)->find_cell("C7")->text(), "7") << dimension;
        // A claim of the whole grid in a part of a few hundred bytes reserves a few rows.
        EXPECT_LT(rows.capacity(), 64u) << dimension;
    }
}

TEST(TolerantInput, an_indented_sheet_reads_like_a_compact_one) {
    const std::string compact = big_sheet_data(3);
    std::string indented;
    for (char c : compact) {
        // Puts a newline and four spaces between each '>' and the '<' after it. Whitespace then
        // stands between rows and between cells, but never inside text.
        if (c == '<' && !indented.empty() && indented.back() == '>') indented += "\n    ";
        indented += c;
    }
    // Shows that the whitespace did land between two cells.
    ASSERT_NE(indented.find("</c>\n    <c"), std::string::npos);
    test_support::TempDir dir;
    auto a = read_package(dir, "compact.xlsx", compact);
    auto b = read_package(dir, "indented.xlsx", indented);
    EXPECT_EQ(text_at(b, "B2"), "中文 & 2");
    EXPECT_TRUE(*a.sheet(0) == *b.sheet(0));
}

}  // namespace

// Some writers put "inf", "nan" or a negative number where a width or height
// belongs. Read as absent, such a size is neither used nor written back, where
// spreadsheet programs would have to repair it.
TEST(TolerantInput, sizes_that_are_not_finite_or_are_negative_read_as_absent) {
    test_support::TempDir dir;
    auto path = dir.file("sizes.xlsx");
    test_support::write_bytes(
        path, package_with_sheet(
                  R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><cols>)"
                  R"(<col min="1" max="1" width="inf" customWidth="1"/><col min="2" max="2" width="nan" customWidth="1"/>)"
                  R"(<col min="3" max="3" width="-4" customWidth="1"/><col min="4" max="4" width="12.5" customWidth="1"/>)"
                  R"(</cols><sheetData>)"
                  R"(<row r="1" ht="inf" customHeight="1"><c r="A1"><v>1</v></c></row>)"
                  R"(<row r="2" ht="NaN" customHeight="1"><c r="A2"><v>2</v></c></row>)"
                  R"(<row r="3" ht="-15" customHeight="1"><c r="A3"><v>3</v></c></row>)"
                  R"(<row r="4" ht="20.25" customHeight="1"><c r="A4"><v>4</v></c></row>)"
                  R"(</sheetData></worksheet>)"));
    auto book = xlsx::Workbook::read(path);
    ASSERT_TRUE(book) << book.error().text();

    // Runs the same checks on the workbook as read and after it is written back.
    auto check = [](const xlsx::Workbook& workbook, const std::string& when) {
        const xlsx::Worksheet& sheet = *workbook.sheet(0);
        std::map<std::uint32_t, double> widths;
        for (const auto& column : sheet.columns())
            for (std::uint32_t c = column.min; c <= column.max; ++c) widths[c] = column.width;
        // Columns 1 to 3 may be absent, or present at the default width. Either way their bad
        // width must not survive.
        for (std::uint32_t c : {1u, 2u, 3u})
            if (widths.contains(c)) {
                EXPECT_EQ(widths[c], xlsx::default_column_width) << when << ", column " << c;
            }
        EXPECT_EQ(widths[4], 12.5) << when;
        std::map<std::uint32_t, double> heights;
        for (const auto& row : sheet.rows()) heights[row.number] = row.height;
        // The rows still exist because they hold cells. A height of 0.0 here stands for no height
        // given.
        EXPECT_EQ(heights[1], 0.0) << when;
        EXPECT_EQ(heights[2], 0.0) << when;
        EXPECT_EQ(heights[3], 0.0) << when;
        EXPECT_EQ(heights[4], 20.25) << when;
    };
    check(*book, "as read");

    // Written anew (a changed sheet), nothing of the bad sizes may appear.
    book->sheet(0)->get_or_create_cell("B1").value()->set_value(5.0);
    // A caller setting such a size gets the default written too.
    book->sheet(0)->get_or_create_column(5).value()->width = std::numeric_limits<double>::infinity();
    auto out = dir.file("sizes_out.xlsx");
    ASSERT_TRUE(book->write(out));
    const std::string sheet_xml = xlsx_test::parts_of(out).at("xl/worksheets/sheet1.xml");
    // The written sheet must hold no "inf", "nan" or "NaN" text, and no attribute value that
    // starts with a minus sign.
    for (std::string_view bad : {"inf", "nan", "NaN", "=\"-"})
        EXPECT_EQ(sheet_xml.find(bad), std::string::npos) << bad << " in " << sheet_xml;
    auto back = xlsx::Workbook::read(out);
    ASSERT_TRUE(back) << back.error().text();
    check(*back, "written back");
}
