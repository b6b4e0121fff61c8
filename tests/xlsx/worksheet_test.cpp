// Sheet operations: cells, row and column entries, merged ranges, inserting rows.

#include <gtest/gtest.h>

#include <xlsx/workbook.hpp>

namespace {

using xlsx::CellRef;
using xlsx::Worksheet;

// Creation failure stops this helper through ASSERT_TRUE and reports the library's error text. In
// gtest, ASSERT_TRUE returns from the helper only, so the calling test keeps running after a
// failure.
void put(Worksheet& sheet, std::string_view a1, std::string_view text) {
    auto cell = sheet.get_or_create_cell(a1);
    ASSERT_TRUE(cell) << cell.error().text();
    (*cell)->assign_text(text);
}

std::string text_at(const Worksheet& sheet, std::string_view a1) {
    const xlsx::Cell* cell = sheet.find_cell(a1);
    return cell ? cell->text() : "<none>";
}

TEST(CellRefs, parse_and_print_within_the_sheet_limits) {
    // References accept lower case and '$' anchors. "XFD1048576" is the largest position: 16384
    // columns by 1048576 rows.
    EXPECT_EQ(xlsx::parse_cell_ref("A1"), (CellRef{1, 1}));
    EXPECT_EQ(xlsx::parse_cell_ref("$b$3"), (CellRef{2, 3}));
    EXPECT_EQ(xlsx::parse_cell_ref("XFD1048576"), (CellRef{16384, 1048576}));
    // Each rejected input breaks one rule: it is empty, has letters or digits alone, has row 0,
    // has a column past XFD, has a row past 1048576, has four letters, is a range, holds a space,
    // has its parts in reverse order or has trailing text.
    for (std::string_view bad : {"", "A", "1", "A0", "XFE1", "A1048577", "AAAA1", "A1:B2", "A 1", "1A", "A1x"})
        EXPECT_FALSE(xlsx::parse_cell_ref(bad)) << bad;
    EXPECT_EQ(xlsx::column_letters(26), "Z");
    // Column letters count in base 26 with no zero digit. 27 is 1×26+1, giving "AA". 702 is
    // 26×26+26, giving "ZZ". One more, 703, rolls over to "AAA".
    EXPECT_EQ(xlsx::column_letters(27), "AA");
    EXPECT_EQ(xlsx::column_letters(702), "ZZ");
    EXPECT_EQ(xlsx::column_letters(703), "AAA");
    EXPECT_EQ(xlsx::cell_ref_text(16384, 7), "XFD7");
}

TEST(Cells, lookup_never_creates_and_get_or_create_keeps_order) {
    Worksheet sheet;
    EXPECT_EQ(sheet.find_cell("C3"), nullptr);
    EXPECT_EQ(sheet.cell_count(), 0u);
    put(sheet, "C3", "x");
    put(sheet, "A3", "first");
    put(sheet, "B1", "top");
    // The lower-case "c3" finds the existing C3 and overwrites its text, so the count stays at 3
    // rather than 4.
    put(sheet, "c3", "replaced");
    EXPECT_EQ(sheet.cell_count(), 3u);
    EXPECT_EQ(text_at(sheet, "C3"), "replaced");
    std::vector<std::string> order;
    // rows() yields rows in ascending number and cells in ascending column. That is why C3, A3, B1
    // were inserted but B1, A3, C3 come back.
    for (const auto& row : sheet.rows())
        for (const auto& cell : row.cells) order.push_back(xlsx::cell_ref_text(cell.col, row.number));
    EXPECT_EQ(order, (std::vector<std::string>{"B1", "A3", "C3"}));
    EXPECT_EQ(sheet.highest_col(), 3u);
    EXPECT_EQ(sheet.highest_row(), 3u);
}

TEST(Cells, positions_outside_the_sheet_are_errors_not_crashes) {
    Worksheet sheet;
    // Column 0, column 16385 and row 1048577 each produce an error value instead of a cell.
    EXPECT_FALSE(sheet.get_or_create_cell(0, 1));
    EXPECT_FALSE(sheet.get_or_create_cell(16385, 1));
    EXPECT_FALSE(sheet.get_or_create_cell(1, 1048577));
    auto bad = sheet.get_or_create_cell("A1:B2");
    ASSERT_FALSE(bad);
    // The error message quotes the rejected text, and the failed calls leave the sheet with no
    // cells.
    EXPECT_NE(bad.error().message.find("A1:B2"), std::string::npos);
    EXPECT_EQ(sheet.cell_count(), 0u);
}

TEST(Cells, highest_row_and_column_ignore_rows_without_cells) {
    Worksheet sheet;
    EXPECT_EQ(sheet.highest_col(), 0u);
    EXPECT_EQ(sheet.highest_row(), 0u);
    (*sheet.get_or_create_row(40))->set_height(30);
    EXPECT_EQ(sheet.highest_row(), 0u);
    // A cell with empty text still counts, so D2 sets the highest row to 2 and the highest column
    // to 4.
    put(sheet, "D2", "");
    EXPECT_EQ(sheet.highest_row(), 2u);
    EXPECT_EQ(sheet.highest_col(), 4u);
}

TEST(RowEntries, setting_a_height_marks_it_custom) {
    Worksheet sheet;
    EXPECT_EQ(sheet.find_row(2), nullptr);
    // A fresh row entry has height 0.0 and no custom flag. set_height() turns the flag on.
    // find_row() returns the same stored entry, so the change is visible through it.
    xlsx::Row* row = *sheet.get_or_create_row(2);
    EXPECT_EQ(row->height, 0.0);
    EXPECT_FALSE(row->custom_height);
    row->set_height(30);
    EXPECT_TRUE(sheet.find_row(2)->custom_height);
    EXPECT_EQ(sheet.find_row(2)->height, 30.0);
}

TEST(ColumnEntries, a_wide_entry_splits_when_one_column_changes) {
    Worksheet sheet;
    auto* created = *sheet.get_or_create_column(5);
    EXPECT_EQ(created->width, xlsx::default_column_width);
    EXPECT_FALSE(created->custom_width);
    // One column entry spans min..max. Widening it here makes a single entry cover columns 2 to 6
    // at width 15.
    created->min = 2;
    created->max = 6;
    created->set_width(15);

    // Asking for column 4 inside the 2–6 span splits it into 2–3, 4 and 5–6, so the width change
    // touches only column 4.
    xlsx::ColumnEntry* fourth = *sheet.get_or_create_column(4);
    fourth->set_width(30);
    ASSERT_EQ(sheet.columns().size(), 3u);
    EXPECT_EQ(sheet.find_column(2)->width, 15.0);
    EXPECT_EQ(sheet.find_column(3)->width, 15.0);
    EXPECT_EQ(sheet.find_column(4)->width, 30.0);
    EXPECT_EQ(sheet.find_column(6)->width, 15.0);
    EXPECT_EQ(sheet.find_column(7), nullptr);
    EXPECT_EQ(sheet.find_column(1), nullptr);
    // Splitting at an edge leaves two pieces.
    (*sheet.get_or_create_column(6))->set_width(9);
    EXPECT_EQ(sheet.columns().size(), 4u);
    EXPECT_EQ(sheet.find_column(5)->width, 15.0);
    EXPECT_EQ(sheet.find_column(6)->width, 9.0);
}

TEST(MergedRanges, add_by_text_or_numbers_and_reject_what_is_no_range) {
    Worksheet sheet;
    // Ranges are kept in the order they were added. text() prints them without '$' anchors.
    ASSERT_TRUE(sheet.add_merge("A1:C3"));
    ASSERT_TRUE(sheet.add_merge("$B$5:$D$6"));
    ASSERT_TRUE(sheet.add_merge(CellRef{1, 8}, CellRef{4, 8}));
    ASSERT_TRUE(sheet.add_merge("A1:C3"));  // repeats stay, as callers expect
    // The rejected inputs are a range missing its end, row 0, a column past XFD, plain words and
    // empty text.
    for (std::string_view bad : {"A1:", "A0:B2", "A1:XFE2", "hello", ""})
        EXPECT_FALSE(sheet.add_merge(bad)) << bad;
    std::vector<std::string> texts;
    for (const auto& range : sheet.merged_ranges()) texts.push_back(range.text());
    EXPECT_EQ(texts, (std::vector<std::string>{"A1:C3", "B5:D6", "A8:D8", "A1:C3"}));
}

TEST(InsertRows, cells_rows_and_merges_move_and_a_straddling_merge_grows) {
    Worksheet sheet;
    put(sheet, "A1", "above");
    put(sheet, "B3", "at");
    put(sheet, "C5", "below");
    (*sheet.get_or_create_row(3))->set_height(40);
    // Inserting 2 rows at row 3 shows how each merge moves. A1:B2 ends above row 3 and stays.
    // A2:A4 starts above and ends at or below row 3, so only its end moves, to A6. B3:C4 starts at
    // row 3 and moves whole to B5:C6. D9 moves to D11 and still prints as a single reference.
    ASSERT_TRUE(sheet.add_merge("A1:B2"));  // above: stays
    ASSERT_TRUE(sheet.add_merge("A2:A4"));  // straddles row 3: grows
    ASSERT_TRUE(sheet.add_merge("B3:C4"));  // starts at row 3: moves
    ASSERT_TRUE(sheet.add_merge("D9"));     // single cell below: moves

    ASSERT_TRUE(sheet.insert_rows(3, 2));

    EXPECT_EQ(text_at(sheet, "A1"), "above");
    EXPECT_EQ(text_at(sheet, "B3"), "<none>");
    EXPECT_EQ(text_at(sheet, "B5"), "at");
    EXPECT_EQ(text_at(sheet, "C7"), "below");
    EXPECT_EQ(sheet.find_row(3), nullptr);
    ASSERT_NE(sheet.find_row(5), nullptr);
    // Row entries move with their cells, so the custom height of row 3 is now on row 5 and row 3
    // has no entry.
    EXPECT_EQ(sheet.find_row(5)->height, 40.0);
    std::vector<std::string> texts;
    for (const auto& range : sheet.merged_ranges()) texts.push_back(range.text());
    EXPECT_EQ(texts, (std::vector<std::string>{"A1:B2", "A2:A6", "B5:C6", "D11"}));
}

TEST(InsertRows, inserting_below_everything_changes_nothing_but_the_merges_list_checks) {
    Worksheet sheet;
    put(sheet, "A1", "1");
    put(sheet, "A2", "2");
    ASSERT_TRUE(sheet.add_merge("A1:B2"));
    // The highest row is 2, so inserting at row 3 moves nothing, and the merge ending at row 2 is
    // unchanged.
    ASSERT_TRUE(sheet.insert_rows(3));
    EXPECT_EQ(text_at(sheet, "A2"), "2");
    EXPECT_EQ(sheet.merged_ranges().front().text(), "A1:B2");
    EXPECT_EQ(sheet.highest_row(), 2u);
}

TEST(InsertRows, refuses_to_push_anything_past_the_last_row) {
    Worksheet sheet;
    put(sheet, "A1048575", "near the end");
    // A1048575 pushed down 2 rows would reach 1048577. The call fails, its message names the
    // 1048576 limit, and the cell is not moved.
    auto result = sheet.insert_rows(10, 2);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message.find("1048576"), std::string::npos);
    EXPECT_EQ(text_at(sheet, "A1048575"), "near the end");
    // One row moves the cell to exactly the last row, which is allowed.
    EXPECT_TRUE(sheet.insert_rows(10, 1));
    EXPECT_EQ(text_at(sheet, "A1048576"), "near the end");
}

