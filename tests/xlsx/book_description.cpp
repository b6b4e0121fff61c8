/*
 * Turns a workbook into plain text, one line per fact, so two workbooks can be compared as
 * strings. The text starts with the date system, then for each sheet its name and numeric
 * visibility. Rows with a custom height or hidden get a line, and each cell shows its reference,
 * its value and its full style. Merged ranges and non-default columns come last. The helpers above
 * format colors, numbers, values and border sides, and DescribeOptions sets how many digits
 * numbers and widths keep.
 */
#include "book_description.hpp"

#include <cstdio>
#include <variant>

namespace xlsx_test {

namespace {

// An rgb color prints as stored, a theme color as index and tint, and an indexed color by its
// index. "?" covers a kind value outside the listed enumerators.
std::string color_text(const xlsx::Color& c) {
    switch (c.kind) {
        case xlsx::Color::Kind::None: return "-";
        case xlsx::Color::Kind::Auto: return "auto";
        case xlsx::Color::Kind::Rgb: return c.rgb;
        case xlsx::Color::Kind::Theme: return "theme" + std::to_string(c.index) + "/" + std::to_string(c.tint);
        case xlsx::Color::Kind::Indexed: return "indexed" + std::to_string(c.index);
    }
    return "?";
}

// %.*g keeps digits significant digits: with 4, a third prints as "0.3333" and 12.5 as "12.5".
std::string number_text(double value, int digits) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*g", digits, value);
    return buffer;
}

// The variant is tried as empty, number, bool and error, in that order. Any other alternative is
// taken as text and rendered in quotes.
std::string value_text(const xlsx::CellValue& value, int digits) {
    if (std::holds_alternative<std::monostate>(value)) return "empty";
    if (const auto* n = std::get_if<double>(&value)) return "number " + number_text(*n, digits);
    if (const auto* b = std::get_if<bool>(&value)) return *b ? "bool TRUE" : "bool FALSE";
    if (const auto* e = std::get_if<xlsx::ErrorValue>(&value)) return "error " + e->code;
    return "text \"" + xlsx::render_value_text(value) + "\"";
}

// A side with no style adds nothing, so a style without borders reads just " | border".
std::string side_text(const char* name, const xlsx::BorderSide& side) {
    if (side.style.empty()) return "";
    return std::string(" ") + name + "=" + side.style + ":" + color_text(side.color);
}

}  // namespace

std::string describe_style(const xlsx::Style& s) {
    const xlsx::Font& f = s.font;
    std::string out = "format " + std::to_string(s.number_format.id) + " \"" + s.number_format.code + "\"";
    out += " | font \"" + f.name + "\" " + number_text(f.size, 4) + (f.bold ? " bold" : "") + (f.italic ? " italic" : "") +
           (f.strike ? " strike" : "") + (f.underline.empty() ? "" : " underline=" + f.underline) +
           (f.vert_align.empty() ? "" : " " + f.vert_align) + " color=" + color_text(f.color);
    out += " | fill " + s.fill.pattern;
    // Pattern colors are listed only when the fill has a pattern other than "none".
    if (s.fill.pattern != "none") out += " fg=" + color_text(s.fill.fg) + " bg=" + color_text(s.fill.bg);
    const xlsx::Border& b = s.border;
    out += " | border" + side_text("left", b.left) + side_text("right", b.right) + side_text("top", b.top) +
           side_text("bottom", b.bottom) + side_text("diagonal", b.diagonal);
    const xlsx::Alignment& a = s.alignment;
    out += " | align h=" + a.horizontal + " v=" + a.vertical + " rot=" + std::to_string(a.text_rotation) +
           " indent=" + std::to_string(a.indent) + (a.wrap_text ? " wrap" : "") + (a.shrink_to_fit ? " shrink" : "");
    out += std::string(" | ") + (s.protection.locked ? "locked" : "unlocked") + (s.protection.hidden ? " hidden" : "");
    return out;
}

std::string describe(const xlsx::Workbook& book, const DescribeOptions& options) {
    std::string out = book.date1904() ? "date1904\n" : "date1900\n";
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        const xlsx::Worksheet& sheet = *book.sheet(i);
        out += "sheet \"" + sheet.name() + "\" " + std::to_string(static_cast<int>(sheet.visibility())) + "\n";
        for (const xlsx::Row& row : sheet.rows()) {
            // Only rows with a custom height or hidden get a line of their own. Other rows appear
            // only through their cells.
            if (row.custom_height || row.hidden)
                out += "  row " + std::to_string(row.number) + " height " + number_text(row.height, 4) +
                       (row.hidden ? " hidden" : "") + "\n";
            for (const xlsx::Cell& cell : row.cells)
                out += "  " + xlsx::cell_ref_text({cell.col, row.number}) + " " +
                       value_text(cell.value(), options.number_digits) + " | " + describe_style(book.style(cell.style)) +
                       "\n";
        }
        for (const xlsx::MergedRange& merge : sheet.merged_ranges()) out += "  merge " + merge.text() + "\n";
        for (const xlsx::ColumnEntry& col : sheet.columns()) {
            // Columns at the default width are left out: writers differ in whether they list them.
            if (!col.custom_width && !col.hidden) continue;
            char width[32];
            // %.*f with width_decimals fixed decimals: at 2, a width of 8.43 prints as "8.43".
            std::snprintf(width, sizeof width, "%.*f", options.width_decimals, col.width);
            out += "  columns " + std::to_string(col.min) + "-" + std::to_string(col.max) + " width " + width +
                   (col.hidden ? " hidden" : "") + "\n";
        }
    }
    return out;
}

}  // namespace xlsx_test
