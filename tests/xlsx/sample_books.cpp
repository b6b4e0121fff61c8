/*
 * Helpers shared by the workbook tests. SheetWindow overwrites the package reader's two global
 * byte limits for its lifetime and restores them when destroyed. cell_at, parts_of and read_back
 * record failures through googletest and still return something usable, so the test goes on.
 * sample_workbook fills a first sheet with texts, numbers, a rich text, a formula, styles, merges
 * and row and column settings. It then adds a hidden, a very hidden and an empty sheet.
 */
#include "sample_books.hpp"

#include <gtest/gtest.h>

#include <support/files.hpp>
#include <xlsx/detail/package.hpp>

namespace xlsx_test {

// The previous values are saved before the new ones are set, so nested windows restore in the
// reverse order of their construction.
SheetWindow::SheetWindow(std::size_t window, std::size_t whole)
    : m_window_before(xlsx::detail::sheet_window_bytes), m_whole_before(xlsx::detail::sheet_whole_bytes) {
    xlsx::detail::sheet_window_bytes = window;
    xlsx::detail::sheet_whole_bytes = whole;
}
SheetWindow::~SheetWindow() {
    xlsx::detail::sheet_window_bytes = m_window_before;
    xlsx::detail::sheet_whole_bytes = m_whole_before;
}


// A failed lookup is recorded in the test output together with its position.
xlsx::Cell& cell_at(xlsx::Worksheet& sheet, std::string_view a1) {
    auto cell = sheet.get_or_create_cell(a1);
    EXPECT_TRUE(cell) << a1;
    return **cell;
}

std::map<std::string, std::string> parts_of(const std::filesystem::path& path) {
    auto zip = xlsx::detail::ZipReader::open(test_support::read_bytes(path), 1u << 30);
    EXPECT_TRUE(zip) << path;
    std::map<std::string, std::string> parts;
    if (!zip) return parts;
    // A part that cannot be read is kept under a placeholder text rather than dropped, so
    // comparing two maps still shows it.
    for (const auto& name : zip->names()) parts[name] = zip->read(name).value_or("<unreadable>");
    return parts;
}

xlsx::Workbook read_back(const std::filesystem::path& path) {
    auto book = xlsx::Workbook::read(path);
    if (!book) ADD_FAILURE() << book.error().text();
    // On failure, a new empty workbook is returned so the calling test can go on after the
    // recorded failure.
    return book ? std::move(*book) : xlsx::Workbook::create();
}

xlsx::Workbook sample_workbook() {
    auto book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);
    // Texts that look like markup, a number, a boolean, an error, padded text and Chinese, all
    // given through assign_text.
    cell_at(sheet, "A1").assign_text("text & <markup> \"quoted\"");
    cell_at(sheet, "B1").assign_text("12.5");
    cell_at(sheet, "C1").assign_text("TRUE");
    cell_at(sheet, "D1").assign_text("#DIV/0!");
    cell_at(sheet, "E1").assign_text("  leading and trailing  ");
    cell_at(sheet, "F1").assign_text("中文数据");
    // Control characters and a literal _x000D_, given as a plain string value.
    cell_at(sheet, "A2").set_value(std::string("tab\tline\nbreak\rreturn \x01 control _x000D_ literal"));
    cell_at(sheet, "B2").set_rich_text(xlsx::RichText{{{"bold ", [] { auto f = xlsx::default_style().font; f.bold = true; return f; }()},
                                                       {"plain", std::nullopt}}});
    cell_at(sheet, "C2").set_value(0.1 + 0.2);
    cell_at(sheet, "D2").set_value(-1e-300);
    cell_at(sheet, "E2").set_value(6.0);
    // The formula is set after the value, so 6.0 stays beside it.
    cell_at(sheet, "E2").set_formula(xlsx::Formula("B1*2 & \"<\""));
    // The same text in two cells.
    cell_at(sheet, "A3").assign_text("text repeated");
    cell_at(sheet, "B3").assign_text("text repeated");

    xlsx::Style money = xlsx::default_style();
    money.number_format = {xlsx::custom_number_format, "#,##0.00 \"kg\""};
    money.font.name = "Arial";
    money.font.color = {xlsx::Color::Kind::Theme, "", 4, -0.25};
    money.fill = {"solid", {xlsx::Color::Kind::Rgb, "FFFFFF00", 0, 0}, {xlsx::Color::Kind::Indexed, "", 64, 0}, ""};
    money.border.bottom = {"double", {xlsx::Color::Kind::Auto, "", 0, 0}};
    money.alignment.horizontal = "center";
    money.alignment.wrap_text = true;
    money.protection.locked = false;
    cell_at(sheet, "B1").style = book.intern_style(money);
    xlsx::Style date = xlsx::default_style();
    date.number_format = {14, "mm-dd-yy"};
    cell_at(sheet, "G1").set_value(45413.0);
    cell_at(sheet, "G1").style = book.intern_style(date);
    cell_at(sheet, "H5").style = book.intern_style(money);  // style, no value

    EXPECT_TRUE(sheet.add_merge("A6:C7"));
    // A merge of the single cell E6.
    EXPECT_TRUE(sheet.add_merge("E6"));
    (*sheet.get_or_create_row(2))->set_height(30);
    (*sheet.get_or_create_row(3))->height = 0;
    (*sheet.get_or_create_row(9))->hidden = true;
    (*sheet.get_or_create_column(2))->set_width(20.5);
    (*sheet.get_or_create_column(4))->hidden = true;

    // Three more sheets follow: one hidden, one very hidden and one left empty.
    auto hidden = book.add_sheet("Hidden one");
    EXPECT_TRUE(hidden);
    (*hidden)->set_visibility(xlsx::Visibility::Hidden);
    cell_at(**hidden, "A1").assign_text("in hidden");
    auto very = book.add_sheet("Very");
    EXPECT_TRUE(very);
    (*very)->set_visibility(xlsx::Visibility::VeryHidden);
    EXPECT_TRUE(book.add_sheet("Empty"));
    return book;
}

}  // namespace xlsx_test
