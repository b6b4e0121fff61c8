// Writing: what we write reads back the same; styles cross workbooks by value;
// untouched parts survive byte for byte; the write is atomic.

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <map>
#include <thread>

#include <fmt/format.h>

#include <support/files.hpp>
#include <support/openpyxl_view.hpp>
#include <support/process.hpp>
#include <support/temp_dir.hpp>
#include <xlsx/detail/package.hpp>
#include <xlsx/workbook.hpp>

#include "sample_books.hpp"

namespace {

using test_support::fixture_path;
using test_support::TempDir;
using namespace xlsx_test;

TEST(RoundTrip, what_we_write_reads_back_equal) {
    TempDir dir;
    auto book = sample_workbook();
    ASSERT_TRUE(book.write(dir.file("out.xlsx")));
    // The sample book is written, read back, and then compared sheet by sheet and cell by cell.
    auto back = read_back(dir.file("out.xlsx"));
    ASSERT_EQ(back.sheet_names(), book.sheet_names());
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        const auto& original = *book.sheet(i);
        const auto& read = *back.sheet(i);
        EXPECT_EQ(read.visibility(), original.visibility()) << original.name();
        // Ranges of one cell merge nothing and are not written.
        std::vector<xlsx::MergedRange> written_merges;
        // A range with no last corner, or with a last corner equal to its first, covers one cell.
        // Such ranges are filtered out of what the file is expected to hold.
        for (const auto& range : original.merged_ranges())
            if (range.last && *range.last != range.first) written_merges.push_back(range);
        EXPECT_EQ(read.merged_ranges(), written_merges) << original.name();
        for (const auto& row : original.rows())
            for (const auto& cell : row.cells) {
                std::string a1 = xlsx::cell_ref_text(cell.col, row.number);
                const xlsx::Cell* got = read.find_cell(a1);
                ASSERT_NE(got, nullptr) << a1;
                EXPECT_EQ(got->value(), cell.value()) << a1;
                EXPECT_EQ(got->formula(), cell.formula()) << a1;
                // Styles are compared through each book's own table, so the check holds even if
                // ids are renumbered on write.
                EXPECT_EQ(back.style(got->style), book.style(cell.style)) << a1;
            }
        // Equal counts, together with every original cell being found, rule out extra cells in the
        // book read back.
        EXPECT_EQ(read.cell_count(), original.cell_count()) << original.name();
    }
    const auto& sheet = *back.sheet(0);
    // These values come from the sample book: a custom height on row 2, hidden row 9, a width on
    // column 2 and hidden column 4.
    EXPECT_EQ(sheet.find_row(2)->height, 30.0);
    EXPECT_TRUE(sheet.find_row(2)->custom_height);
    EXPECT_TRUE(sheet.find_row(9)->hidden);
    EXPECT_EQ(sheet.find_column(2)->width, 20.5);
    EXPECT_TRUE(sheet.find_column(4)->hidden);
}

TEST(RoundTrip, written_sheets_follow_the_schema_order_and_omit_empty_heights) {
    TempDir dir;
    auto book = sample_workbook();
    ASSERT_TRUE(book.write(dir.file("out.xlsx")));
    auto parts = parts_of(dir.file("out.xlsx"));
    const std::string& sheet = parts["xl/worksheets/sheet1.xml"];
    ASSERT_FALSE(sheet.empty());
    // <mergeCells> must follow </sheetData> directly and hold one range.
    EXPECT_NE(sheet.find("</sheetData><mergeCells count=\"1\">"), std::string::npos);
    EXPECT_LT(sheet.find("<cols>"), sheet.find("<sheetData>"));
    EXPECT_LT(sheet.find("</mergeCells>"), sheet.find("<pageMargins"));
    EXPECT_NE(sheet.find("<row r=\"2\" ht=\"30\" customHeight=\"1\">"), std::string::npos);
    EXPECT_NE(sheet.find("<row r=\"3\">"), std::string::npos) << "a zero height is left out";
    // Both searches must land on the same customHeight. That means none occurs between row 3 and
    // row 9, so rows 3 to 8 carry no custom height. If neither search finds one, both give npos.
    EXPECT_EQ(sheet.find("customHeight=\"1\">", sheet.find("<row r=\"3\"")), sheet.find("customHeight=\"1\">", sheet.find("<row r=\"9\"")));
    // Custom number formats are numbered from 164 in the written styles.
    EXPECT_NE(parts["xl/styles.xml"].find("<numFmt numFmtId=\"164\" formatCode=\"#,##0.00 &quot;kg&quot;\"/>"),
              std::string::npos);
    // Small workbooks need no zip64 records.
    EXPECT_EQ(test_support::read_bytes(dir.file("out.xlsx")).find("PK\x06\x06"), std::string::npos);
}

