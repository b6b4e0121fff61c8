// Cell formats of the binary workbook, as our Style.
#include <xlsx/detail/xls_styles.hpp>

#include <xlsx/detail/le_bytes.hpp>

#include <fmt/format.h>

namespace xlsx::detail {

namespace {

// Marks a cell format whose Style has not yet been interned into the workbook.
constexpr StyleId no_id = 0xFFFFFFFF;

// Excel's colours 0..63 until a PALETTE record changes 8..63; 0..7 never change.
constexpr std::array<std::uint32_t, 64> default_palette = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,  //
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,  //
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,  //
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,  //
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,  //
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,  //
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333,
};

// Indexed by the 4-bit border line code; code 0 has no name because border skips it as no line.
constexpr const char* line_styles[] = {"",       "thin",         "medium",           "dashed", "dotted",
                                       "thick",  "double",       "hair",             "mediumDashed",
                                       "dashDot", "mediumDashDot", "dashDotDot", "mediumDashDotDot",
                                       "slantDashDot"};

// Indexed by the 6-bit fill pattern code; fill gives the default Fill for 0 and for any code past
// the end.
constexpr const char* patterns[] = {"none",         "solid",          "mediumGray",    "darkGray",
                                    "lightGray",    "darkHorizontal", "darkVertical",  "darkDown",
                                    "darkUp",       "darkGrid",       "darkTrellis",   "lightHorizontal",
                                    "lightVertical", "lightDown",     "lightUp",       "lightGrid",
                                    "lightTrellis", "gray125",        "gray0625"};

// All eight values of the 3-bit horizontal alignment field have an entry.
constexpr const char* horizontal[] = {"", "left", "center", "right", "fill", "justify", "centerContinuous",
                                      "distributed"};
// Covers vertical codes 0 to 4; add_xf maps 5 to 7 to the empty string.
constexpr const char* vertical[] = {"top", "center", "", "justify", "distributed"};

}  // namespace

// Starts as a copy of the default palette, so set_palette changes only this workbook's colours.
XlsStyles::XlsStyles(bool biff8) : m_biff8(biff8), m_palette(default_palette) {}

// A later FORMAT with the same id replaces the earlier code.
void XlsStyles::add_format(std::uint16_t id, std::string code) { m_formats[id] = std::move(code); }

// Reads FONT record data, so d must hold at least 13 bytes. The colour index is kept in
// m_font_colors and resolved only when font is called, so PALETTE records read later still apply.
void XlsStyles::add_font(std::string_view d, std::string name) {
    Font font;
    font.name = std::move(name);
    // Height is in twentieths of a point: 240 gives 12.0.
    font.size = le16(d, 0) / 20.0;
    std::uint16_t flags = le16(d, 2);
    font.italic = (flags & 0x02) != 0;
    font.strike = (flags & 0x08) != 0;
    font.outline = (flags & 0x10) != 0;
    font.shadow = (flags & 0x20) != 0;
    font.bold = le16(d, 6) >= 700;
    switch (le16(d, 8)) {
        case 1: font.vert_align = "superscript"; break;
        case 2: font.vert_align = "subscript"; break;
        default: break;
    }
    switch (static_cast<unsigned char>(d[10])) {
        case 0x01: font.underline = "single"; break;
        case 0x02: font.underline = "double"; break;
        case 0x21: font.underline = "singleAccounting"; break;
        case 0x22: font.underline = "doubleAccounting"; break;
        default: break;
    }
    // A zero family or charset leaves the Font's own default in place.
    if (d[11] != 0) font.family = static_cast<unsigned char>(d[11]);
    if (d[12] != 0) font.charset = static_cast<unsigned char>(d[12]);
    m_fonts.push_back(std::move(font));
    m_font_colors.push_back(le16(d, 4));
}

