// The drawing half with a column type of its own (letters, as in the model
// tests), in real ImGui frames with injected pointer input: the table placed
// where a page may put it, a press held in a scrolled view of the preview's
// height, drags at the edges and in the middle, and the frozen row numbers.

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include <selectable_table/draw.hpp>
#include <ui_harness/harness.hpp>
#include <ui_kit/probe.hpp>

#include "letter_column.hpp"

namespace selectable_table::testing {
namespace {

struct LetterPainter {
    std::string header_label(const Letter& column, std::optional<SortDirection> mark) const {
        return column.name + (mark ? (*mark == SortDirection::Ascending ? "+" : "-") : "");
    }
    Response create_header(const Letter& column, std::optional<SortDirection> mark, ImVec2 size) const {
        const std::string label = header_label(column, mark);
        const bool clicked = ImGui::Button(label.c_str(), size);
        const Response response = last_item_response(clicked);
        ui_kit::probe::note("header " + label);
        return response;
    }
    Response create_cell(const SelectableRow<Texts, Letter>& row, const Letter& column, ImVec2 size, bool selected,
                         Table&) const {
        const std::string text = column.column_text(row.data);
        ImGui::PushStyleColor(ImGuiCol_Button, selected ? IM_COL32(0, 0, 255, 255) : IM_COL32(0, 0, 0, 0));
        const bool clicked = ImGui::Button(text.c_str(), size);
        ImGui::PopStyleColor();
        const Response response = last_item_response(clicked);
        ui_kit::probe::note(text);
        return response;
    }
};

std::set<std::string> selected(const Table& table) {
    std::set<std::string> cells;
    for (const auto& row : table.display_rows) {
        for (const Letter& column : row.selected) {
            cells.insert(column.column_text(row.data));
        }
    }
    return cells;
}

TEST(TableDrawing, without_its_own_scroll_area_inside_an_imgui_table_it_draws_and_takes_input) {
    struct Case {
        const char* where;
        bool in_table_cell;
    };
    for (const Case& c : {Case{"in the window", false}, Case{"in an ImGui table cell", true}}) {
        SCOPED_TRACE(c.where);
        ui_harness::Harness ui;
        Table table = grid(4, 6);
        LetterPainter painter;
        ui.set_scene([&] {
            ui_harness::in_window([&] {
                if (c.in_table_cell && ImGui::BeginTable("##page", 2)) {
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted("beside");
                    ImGui::TableNextColumn();
                    draw(table, painter, "letters");
                    ImGui::EndTable();
                } else if (!c.in_table_cell) {
                    draw(table, painter, "letters");
                }
            });
        });
        ui.frame(2);
        ASSERT_TRUE(ui.drawn("A1"));
        ASSERT_TRUE(ui.drawn("D6"));
        ASSERT_TRUE(ui.click("B2"));
        EXPECT_EQ(selected(table), (std::set<std::string>{"B2"}));
        ImGui::GetIO().KeyCtrl = true;
        ui.press_key(ImGuiKey_A);
        ImGui::GetIO().KeyCtrl = false;
        EXPECT_EQ(selected(table).size(), 24u) << "Ctrl+A selects all when the table allows it";
        ASSERT_TRUE(ui.click("header B"));
        ui.frame();
        EXPECT_TRUE(ui.drawn("header B+"));
        EXPECT_TRUE(selected(table).empty());
    }
}

// The label of a cell: its sheet-like address.
std::string address(char column, std::size_t row) {
    std::string label(1, column);
    label += std::to_string(row);
    return label;
}

// A table set up as the previews use it, drawn in a frame `height` points
// tall (and `width` wide, 0 for the window's width) at the top of the window.
class FramedTable {
public:
    FramedTable(Table shown, float height, float width = 0.0f) : table(std::move(shown)) {
        table.scroll_area = true;
        table.row_numbers = true;
        table.ctrl_a_disabled = true;
        table.edge_scroll.enabled = true;
        ui.set_scene([this, height, width] {
            ui_harness::in_window([&] {
                ImGui::BeginChild("frame", ImVec2(width, height));
                draw(table, painter, "letters");
                ImGui::EndChild();
                frame_bottom = ImGui::GetItemRectMax().y;
            });
        });
        // The second frame lays the columns out at the widths the first measured.
        ui.frame(2);
    }

    // The wheel turned `notches` towards the end over the table, then left to settle.
    void wheel(float notches, bool sideways = false) {
        ui.move_mouse(ui.find("header A")->centre());
        ui.frame();
        (sideways ? ImGui::GetIO().MouseWheelH : ImGui::GetIO().MouseWheel) = -notches;
        ui.frame();
        ImGui::GetIO().MouseWheelH = 0.0f;
        ImGui::GetIO().MouseWheel = 0.0f;
        ui.frame(2);
    }

    float scroll() const { return table.edge_scroll.offset; }
    float body_top() const { return ui.find("header A")->max.y; }
    float body_bottom() const { return frame_bottom; }