TEST(RoundTrip, styles_copied_between_workbooks_resolve_to_equal_values) {
    TempDir dir;
    // The source is a read fixture, so its style ids follow that file's own numbering.
    auto source = read_back(fixture_path("styles_openpyxl.xlsx"));
    const xlsx::Worksheet& from = *source.sheet(0);
    auto target = xlsx::Workbook::create();
    // Give the target styles of its own first so ids cannot line up by chance.
    xlsx::Style red = xlsx::default_style();
    red.font.color = {xlsx::Color::Kind::Rgb, "FFFF0000", 0, 0};
    target.intern_style(red);
    // The cache maps source style ids to target ids, so each distinct source style is interned
    // only once. try_emplace inserts a placeholder 0 that is replaced only when the key is new.
    std::unordered_map<xlsx::StyleId, xlsx::StyleId> cache;
    xlsx::Worksheet& to = *target.sheet(0);
    for (const auto& row : from.rows())
        for (const auto& cell : row.cells) {
            auto [it, added] = cache.try_emplace(cell.style, 0);
            if (added) it->second = target.intern_style(source.style(cell.style));
            xlsx::Cell& copy = **to.get_or_create_cell(cell.col, row.number);
            copy.style = it->second;
            // Only the rendered text is copied. The check that follows is about styles, not value
            // kinds.
            copy.assign_text(cell.text());
        }
    ASSERT_TRUE(target.write(dir.file("copied.xlsx")));
    auto back = read_back(dir.file("copied.xlsx"));
    for (const auto& row : from.rows())
        for (const auto& cell : row.cells) {
            const xlsx::Cell* got = back.sheet(0)->find_cell(cell.col, row.number);
            ASSERT_NE(got, nullptr);
            // Each written style must resolve to the same value as the source style, even though
            // the ids differ between the two books.
            EXPECT_EQ(back.style(got->style), source.style(cell.style)) << xlsx::cell_ref_text(cell.col, row.number);
        }
}

TEST(RoundTrip, an_untouched_workbook_is_written_back_byte_for_byte) {
    TempDir dir;
    for (std::string_view fixture :
         {"drawing_chart.xlsx", "libreoffice.xlsx", "prefixed_x.xlsx", "rich_text_xlsxwriter.xlsx", "strict_namespaces.xlsx"}) {
        auto book = read_back(fixture_path(fixture));
        auto out = dir.file(std::string("same_") + std::string(fixture));
        ASSERT_TRUE(book.write(out)) << fixture;
        auto written = parts_of(out);
        auto original = parts_of(fixture_path(fixture));
        std::vector<std::string> differing;
        // A part counts as differing when it is missing from the output or its bytes changed.
        for (const auto& [name, bytes] : original)
            if (!written.contains(name) || written[name] != bytes) differing.push_back(name);
        // Parts that appear only in the output are also listed, marked as added.
        for (const auto& [name, bytes] : written)
            if (!original.contains(name)) differing.push_back(name + " (added)");
        // An empty list means the package was reproduced part for part.
        EXPECT_EQ(differing, std::vector<std::string>{}) << fixture;
    }
}

TEST(RoundTrip, changing_one_sheet_keeps_drawings_charts_names_and_other_sheets) {
    TempDir dir;
    auto original = parts_of(fixture_path("drawing_chart.xlsx"));
    auto book = read_back(fixture_path("drawing_chart.xlsx"));
    cell_at(*book.find_sheet("Plain"), "B2").assign_text("added");
    ASSERT_TRUE(book.write(dir.file("changed.xlsx")));
    auto written = parts_of(dir.file("changed.xlsx"));

    std::size_t compared = 0;
    for (const auto& [name, bytes] : original) {
        // Parts are treated as unmodelled by substrings in their names: drawings, charts, media,
        // themes and document properties.
        bool unmodelled = name.find("drawing") != std::string::npos || name.find("chart") != std::string::npos ||
                          name.find("media") != std::string::npos || name.find("theme") != std::string::npos ||
                          name.find("docProps") != std::string::npos;
        // Besides the unmodelled parts, only sheet1 and the workbook part are compared. Every
        // other part is skipped.
        if (!unmodelled && name != "xl/worksheets/sheet1.xml" && name != "xl/workbook.xml") continue;
        ASSERT_TRUE(written.contains(name)) << name;
        EXPECT_EQ(written[name], bytes) << name;
        ++compared;
    }
    // This guards against the name filter matching too few parts to mean anything.
    EXPECT_GE(compared, 6u);
    // The changed sheet's part, sheet2.xml here, must differ from the original.
    EXPECT_NE(written["xl/worksheets/sheet2.xml"], original["xl/worksheets/sheet2.xml"]);

    auto back = read_back(dir.file("changed.xlsx"));
    EXPECT_EQ(back.find_sheet("Plain")->find_cell("B2")->text(), "added");
    EXPECT_EQ(back.find_sheet("Plain")->find_cell("A1")->text(), "no drawing here");
    EXPECT_EQ(back.find_sheet("Chart")->find_cell("B3")->text(), "14");
}

