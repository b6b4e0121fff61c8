/*
 * Fills a preview table from sheet rows and reads back what the user selected. load_preview reads
 * a sheet within row, column and cell limits and passes the rows to update_table_data, which
 * rebuilds the lettered columns and shortens long cell text. The selection helpers turn selected
 * cells into sheet addresses or one-based pairs.
 */
#include "ui/trans/preview/table_data.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "defs/table/coordinate.hpp"
#include "utils/xlsx/path.hpp"
#include "utils/xlsx/reader.hpp"

namespace talvorlib::ui::trans::preview {

namespace {

// UTF-8 continuation bytes are 10xxxxxx; any other byte begins a character, so counting these
// counts characters.
bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

// A default table's columns when the sheet gave no rows at all.
constexpr std::size_t columns_without_rows = 3;

}  // namespace

std::string TblHeader::column_text(const TblRow& row) const {
    // Rows shorter than the column read as empty.
    return index < row.cells.size() ? row.cells[index] : std::string();
}

std::weak_ordering TblHeader::order_by(const TblRow& a, const TblRow& b) const {
    // A row lacking the column compares equal to every row.
    if (index >= a.cells.size() || index >= b.cells.size()) {
        return std::weak_ordering::equivalent;
    }
    // std::string compares as unsigned bytes, a proper prefix first.
    return a.cells[index].compare(b.cells[index]) <=> 0;
}

std::string TblHeader::index_text() const { return std::to_string(index); }

// Example, were kept_characters 3 and longest_shown_text 5: "abcdef" records cut_at 3 at "d",
// passes five characters at "f" and becomes "abc.."; "abcde" comes back whole. A multi-byte
// character counts once.
std::string display_text(std::string_view value) {
    std::size_t characters = 0;
    std::size_t cut_at = value.size();
    for (std::size_t byte = 0; byte < value.size(); ++byte) {
        if (!starts_character(value[byte])) {
            continue;
        }
        if (characters == kept_characters) {
            cut_at = byte;
        }
        if (++characters > longest_shown_text) {
            return std::string(value.substr(0, cut_at)) + "..";
        }
    }
    return std::string(value);
}

void apply_preview_settings(PreviewTable& table) {
    table.scroll_area = true;
    table.row_numbers = true;
    table.ctrl_a_disabled = true;
    table.edge_scroll.enabled = true;
}

void update_table_data(PreviewTable& table, std::span<const defs::table::table::Row> rows) {
    // The column count comes from the first row; with no rows the table still gets three columns,
    // A to C.
    const std::size_t column_count = rows.empty() ? columns_without_rows : rows.front().cells.size();
    std::vector<TblHeader> headers;
    headers.reserve(column_count);
    for (std::size_t column = 0; column < column_count; ++column) {
        // Headers take sheet letters from the zero-based index plus one, so index 0 is A and 26 is
        // AA, and they keep the index for lookups.
        headers.push_back(TblHeader{defs::table::coordinate::int_to_xls_col(static_cast<std::uint32_t>(column + 1)),
                                    column});
    }

    table.clear_rows();
    table.set_columns(std::move(headers));
    // The old sheet's sort would mark a header although the new rows come in sheet order.
    table.sort_column = TblHeader{};
    table.sort_direction = selectable_table::SortDirection::Ascending;
    for (const defs::table::table::Row& row : rows) {
        TblRow shown;
        shown.cells.reserve(row.cells.size());
        for (const defs::table::table::Cell& cell : row.cells) {
            // Cell text is shortened for display only; the given rows keep the full values.
            shown.cells.push_back(display_text(cell.value));
        }
        table.add_row(std::move(shown));
    }
}

void update_table_data(PreviewTable& table, const utils::xlsx::reader::SheetReader& reader) {
    update_table_data(table, reader.rows);
}

std::vector<std::string> get_selected_coordinate(PreviewTable& table) {
    std::vector<std::string> addresses;
    for (const auto& [column, id] : table.get_selected_coordinates()) {
        // Uses the row id and the column index, both zero-based; id 0 in column index 2 goes in as
        // 1 and 3.
        addresses.push_back(defs::table::coordinate::to_xls_addr(static_cast<std::uint32_t>(id + 1),
                                                                 static_cast<std::uint32_t>(column.index + 1)));
    }
    return addresses;
}

void mark_column_selected(PreviewTable& table, std::string_view key) {
    auto found = std::ranges::find_if(table.columns, [&](const TblHeader& column) { return column.index_text() == key; });
    if (found == table.columns.end()) {
        return;
    }
    // Marks the found column, and only it, in each displayed row; a key that matches no column's
    // index text changes nothing.
    const std::optional<std::vector<TblHeader>> only{{*found}};
    for (std::size_t position = 0; position < table.display_rows.size(); ++position) {
        table.mark_row_as_selected(table.display_rows[position].id, only);
    }
}

std::string selected_coordinates_text(PreviewTable& table) {
    std::string text;
    for (const auto& [column, id] : table.get_selected_coordinates()) {
        if (!text.empty()) {
            text += ' ';
        }
        // One-based column then row, space-separated: index 2 of row id 0 then index 0 of id 1
        // give "(3, 1) (1, 2)".
        fmt::format_to(std::back_inserter(text), "({}, {})", column.index + 1, id + 1);
    }
    return text;
}

defs::error::Result<PreviewExtent> load_preview(PreviewTable& table, const std::filesystem::path& path,
                                                const defs::table::table::SheetID& sheet, const PreviewLimits& limits) {
    using utils::xlsx::reader::SheetReader;
    auto reader = SheetReader::open(utils::xlsx::path::to_utf8(path), sheet);
    if (!reader) return std::unexpected(defs::error::Report(reader.error()));
    auto extent = reader->read_bounded(SheetReader::Limits{limits.rows, limits.cols, limits.cells});
    // A failed bounded read is reported as the sheet missing from the file; the table is changed
    // only after both the open and the read succeed.
    if (!extent) {
        return std::unexpected(defs::error::Report(extent.error()).context(
            fmt::format("{} has no sheet \"{}\"", utils::xlsx::path::to_utf8(path.filename()), sheet.display())));
    }
    update_table_data(table, *reader);
    return PreviewExtent{extent->rows, extent->cols, extent->cut};
}

std::string cut_notice(const PreviewExtent& extent) {
    // Nothing to say when the sheet fit within the limits.
    if (!extent.cut) return {};
    return fmt::format("预览只显示前 {} 行、{} 列；表格更大，超出部分仍按单元格地址处理", extent.rows, extent.cols);
}

}  // namespace talvorlib::ui::trans::preview
