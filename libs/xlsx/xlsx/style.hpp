#pragma once
// Cell formatting as plain values. A Style is everything a cell format says
// (number format, font, fill, border, alignment, protection); a workbook keeps
// each distinct Style once and cells refer to it by StyleId. Colours are kept
// as written (rgb, theme with tint, indexed, auto), never resolved.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace xlsx {

// Index of a style in its own workbook. Only meaningful in that workbook: to
// carry a style to another workbook, resolve it with Workbook::style and
// intern the value there (Workbook::intern_style).
using StyleId = std::uint32_t;

struct Color {
    enum class Kind : std::uint8_t { None, Auto, Rgb, Theme, Indexed };
    Kind kind = Kind::None;
    std::string rgb;          // ARGB hex as written ("FFFF0000"), for Kind::Rgb
    std::uint32_t index = 0;  // theme or palette number, for Kind::Theme / Kind::Indexed
    double tint = 0.0;        // -1..1, any kind may carry one

    bool operator==(const Color&) const = default;
};

struct Font {
    std::string name;          // "Calibri"; empty when the font names none
    double size = 0.0;         // points; 0 when not given
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool outline = false;
    bool shadow = false;
    bool condense = false;
    bool extend = false;
    std::string underline;     // "" none, "single", "double", "singleAccounting", "doubleAccounting"
    std::string vert_align;    // "" baseline, "superscript", "subscript"
    std::string scheme;        // "" none, "major", "minor"
    int family = -1;           // -1 when not given
    int charset = -1;          // -1 when not given
    Color color;

    bool operator==(const Font&) const = default;
};

struct Fill {
    // Pattern fills: "none", "solid", "gray125", "darkGrid", ...; empty for a
    // gradient fill, whose XML is kept whole in `gradient_xml`.
    std::string pattern = "none";
    Color fg;
    Color bg;
    std::string gradient_xml;

    bool operator==(const Fill&) const = default;
};

struct BorderSide {
    std::string style;  // "" none, "thin", "medium", "dashed", "double", ...
    Color color;
    bool operator==(const BorderSide&) const = default;
};

struct Border {
    BorderSide left, right, top, bottom, diagonal, vertical, horizontal;
    bool diagonal_up = false;
    bool diagonal_down = false;
    bool outline = false;

    bool operator==(const Border&) const = default;
};

struct Alignment {
    std::string horizontal;  // "" general, "left", "center", "right", "fill", "justify", ...
    std::string vertical;    // "" bottom (the default), "top", "center", "justify", "distributed"
    int text_rotation = 0;
    int indent = 0;
    int relative_indent = 0;
    int reading_order = 0;
    bool wrap_text = false;
    bool shrink_to_fit = false;
    bool justify_last_line = false;

    bool operator==(const Alignment&) const = default;
};

struct Protection {
    bool locked = true;
    bool hidden = false;
    bool operator==(const Protection&) const = default;
};

// Number formats below 164 are the built-in ones, kept by number (their code
// is filled in where the number is a known built-in, for reading only). Any
// other format has id `custom_number_format` and is known by its code; the
// writer numbers custom codes afresh.
inline constexpr std::uint32_t custom_number_format = 164;

struct NumberFormat {
    std::uint32_t id = 0;  // 0 = "General"
    std::string code = "General";

    // True for formats that show a number as a date or time.
    bool is_date() const;
    bool operator==(const NumberFormat&) const = default;
};

// The code of built-in number format `id` ("0.00" for 2, "m/d/yyyy"-like
// "mm-dd-yy" for 14), or "" for numbers with no fixed code.
std::string builtin_number_format_code(std::uint32_t id);

struct Style {
    NumberFormat number_format;
    Font font;
    Fill fill;
    Border border;
    Alignment alignment;
    Protection protection;
    bool quote_prefix = false;

    bool operator==(const Style&) const = default;
};

// The style of an untouched cell in a new workbook: Calibri 11, theme text
// colour, no fill, no border, General.
Style default_style();

std::size_t hash_value(const Color& color);
std::size_t hash_value(const Font& font);
std::size_t hash_value(const Style& style);

}  // namespace xlsx

template <>
struct std::hash<xlsx::Style> {
    std::size_t operator()(const xlsx::Style& style) const noexcept { return xlsx::hash_value(style); }
};
template <>
struct std::hash<xlsx::Font> {
    std::size_t operator()(const xlsx::Font& font) const noexcept { return xlsx::hash_value(font); }
};