TEST(RoundTrip, a_changed_sheet_keeps_its_unmodelled_children_in_schema_order) {
    TempDir dir;
    auto book = read_back(fixture_path("libreoffice.xlsx"));
    xlsx::Worksheet& sheet = *book.find_sheet("Calc");
    cell_at(sheet, "A6").assign_text("new row");
    ASSERT_TRUE(sheet.add_merge("A8:B8"));
    ASSERT_TRUE(book.write(dir.file("changed.xlsx")));
    const std::string xml = parts_of(dir.file("changed.xlsx"))["xl/worksheets/sheet1.xml"];
    // Each piece is searched for from where the previous one was found, so the pieces must appear
    // in this order. The dimension grows to E6 for the new A6. Two merges means the fixture's
    // existing range plus A8:B8.
    const std::vector<std::string> in_order = {"<sheetPr", "<dimension ref=\"A1:E6\"", "<sheetViews", "<sheetFormatPr",
                                               "<cols>", "<sheetData>", "</sheetData><mergeCells count=\"2\">",
                                               "<printOptions", "<pageMargins"};
    std::size_t at = 0;
    for (const auto& piece : in_order) {
        std::size_t found = xml.find(piece, at);
        ASSERT_NE(found, std::string::npos) << piece << " missing or out of order";
        at = found;
    }
    auto back = read_back(dir.file("changed.xlsx"));
    EXPECT_EQ(back.find_sheet("Calc")->find_cell("B4")->formula().text(), "SUM(B2:B3)");
    EXPECT_EQ(back.find_sheet("Second")->find_cell("A1")->text(), "second sheet");
}

TEST(RoundTrip, removing_a_sheet_drops_its_parts_and_local_names) {
    TempDir dir;
    auto book = read_back(fixture_path("drawing_chart.xlsx"));
    ASSERT_TRUE(book.remove_sheet(0));
    ASSERT_TRUE(book.write(dir.file("removed.xlsx")));
    auto parts = parts_of(dir.file("removed.xlsx"));
    EXPECT_FALSE(parts.contains("xl/worksheets/sheet1.xml"));
    const std::string& workbook = parts["xl/workbook.xml"];
    // LocalMonths must go with the removed sheet, while SalesTotal stays.
    EXPECT_EQ(workbook.find("LocalMonths"), std::string::npos);
    EXPECT_NE(workbook.find("SalesTotal"), std::string::npos);
    // The removed sheet's part must also drop out of the content types.
    EXPECT_EQ(parts["[Content_Types].xml"].find("/xl/worksheets/sheet1.xml"), std::string::npos);
    auto back = read_back(dir.file("removed.xlsx"));
    EXPECT_EQ(back.sheet_names(), std::vector<std::string>{"Plain"});
}

TEST(RoundTrip, inserted_rows_and_stacked_merges_survive_writing) {
    TempDir dir;
    auto book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);
    cell_at(sheet, "A1").assign_text("1");
    cell_at(sheet, "A2").assign_text("2");
    ASSERT_TRUE(sheet.add_merge("A2:B3"));
    // One row is inserted at row 2. Row 2 moves to row 3, so A2's text lands in A3, A2 becomes
    // empty, and the merge A2:B3 moves to A3:B4.
    ASSERT_TRUE(sheet.insert_rows(2));
    ASSERT_TRUE(book.write(dir.file("inserted.xlsx")));
    auto back = read_back(dir.file("inserted.xlsx"));
    EXPECT_EQ(back.sheet(0)->find_cell("A3")->text(), "2");
    EXPECT_EQ(back.sheet(0)->find_cell("A2"), nullptr);
    EXPECT_EQ(back.sheet(0)->merged_ranges().front().text(), "A3:B4");
}

