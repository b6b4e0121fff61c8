// Rows streamed into the writer (row_source.hpp): the file written is the one
// the same rows give as cells of the sheet, texts shared with the other sheets
// included; a source that fails stops the writing and nothing is written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <xlsx/row_source.hpp>
#include <xlsx/workbook.hpp>

#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;

// Hands out rows by moving them into the writer's row, so that no copy of
// their texts outlives the call after: the writer has to keep its own.
class MovedRows : public xlsx::RowSource {
public:
    // Takes the rows by value and moves them in. fail_before is the index of the row whose request
    // fails; the default SIZE_MAX is never reached, so by default every row is handed out.
    MovedRows(std::vector<xlsx::Row> rows, std::size_t fail_before = SIZE_MAX)
        : m_rows(std::move(rows)), m_fail_before(fail_before) {}

    // Gives the extent of the cells from the stored rows. Each row's first and last cell count as
    // its lowest and highest column, and the latest row with cells is the last row, so rows must
    // come in ascending order with their cells sorted by column. For sample_rows this is column 1
    // of row 2 through column 6 of row 9. Rows without cells, such as row 5, are skipped, and with
    // no such row the optional stays empty.
    std::expected<std::optional<xlsx::UsedRange>, xlsx::Error> used_range() override {
        std::optional<xlsx::UsedRange> range;
        for (const xlsx::Row& row : m_rows) {
            if (row.cells.empty()) continue;
            const xlsx::CellRef first{row.cells.front().col, row.number}, last{row.cells.back().col, row.number};
            // The first row with cells seeds the range; the two lines after it then compare that
            // row with itself and change nothing.
            if (!range) range = xlsx::UsedRange{first, last};
            range->first.col = std::min(range->first.col, first.col);
            range->last = {std::max(range->last.col, last.col), row.number};
        }
        return range;
    }
    // The failure check comes before the end check, so a fail_before equal to the row count fails
    // instead of reporting the end. Each row is moved out of its slot, so a row is handed out
    // once; after the end every call keeps returning false.
    std::expected<bool, xlsx::Error> next_row(xlsx::Row& row) override {
        // With fail_before 2, the first two rows are handed out and the third request fails. The
        // writer must pass this error on as its own, with the path and message joined by a colon.
        if (m_next == m_fail_before) return std::unexpected(xlsx::Error("rows.csv", "line 3: the source gave up"));
        if (m_next == m_rows.size()) return false;
        row = std::move(m_rows[m_next++]);
        return true;
    }

private:
    std::vector<xlsx::Row> m_rows;
    std::size_t m_next = 0;
    std::size_t m_fail_before;
};

// Builds a cell at a column with a value and a style id, 0 when none is given; the row number
// comes from the row that holds the cell.
xlsx::Cell cell(std::uint32_t col, xlsx::CellValue value, xlsx::StyleId style = 0) {
    xlsx::Cell made;
    made.col = col;
    made.set_value(std::move(value));
    made.style = style;
    return made;
}

// Rows of every kind of value, repeated and new texts, a text longer than the
// writer's blocks of copies, a formula, row entries with attributes only.
std::vector<xlsx::Row> sample_rows(xlsx::StyleId percent) {
    xlsx::RichText rich;
    rich.runs.push_back({"bold", xlsx::Font{}});
    rich.runs.back().font->bold = true;
    rich.runs.push_back({" plain", std::nullopt});
    // Five rows, numbered 2, 3, 5, 6 and 9 in ascending order with gaps; row 5 has no cells and
    // carries only the hidden attribute.
    std::vector<xlsx::Row> rows(5);
    rows[0].number = 2;
    rows[0].cells = {cell(2, std::string("name")), cell(3, rich), cell(4, 0.125, percent)};
    rows[1].number = 3;
    rows[1].set_height(20);
    rows[1].cells = {cell(1, std::string("name")), cell(2, 3.0), cell(3, true), cell(5, xlsx::ErrorValue{"#N/A"})};
    // The cell at column 2 keeps 3.0 as its value beside the formula.
    rows[1].cells[1].set_formula(xlsx::Formula("SUM(1,2)"));
    rows[2].number = 5;
    rows[2].hidden = true;
    rows[3].number = 6;
    // 3 << 20 makes a text of 3,145,728 characters.
    rows[3].cells = {cell(2, std::string(3 << 20, 'x')), cell(3, std::string("shared with the other sheet")),
                     cell(4, std::string(" blanks at the ends "))};
    rows[4].number = 9;
    rows[4].cells = {cell(2, std::string("name")), cell(6, std::string("new <&> text"))};
    return rows;
}

