// The drawing half with a column type of its own (letters, as in the model
// tests): the table placed where a page may put it, without a scroll area of
// its own and inside an ImGui table cell, still draws and takes input.

#include <set>
#include <string>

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

}  // namespace
}  // namespace selectable_table::testing