// Decodes an XF record. BIFF8 and older formats store rotation, borders, colours and pattern at
// different bit positions. Both layouts fill line and line_color in the order left, right, top,
// bottom, diagonal, which border relies on.
void XlsStyles::add_xf(std::string_view d) {
    Xf xf;
    xf.font = le16(d, 0);
    xf.format = le16(d, 2);
    std::uint16_t type = le16(d, 4);
    xf.protection.locked = (type & 1) != 0;
    xf.protection.hidden = (type & 2) != 0;
    xf.is_style = (type & 4) != 0;
    xf.quote_prefix = (type & 8) != 0;
    // Bits 0-2 hold the horizontal alignment, bit 3 wrap, bits 4-6 the vertical alignment and bit
    // 7 justify-last-line.
    auto align = static_cast<unsigned char>(d[6]);
    xf.alignment.horizontal = horizontal[align & 7];
    xf.alignment.wrap_text = (align & 8) != 0;
    xf.alignment.vertical = (align >> 4 & 7) < 5 ? vertical[align >> 4 & 7] : "";
    xf.alignment.justify_last_line = (align & 0x80) != 0;
    if (m_biff8) {
        auto rotation = static_cast<unsigned char>(d[7]);
        // Keeps 0 to 180 and 255; any other byte, such as 200, becomes 0.
        xf.alignment.text_rotation = rotation <= 180 || rotation == 255 ? rotation : 0;
        auto indent = static_cast<unsigned char>(d[8]);
        xf.alignment.indent = indent & 0x0F;
        xf.alignment.shrink_to_fit = (indent & 0x10) != 0;
        xf.alignment.reading_order = indent >> 6 & 3;
        std::uint32_t lines = le32(d, 10), more = le32(d, 14);
        xf.line = {static_cast<std::uint8_t>(lines & 0xF), static_cast<std::uint8_t>(lines >> 4 & 0xF),
                   static_cast<std::uint8_t>(lines >> 8 & 0xF), static_cast<std::uint8_t>(lines >> 12 & 0xF),
                   static_cast<std::uint8_t>(more >> 21 & 0xF)};
        xf.line_color = {static_cast<std::uint16_t>(lines >> 16 & 0x7F), static_cast<std::uint16_t>(lines >> 23 & 0x7F),
                         static_cast<std::uint16_t>(more & 0x7F), static_cast<std::uint16_t>(more >> 7 & 0x7F),
                         static_cast<std::uint16_t>(more >> 14 & 0x7F)};
        xf.diagonal_down = (lines >> 30 & 1) != 0;
        xf.diagonal_up = (lines >> 31 & 1) != 0;
        // Pattern, foreground and background are resolved later, by fill and color.
        xf.pattern = static_cast<std::uint8_t>(more >> 26 & 0x3F);
        std::uint16_t colors = le16(d, 18);
        xf.fg = colors & 0x7F;
        xf.bg = colors >> 7 & 0x7F;
    } else {
        auto orientation = static_cast<unsigned char>(d[7]);
        constexpr int rotations[] = {0, 255, 90, 180};
        // Older formats give only a 2-bit orientation; code 2, for example, becomes 90 degrees.
        xf.alignment.text_rotation = rotations[orientation & 3];
        std::uint32_t area = le32(d, 8), lines = le32(d, 12);
        xf.fg = area & 0x7F;
        xf.bg = area >> 7 & 0x7F;
        xf.pattern = static_cast<std::uint8_t>(area >> 16 & 0x3F);
        // Older formats store no diagonal line, so the fifth entries are zero and border skips the
        // diagonal.
        xf.line = {static_cast<std::uint8_t>(lines >> 3 & 7), static_cast<std::uint8_t>(lines >> 6 & 7),
                   static_cast<std::uint8_t>(lines & 7), static_cast<std::uint8_t>(area >> 22 & 7), 0};
        xf.line_color = {static_cast<std::uint16_t>(lines >> 16 & 0x7F), static_cast<std::uint16_t>(lines >> 23 & 0x7F),
                         static_cast<std::uint16_t>(lines >> 9 & 0x7F), static_cast<std::uint16_t>(area >> 25 & 0x7F), 0};
    }
    m_xfs.push_back(xf);
}

// Indexes past the 64 entries are ignored; rgb must hold at least three bytes, red first.
void XlsStyles::set_palette(std::size_t index, std::string_view rgb) {
    if (index >= m_palette.size()) return;
    m_palette[index] = static_cast<std::uint32_t>(static_cast<unsigned char>(rgb[0])) << 16 |
                       static_cast<std::uint32_t>(static_cast<unsigned char>(rgb[1])) << 8 |
                       static_cast<unsigned char>(rgb[2]);
}

// Palette indexes give opaque ARGB, so 0xFF0000 becomes "FFFF0000". Indexes 64 and 65 stay
// indexed, and any other index means automatic colour.
Color XlsStyles::color(std::uint16_t index) const {
    Color c;
    if (index < 64) {
        c.kind = Color::Kind::Rgb;
        c.rgb = fmt::format("FF{:06X}", m_palette[index]);
    } else if (index == 64 || index == 65) {
        // The system's window text and background colours, as .xlsx writes them.
        c.kind = Color::Kind::Indexed;
        c.index = index;
    } else {
        c.kind = Color::Kind::Auto;
    }
    return c;
}

