// The preview table drawn in real ImGui frames with injected pointer and
// keyboard input: what a person does with the mouse ends up as the selection,
// the sort and the clipboard texts the rule builders and the user rely on.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include <ui_harness/harness.hpp>

#include "defs/table/coordinate.hpp"
#include "ui/trans/preview/table_data.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "ui/trans/table.hpp"
#include "utils/xlsx/reader.hpp"

namespace talvorlib::ui::trans::table {
namespace {

using preview::get_selected_coordinate;
using utils::xlsx::reader::SheetReader;

PreviewTable preview_of(const std::filesystem::path& workbook) {
    PreviewTable table;
    auto reader = SheetReader::open(workbook.string(), "Sheet1");
    EXPECT_TRUE(reader.has_value()) << workbook;
    if (!reader) {
        return table;
    }
    reader->max_rows = std::numeric_limits<std::uint64_t>::max();
    reader->max_cols = std::numeric_limits<std::uint64_t>::max();
    EXPECT_TRUE(reader->read_data().has_value());
    preview::apply_preview_settings(table);
    preview::update_table_data(table, *reader);
    return table;
}

std::set<std::string> selected(PreviewTable& table) {
    const std::vector<std::string> addresses = get_selected_coordinate(table);
    return {addresses.begin(), addresses.end()};
}

// The preview of a workbook drawn in a window filling the display.
class DrawnPreview : public ::testing::Test {
protected:
    void show(PreviewTable shown) {
        table = std::move(shown);
        ui.set_scene([this] { ui_harness::in_window([this] { show_table_ui(table); }); });
        // The second frame lays the columns out at the widths the first measured.
        ui.frame(2);
    }
    void show_grid() { show(preview_of(test_support::fixture_path("grid_10x10.xlsx"))); }

    void set_ctrl(bool down) { ImGui::GetIO().KeyCtrl = down; }
    bool ctrl_click(const std::string& label) {
        set_ctrl(true);
        const bool clicked = ui.click(label);
        set_ctrl(false);
        return clicked;
    }
    void right_click(const std::string& label) {
        ASSERT_TRUE(ui.drawn(label)) << label;
        ui.move_mouse(ui.find(label)->centre());
        ui.frame();
        ui.set_mouse_button(true, ImGuiMouseButton_Right);
        ui.frame();
        ui.set_mouse_button(false, ImGuiMouseButton_Right);
        ui.frame();
    }
    // Presses on the first cell, moves through the others with the button
    // held, one frame each; the button stays down.
    void drag_through(const std::vector<std::string>& cells) {
        ASSERT_TRUE(ui.drawn(cells.front())) << cells.front();
        ui.move_mouse(ui.find(cells.front())->centre());
        ui.frame();
        ui.set_mouse_button(true);
        ui.frame();
        for (std::size_t i = 1; i < cells.size(); ++i) {
            ASSERT_TRUE(ui.drawn(cells[i])) << cells[i];
            ui.move_mouse(ui.find(cells[i])->centre());
            ui.frame();
        }
    }
    void release() {
        ui.set_mouse_button(false);
        ui.frame();
    }
    std::string clipboard() const { return ImGui::GetClipboardText(); }
    // Whether the row number's label sits in the same screen row as the cell.
    bool same_row(const std::string& row_number, const std::string& cell) const {
        const auto number = ui.find(row_number);
        const auto drawn = ui.find(cell);
        return number && drawn && number->centre().y > drawn->min.y && number->centre().y < drawn->max.y;
    }

