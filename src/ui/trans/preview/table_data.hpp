#pragma once
// The preview table's data: a sheet's top-left block as a selectable table with
// Excel column letters, and the selection turned into A1 addresses. This is the
// half without ImGui; the drawing half (talvorlib::ui::trans::table: show_table_ui,
// create_header, create_cell, the context menu) includes it.
//
// Row ids are given in sheet order from 0, so a row's id is its zero-based
// sheet row whatever the sort; addresses are computed from ids, never from
// screen positions or from the (possibly cut) display texts.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <selectable_table/table.hpp>

#include "defs/error.hpp"
#include "defs/table/table.hpp"


namespace talvorlib::utils::xlsx::reader {
struct SheetReader;
}

namespace talvorlib::ui::trans::preview {

// One sheet row: the display texts of its cells, by column position.
struct TblRow {
    std::vector<std::string> cells;
    bool operator==(const TblRow&) const = default;
};

// One column. The default value (no name) equals no real column, so a new
// table's sort column marks no header.
struct TblHeader {
    // Column letters shown in the header: A, B, ..., Z, AA, ...
    std::string name;
    // Zero-based column position; column A is 0.
    std::size_t index = 0;

    // The row's cell at `index`, or the empty text when the row is shorter.
    std::string column_text(const TblRow& row) const;
    // Compares the cells at `index` byte by byte ("10" before "9"); a row
    // without that cell equals every row.
    std::weak_ordering order_by(const TblRow& a, const TblRow& b) const;
    // `index` in decimal: the key mark_column_selected takes.
    std::string index_text() const;

    bool operator==(const TblHeader&) const = default;
};

// How much of a sheet a preview shows.
struct PreviewExtent {
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
    // Cells of the sheet lie beyond the rows or columns shown.
    bool cut = false;
    bool operator==(const PreviewExtent&) const = default;
};

// The configuration type the widget is made with; the widget reads nothing of it.
struct TblConfig {};

}  // namespace talvorlib::ui::trans::preview

template <>
struct std::hash<talvorlib::ui::trans::preview::TblHeader> {
    std::size_t operator()(const talvorlib::ui::trans::preview::TblHeader& header) const noexcept {
        return std::hash<std::size_t>{}(header.index) ^ (std::hash<std::string>{}(header.name) << 1);
    }
};

namespace talvorlib::ui::trans::preview {

using PreviewTable = selectable_table::SelectableTable<TblRow, TblHeader, TblConfig>;

// Longer display texts are cut: more than this many characters ...
inline constexpr std::size_t longest_shown_text = 10;
// ... keep this many, followed by "..".
inline constexpr std::size_t kept_characters = 7;

// The text a cell shows: the value text, or for more than 10 characters
// (UTF-8 code points, not bytes) its first 7 characters and "..".
std::string display_text(std::string_view value);

// The settings every preview table gets: its own scroll area, row numbers,
// scrolling at the edges while dragging, and no Ctrl+A.
void apply_preview_settings(PreviewTable& table);

// Replaces the table's columns and rows with these sheet rows (sheet row 1
// first): as many columns as the first row has cells, 3 when there are no
// rows; the rows get the ids 0, 1, 2, ... The selection and the sort of the
// previous sheet are dropped.
void update_table_data(PreviewTable& table, std::span<const defs::table::table::Row> rows);
// The same with the rows a preview reader has read.
void update_table_data(PreviewTable& table, const utils::xlsx::reader::SheetReader& reader);

// Reads one sheet of a workbook into the table for the preview: the block
// from A1 up to 100,000 rows and 1,000 columns holding cells (and at most
// 2,000,000 cells), so a stray far-away cell cannot make it huge. The result
// says how much was shown and whether the sheet reaches beyond it; rules name
// cells by address, so they still reach what the preview leaves out.
struct PreviewLimits {
    std::uint32_t rows = 100'000;
    std::uint32_t cols = 1'000;
    std::uint64_t cells = 2'000'000;
};
// What the join shows of each sheet: the header and a few rows are enough to
// pick columns, and every used column of them.
inline constexpr PreviewLimits column_picking_limits{5, 1'000, 2'000'000};
defs::error::Result<PreviewExtent> load_preview(PreviewTable& table, const std::filesystem::path& path,
                                                const defs::table::table::SheetID& sheet,
                                                const PreviewLimits& limits = {});
// The line a page shows under a preview that was cut ("" when it was not).
std::string cut_notice(const PreviewExtent& extent);

// A1 addresses of the selected cells, rows in display order and the columns of
// a row left to right: the cell in column B of row id 1 is B2.
std::vector<std::string> get_selected_coordinate(PreviewTable& table);

// Adds the column whose key (index_text) equals `key` to every row's
// selection; other selections stay. An unknown key changes nothing.
void mark_column_selected(PreviewTable& table, std::string_view key);

// The "Get Selected Coordinates" text: one-based "(column, row)" pairs joined
// by one blank, as in "(3, 5) (6, 9)".
std::string selected_coordinates_text(PreviewTable& table);

}  // namespace talvorlib::ui::trans::preview