TEST(RoundTrip, a_1904_workbook_stays_1904) {
    TempDir dir;
    auto book = read_back(fixture_path("date1904.xlsx"));
    // A change forces the book to be written from its model, and the 1904 flag must still carry
    // through.
    cell_at(*book.sheet(0), "A5").assign_text("1");
    ASSERT_TRUE(book.write(dir.file("dates.xlsx")));
    EXPECT_TRUE(read_back(dir.file("dates.xlsx")).date1904());
    auto fresh = xlsx::Workbook::create();
    fresh.set_date1904(true);
    ASSERT_TRUE(fresh.write(dir.file("fresh.xlsx")));
    EXPECT_TRUE(read_back(dir.file("fresh.xlsx")).date1904());
}

TEST(AtomicWrite, the_temporary_file_is_renamed_over_the_target) {
    TempDir dir;
    test_support::write_bytes(dir.file("out.xlsx"), "old contents");
    auto book = sample_workbook();
    ASSERT_TRUE(book.write(dir.file("out.xlsx")));
    // The temporary file, named after the target with "tmp" appended, must be gone after the
    // write.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.xlsxtmp")));
    EXPECT_TRUE(xlsx::Workbook::read(dir.file("out.xlsx")));
    // A path without an extension gets a temporary name of its own.
    ASSERT_TRUE(book.write(dir.file("no_extension")));
    EXPECT_TRUE(xlsx::Workbook::read(dir.file("no_extension")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("no_extension.tmp")));
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    // Only the two targets remain in the folder, so no temporary file is left under any name.
    EXPECT_EQ(left, (std::vector<std::filesystem::path>{"no_extension", "out.xlsx"}));
}

TEST(AtomicWrite, a_failed_write_reports_the_path_and_leaves_nothing_behind) {
    TempDir dir;
    auto book = sample_workbook();
    auto inside_missing = dir.file("no such folder") / "out.xlsx";
    auto result = book.write(inside_missing);
    ASSERT_FALSE(result);
    // The error's path is the target the caller gave, not the temporary file's name.
    EXPECT_EQ(result.error().path, inside_missing.string());
    // The folder stays empty, so no temporary file survives a failed write either.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    // Writing to an existing folder fails, and the message says it is a folder.
    auto folder = book.write(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_NE(folder.error().message.find("folder"), std::string::npos);

    auto empty = xlsx::Workbook::create();
    ASSERT_TRUE(empty.remove_sheet(0));
    // A workbook with no sheets is refused, and no file is created for it.
    auto no_sheets = empty.write(dir.file("none.xlsx"));
    ASSERT_FALSE(no_sheets);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.xlsx")));
}

}  // namespace

namespace {

TEST(InsertRowsInReadSheets, formula_references_to_moved_rows_follow_them) {
    test_support::TempDir dir;
    auto book = xlsx_test::read_back(test_support::fixture_path("shared_formulas.xlsx"));
    xlsx::Worksheet& sheet = *book.sheet(0);
    // Two rows are inserted at row 3, so rows 3 and 4 move to 5 and 6. B3 becomes B5 with A5*2,
    // and SUM(A1:A4) in C4 becomes SUM(A1:A6) in C6. References above the insert point, as in B1,
    // B2 and C1, stay as they were.
    ASSERT_TRUE(sheet.insert_rows(3, 2));
    ASSERT_TRUE(book.write(dir.file("moved.xlsx")));
    auto back = xlsx_test::read_back(dir.file("moved.xlsx"));
    const xlsx::Worksheet& moved = *back.sheet(0);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"B1", "A1*2"}, {"B2", "A2*2"}, {"B5", "A5*2"}, {"B6", "A6*2"}, {"C6", "SUM(A1:A6)"}, {"C1", "\"n=\"&A1"}};
    for (const auto& [a1, formula] : expected) {
        ASSERT_NE(moved.find_cell(a1), nullptr) << a1;
        EXPECT_EQ(moved.find_cell(a1)->formula().text(), formula) << a1;
    }
    EXPECT_EQ(moved.find_cell("B5")->text(), "7");  // the cached value travels with its cell
}

}  // namespace