    ui_harness::Harness ui;
    PreviewTable table;
};

TEST_F(DrawnPreview, click_ctrl_click_and_right_click_as_in_a_spreadsheet) {
    show_grid();
    ASSERT_TRUE(ui.click("cell B2"));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2"}));
    ASSERT_TRUE(ctrl_click("cell D3"));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2", "D3"}));

    // The secondary button opens the menu and keeps the selection.
    right_click("cell C4");
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2", "D3"}));
    for (const char* entry : {"Select All Rows", "Unselect All Rows", "Get Selected Coordinates",
                              "Copy Selected Cells", "Mark row as selected"}) {
        EXPECT_TRUE(ui.drawn(entry)) << entry;
    }
    // A click beside the menu closes it; the next plain click starts over.
    ASSERT_TRUE(ui.click("cell C4"));
    EXPECT_FALSE(ui.drawn("Select All Rows"));
    EXPECT_EQ(selected(table), (std::set<std::string>{"B2", "D3"}));
    ASSERT_TRUE(ui.click("cell C4"));
    EXPECT_EQ(selected(table), (std::set<std::string>{"C4"}));
}

TEST_F(DrawnPreview, a_dragged_rectangle_follows_the_pointer_and_ends_on_release) {
    struct Case {
        std::vector<std::string> path;
        std::set<std::string> while_held;
    };
    const std::vector<Case> cases = {
        {{"cell B2", "cell C3", "cell D4"}, {"B2", "C2", "D2", "B3", "C3", "D3", "B4", "C4", "D4"}},
        {{"cell B2", "cell C3", "cell D4", "cell C3"}, {"B2", "C2", "B3", "C3"}},
        // Leftwards and upwards from the anchor.
        {{"cell D4", "cell C3", "cell B2"}, {"B2", "C2", "D2", "B3", "C3", "D3", "B4", "C4", "D4"}},
        {{"cell D4", "cell C4", "cell C3"}, {"C3", "D3", "C4", "D4"}},
    };
    show_grid();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.front() + " to " + c.path.back());
        drag_through(c.path);
        EXPECT_EQ(selected(table), c.while_held);
        release();
        EXPECT_EQ(selected(table), c.while_held) << "the release keeps what was dragged";
        EXPECT_FALSE(table.drag_anchor.has_value());
        // After the release, moving on changes nothing.
        ui.move_mouse(ui.find("cell F8")->centre());
        ui.frame();
        EXPECT_EQ(selected(table), c.while_held);
    }
}

TEST_F(DrawnPreview, header_clicks_sort_ascending_then_descending_with_the_mark_and_row_numbers_stay) {
    show_grid();
    ASSERT_TRUE(ui.click("cell B2"));
    EXPECT_TRUE(same_row("row number 1", "cell A1"));

    // Column A holds r1c1 .. r10c1; bytes put "r10c1" before "r1c1".
    ASSERT_TRUE(ui.click("header A"));
    ui.frame();
    EXPECT_TRUE(ui.drawn("header A🔽"));
    EXPECT_FALSE(ui.drawn("header A"));
    EXPECT_TRUE(selected(table).empty()) << "a sort clears the selection";
    EXPECT_TRUE(same_row("row number 1", "cell A10"));
    EXPECT_TRUE(same_row("row number 2", "cell A1"));
    EXPECT_TRUE(same_row("row number 10", "cell A9"));

    ASSERT_TRUE(ui.click("header A🔽"));
    ui.frame();
    EXPECT_TRUE(ui.drawn("header A🔼"));
    EXPECT_TRUE(same_row("row number 1", "cell A9"));
    EXPECT_TRUE(same_row("row number 10", "cell A10"));

    // Another column starts ascending again, and only it is marked.
    ASSERT_TRUE(ui.click("header C"));
    ui.frame();
    EXPECT_TRUE(ui.drawn("header C🔽"));
    EXPECT_TRUE(ui.drawn("header A"));
    // A cell clicked after sorting gives its sheet address.
    ASSERT_TRUE(ui.click("cell B10"));
    EXPECT_EQ(get_selected_coordinate(table), std::vector<std::string>{"B10"});
}

