#pragma once
// The cell formats of a binary workbook: FONT, FORMAT, XF and PALETTE records
// mapped to our Style, with colours resolved through the workbook's palette
// (the written workbook carries no palette of its own). Internal to the xlsx library.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <xlsx/style.hpp>
#include <xlsx/workbook.hpp>

namespace xlsx::detail {

class XlsStyles {
public:
    explicit XlsStyles(bool biff8);

    void add_format(std::uint16_t id, std::string code);
    // A FONT record's data and its name, already decoded.
    void add_font(std::string_view data, std::string name);
    void add_xf(std::string_view data);
    // Palette entry `index` (8..63) from three bytes red, green, blue.
    void set_palette(std::size_t index, std::string_view rgb);

    // The style of the default cell format (XF 15), or of the first one.
    Style default_style() const;
    // The id in `book` of cell format `xf`, interned on first use.
    std::expected<StyleId, std::string> style_id(std::uint16_t xf, Workbook& book);
    // Cell format `xf` as a Style.
    Style style_of(std::size_t xf) const;

private:
    struct Xf {
        std::uint16_t font = 0, format = 0;
        bool is_style = false;
        Alignment alignment;
        Protection protection;
        bool quote_prefix = false;
        std::array<std::uint8_t, 5> line{};        // left, right, top, bottom, diagonal
        std::array<std::uint16_t, 5> line_color{};
        bool diagonal_up = false, diagonal_down = false;
        std::uint8_t pattern = 0;
        std::uint16_t fg = 64, bg = 65;
    };

    Color color(std::uint16_t index) const;
    Font font(std::uint16_t index) const;
    NumberFormat number_format(std::uint16_t id) const;
    Border border(const Xf& xf) const;
    Fill fill(const Xf& xf) const;

    bool m_biff8;
    std::vector<Font> m_fonts;
    std::vector<std::uint16_t> m_font_colors;
    std::unordered_map<std::uint16_t, std::string> m_formats;
    std::vector<Xf> m_xfs;
    std::array<std::uint32_t, 64> m_palette{};
    std::vector<StyleId> m_ids;  // per XF; no_id until interned
};

}  // namespace xlsx::detail