namespace {

TEST(WrittenMerges, overlapping_repeated_and_single_cell_ranges_are_left_out_of_the_file) {
    test_support::TempDir dir;
    auto book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);
    for (std::string_view range : {"A1:B2", "A1:B2", "B2:C3", "C3:A5", "D1", "D1:E1", "D4:E5", "H2:H2", "F1:G1"})
        ASSERT_TRUE(sheet.add_merge(range)) << range;
    ASSERT_EQ(sheet.merged_ranges().size(), 9u);  // the sheet keeps what callers added
    ASSERT_TRUE(book.write(dir.file("merges.xlsx")));
    auto back = xlsx_test::read_back(dir.file("merges.xlsx"));
    std::vector<std::string> written;
    for (const auto& range : back.sheet(0)->merged_ranges()) written.push_back(range.text());
    // B2:C3 overlaps A1:B2; C3:A5 is written corner first as A3:C5; D1 and
    // H2:H2 cover one cell each, so D1 does not keep D1:E1 out.
    EXPECT_EQ(written, (std::vector<std::string>{"A1:B2", "A3:C5", "D1:E1", "D4:E5", "F1:G1"}));
    // openpyxl must read the same merge list in the same order.
    auto theirs = test_support::openpyxl_read(dir.file("merges.xlsx"));
    ASSERT_TRUE(theirs) << theirs.error();
    EXPECT_EQ(theirs->sheets.at(0).merges, written);
}

}  // namespace

namespace {

// Text that spells an escape, whole or in part, or runs into one the writer
// makes for a control character, reads back as written.
TEST(WrittenTexts, that_look_like_escapes_read_back_as_written) {
    const std::vector<std::string> cases = {
        "_x0041_",
        "_x0041",
        std::string("0_x007B\x18", 8),  // found by fuzzing: read back as "0{x0018_"
        std::string("_x0041\x01_", 8),
        "__x005F_x0041_",
        "_x12",
        "_xZZZZ_",
        std::string("\x1F_x0020_\x1F", 9),
    };
    test_support::TempDir dir;
    auto book = xlsx::Workbook::create();
    for (std::size_t i = 0; i < cases.size(); ++i)
        (*book.sheet(0)->get_or_create_cell(1, static_cast<std::uint32_t>(i + 1)))->set_text_value(cases[i]);
    ASSERT_TRUE(book.write(dir.file("texts.xlsx")));
    auto back = xlsx_test::read_back(dir.file("texts.xlsx"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string a1 = "A" + std::to_string(i + 1);
        const xlsx::Cell* cell = back.sheet(0)->find_cell(a1);
        ASSERT_NE(cell, nullptr) << a1;
        ASSERT_EQ(cell->kind(), xlsx::ValueKind::Text) << a1;
        EXPECT_EQ(cell->text_value(), cases[i]) << a1;
    }
}

TEST(WrittenNumbers, read_back_to_the_same_double_in_their_shortest_text) {
    struct Case {
        double value;
        std::string text;  // as written in <v>
    };
    // Each case pairs a double with the shortest text that reads back to it. 9007199254740993.0
    // cannot be held by a double, so the literal itself is already 9007199254740992. -0.0 must be
    // written as "-0".
    const std::vector<Case> cases = {
        {7, "7"},
        {-7, "-7"},
        {10, "10"},
        {1e6, "1e+06"},
        {123456789012345, "123456789012345"},
        {-999999999999999, "-999999999999999"},
        {1e15 + 1, "1000000000000001"},
        {9007199254740993.0, "9007199254740992"},
        {0.1, "0.1"},
        {2.5, "2.5"},
        {-0.0, "-0"},
        {0.0, "0"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
    };
    test_support::TempDir dir;
    auto book = xlsx::Workbook::create();
    for (std::size_t i = 0; i < cases.size(); ++i)
        (*book.sheet(0)->get_or_create_cell(1, static_cast<std::uint32_t>(i + 1)))->set_value(cases[i].value);
    ASSERT_TRUE(book.write(dir.file("numbers.xlsx")));
    const std::string xml = xlsx_test::parts_of(dir.file("numbers.xlsx"))["xl/worksheets/sheet1.xml"];
    auto back = xlsx_test::read_back(dir.file("numbers.xlsx"));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::string a1 = "A";
        a1 += std::to_string(i + 1);
        std::string written = "<c r=\"";
        written.append(a1).append("\"><v>").append(cases[i].text).append("</v></c>");
        // The exact <c>…<v> text is searched for, so the cell must be written with no type or
        // style attribute.
        EXPECT_NE(xml.find(written), std::string::npos) << written;
        const xlsx::Cell* cell = back.sheet(0)->find_cell(a1);
        ASSERT_NE(cell, nullptr) << a1;
        ASSERT_EQ(cell->kind(), xlsx::ValueKind::Number) << a1;
        // Bits are compared instead of values, because -0.0 == 0.0 would let a lost sign pass.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(cell->number()), std::bit_cast<std::uint64_t>(cases[i].value)) << a1;
    }
}

}  // namespace

// Malformed workbooks that Excel or LibreOffice still open are read, and every
// way of writing them back gives well-formed parts that read back the same.
namespace {

// One cell as seen after reading: its value and its formula text, which is empty when there is no
// formula.
struct CellSeen {
    xlsx::CellValue value;
    std::string formula;
    bool operator==(const CellSeen&) const = default;
};
using BookSeen = std::map<std::string, std::map<std::string, CellSeen>>;

// Lets gtest print a CellSeen in failure messages as its rendered value and formula.
void PrintTo(const CellSeen& cell, std::ostream* out) {
    *out << '"' << xlsx::render_value_text(cell.value) << "\" formula \"" << cell.formula << '"';
}

// Maps sheet name to cell reference to the cell's value and formula. Being ordered maps, equal
// books compare equal regardless of how rows are stored.
BookSeen seen(const xlsx::Workbook& book) {
    BookSeen all;
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        auto& cells = all[book.sheet(i)->name()];
        for (const auto& row : book.sheet(i)->rows())
            for (const auto& cell : row.cells)
                cells[xlsx::cell_ref_text(cell.col, row.number)] = CellSeen{cell.value(), cell.formula().text()};
    }
    return all;
}

// Every XML part of the package through expat (namespace-aware), which refuses
// duplicate attributes, unbound prefixes, a second root and characters XML forbids.
void expect_parts_well_formed(const std::filesystem::path& workbook) {
    static constexpr std::string_view check = R"(
import sys, zipfile, xml.parsers.expat
bad = []
with zipfile.ZipFile(sys.argv[1]) as z:
    for name in z.namelist():
        if name.endswith(".xml") or name.endswith(".rels"):
            try:
                xml.parsers.expat.ParserCreate(namespace_separator=" ").Parse(z.read(name), True)
            except Exception as e:
                bad.append(name + ": " + str(e))
print("\n".join(bad))
sys.exit(1 if bad else 0)
)";
    // The workbook's path is passed to the script as its only argument.
    auto run = test_support::run_process({"/usr/bin/python3", "-c", std::string(check), test_support::outside_path(workbook)});
    // Failing to start the process is fatal. A nonzero exit instead prints each bad part with its
    // error.
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->ok()) << workbook.filename() << ":\n" << run->out << run->err;
}