// Gives a sheet the same rows as its own cells. Each row's height, custom height flag and hidden
// flag are copied onto the sheet's entry, and each cell is assigned whole at its column in that
// row.
void put_rows(xlsx::Worksheet& sheet, const std::vector<xlsx::Row>& rows) {
    for (const xlsx::Row& row : rows) {
        xlsx::Row* entry = *sheet.get_or_create_row(row.number);
        entry->height = row.height;
        entry->custom_height = row.custom_height;
        entry->hidden = row.hidden;
        for (const xlsx::Cell& c : row.cells) **sheet.get_or_create_cell(c.col, row.number) = c;
    }
}

// Adds a sheet whose first text is also in row 6 of sample_rows, so the written shared texts must
// serve both sheets.
void put_other_sheet(xlsx::Workbook& book) {
    xlsx::Worksheet& other = **book.add_sheet("other");
    (*other.get_or_create_cell(1, 1))->set_text_value("shared with the other sheet");
    (*other.get_or_create_cell(2, 1))->set_text_value("only here");
}

// For each case, one workbook gets the rows as cells and a second, built the same way, streams
// them; the two files must match byte for byte.
TEST(RowSource, streamed_rows_write_the_bytes_their_cells_would) {
    struct Case {
        std::string name;
        bool streamed_sheet_first;
        bool empty;
    };
    const std::vector<Case> cases{
        {"the streamed sheet first", true, false},
        {"the streamed sheet after a sheet of cells", false, false},
        {"no rows at all", true, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Builds the same sheet layout for both books. When the streamed sheet comes second, the
        // first sheet is removed, the other sheet is added and Sheet1 follows it, which puts the
        // streamed sheet at index 1.
        auto book_with = [&] {
            xlsx::Workbook book = xlsx::Workbook::create();
            if (!c.streamed_sheet_first) {
                book.remove_sheet(0);
                put_other_sheet(book);
                book.add_sheet("Sheet1");
            }
            if (c.streamed_sheet_first) put_other_sheet(book);
            return book;
        };
        const std::size_t streamed_index = c.streamed_sheet_first ? 0 : 1;

        xlsx::Workbook cells_book = book_with();
        xlsx::Style percent = xlsx::default_style();
        percent.number_format = xlsx::NumberFormat{10, "0.00%"};
        const xlsx::StyleId percent_id = cells_book.intern_style(percent);
        const std::vector<xlsx::Row> rows = c.empty ? std::vector<xlsx::Row>{} : sample_rows(percent_id);
        put_rows(*cells_book.sheet(streamed_index), rows);
        ASSERT_TRUE(cells_book.write(dir.file("cells.xlsx")));

        xlsx::Workbook streamed_book = book_with();
        // The rows carry the id interned in the cells book, so the streamed book must give the
        // same id for the same style.
        ASSERT_EQ(streamed_book.intern_style(percent), percent_id);
        MovedRows moved(rows);
        // One slot per sheet; a null slot means that sheet is written from its own cells.
        std::vector<xlsx::RowSource*> sources(2, nullptr);
        sources[streamed_index] = &moved;
        auto written = xlsx::write_with_row_sources(streamed_book, dir.file("streamed.xlsx"), sources);
        ASSERT_TRUE(written) << written.error().text();
        EXPECT_TRUE(test_support::read_bytes(dir.file("streamed.xlsx")) == test_support::read_bytes(dir.file("cells.xlsx")));
    }
}

TEST(RowSource, a_failing_source_fails_the_write_and_leaves_the_old_file) {
    TempDir dir;
    const fs::path out = dir.file("out.xlsx");
    // An existing file whose bytes must survive the failed write.
    test_support::write_bytes(out, "the old file");
    xlsx::Workbook book = xlsx::Workbook::create();
    MovedRows rows(sample_rows(0), 2);
    xlsx::RowSource* sources[] = {&rows};
    auto written = xlsx::write_with_row_sources(book, out, sources);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().text(), "rows.csv: line 3: the source gave up");
    EXPECT_EQ(test_support::read_bytes(out), "the old file");
    // The temporary file named beside the target must not be left behind either.
    EXPECT_FALSE(fs::exists(dir.file("out.xlsxtmp")));
}

// A workbook read from a file is refused, and so is a list with more sources than the new
// workbook's single sheet; neither attempt creates the output file.
TEST(RowSource, only_a_sheet_the_workbook_made_takes_streamed_rows) {
    TempDir dir;
    xlsx::Workbook made = xlsx::Workbook::create();
    ASSERT_TRUE(made.write(dir.file("made.xlsx")));
    auto read = xlsx::Workbook::read(dir.file("made.xlsx"));
    ASSERT_TRUE(read) << read.error().text();
    MovedRows rows(sample_rows(0));
    xlsx::RowSource* one[] = {&rows};
    EXPECT_FALSE(xlsx::write_with_row_sources(*read, dir.file("out.xlsx"), one));
    xlsx::RowSource* too_many[] = {&rows, &rows};
    EXPECT_FALSE(xlsx::write_with_row_sources(made, dir.file("out.xlsx"), too_many));
    EXPECT_FALSE(fs::exists(dir.file("out.xlsx")));
}

}  // namespace