    // The cells of `column` whose whole height shows below the header, top down.
    std::vector<ui_harness::DrawnItem> visible_cells(char column) const {
        std::vector<ui_harness::DrawnItem> cells;
        for (std::size_t row = 1; row <= table.display_rows.size(); ++row) {
            const auto cell = ui.find(address(column, row));
            if (cell && cell->min.y >= body_top() && cell->max.y <= body_bottom()) {
                cells.push_back(*cell);
            }
        }
        return cells;
    }

    // Presses at `at`, holds the button over `frames` frames (the pointer
    // moving to `moved_to` in the middle of them), and releases it.
    void hold_press(ImVec2 at, int frames, std::optional<ImVec2> moved_to = std::nullopt) {
        ui.move_mouse(at);
        ui.frame();
        ui.set_mouse_button(true);
        ui.frame((frames + 1) / 2);
        if (moved_to) {
            ui.move_mouse(*moved_to);
        }
        ui.frame(frames / 2);
        ui.set_mouse_button(false);
        ui.frame();
    }

    ui_harness::Harness ui;
    Table table;
    LetterPainter painter;
    float frame_bottom = 0.0f;
};

// The height the forms preview gets in the 860 x 600 window lies between 180
// and 250 points; a taller table is the same fault at its edges.
TEST(TableDrawing, a_held_press_selects_the_cell_under_the_pointer_and_does_not_scroll) {
    for (const float height : {180.0f, 220.0f, 250.0f, 560.0f}) {
        for (const float notches : {0.0f, 3.0f, 10.0f}) {
            FramedTable framed(grid(8, 60), height);
            framed.wheel(notches);
            const float scrolled = framed.scroll();
            EXPECT_EQ(scrolled > 0.0f, notches > 0.0f);
            const std::vector<ui_harness::DrawnItem> cells = framed.visible_cells('C');
            ASSERT_GE(cells.size(), 5u) << height;
            // Nearest the top edge, in the middle and nearest the bottom edge.
            for (const ui_harness::DrawnItem& cell : {cells.front(), cells[cells.size() / 2], cells.back()}) {
                for (const int frames : {1, 5, 20}) {
                    SCOPED_TRACE(::testing::Message() << "height " << height << ", scrolled " << scrolled << ", "
                                                      << cell.label << " held " << frames << " frames");
                    framed.hold_press(cell.centre(), frames);
                    EXPECT_EQ(selected(framed.table), (std::set<std::string>{cell.label}));
                    EXPECT_EQ(framed.scroll(), scrolled);
                    const auto after = framed.ui.find(cell.label);
                    ASSERT_TRUE(after);
                    EXPECT_EQ(after->min.y, cell.min.y) << "the rows moved under the pointer";
                }
            }
            // A hand that trembles across the border to the next row, less
            // than a drag's distance, still picks the cell it pressed.
            const ui_harness::DrawnItem& last = cells.back();
            framed.hold_press(ImVec2(last.centre().x, last.max.y - 2.0f), 10,
                              ImVec2(last.centre().x + 2.0f, last.max.y + 2.0f));
            EXPECT_EQ(selected(framed.table), (std::set<std::string>{last.label})) << height;
            EXPECT_EQ(framed.scroll(), scrolled);
        }
    }
}

TEST(TableDrawing, a_drag_past_the_bottom_edge_scrolls_and_extends_the_selection) {
    for (const float height : {180.0f, 250.0f}) {
        SCOPED_TRACE(height);
        FramedTable framed(grid(8, 100), height);
        framed.wheel(1.0f);
        const float scrolled = framed.scroll();
        const std::vector<ui_harness::DrawnItem> cells = framed.visible_cells('C');
        ASSERT_GE(cells.size(), 3u);
        const ui_harness::DrawnItem anchor = cells[1];
        const int last_shown = std::stoi(cells.back().label.substr(1));

        framed.ui.move_mouse(anchor.centre());
        framed.ui.frame();
        framed.ui.set_mouse_button(true);
        framed.ui.frame();
        // Down past the bottom edge, 15 points at a time, and held there.
        for (float y = anchor.centre().y; y < framed.body_bottom() + 30.0f; y += 15.0f) {
            framed.ui.move_mouse(ImVec2(anchor.centre().x, y));
            framed.ui.frame();
        }
        framed.ui.frame(20);
        const float held = framed.scroll();
        EXPECT_GT(held, scrolled + 5 * framed.table.row_height);
        framed.ui.frame(5);
        EXPECT_GT(framed.scroll(), held) << "the view goes on scrolling while the pointer stays past the edge";

        // The column from the anchor down to the row at the bottom of the view.
        const std::set<std::string> chosen = selected(framed.table);
        const int first = std::stoi(anchor.label.substr(1));
        int end = first;
        while (chosen.contains(address('C', static_cast<std::size_t>(end)))) {
            ++end;
        }
        EXPECT_EQ(chosen.size(), static_cast<std::size_t>(end - first)) << "one column, no gaps";
        EXPECT_GT(end - 1, last_shown + 3) << "rows scrolled in are part of the selection";

        framed.ui.set_mouse_button(false);
        framed.ui.frame();
        const float released = framed.scroll();
        framed.ui.frame(10);
        EXPECT_EQ(framed.scroll(), released) << "without a drag the view stays";
        EXPECT_EQ(selected(framed.table), chosen);
    }
}

TEST(TableDrawing, a_drag_within_the_middle_of_the_view_does_not_scroll) {
    for (const float height : {180.0f, 250.0f, 560.0f}) {
        SCOPED_TRACE(height);
        FramedTable framed(grid(8, 60), height);
        framed.wheel(2.0f);
        const float scrolled = framed.scroll();
        const float visible = framed.body_bottom() - framed.body_top();
        const float band = edge_margin(framed.table.edge_scroll, visible);
        // From just inside the top band's inner line to just inside the bottom one's.
        const ImVec2 from(framed.ui.find("header B")->centre().x, framed.body_top() + band + 2.0f);
        const ImVec2 to(framed.ui.find("header D")->centre().x, framed.body_bottom() - band - 2.0f);
        framed.ui.move_mouse(from);
        framed.ui.frame();
        framed.ui.set_mouse_button(true);
        framed.ui.frame();
        for (int step = 1; step <= 10; ++step) {
            const float t = static_cast<float>(step) / 10.0f;
            framed.ui.move_mouse(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
            framed.ui.frame();
        }
        framed.ui.frame(20);
        EXPECT_EQ(framed.scroll(), scrolled);
        framed.ui.set_mouse_button(false);
        framed.ui.frame();
        EXPECT_EQ(framed.scroll(), scrolled);

        // The rectangle between the pressed cell and the one released on.
        const int top_row = static_cast<int>((from.y - framed.body_top() + scrolled) / framed.table.row_height) + 1;
        const int bottom_row = static_cast<int>((to.y - framed.body_top() + scrolled) / framed.table.row_height) + 1;
        ASSERT_GT(bottom_row, top_row);
        std::set<std::string> rectangle;
        for (int row = top_row; row <= bottom_row; ++row) {
            for (const char column : {'B', 'C', 'D'}) {
                rectangle.insert(address(column, static_cast<std::size_t>(row)));
            }
        }
        EXPECT_EQ(selected(framed.table), rectangle);
    }
}

// Scrolled to the right, the row numbers and the corner above them stay at
// the left edge, over the cells and headers scrolled beneath them, and take
// the pointer from them.
TEST(TableDrawing, the_row_numbers_stay_at_the_left_when_the_table_scrolls_right) {
    FramedTable framed(grid(20, 12), 220.0f, 200.0f);
    const auto number_before = framed.ui.find("row number 3");
    ASSERT_TRUE(number_before);
    const float numbers_right = framed.ui.find("A3")->min.x;
    framed.wheel(3.0f, true);
    ASSERT_FALSE(framed.ui.drawn("A3")) << "the view has scrolled right";

    const auto number_after = framed.ui.find("row number 3");
    ASSERT_TRUE(number_after);
    EXPECT_EQ(number_after->min.x, number_before->min.x);
    EXPECT_EQ(number_after->min.y, number_before->min.y);

    // A point on the numbers with a cell scrolled beneath it, and the same
    // on the corner over a header.
    const ImVec2 on_number(numbers_right - 3.0f, number_after->centre().y);
    const auto labels = framed.ui.labels();
    const auto beneath = std::find_if(labels.begin(), labels.end(), [&](const std::string& label) {
        const auto item = framed.ui.find(label);
        return label.size() <= 3 && label.ends_with("3") && item->min.x <= on_number.x && on_number.x < item->max.x;
    });
    ASSERT_NE(beneath, labels.end()) << "a cell lies beneath the numbers";
    framed.hold_press(on_number, 3);
    EXPECT_TRUE(selected(framed.table).empty()) << *beneath << " was picked through the row numbers";
    const std::string header = "header " + beneath->substr(0, 1);
    ASSERT_TRUE(framed.ui.drawn(header));
    framed.hold_press(ImVec2(on_number.x, framed.ui.find(header)->centre().y), 3);
    EXPECT_EQ(framed.table.sort_column, Letter{}) << header << " was sorted through the corner";

    // The first cell right of the numbers is picked, on the row its number shows.
    const std::string next = address(static_cast<char>((*beneath)[0] + 1), 3);
    ASSERT_TRUE(framed.ui.drawn(next));
    framed.hold_press(framed.ui.find(next)->centre(), 3);
    EXPECT_EQ(selected(framed.table), (std::set<std::string>{next}));
    EXPECT_LT(std::abs(framed.ui.find(next)->centre().y - number_after->centre().y), 1.0f);
}

}  // namespace
}  // namespace selectable_table::testing