Font XlsStyles::font(std::uint16_t index) const {
    // Font index 4 does not exist: the fifth FONT record is font 5.
    std::size_t at = index < 4 ? index : index - 1u;
    // An index past the fonts read falls back to the first font, or to the library default if
    // there are none.
    if (at >= m_fonts.size()) return m_fonts.empty() ? xlsx::default_style().font : m_fonts.front();
    Font f = m_fonts[at];
    f.color = color(m_font_colors[at]);
    return f;
}

// Built-in ids keep their built-in code, and a stored FORMAT code is used only where the id has
// none. A custom id whose code spells a built-in one, among ids below 50, takes that built-in id.
// An unknown custom id gives the default NumberFormat.
NumberFormat XlsStyles::number_format(std::uint16_t id) const {
    NumberFormat format;
    // Built-in numbers keep their meaning whatever code the writer spelt for its locale.
    if (id < custom_number_format) {
        std::string builtin = builtin_number_format_code(id);
        auto it = m_formats.find(id);
        format.id = id;
        format.code = !builtin.empty() || it == m_formats.end() ? builtin : it->second;
        if (format.code.empty()) format.code = builtin;
        return format;
    }
    auto it = m_formats.find(id);
    if (it == m_formats.end()) return NumberFormat{};
    format.id = custom_number_format;
    format.code = it->second;
    for (std::uint32_t builtin = 0; builtin < 50; ++builtin)
        if (builtin_number_format_code(builtin) == format.code) {
            format.id = builtin;
            break;
        }
    return format;
}

Border XlsStyles::border(const Xf& xf) const {
    Border b;
    BorderSide* sides[] = {&b.left, &b.right, &b.top, &b.bottom, &b.diagonal};
    for (std::size_t i = 0; i < 5; ++i) {
        std::uint8_t line = xf.line[i];
        // Line code 0 and codes past the table leave the side empty, without a colour.
        if (line == 0 || line >= std::size(line_styles)) continue;
        sides[i]->style = line_styles[line];
        sides[i]->color = color(xf.line_color[i]);
    }
    // Diagonal directions count only when a diagonal line style is set.
    b.diagonal_up = xf.diagonal_up && xf.line[4] != 0;
    b.diagonal_down = xf.diagonal_down && xf.line[4] != 0;
    return b;
}

Fill XlsStyles::fill(const Xf& xf) const {
    Fill f;
    if (xf.pattern == 0 || xf.pattern >= std::size(patterns)) return f;
    f.pattern = patterns[xf.pattern];
    f.fg = color(xf.fg);
    f.bg = color(xf.bg);
    return f;
}

// index must be below the number of XFs read; style_id checks it before calling.
Style XlsStyles::style_of(std::size_t index) const {
    // A cell format carries every attribute itself ([MS-XLS] 2.2.6.1.1): its
    // used-attribute flags are not consulted, since writers set them in
    // different ways (xlwt leaves them clear on formats that hold a date
    // format of their own), and the parent style holds nothing the cell lacks.
    const Xf& xf = m_xfs[index];
    Style s;
    s.number_format = number_format(xf.format);
    s.font = font(xf.font);
    s.alignment = xf.alignment;
    s.border = border(xf);
    s.fill = fill(xf);
    s.protection = xf.protection;
    s.quote_prefix = xf.quote_prefix;
    return s;
}

Style XlsStyles::default_style() const {
    // XF 15 is used when it exists and is a cell format rather than a style; otherwise XF 0, and
    // with no XFs the library default.
    if (m_xfs.size() > 15 && !m_xfs[15].is_style) return style_of(15);
    if (!m_xfs.empty()) return style_of(0);
    return xlsx::default_style();
}

// Interns each XF's Style into book on first use and caches the id. With no XFs, every cell gets
// id 0; an index past the XFs read is an error.
std::expected<StyleId, std::string> XlsStyles::style_id(std::uint16_t xf, Workbook& book) {
    if (m_xfs.empty()) return 0;
    if (xf >= m_xfs.size())
        return std::unexpected("a cell uses cell format " + std::to_string(xf) + ", but the workbook defines " +
                               std::to_string(m_xfs.size()));
    // When XFs were added after the cache was sized, assign clears every cached id, so those
    // formats are interned again on their next use.
    if (m_ids.size() < m_xfs.size()) m_ids.assign(m_xfs.size(), no_id);
    if (m_ids[xf] == no_id) m_ids[xf] = book.intern_style(style_of(xf));
    return m_ids[xf];
}

}  // namespace xlsx::detail