TEST(Workbooks, a_new_workbook_has_one_empty_sheet1) {
    auto book = xlsx::Workbook::create();
    ASSERT_EQ(book.sheet_count(), 1u);
    EXPECT_EQ(book.sheet(0)->name(), "Sheet1");
    EXPECT_EQ(book.sheet(0)->cell_count(), 0u);
    // A sheet index past the end gives nullptr. Style id 0 is the default style.
    EXPECT_EQ(book.sheet(1), nullptr);
    EXPECT_EQ(book.style(0), xlsx::default_style());
}

TEST(Workbooks, sheets_are_found_by_exact_name_and_position) {
    auto book = xlsx::Workbook::create();
    ASSERT_TRUE(book.add_sheet("Data"));
    EXPECT_EQ(book.find_sheet("Sheet1"), book.sheet(0));
    // Lookup by name is exact: "sheet1" does not find "Sheet1".
    EXPECT_EQ(book.find_sheet("sheet1"), nullptr);
    EXPECT_EQ(book.sheet_index("Data"), 1u);
    EXPECT_TRUE(book.remove_sheet(0));
    // Removing index 5 of a one-sheet book fails and changes nothing.
    EXPECT_FALSE(book.remove_sheet(5));
    EXPECT_EQ(book.sheet_names(), std::vector<std::string>{"Data"});
}

