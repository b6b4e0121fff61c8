/*
 * Draws the preview grid of a PreviewTable through selectable_table::draw, which gets its header
 * and cell widgets from PreviewPainter. The file also has helpers for plain ImGui tables. Each
 * cell is a button with its text drawn separately, a grid line around it and a right-click menu.
 * The menu's entries act on the table through apply_cell_menu_entry, and any text they return goes
 * to the clipboard. When a probe is installed, headers, cells and columns note their labels and
 * rectangles, and without one those notes are skipped. Before drawing, the characters of the rows
 * are handed to the font tracker, once for each change in row ids or column count.
 */
#include "ui/trans/table.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <imgui_internal.h>

#include <ui_kit/fonts.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>

#include "defs/table/coordinate.hpp"

namespace talvorlib::ui::trans::table {

namespace {

// The menu lists these entries in this order.
constexpr std::array<CellMenuEntry, 5> k_menu = {CellMenuEntry::SelectAllRows, CellMenuEntry::UnselectAllRows,
                                                 CellMenuEntry::GetSelectedCoordinates,
                                                 CellMenuEntry::CopySelectedCells, CellMenuEntry::MarkRowAsSelected};

// Unselected cells are transparent so the table's row background shows through; hovering adds a
// paler tint of the selection blue.
constexpr ImU32 k_cell_fill = IM_COL32(0, 0, 0, 0);
constexpr ImU32 k_cell_selected = IM_COL32(66, 133, 244, 110);
constexpr ImU32 k_cell_hovered = IM_COL32(66, 133, 244, 50);
constexpr ImU32 k_grid_line = IM_COL32(215, 215, 215, 255);

// A button whose text is drawn as given: cell texts are the user's data, in
// which "##" must not act as ImGui's label separator.
bool text_button(const char* id, const std::string& text, ImVec2 size) {
    // The button's label is only its ID, so it draws no text itself; the text is then clipped
    // between the frame's horizontal paddings, left-aligned and centred vertically.
    const bool clicked = ImGui::Button(id, size);
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    ImGui::RenderTextClipped(ImVec2(min.x + padding.x, min.y), ImVec2(max.x - padding.x, max.y), text.data(),
                             text.data() + text.size(), nullptr, ImVec2(0.0f, 0.5f));
    return clicked;
}

// Opens on a right-click of the last item drawn, so it must follow the cell's button; each chosen
// entry that returns text copies it to the clipboard.
void show_cell_menu(PreviewTable& table, selectable_table::RowId row_id) {
    if (!ImGui::BeginPopupContextItem("##cell_menu")) {
        return;
    }
    for (CellMenuEntry entry : k_menu) {
        const bool chosen = ImGui::MenuItem(cell_menu_text(entry));
        ui_kit::probe::note(cell_menu_text(entry));
        if (chosen) {
            if (std::optional<std::string> copied = apply_cell_menu_entry(table, entry, row_id)) {
                ImGui::SetClipboardText(copied->c_str());
            }
        }
    }
    ImGui::EndPopup();
}

// The font atlas learns the characters of the cells it draws; scrolling
// through a sheet in rare characters would rebuild it again and again. So the
// first frame of newly filled rows hands all their characters to the font at
// once. (The rows' count and the columns' count stand for the contents.)
void note_characters_of_new_rows(const PreviewTable& table) {
    if (ui_kit::fonts::installed_tracker() == nullptr) {
        return;
    }
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID key = ImGui::GetID("##noted_rows");
    // The key mixes the next row id with the column count, e.g. next_row_id 20 and 5 columns give
    // 20 × 1000003 xor 5, cut to an int; filling more rows raises next_row_id and changes the key.
    const auto contents = static_cast<int>((static_cast<std::uint64_t>(table.next_row_id) * 1000003u) ^
                                           static_cast<std::uint64_t>(table.columns.size()));
    // The current window's state storage keeps the last key between frames; the default -1 makes
    // the first frame note the rows.
    if (storage->GetInt(key, -1) == contents) {
        return;
    }
    storage->SetInt(key, contents);
    // Every row present is noted, not only the newly filled ones.
    for (const auto& [id, row] : table.rows_by_id) {
        for (const std::string& cell : row.data.cells) {
            ui_kit::fonts::note_text(cell);
        }
    }
}

// The painter that selectable_table::draw calls; it forwards to the free functions below, which
// can be called on their own.
struct PreviewPainter {
    std::string header_label(const TblHeader& column, std::optional<SortDirection> mark) const {
        return table::header_label(column, mark);
    }
    selectable_table::Response create_header(const TblHeader& column, std::optional<SortDirection> mark,
                                             ImVec2 size) const {
        return table::create_header(column, mark, size);
    }
    selectable_table::Response create_cell(const PreviewTable::TableRow& row, const TblHeader& column, ImVec2 size,
                                           bool selected, PreviewTable& table) const {
        return table::create_cell(row, column, size, selected, table);
    }
};

}  // namespace

// A value outside the enum gets an empty string.
const char* cell_menu_text(CellMenuEntry entry) {
    switch (entry) {
        case CellMenuEntry::SelectAllRows: return "Select All Rows";
        case CellMenuEntry::UnselectAllRows: return "Unselect All Rows";
        case CellMenuEntry::GetSelectedCoordinates: return "Get Selected Coordinates";
        case CellMenuEntry::CopySelectedCells: return "Copy Selected Cells";
        case CellMenuEntry::MarkRowAsSelected: return "Mark row as selected";
    }
    return "";
}

// Only the two copy entries return text; the others change the selection and return nothing.
std::optional<std::string> apply_cell_menu_entry(PreviewTable& table, CellMenuEntry entry,
                                                 selectable_table::RowId row_id) {
    switch (entry) {
        case CellMenuEntry::SelectAllRows:
            table.select_all();
            return std::nullopt;
        case CellMenuEntry::UnselectAllRows:
            (void)table.unselect_all();
            return std::nullopt;
        case CellMenuEntry::GetSelectedCoordinates:
            return preview::selected_coordinates_text(table);
        case CellMenuEntry::CopySelectedCells:
            return table.copy_selected_cells();
        case CellMenuEntry::MarkRowAsSelected:
            table.mark_row_as_selected(row_id);
            return std::nullopt;
    }
    return std::nullopt;
}

std::string header_label(const TblHeader& column, std::optional<SortDirection> mark) {
    if (!mark) {
        return column.name;
    }
    // Ascending gets 🔽 and descending 🔼, e.g. "Name" sorted ascending shows "Name🔽".
    return column.name + (*mark == SortDirection::Ascending ? "🔽" : "🔼");
}

selectable_table::Response create_header(const TblHeader& column, std::optional<SortDirection> mark, ImVec2 size) {
    const bool sorted = mark.has_value();
    // A sorted column's header takes the active button colour, pushed and popped around the button
    // only.
    if (sorted) {
        ImGui::PushStyleColor(ImGuiCol_Button, ImGui::GetColorU32(ImGuiCol_ButtonActive));
    }
    const std::string label = header_label(column, mark);
    const bool clicked = text_button("##header", label, size);
    if (sorted) {
        ImGui::PopStyleColor();
    }
    const selectable_table::Response response = selectable_table::last_item_response(clicked);
    if (ui_kit::probe::installed() != nullptr) {
        ui_kit::probe::note("header " + label);
        const float padding = ImGui::GetStyle().FramePadding.x;
        // The noted rectangle is inset by the frame padding, matching where text_button drew the
        // label.
        note_column("preview_table", label, ImVec2(response.min.x + padding, response.min.y),
                    ImVec2(response.max.x - padding, response.max.y));
    }
    return response;
}

selectable_table::Response create_cell(const PreviewTable::TableRow& row, const TblHeader& column, ImVec2 size,
                                       bool selected, PreviewTable& table) {
    ImGui::PushStyleColor(ImGuiCol_Button, selected ? k_cell_selected : k_cell_fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, selected ? k_cell_selected : k_cell_hovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, k_cell_selected);
    // Zero rounding lets the cells meet squarely under the grid lines.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 0.0f);
    const bool clicked = text_button("##cell", column.column_text(row.data), size);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    const selectable_table::Response response = selectable_table::last_item_response(clicked);
    // The outline reaches one pixel past the cell to the right and below, so neighbouring outlines
    // overlap and form a single line.
    ImGui::GetWindowDrawList()->AddRect(response.min, ImVec2(response.max.x + 1.0f, response.max.y + 1.0f),
                                        k_grid_line);
    if (ui_kit::probe::installed() != nullptr) {
        // The address is one-based: row id 0 with column index 2 is noted as row 1, column 3.
        ui_kit::probe::note("cell " + defs::table::coordinate::to_xls_addr(static_cast<std::uint32_t>(row.id + 1),
                                                                         static_cast<std::uint32_t>(column.index + 1)));
    }
    // The menu comes after the cell's button so that it attaches to that cell.
    show_cell_menu(table, row.id);
    return response;
}

void show_table_ui(PreviewTable& table) {
    note_characters_of_new_rows(table);
    PreviewPainter painter;
    selectable_table::draw(table, painter, "preview_table");
}

ImU32 marked_cell_colour() {
    // The same test as the other pages: a window background with red below 0.5 counts as dark.
    const bool dark = ImGui::GetStyle().Colors[ImGuiCol_WindowBg].x < 0.5f;
    return dark ? IM_COL32(110, 170, 255, 255) : IM_COL32(30, 100, 200, 255);
}

// The height fills what is left minus bottom_margin, at least 120 scaled points; the first row and
// column stay frozen while scrolling. EndTable belongs to the caller, and only after true.
bool begin_preview_table(const char* id, int columns, float bottom_margin) {
    const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_ScrollX |
                                  ImGuiTableFlags_ScrollY | ImGuiTableFlags_SizingFixedFit;
    const ImVec2 size(0.0f, std::max(ImGui::GetContentRegionAvail().y - ui_kit::scale::px(bottom_margin),
                                     ui_kit::scale::px(120.0f)));
    if (!ImGui::BeginTable(id, columns, flags, size)) return false;
    ImGui::TableSetupScrollFreeze(1, 1);
    return true;
}

void headers_row(std::string_view table_name) {
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, ImGui::TableGetHeaderRowHeight());
    for (int column = 0; column < ImGui::TableGetColumnCount(); ++column) {
        // A column scrolled out of view draws nothing.
        if (!ImGui::TableSetColumnIndex(column)) continue;
        const char* name = ImGui::TableGetColumnName(column);
        // FindRenderedTextEnd stops before any "##", so the probe notes the visible name.
        note_column(table_name, std::string_view(name, ImGui::FindRenderedTextEnd(name)));
        // Columns without a name (the row numbers) still need IDs of their own.
        ImGui::PushID(column);
        ImGui::TableHeader(name);
        ImGui::PopID();
    }
}

// Notes two rectangles: the whole cell, and the text's measured extent from the cell's top left.
// Nothing is noted without a probe or with empty text.
void note_column(std::string_view table_name, std::string_view text, ImVec2 cell_min, ImVec2 cell_max) {
    if (ui_kit::probe::installed() == nullptr || text.empty()) return;
    const ImVec2 needed = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    ui_kit::probe::note_rect(fmt::format("column {} {}", table_name, text), cell_min, cell_max);
    ui_kit::probe::note_rect(fmt::format("column text {} {}", table_name, text), cell_min,
                             ImVec2(cell_min.x + needed.x, cell_min.y + needed.y));
}

// Without given bounds, the cell runs from the cursor across the available width and one text line
// high.
void note_column(std::string_view table_name, std::string_view text) {
    if (ui_kit::probe::installed() == nullptr) return;
    const ImVec2 cell_min = ImGui::GetCursorScreenPos();
    const ImVec2 room = ImGui::GetContentRegionAvail();
    note_column(table_name, text, cell_min, ImVec2(cell_min.x + room.x, cell_min.y + ImGui::GetTextLineHeight()));
}

}  // namespace talvorlib::ui::trans::table