// One malformed fixture, with the texts and the 1904 flag it must read with.
struct Finding {
    std::string fixture;
    // Cells whose text after reading says the fault is mended: {sheet, cell, text}.
    std::vector<std::array<std::string, 3>> texts;
    bool date1904 = false;
};

void PrintTo(const Finding& f, std::ostream* out) { *out << f.fixture; }

class MalformedButReadable : public testing::TestWithParam<Finding> {};

TEST_P(MalformedButReadable, writes_back_well_formed_with_the_same_values_every_way) {
    const Finding& finding = GetParam();
    TempDir dir;
    auto read = [&] {
        auto book = xlsx::Workbook::read(fixture_path(finding.fixture));
        if (!book) ADD_FAILURE() << book.error().text();
        return book ? std::move(*book) : xlsx::Workbook::create();
    };
    auto original = read();
    const BookSeen expected = seen(original);
    EXPECT_EQ(original.date1904(), finding.date1904);
    // Each expected text is the rendered value, followed by " =" and the formula when there is
    // one. For example, {"S1","B1","2 =1+1\b"} means value 2 and formula text "1+1\b".
    for (const auto& [sheet, a1, text] : finding.texts) {
        const xlsx::Worksheet* s = original.find_sheet(sheet);
        ASSERT_NE(s, nullptr) << sheet;
        const xlsx::Cell* cell = s->find_cell(a1);
        ASSERT_NE(cell, nullptr) << sheet << "!" << a1;
        EXPECT_EQ(xlsx::render_value_text(cell->value()) + (cell->formula().empty() ? "" : " =" + cell->formula().text()), text)
            << sheet << "!" << a1;
    }

    // Writes the book and checks that every part is well formed. The output is then read back and
    // compared with want, then written and read once more from that output, which must give the
    // same cells again.
    auto write_and_check = [&](xlsx::Workbook& book, const std::string& name, const BookSeen& want) {
        SCOPED_TRACE(name);
        auto out = dir.file(name);
        auto written = book.write(out);
        ASSERT_TRUE(written) << written.error().text();
        expect_parts_well_formed(out);
        auto back = xlsx::Workbook::read(out);
        ASSERT_TRUE(back) << back.error().text();
        EXPECT_EQ(seen(*back), want);
        EXPECT_EQ(back->date1904(), finding.date1904);
        // And once more from our own output, which must be stable.
        ASSERT_TRUE(back->write(dir.file("again_" + name)));
        auto again = xlsx::Workbook::read(dir.file("again_" + name));
        ASSERT_TRUE(again) << again.error().text();
        EXPECT_EQ(seen(*again), want);
    };

    write_and_check(original, "unchanged.xlsx", expected);

    // A sheet added with texts new to the string table, and the last sheet removed.
    auto changed = read();
    auto added = changed.add_sheet("Added");
    ASSERT_TRUE(added);
    cell_at(**added, "A1").assign_text("added text");
    cell_at(**added, "B1").set_value(std::string("_x0041_ and \xF0\x9F\x98\x80"));
    cell_at(**added, "C1").set_value(2.5);
    BookSeen want = expected;
    // With "Added" now last, the index sheet_count - 2 is the last of the fixture's own sheets.
    // The expected cells drop that sheet before it is removed.
    want.erase(changed.sheet(changed.sheet_count() - 2)->name());
    ASSERT_TRUE(changed.remove_sheet(changed.sheet_count() - 2));
    // The added sheet's expected cells are taken from the model itself, before writing.
    want["Added"] = seen(changed)["Added"];
    write_and_check(changed, "added_and_removed.xlsx", want);

    // Every sheet written from its cells.
    auto rewritten = read();
    for (std::size_t i = 0; i < rewritten.sheet_count(); ++i) rewritten.sheet(i)->find_row(1);
    write_and_check(rewritten, "rewritten.xlsx", expected);
}