TEST_F(DrawnPreview, the_menu_copies_coordinates_and_padded_cells_and_selects_rows) {
    show_grid();
    ASSERT_TRUE(ui.click("cell C5"));
    ASSERT_TRUE(ctrl_click("cell F9"));

    right_click("cell F9");
    ASSERT_TRUE(ui.click("Get Selected Coordinates"));
    EXPECT_EQ(clipboard(), "(3, 5) (6, 9)");
    ui.frame();
    EXPECT_FALSE(ui.drawn("Copy Selected Cells")) << "an entry closes the menu";

    // Two columns, each selected in one row: the other row gets blanks of its width.
    right_click("cell F9");
    ASSERT_TRUE(ui.click("Copy Selected Cells"));
    EXPECT_EQ(clipboard(), "r5c3      \n     r9c6 \n");

    right_click("cell A2");
    ASSERT_TRUE(ui.click("Mark row as selected"));
    EXPECT_EQ(selected(table).size(), 2u + 10u);
    EXPECT_TRUE(selected(table).contains("J2"));

    right_click("cell A2");
    ASSERT_TRUE(ui.click("Unselect All Rows"));
    EXPECT_TRUE(selected(table).empty());
    right_click("cell A2");
    ASSERT_TRUE(ui.click("Select All Rows"));
    EXPECT_EQ(selected(table).size(), 100u);
}

TEST_F(DrawnPreview, ctrl_c_copies_and_ctrl_a_follows_the_table_setting) {
    show_grid();
    ASSERT_TRUE(ui.click("cell B3"));
    set_ctrl(true);
    ui.press_key(ImGuiKey_C);
    set_ctrl(false);
    EXPECT_EQ(clipboard(), "r3c2 \n");

    struct Case {
        bool ctrl_a_disabled;
        std::size_t selected_after;
    };
    for (const Case& c : {Case{true, 1}, Case{false, 100}}) {
        SCOPED_TRACE(c.ctrl_a_disabled);
        table.ctrl_a_disabled = c.ctrl_a_disabled;
        ASSERT_TRUE(ui.click("cell B3"));
        set_ctrl(true);
        ui.press_key(ImGuiKey_A);
        set_ctrl(false);
        EXPECT_EQ(selected(table).size(), c.selected_after);
    }
}

// A1:C2 written by openpyxl, with texts around the cutting length.
TEST_F(DrawnPreview, a_real_workbook_gives_sheet_addresses_and_cut_texts_also_after_sorting) {
    const test_support::TempDir folder("talvor-preview-ui");
    const auto path = folder.file("a1_c2.xlsx");
    const std::string script = R"(
import sys, openpyxl
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Sheet1"
sheet.append(["0123456789", "0123456789A", "一二三四五六七八九十壹贰"])
sheet.append([10, "b2", 9])
book.save(sys.argv[1])
)";
    auto made = test_support::run_process({"/usr/bin/python3", "-c", script, path.string()});
    ASSERT_TRUE(made && made->ok()) << (made ? made->describe() : made.error());
    show(preview_of(path));

    for (const char* header : {"header A", "header B", "header C"}) {
        EXPECT_TRUE(ui.drawn(header)) << header;
    }
    EXPECT_FALSE(ui.drawn("header D"));
    ASSERT_TRUE(ui.click("cell B2"));
    EXPECT_EQ(get_selected_coordinate(table), std::vector<std::string>{"B2"});

    // Descending by A puts sheet row 2 ("10") on top; its middle cell is still B2.
    ASSERT_TRUE(ui.click("header A"));
    ui.frame();
    ASSERT_TRUE(ui.click("header A🔽"));
    ui.frame();
    ASSERT_TRUE(same_row("row number 1", "cell B2"));
    ASSERT_TRUE(ui.click("cell B2"));
    EXPECT_EQ(get_selected_coordinate(table), std::vector<std::string>{"B2"});

    // The first row's long texts show cut: 7 characters and "..".
    right_click("cell B1");
    ASSERT_TRUE(ui.click("Select All Rows"));
    right_click("cell B1");
    ASSERT_TRUE(ui.click("Copy Selected Cells"));
    const std::string copied = clipboard();
    EXPECT_NE(copied.find("0123456789 "), std::string::npos) << copied;
    EXPECT_NE(copied.find("0123456.. "), std::string::npos) << copied;
    EXPECT_NE(copied.find("一二三四五六七.."), std::string::npos) << copied;
    EXPECT_EQ(copied.find("0123456789A"), std::string::npos) << copied;
}

