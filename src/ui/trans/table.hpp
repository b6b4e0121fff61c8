#pragma once
// The preview table's drawing half: the sheet grid with column letters drawn
// by the selectable table, its header and cell buttons, the cell context menu
// and what that menu puts on the clipboard. The data half (TblRow, TblHeader,
// update_table_data, the addresses) is ui/trans/preview/table_data.hpp.
//
// Tests find the widgets through ui_kit::probe: "header A" ("header A🔽"
// while sorted by it), "row number 1", "cell B2" (the
// cell of sheet row 2 in column B, wherever the sort put it) and the menu
// entries under their own texts.

#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include <selectable_table/draw.hpp>

#include "ui/trans/preview/table_data.hpp"

namespace talvorlib::ui::trans::table {

using preview::PreviewTable;
using preview::TblHeader;
using preview::TblRow;
using selectable_table::SortDirection;

// The entries of the menu a right-click opens on a cell, in menu order.
enum class CellMenuEntry { SelectAllRows, UnselectAllRows, GetSelectedCoordinates, CopySelectedCells, MarkRowAsSelected };

// "Select All Rows", "Unselect All Rows", "Get Selected Coordinates",
// "Copy Selected Cells", "Mark row as selected".
const char* cell_menu_text(CellMenuEntry entry);

// What an entry does to the table, for the cell of row `row_id`; the text to
// put on the clipboard when the entry copies.
std::optional<std::string> apply_cell_menu_entry(PreviewTable& table, CellMenuEntry entry,
                                                 selectable_table::RowId row_id);

// The header text: the column letters, then "🔽" when the table is sorted by
// this column ascending (the direction a new sort column starts in), "🔼"
// descending, nothing otherwise.
std::string header_label(const TblHeader& column, std::optional<SortDirection> mark);

// A button filling the header cell, shown as selected while its column is the
// sort column.
selectable_table::Response create_header(const TblHeader& column, std::optional<SortDirection> mark, ImVec2 size);

// A button filling the cell with the cell's display text, shown as selected
// when `selected`, with the cell context menu on the secondary button.
selectable_table::Response create_cell(const PreviewTable::TableRow& row, const TblHeader& column, ImVec2 size,
                                       bool selected, PreviewTable& table);

// Draws the preview in the available space, with its pointer and keyboard
// handling (Ctrl+C copies the selected cells).
void show_table_ui(PreviewTable& table);

// The colour of the cells a page's preview marks (typed by the text mode,
// masked by masking), readable in either theme.
ImU32 marked_cell_colour();

// Opens the scrolling table of a page's preview: borders, striped rows, both
// scroll bars, the row-number column and the header row frozen. It fills the
// page's height less `bottom_margin` points, at least 120. False when ImGui skips it
// (EndTable is then not called).
bool begin_preview_table(const char* id, int columns, float bottom_margin);

// The header row of the current table, as ImGui's TableHeadersRow draws it,
// each named column reported to the probe under `table_name` (note_column).
void headers_row(std::string_view table_name);

// Reports to the probe the column `text` heads and the space the text needs,
// as "column <table_name> <text>" (`cell_min`..`cell_max`, the room the cell
// gives its text) and "column text <table_name> <text>": a desktop test
// compares the two to catch a column drawn narrower than its name.
void note_column(std::string_view table_name, std::string_view text, ImVec2 cell_min, ImVec2 cell_max);
// The same for the cell of the current table the cursor is in, before its
// text is drawn (a header row drawn as plain cells).
void note_column(std::string_view table_name, std::string_view text);

}  // namespace talvorlib::ui::trans::table