INSTANTIATE_TEST_SUITE_P(
    Findings, MalformedButReadable,
    testing::Values(
        Finding{"finding_f1_empty_shared_strings.xlsx", {{"S1", "A1", "new"}}},
        Finding{"finding_f1_count_inside_attribute.xlsx", {{"S1", "A1", "x"}, {"S1", "B1", "new"}}},
        Finding{"finding_f2_workbookpr_long_root_prefix.xlsx", {{"S1", "A1", "1"}}, true},
        Finding{"finding_f2_workbookpr_other_prefix.xlsx", {{"S1", "A1", "1"}}, true},
        Finding{"finding_f3_date1904_single_quoted.xlsx", {{"S1", "A1", "1"}}, true},
        Finding{"finding_f4_surrogate_escapes.xlsx",
                {{"S1", "A1", "a\xF0\x9F\x98\x80" "b"}, {"S1", "B1", "c_xFFFF_d"}, {"S1", "C1", "lone _xD800_ half"}}},
        Finding{"finding_f5_escapes_in_formulas.xlsx",
                {{"S1", "A1", "Ab =\"A\"&\"b\""}, {"S1", "B1", "2 =1+1\b"}, {"S1", "C1", "#N/A\b"}}},
        Finding{"finding_f6_r_prefix_bound_elsewhere.xlsx", {{"S1", "A1", "43951"}}, true},
        Finding{"finding_f7_two_sheet_data.xlsx", {{"S1", "A1", "1"}, {"S1", "B1", "2"}, {"S1", "A2", "3"}}}),
    [](const testing::TestParamInfo<Finding>& info) {
        // Each case is named by its fixture name up to the first dot, e.g.
        // "finding_f1_empty_shared_strings".
        return info.param.fixture.substr(0, info.param.fixture.find('.'));
    });

}  // namespace

// Parts bigger than the writer's chunk are deflated as they are produced; what
// comes out must be the same as for small parts.
TEST(StreamedParts, big_sheets_and_string_tables_read_back_whole) {
    TempDir dir;
    auto book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);
    const std::uint32_t rows = 40'000;  // a few MB of sheet XML, about 1.5 MB of shared strings
    for (std::uint32_t r = 1; r <= rows; ++r) {
        (*sheet.get_or_create_cell(1, r))->set_value(fmt::format("text number {} with some length", r));
        (*sheet.get_or_create_cell(2, r))->set_value(r * 0.5);
        (*sheet.get_or_create_cell(3, r))->set_formula(xlsx::Formula(fmt::format("B{}*2", r)));
    }
    ASSERT_TRUE(book.write(dir.file("big.xlsx")));
    expect_parts_well_formed(dir.file("big.xlsx"));
    auto back = read_back(dir.file("big.xlsx"));
    EXPECT_EQ(seen(back), seen(book));
    auto parts = parts_of(dir.file("big.xlsx"));
    // The sheet part must exceed two writer chunks and the string table one, so both are written
    // through the streamed path.
    EXPECT_GT(parts["xl/worksheets/sheet1.xml"].size(), 2 * xlsx::detail::PartDeflater::chunk_bytes);
    EXPECT_GT(parts["xl/sharedStrings.xml"].size(), xlsx::detail::PartDeflater::chunk_bytes);

    // The table read is kept for the untouched sheet and grows past another chunk.
    auto added = back.add_sheet("More");
    ASSERT_TRUE(added);
    for (std::uint32_t r = 1; r <= rows; ++r)
        (*(*added)->get_or_create_cell(1, r))->set_value(fmt::format("another text {} & <markup>", r));
    ASSERT_TRUE(back.write(dir.file("bigger.xlsx")));
    expect_parts_well_formed(dir.file("bigger.xlsx"));
    EXPECT_EQ(seen(read_back(dir.file("bigger.xlsx"))), seen(back));
}

