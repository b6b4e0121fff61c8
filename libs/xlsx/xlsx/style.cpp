/*
 * Gives the style values hashes that agree with their equality, maps built-in number format ids to
 * their codes, tells date formats apart and builds the style a new workbook's untouched cells
 * have. Each hash_value starts from a seed and folds every field that the struct's defaulted
 * operator== compares into it through mix, so equal styles hash equal. The std::hash
 * specializations in the header call these functions, which lets Style and Font be keys of
 * unordered maps. Each part is nested in the same way: a Style's hash takes in its font's hash,
 * and a font's hash takes in its colour's.
 */
#include <xlsx/style.hpp>

#include <bit>

namespace xlsx {

namespace {

void mix(std::size_t& seed, std::size_t value) {
    // The shifts make the result depend on the order in which values are mixed, so two fields that
    // swap values still change the hash. A field added to a struct but not mixed here still hashes
    // equal for equal values; it only causes more collisions.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
void mix(std::size_t& seed, const std::string& text) { mix(seed, std::hash<std::string>{}(text)); }
void mix(std::size_t& seed, double number) { mix(seed, std::hash<double>{}(number)); }
void mix(std::size_t& seed, bool flag) { mix(seed, static_cast<std::size_t>(flag)); }
void mix(std::size_t& seed, int number) { mix(seed, static_cast<std::size_t>(number)); }
void mix(std::size_t& seed, std::uint32_t number) { mix(seed, static_cast<std::size_t>(number)); }

void mix(std::size_t& seed, const BorderSide& side) {
    mix(seed, side.style);
    mix(seed, hash_value(side.color));
}

}  // namespace

std::size_t hash_value(const Color& color) {
    std::size_t seed = static_cast<std::size_t>(color.kind);
    mix(seed, color.rgb);
    mix(seed, color.index);
    mix(seed, color.tint);
    return seed;
}

std::size_t hash_value(const Font& font) {
    std::size_t seed = 0;
    mix(seed, font.name);
    mix(seed, font.size);
    // The seven booleans are packed into bits so that one mix covers them all; for example, bold
    // and italic alone give flags = 1 | 2 = 3.
    unsigned flags = font.bold | font.italic << 1 | font.strike << 2 | font.outline << 3 | font.shadow << 4 |
                     font.condense << 5 | font.extend << 6;
    mix(seed, static_cast<std::size_t>(flags));
    mix(seed, font.underline);
    mix(seed, font.vert_align);
    mix(seed, font.scheme);
    mix(seed, font.family);
    mix(seed, font.charset);
    mix(seed, hash_value(font.color));
    return seed;
}

std::size_t hash_value(const Style& style) {
    std::size_t seed = 0;
    mix(seed, style.number_format.id);
    mix(seed, style.number_format.code);
    mix(seed, hash_value(style.font));
    mix(seed, style.fill.pattern);
    mix(seed, hash_value(style.fill.fg));
    mix(seed, hash_value(style.fill.bg));
    mix(seed, style.fill.gradient_xml);
    const Border& b = style.border;
    for (const BorderSide* side : {&b.left, &b.right, &b.top, &b.bottom, &b.diagonal, &b.vertical, &b.horizontal})
        mix(seed, *side);
    mix(seed, static_cast<std::size_t>(b.diagonal_up | b.diagonal_down << 1 | b.outline << 2));
    const Alignment& a = style.alignment;
    mix(seed, a.horizontal);
    mix(seed, a.vertical);
    mix(seed, a.text_rotation);
    mix(seed, a.indent);
    mix(seed, a.relative_indent);
    mix(seed, a.reading_order);
    mix(seed, static_cast<std::size_t>(a.wrap_text | a.shrink_to_fit << 1 | a.justify_last_line << 2));
    mix(seed, style.protection.locked);
    mix(seed, style.protection.hidden);
    mix(seed, style.quote_prefix);
    return seed;
}

// Any id not listed, such as 5 or 164, gives "". is_date and the styles writer read that empty
// code as meaning the id has no fixed code to match.
std::string builtin_number_format_code(std::uint32_t id) {
    switch (id) {
        case 0: return "General";
        case 1: return "0";
        case 2: return "0.00";
        case 3: return "#,##0";
        case 4: return "#,##0.00";
        case 9: return "0%";
        case 10: return "0.00%";
        case 11: return "0.00E+00";
        case 12: return "# ?/?";
        case 13: return "# ?\?/??";
        case 14: return "mm-dd-yy";
        case 15: return "d-mmm-yy";
        case 16: return "d-mmm";
        case 17: return "mmm-yy";
        case 18: return "h:mm AM/PM";
        case 19: return "h:mm:ss AM/PM";
        case 20: return "h:mm";
        case 21: return "h:mm:ss";
        case 22: return "m/d/yy h:mm";
        case 37: return "#,##0 ;(#,##0)";
        case 38: return "#,##0 ;[Red](#,##0)";
        case 39: return "#,##0.00;(#,##0.00)";
        case 40: return "#,##0.00;[Red](#,##0.00)";
        case 45: return "mm:ss";
        case 46: return "[h]:mm:ss";
        case 47: return "mmss.0";
        case 48: return "##0.0E+0";
        case 49: return "@";
        default: return "";
    }
}

bool NumberFormat::is_date() const {
    // Built-in ids in the date ranges count as dates whatever their code holds. Any other built-in
    // id whose code is empty or equal to its fixed code is not a date. A built-in id with a
    // different code is scanned like a custom one: id 2 with code "yyyy" gives true.
    if (id < custom_number_format) {
        if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58))
            return true;
        if (code.empty() || code == builtin_number_format_code(id)) return false;
    }
    // A custom code shows a date when it has date or time letters outside
    // quotes, escapes and colour/condition brackets ("[h]" counts).
    bool in_quotes = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        char c = code[i];
        if (in_quotes) {
            if (c == '"') in_quotes = false;
            continue;
        }
        if (c == '"') in_quotes = true;
        else if (c == '\\' || c == '_' || c == '*') ++i;
        else if (c == '[') {
            std::size_t close = code.find(']', i);
            // An unmatched '[' ends the scan, and the result is false.
            if (close == std::string::npos) break;
            std::string_view inner(code.data() + i + 1, close - i - 1);
            // Elapsed-time brackets count as dates; "[Red]" or "[>100]" is skipped as a whole.
            if (inner == "h" || inner == "hh" || inner == "m" || inner == "mm" || inner == "s" || inner == "ss")
                return true;
            i = close;
        } else {
            // Setting bit 0x20 turns an ASCII capital into its small letter ('Y' becomes 'y'), so
            // "General" holds none of these letters and is not a date.
            char lower = static_cast<char>(c | 0x20);
            if (lower == 'y' || lower == 'd' || lower == 'h' || lower == 's' || lower == 'm') return true;
        }
    }
    return false;
}

// Only the font differs from a default-built Style; fill, border, alignment and the General format
// keep their member defaults.
Style default_style() {
    Style style;
    style.font.name = "Calibri";
    style.font.size = 11;
    style.font.family = 2;
    style.font.scheme = "minor";
    style.font.color.kind = Color::Kind::Theme;
    style.font.color.index = 1;
    return style;
}

}  // namespace xlsx