struct NameCase {
    std::string name;
    bool accepted;
    // message_part is a piece of text that the rejection message must contain when accepted is
    // false.
    std::string message_part;
};

TEST(Workbooks, sheet_names_excel_refuses_are_rejected) {
    auto book = xlsx::Workbook::create();
    const std::vector<NameCase> cases = {
        {"Sheet1", false, "name duplicate."},
        {"SHEET1", false, "letter case"},
        {"", false, "empty"},
        {std::string(31, 'x'), true, ""},
        {std::string(32, 'x'), false, "31"},
        {"一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一", true, ""},  // 31 characters
        {"a/b", false, ":"},
        {"what?", false, ":"},
        {"[x]", false, ":"},
        {"'quoted'", false, "apostrophe"},
        {"history", false, "reserved"},
        {"shop1_Sales", true, ""},
    };
    for (const auto& c : cases) {
        auto result = book.check_sheet_name(c.name);
        EXPECT_EQ(result.has_value(), c.accepted) << c.name;
        // The message is checked only when a rejection was both expected and received. A name
        // wrongly accepted is already reported by the check above.
        if (!c.accepted && !result) {
            EXPECT_NE(result.error().message.find(c.message_part), std::string::npos) << c.name;
        }
    }
    // add_sheet() applies the same name check, and the failed call adds no sheet.
    auto duplicate = book.add_sheet("Sheet1");
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message, "name duplicate.");
    EXPECT_EQ(book.sheet_count(), 1u);
}