// A book whose sheet and shared strings outgrow several of the writer's chunks.
xlsx::Workbook big_book(std::string_view word, std::uint32_t rows) {
    auto book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);
    for (std::uint32_t r = 1; r <= rows; ++r) {
        (*sheet.get_or_create_cell(1, r))->set_text_value(fmt::format("{} {} with some length", word, r));
        (*sheet.get_or_create_cell(2, r))->set_number(r * 0.25);
    }
    return book;
}

// The chunks of big parts of workbooks written at the same time take turns on
// one deflating thread, and chunk buffers go from part to part: each workbook
// comes out byte for byte as it does written alone.
TEST(StreamedParts, workbooks_written_at_once_match_each_written_alone) {
    TempDir dir;
    // The two books differ in word and in row count, so their outputs differ too.
    const std::array books = {big_book("first", 60'000), big_book("second", 45'000)};
    std::array<std::string, 2> alone;
    for (std::size_t i = 0; i < books.size(); ++i) {
        const auto path = dir.file(fmt::format("alone{}.xlsx", i));
        ASSERT_TRUE(books[i].write(path));
        alone[i] = test_support::read_bytes(path);
    }
    // The outputs written alone must differ, or a mix-up between the two books could go unnoticed.
    ASSERT_NE(alone[0], alone[1]);
    ASSERT_GT(parts_of(dir.file("alone0.xlsx"))["xl/worksheets/sheet1.xml"].size(), 2 * xlsx::detail::PartDeflater::chunk_bytes);
    // Three rounds give the two writers more than one chance to interleave.
    for (int round = 0; round < 3; ++round) {
        std::array<std::expected<void, xlsx::Error>, 2> written;
        {
            std::array<std::jthread, 2> writers;
            for (std::size_t i = 0; i < books.size(); ++i)
                writers[i] = std::jthread([&, i] { written[i] = books[i].write(dir.file(fmt::format("together{}.xlsx", i))); });
        }
        for (std::size_t i = 0; i < books.size(); ++i) {
            ASSERT_TRUE(written[i]) << written[i].error().text();
            EXPECT_EQ(test_support::read_bytes(dir.file(fmt::format("together{}.xlsx", i))), alone[i])
                << "book " << i << ", round " << round;
        }
    }
}

// Each reading thread inflates whole sheets into one buffer it keeps: a small
// sheet read after a big one (whose pages were given back as it was read),
// and the big one read again, read as they were written, on any thread.
TEST(StreamedParts, sheets_read_one_after_another_read_as_written) {
    TempDir dir;
    const auto big = big_book("big", 80'000), small = big_book("small", 50);
    ASSERT_TRUE(big.write(dir.file("big.xlsx")));
    ASSERT_TRUE(small.write(dir.file("small.xlsx")));
    // The big sheet must exceed two read windows, so it is read a window at a time.
    ASSERT_GT(parts_of(dir.file("big.xlsx"))["xl/worksheets/sheet1.xml"].size(), 2 * xlsx::detail::sheet_window_bytes);
    auto read_in_turn = [&] {
        // Big and small sheets alternate twice, so each read follows one of the other size.
        for (const auto* name : {"big.xlsx", "small.xlsx", "big.xlsx", "small.xlsx"}) {
            const xlsx::Workbook& model = std::string_view(name) == "big.xlsx" ? big : small;
            EXPECT_EQ(seen(read_back(dir.file(name))), seen(model)) << name;
        }
    };
    read_in_turn();
    // The same sequence runs again on a new thread, which starts with no buffer of its own.
    std::jthread([&] { read_in_turn(); }).join();
}