// A table far taller than the view: a few dozen rows are drawn per frame, and
// dragging towards the bottom edge scrolls on by itself.
TEST_F(DrawnPreview, only_rows_in_view_are_drawn_and_a_drag_at_the_edge_scrolls) {
    PreviewTable tall;
    preview::apply_preview_settings(tall);
    tall.set_columns({TblHeader{"A", 0}, TblHeader{"B", 1}});
    for (int r = 1; r <= 5000; ++r) {
        const std::string number = std::to_string(r);
        tall.add_row(TblRow{{std::string("a").append(number), std::string("b").append(number)}});
    }
    show(std::move(tall));
    const auto labels = ui.labels();
    const auto cells = std::count_if(labels.begin(), labels.end(), [](const std::string& l) { return l.starts_with("cell "); });
    EXPECT_GT(cells, 20);
    EXPECT_LT(cells, 2 * 40);
    EXPECT_FALSE(ui.drawn("cell A200"));

    drag_through({"cell A2", "cell A5"});
    // Into the bottom margin and held there.
    ui.move_mouse(ImVec2(ui.find("cell A5")->centre().x, 590.0f));
    ui.frame(100);
    EXPECT_GT(table.edge_scroll.offset, 25.0f * 110.0f) << "a hundred frames near the edge scroll many rows";
    // The pressed cell A2 stays submitted (ImGui keeps the held item alive);
    // the rows between it and the view are not drawn.
    EXPECT_FALSE(ui.drawn("cell A10"));
    EXPECT_TRUE(ui.drawn("cell A130"));
    release();
    const float stopped = table.edge_scroll.offset;
    ui.frame(10);
    EXPECT_EQ(table.edge_scroll.offset, stopped) << "without a drag the view stays";
    // The rows passed on the way down are part of the selection.
    EXPECT_TRUE(selected(table).contains("A100"));
    EXPECT_FALSE(selected(table).contains("B100"));
}

// ImGui's own tables stop at 64 columns; a sheet of 120 columns is drawn
// column by column in view and scrolls sideways to the last one.
TEST_F(DrawnPreview, a_sheet_wider_than_the_view_draws_the_columns_in_view_and_scrolls_sideways) {
    PreviewTable wide;
    preview::apply_preview_settings(wide);
    std::vector<TblHeader> headers;
    for (std::size_t c = 0; c < 120; ++c) {
        headers.push_back(TblHeader{defs::table::coordinate::int_to_xls_col(static_cast<std::uint32_t>(c + 1)), c});
    }
    wide.set_columns(headers);
    for (int r = 0; r < 3; ++r) {
        wide.add_row(TblRow{std::vector<std::string>(120, "text")});
    }
    show(std::move(wide));
    EXPECT_TRUE(ui.drawn("cell A1"));
    EXPECT_TRUE(ui.drawn("header A"));
    EXPECT_FALSE(ui.drawn("cell DP1"));
    EXPECT_FALSE(ui.drawn("header DP"));

    ui.move_mouse(ImVec2(400.0f, 60.0f));
    // All the way to the right edge.
    for (int i = 0; i < 200; ++i) {
        ImGui::GetIO().MouseWheelH = -5.0f;
        ui.frame();
    }
    ImGui::GetIO().MouseWheelH = 0.0f;
    ui.frame();
    ASSERT_TRUE(ui.drawn("cell DP3"));
    EXPECT_TRUE(ui.drawn("header DP"));
    EXPECT_FALSE(ui.drawn("cell A1"));
    ASSERT_TRUE(ui.click("cell DP3"));
    EXPECT_EQ(get_selected_coordinate(table), std::vector<std::string>{"DP3"});
}

}  // namespace
}  // namespace talvorlib::ui::trans::table
