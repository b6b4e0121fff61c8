// A sheet read row by row (sheet_rows.hpp) gives the rows a whole read holds,
// on every fixture and through windows of every size; a visitor may stop the
// reading, and a sheet the workbook lacks is told apart from a file that
// cannot be read.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <support/files.hpp>
#include <support/temp_dir.hpp>
#include <xlsx/sheet_rows.hpp>
#include <xlsx/workbook.hpp>

#include "sample_books.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::fixture_path;

// Keeps every row handed over; a restart forgets them. Stops after `limit` rows.
class KeptRows : public xlsx::RowVisitor {
public:
    explicit KeptRows(std::size_t limit = SIZE_MAX) : m_limit(limit) {}
    bool row(const xlsx::Row& row, std::size_t left_out) override {
        rows.push_back(row);
        left_outs.push_back(left_out);
        return rows.size() < m_limit;
    }
    void restart() override {
        rows.clear();
        left_outs.clear();
    }
    std::vector<xlsx::Row> rows;
    std::vector<std::size_t> left_outs;

private:
    std::size_t m_limit;
};

std::vector<fs::path> workbook_fixtures() {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(fixture_path(""))) {
        const std::string extension = entry.path().extension().string();
        if (entry.is_regular_file() && (extension == ".xlsx" || extension == ".xls" || extension == ".csv"))
            files.push_back(entry.path());
    }
    std::ranges::sort(files);
    return files;
}

// Every sheet of every fixture that reads whole, by position and by name.
void expect_rows_of_every_sheet_as_read_whole() {
    for (const fs::path& path : workbook_fixtures()) {
        SCOPED_TRACE(path.filename().string());
        auto book = xlsx::Workbook::read(path);
        if (!book) {
            // A file that does not read whole may still hold a readable sheet;
            // where it fails, it names the file.
            KeptRows kept;
            auto read = xlsx::read_sheet_rows(path, xlsx::SheetChoice{std::size_t{0}}, kept);
            if (!read) {
                EXPECT_FALSE(read.error().path.empty() || read.error().message.empty());
            }
            continue;
        }
        for (std::size_t i = 0; i < book->sheet_count(); ++i) {
            const xlsx::Worksheet& sheet = *book->sheet(i);
            SCOPED_TRACE(sheet.name());
            KeptRows by_position, by_name;
            auto read = xlsx::read_sheet_rows(path, xlsx::SheetChoice{i}, by_position);
            ASSERT_TRUE(read) << read.error().text();
            EXPECT_TRUE(*read);
            EXPECT_EQ(by_position.rows, sheet.rows());
            // A name held by an earlier sheet too names that one.
            const xlsx::Worksheet& named = *book->find_sheet(sheet.name());
            read = xlsx::read_sheet_rows(path, xlsx::SheetChoice{sheet.name()}, by_name);
            ASSERT_TRUE(read) << read.error().text();
            EXPECT_EQ(by_name.rows, named.rows());

            // Columns A and C only: the other cells are counted, not handed over.
            const std::uint32_t columns[] = {1, 3};
            KeptRows some;
            read = xlsx::read_sheet_rows(path, xlsx::SheetChoice{i}, some, {}, xlsx::ColumnSet(columns));
            ASSERT_TRUE(read) << read.error().text();
            std::vector<xlsx::Row> wanted = sheet.rows();
            std::vector<std::size_t> left_out;
            for (xlsx::Row& row : wanted) {
                left_out.push_back(std::erase_if(row.cells, [](const xlsx::Cell& cell) { return cell.col != 1 && cell.col != 3; }));
            }
            EXPECT_EQ(some.rows, wanted);
            EXPECT_EQ(some.left_outs, left_out);
        }
        KeptRows none;
        EXPECT_EQ(xlsx::read_sheet_rows(path, xlsx::SheetChoice{book->sheet_count()}, none), false);
        EXPECT_EQ(xlsx::read_sheet_rows(path, xlsx::SheetChoice{std::string("no such sheet")}, none), false);
        EXPECT_TRUE(none.rows.empty());
    }
}

TEST(SheetRows, every_fixture_gives_the_rows_a_whole_read_holds) { expect_rows_of_every_sheet_as_read_whole(); }

TEST(SheetRows, windows_of_a_few_bytes_give_the_same_rows) {
    // Read a window at a time, and inflated whole with the pages read let go of.
    for (std::size_t whole : {std::size_t{0}, std::size_t{1} << 30}) {
        SCOPED_TRACE(whole);
        xlsx_test::SheetWindow window(7, whole);
        expect_rows_of_every_sheet_as_read_whole();
    }
}

TEST(SheetRows, a_visitor_stops_the_reading_when_it_has_what_it_needs) {
    test_support::TempDir dir;
    const auto path = dir.file("book.xlsx");
    ASSERT_TRUE(xlsx_test::sample_workbook().write(path));
    auto book = xlsx::Workbook::read(path);
    ASSERT_TRUE(book);
    const auto& rows = book->sheet(0)->rows();
    ASSERT_GE(rows.size(), 3u);
    KeptRows two(2);
    auto read = xlsx::read_sheet_rows(path, xlsx::SheetChoice{std::size_t{0}}, two);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_TRUE(*read);
    EXPECT_EQ(two.rows, std::vector<xlsx::Row>(rows.begin(), rows.begin() + 2));
}

TEST(SheetRows, a_file_that_cannot_be_read_fails_as_a_whole_read_does) {
    test_support::TempDir dir;
    const std::vector<fs::path> files{dir.file("missing.xlsx"), fixture_path("truncated.xlsx"),
                                      fixture_path("not_a_zip.xlsx"), fixture_path("encrypted_package.xlsx"),
                                      fixture_path("web_export.xls"), fixture_path("bad_indices.xlsx")};
    for (const fs::path& path : files) {
        SCOPED_TRACE(path.filename().string());
        auto whole = xlsx::Workbook::read(path);
        ASSERT_FALSE(whole);
        KeptRows kept;
        auto read = xlsx::read_sheet_rows(path, xlsx::SheetChoice{std::size_t{0}}, kept);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().kind, whole.error().kind);
        EXPECT_EQ(read.error().text(), whole.error().text());
    }
}

}  // namespace
