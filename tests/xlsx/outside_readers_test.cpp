// Every kind of file we write, opened by readers we did not write: openpyxl
// must see the same values, sheets, merges, widths and heights; LibreOffice
// must load and convert every file (one LibreOffice run for all of them).

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include <support/files.hpp>
#include <support/libreoffice.hpp>
#include <support/openpyxl_view.hpp>
#include <support/temp_dir.hpp>
#include <xlsx/workbook.hpp>

#include "sample_books.hpp"

namespace {

using namespace xlsx_test;
using test_support::fixture_path;

// Flags bytes below 0x20 other than tab, line feed and carriage return. Where char is signed, the
// bytes of multi-byte UTF-8 characters are negative, and the c >= 0 test keeps them out.
bool has_control_character(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= 0 && c < 0x20 && c != '\t' && c != '\n' && c != '\r'; });
}

// LibreOffice keeps 15 significant digits of a number and turns a carriage
// return inside a text into a line feed; everything else must match exactly.
bool same_value(const xlsx::CellValue& theirs, const xlsx::CellValue& ours) {
    // When both values are numbers, they may differ by 1e-14 of the larger magnitude, which is
    // about the last of 15 significant digits. Two zeros pass, since 0 <= 0.
    if (std::holds_alternative<double>(theirs) && std::holds_alternative<double>(ours)) {
        double a = std::get<double>(theirs), b = std::get<double>(ours);
        return std::abs(a - b) <= 1e-14 * std::max(std::abs(a), std::abs(b));
    }
    // Any other pair is compared as rendered text. Only our carriage returns are turned into line
    // feeds, so a number against a text also compares by its text.
    std::string expected = xlsx::render_value_text(ours);
    std::replace(expected.begin(), expected.end(), '\r', '\n');
    return xlsx::render_value_text(theirs) == expected;
}

// The files we write, each made once for the whole suite.
class OutsideReaders : public testing::Test {
protected:
    // Writes every file once into a temporary directory shared by both tests. The directory and
    // the path list sit on the heap behind static pointers and are freed in TearDownTestSuite. An
    // ASSERT inside keep returns only from the lambda, so a failed write leaves that file out of
    // the list and setup goes on.
    static void SetUpTestSuite() {
        s_dir = new test_support::TempDir("talvor-xlsx-outside");
        s_files = new std::vector<std::filesystem::path>;
        auto keep = [](xlsx::Workbook& book, std::string_view name) {
            auto path = s_dir->file(name);
            auto written = book.write(path);
            ASSERT_TRUE(written) << written.error().text();
            s_files->push_back(path);
        };

        auto sample = sample_workbook();
        keep(sample, "created.xlsx");

        // What the stacking engine makes: blocks of rows with merged separators,
        // placed by inserting rows at the bottom.
        auto stacked = xlsx::Workbook::create();
        xlsx::Worksheet& sheet = *stacked.sheet(0);
        std::uint32_t offset = 0;
        // Each block fills rows offset+1 to offset+4 in columns A to C with block*100 + row*10 +
        // column; block 1, row 2, column 3 holds 123. Then offset moves on by 5, a row is inserted
        // there, and that row is merged across A to C.
        for (int block = 0; block < 3; ++block) {
            for (std::uint32_t r = 1; r <= 4; ++r)
                for (std::uint32_t c = 1; c <= 3; ++c)
                    (*sheet.get_or_create_cell(c, offset + r))->assign_text(std::to_string(block * 100 + r * 10 + c));
            offset += 5;
            ASSERT_TRUE(sheet.insert_rows(offset));
            ASSERT_TRUE(sheet.add_merge("A" + std::to_string(offset) + ":C" + std::to_string(offset)));
            (void)sheet.get_or_create_cell(1, offset);
        }
        keep(stacked, "stacked.xlsx");

        // Fixtures from other writers, changed and written back.
        for (std::string_view fixture : {"libreoffice.xlsx", "prefixed_x.xlsx", "drawing_chart.xlsx",
                                         "rich_text_xlsxwriter.xlsx", "inline_strings.xlsx", "date1904.xlsx",
                                         "shared_formulas.xlsx", "styles_openpyxl.xlsx", "hidden_sheets.xlsx"}) {
            // Every fixture gets a text in H20 and, in H21, a copy of style 0 with a thick bottom
            // border. intern_style returns that style's index in the fixture's own style table.
            auto book = read_back(fixture_path(fixture));
            xlsx::Worksheet& first = *book.sheet(0);
            cell_at(first, "H20").assign_text("added by talvor");
            xlsx::Style boxed = book.style(0);
            boxed.border.bottom.style = "thick";
            cell_at(first, "H21").style = book.intern_style(boxed);
            keep(book, std::string("changed_") + std::string(fixture));
        }

        // Styles carried into a new workbook, and a workbook that lost a sheet.
        auto styles = read_back(fixture_path("styles_openpyxl.xlsx"));
        auto copied = xlsx::Workbook::create();
        // Each cell's style is interned into the new workbook, so its index belongs to that
        // workbook, and its value is carried over as shown text.
        for (const auto& row : styles.sheet(0)->rows())
            for (const auto& cell : row.cells) {
                xlsx::Cell& target = **copied.sheet(0)->get_or_create_cell(cell.col, row.number);
                target.style = copied.intern_style(styles.style(cell.style));
                target.assign_text(cell.text());
            }
        keep(copied, "copied_styles.xlsx");
        auto removed = read_back(fixture_path("drawing_chart.xlsx"));
        ASSERT_TRUE(removed.remove_sheet(0));
        keep(removed, "removed_sheet.xlsx");
    }