TEST(Styles, equal_styles_share_one_id_and_ids_resolve_back) {
    auto book = xlsx::Workbook::create();
    xlsx::Style bold = xlsx::default_style();
    bold.font.bold = true;
    xlsx::Style money = xlsx::default_style();
    money.number_format = {xlsx::custom_number_format, "#,##0.00 \"kg\""};
    xlsx::StyleId a = book.intern_style(bold);
    xlsx::StyleId b = book.intern_style(money);
    EXPECT_NE(a, 0u);
    EXPECT_NE(a, b);
    // Interning an equal style again returns its existing id. The default style always maps to id
    // 0.
    EXPECT_EQ(book.intern_style(bold), a);
    EXPECT_EQ(book.intern_style(xlsx::default_style()), 0u);
    EXPECT_EQ(book.style(b), money);
    // An unknown id such as 999 resolves to the default style. The count of 3 is the default style
    // plus bold plus money.
    EXPECT_EQ(book.style(999), book.style(0));
    EXPECT_EQ(book.style_count(), 3u);
}

TEST(Styles, date_formats_are_recognised_by_id_and_code) {
    EXPECT_TRUE((xlsx::NumberFormat{14, "mm-dd-yy"}.is_date()));
    EXPECT_TRUE((xlsx::NumberFormat{xlsx::custom_number_format, "yyyy-mm-dd hh:mm"}.is_date()));
    // A custom code counts as a date when it holds date or time parts, including elapsed hours
    // "[h]". A colour bracket such as "[Red]", literal quoted text and "General" (id 0) do not.
    EXPECT_TRUE((xlsx::NumberFormat{xlsx::custom_number_format, "[h]:mm"}.is_date()));
    EXPECT_FALSE((xlsx::NumberFormat{xlsx::custom_number_format, "#,##0.00 \"kg\""}.is_date()));
    EXPECT_FALSE((xlsx::NumberFormat{xlsx::custom_number_format, "[Red]0.00"}.is_date()));
    EXPECT_FALSE((xlsx::NumberFormat{0, "General"}.is_date()));
}

}  // namespace