    static void TearDownTestSuite() {
        delete s_files;
        delete s_dir;
    }

    static test_support::TempDir* s_dir;
    static std::vector<std::filesystem::path>* s_files;
};

test_support::TempDir* OutsideReaders::s_dir = nullptr;
std::vector<std::filesystem::path>* OutsideReaders::s_files = nullptr;

// For each file, compares openpyxl's reading with ours: sheet names in order, the date system,
// visibility, every cell's text, merged ranges in our order, heights of rows taller than zero, and
// widths of columns marked custom_width. A text holding control characters only needs to be
// present.
TEST_F(OutsideReaders, openpyxl_sees_what_we_wrote) {
    ASSERT_FALSE(s_files->empty());
    for (const auto& path : *s_files) {
        SCOPED_TRACE(path.filename().string());
        auto ours = read_back(path);
        auto theirs = test_support::openpyxl_read(path);
        ASSERT_TRUE(theirs) << theirs.error();
        ASSERT_EQ(theirs->sheet_names(), ours.sheet_names());
        EXPECT_EQ(theirs->date1904, ours.date1904());
        for (std::size_t i = 0; i < ours.sheet_count(); ++i) {
            const xlsx::Worksheet& sheet = *ours.sheet(i);
            const test_support::OpenpyxlSheet& view = theirs->sheets[i];
            // Any visibility other than Visible or Hidden maps to "veryHidden".
            const char* state = sheet.visibility() == xlsx::Visibility::Visible  ? "visible"
                                : sheet.visibility() == xlsx::Visibility::Hidden ? "hidden"
                                                                                 : "veryHidden";
            EXPECT_EQ(view.state, state) << sheet.name();
            for (const auto& row : sheet.rows())
                for (const auto& cell : row.cells) {
                    std::string a1 = xlsx::cell_ref_text(cell.col, row.number);
                    auto text = view.text(a1);
                    ASSERT_TRUE(text) << sheet.name() << "!" << a1 << " missing";
                    // openpyxl does not decode the _xHHHH_ escapes that carry control characters.
                    if (has_control_character(cell.text())) continue;
                    EXPECT_EQ(*text, cell.text()) << sheet.name() << "!" << a1;
                }
            std::vector<std::string> merges;
            for (const auto& range : sheet.merged_ranges()) merges.push_back(range.text());
            EXPECT_EQ(view.merges, merges) << sheet.name();
            for (const auto& row : sheet.rows())
                if (row.height > 0) {
                    // Heights and widths are compared exactly, with no rounding.
                    EXPECT_EQ(view.row_height(row.number), row.height) << sheet.name() << " row " << row.number;
                }
            for (const auto& column : sheet.columns())
                if (column.custom_width) {
                    EXPECT_EQ(view.column_width(column.min), column.width) << sheet.name() << " col " << column.min;
                }
        }
    }
}

TEST_F(OutsideReaders, libreoffice_loads_and_converts_every_file) {
    ASSERT_FALSE(s_files->empty());
    // This is a copy, so adding the Strict file here leaves the list used by the other test
    // unchanged.
    std::vector<std::filesystem::path> inputs = *s_files;
    // LibreOffice reads Strict files, which openpyxl cannot: check ours here.
    auto strict = read_back(fixture_path("strict_namespaces.xlsx"));
    cell_at(*strict.sheet(0), "D4").assign_text("strict change");
    ASSERT_TRUE(strict.write(s_dir->file("changed_strict.xlsx")));
    inputs.push_back(s_dir->file("changed_strict.xlsx"));

    auto out_dir = s_dir->path() / "converted";
    std::filesystem::create_directories(out_dir);
    auto converted = test_support::libreoffice_convert_many(inputs, out_dir, "xlsx");
    ASSERT_TRUE(converted) << converted.error();
    // Outputs are paired with inputs by index, so they must come back in input order; only their
    // count is checked here.
    ASSERT_EQ(converted->size(), inputs.size());
    // What LibreOffice wrote back holds our values: it really loaded them.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].filename().string());
        auto ours = read_back(inputs[i]);
        auto theirs = read_back((*converted)[i]);
        ASSERT_EQ(theirs.sheet_names(), ours.sheet_names());
        for (std::size_t s = 0; s < ours.sheet_count(); ++s)
            for (const auto& row : ours.sheet(s)->rows())
                for (const auto& cell : row.cells) {
                    // Cells with empty text are skipped and need not exist in the converted file.
                    if (cell.text().empty()) continue;
                    const xlsx::Cell* got = theirs.sheet(s)->find_cell(cell.col, row.number);
                    ASSERT_NE(got, nullptr) << xlsx::cell_ref_text(cell.col, row.number);
                    EXPECT_TRUE(same_value(got->value(), cell.value()))
                        << ours.sheet(s)->name() << "!" << xlsx::cell_ref_text(cell.col, row.number) << ": \""
                        << got->text() << "\" vs ours \"" << cell.text() << '"';
                }
    }
}

}  // namespace
