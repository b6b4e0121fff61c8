// Number formats rendered as a spreadsheet shows them.
//
// Sections of this file:
//   1. built-in formats in a Chinese locale
//   2. parsing a code into sections of tokens
//   3. decimal rounding and General
//   4. numbers: placeholders, exponents, fractions
//   5. dates and times
//   6. choosing the section and rendering a value

#include <xlsx/number_format.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace xlsx {

// ---- 1. built-in formats in a Chinese locale ---------------------------------

namespace {

// Excel's and WPS's meaning of the built-in numbers in a zh-CN locale. The
// numbers 5-8, 14, 22, 27-36 and 41-44 depend on the locale, and the codes a
// file carries for them are the English ones; the others are the same
// everywhere, but 47, written "mmss.0" in the standard, shows a colon.
std::string_view chinese_builtin_code(std::uint32_t id) {
    // Ids this table does not list give an empty view, which display_format_code takes to mean
    // that the standard code applies; several ids share one code.
    switch (id) {
        case 5: return R"("¥"#,##0;"¥"\-#,##0)";
        case 6: return R"("¥"#,##0;[Red]"¥"\-#,##0)";
        case 7: return R"("¥"#,##0.00;"¥"\-#,##0.00)";
        case 8: return R"("¥"#,##0.00;[Red]"¥"\-#,##0.00)";
        case 14: return "yyyy/m/d";
        case 22: return "yyyy/m/d h:mm";
        case 27: case 36: case 50: case 52: case 57: return R"(yyyy"年"m"月")";
        case 28: case 29: case 51: case 53: case 54: case 58: return R"(m"月"d"日")";
        case 30: return "m-d-yy";
        case 31: return R"(yyyy"年"m"月"d"日")";
        case 32: return R"(h"时"mm"分")";
        case 33: return R"(h"时"mm"分"ss"秒")";
        case 34: case 55: return R"(上午/下午h"时"mm"分")";
        case 35: case 56: return R"(上午/下午h"时"mm"分"ss"秒")";
        case 41: return R"(_ * #,##0_ ;_ * \-#,##0_ ;_ * "-"_ ;_ @_ )";
        case 42: return R"(_ "¥"* #,##0_ ;_ "¥"* \-#,##0_ ;_ "¥"* "-"_ ;_ @_ )";
        case 43: return R"(_ * #,##0.00_ ;_ * \-#,##0.00_ ;_ * "-"??_ ;_ @_ )";
        case 44: return R"(_ "¥"* #,##0.00_ ;_ "¥"* \-#,##0.00_ ;_ "¥"* "-"??_ ;_ @_ )";
        case 47: return "mm:ss.0";
        default: return {};
    }
}

}  // namespace

// Precedence: a custom id returns the file's code; for a built-in id, a file code that differs
// from the standard one wins, then the zh-CN table, then the standard code. For example, id 14
// whose file code equals the standard one yields "yyyy/m/d".
std::string display_format_code(const NumberFormat& format) {
    if (format.id >= custom_number_format) return format.code;
    const std::string builtin = builtin_number_format_code(format.id);
    // A file may give a built-in number a code of its own; that code is what it shows.
    if (!format.code.empty() && format.code != builtin) return format.code;
    if (std::string_view chinese = chinese_builtin_code(format.id); !chinese.empty()) return std::string(chinese);
    return builtin;
}

// ---- 2. parsing a code into sections of tokens -------------------------------

namespace {

// The order matters: is_date and mark_minutes treat every kind from Year on as a date or time
// part, so the date and time kinds must stay after General.
enum class Kind : std::uint8_t {
    Literal,     // text shown as written
    Digit,       // 0 # ?  (placeholder in `symbol`)
    Point,       // the first '.' of a number section
    Comma,       // ',' : thousands separator, scaling or literal, decided by position
    Percent,
    Exponent,    // E+ E- e+ e-  (sign in `symbol`)
    Slash,       // '/' : a fraction bar between placeholders, else literal
    Text,        // @
    General,
    Year, Month, Day, Weekday, ChineseWeekday, Hour, Minute, Second,
    ElapsedHours, ElapsedMinutes, ElapsedSeconds,
    SubSecond,   // the ".0" digits after seconds; `width` of them
    AmPm,        // `text` holds "AM/PM", "A/P" or "上午/下午" as written
};

// `text` holds literal text and the AM/PM marker; `symbol` holds the placeholder character or the
// exponent's sign; `width` holds the length of a date run, a bracketed elapsed run or the
// sub-second digits.
struct Token {
    Kind kind = Kind::Literal;
    std::string text;
    char symbol = 0;
    int width = 0;
};

enum class Comparison : std::uint8_t { Less, LessEqual, Greater, GreaterEqual, Equal, NotEqual };

struct Condition {
    Comparison comparison = Comparison::Equal;
    double bound = 0.0;

    bool holds(double value) const {
        switch (comparison) {
            case Comparison::Less: return value < bound;
            case Comparison::LessEqual: return value <= bound;
            case Comparison::Greater: return value > bound;
            case Comparison::GreaterEqual: return value >= bound;
            case Comparison::Equal: return value == bound;
            case Comparison::NotEqual: return value != bound;
        }
        // Only reached for a value outside the enumeration.
        return false;
    }
    // A section for negative numbers only shows them without their sign.
    bool admits_only_non_positive() const {
        // [<0] and [<=-5] qualify, so their values are shown without '-'; [<5] admits positives
        // and keeps the sign.
        return (comparison == Comparison::Less || comparison == Comparison::LessEqual) && bound <= 0.0;
    }
};

// Where the parts of a number section stand among its tokens.
struct NumberLayout {
    // Each vector holds indices into the section's tokens, in left-to-right order.
    std::vector<std::size_t> whole;     // placeholders before the point
    std::vector<std::size_t> fraction;  // placeholders after the point
    std::vector<std::size_t> exponent;  // placeholders after E+
    bool thousands = false;
    int scaling_commas = 0;
    int percents = 0;
};

struct Section {
    std::vector<Token> tokens;
    // For a number section, set once when the code is read (prepare_number).
    NumberLayout layout;
    // True when a placeholder stands just before a '/'; the section is then rendered as a fraction
    // and `layout` is left empty.
    bool fraction_bar = false;
    std::optional<Condition> condition;
    bool unsupported = false;  // holds something we cannot render faithfully

    // Linear scans; sections are short.
    bool has(Kind kind) const {
        for (const Token& token : tokens)
            if (token.kind == kind) return true;
        return false;
    }
    bool is_date() const {
        for (const Token& token : tokens)
            if (token.kind >= Kind::Year) return true;
        return false;
    }
};

// Length of the UTF-8 character whose lead byte is at `at`. A stray continuation byte counts as 1,
// and the length is clipped to the text left, so a cut-off three-byte character at the end never
// reads past it.
std::size_t code_point_length(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return std::min(length, text.size() - at);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Requires at <= text.size(); the subtraction would wrap otherwise. Every caller passes a position
// inside the text.
bool starts_with_ignoring_case(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != lower(word[i])) return false;
    return true;
}

// `letter` must already be lower case; the text is lowered per character, so "yyYY" from 'y' gives
// 4.
std::size_t run_of(std::string_view text, std::size_t at, char letter) {
    std::size_t end = at;
    while (end < text.size() && lower(text[end]) == letter) ++end;
    return end - at;
}

// Adjacent literal characters merge into one token, which lets render_fraction read a fixed
// denominator such as 16 in "# ?/16" from the single literal after the bar.
void add_literal(Section& section, std::string_view text) {
    if (!section.tokens.empty() && section.tokens.back().kind == Kind::Literal)
        section.tokens.back().text += text;
    else
        section.tokens.push_back(Token{Kind::Literal, std::string(text)});
}

// What a bracket holds: a condition, a colour, a currency or locale tag, an
// elapsed time; anything else ([DBNum1], ...) makes the section unsupported.
void read_bracket(std::string_view inner, Section& section) {
    if (inner.empty()) {
        section.unsupported = true;
        return;
    }
    // A leading '=', '<' or '>' keeps the default skip of 1, and a bare '=' keeps the default
    // Equal.
    if (inner[0] == '<' || inner[0] == '>' || inner[0] == '=') {
        Condition condition;
        std::size_t skip = 1;
        if (inner.starts_with("<=")) condition.comparison = Comparison::LessEqual, skip = 2;
        else if (inner.starts_with(">=")) condition.comparison = Comparison::GreaterEqual, skip = 2;
        else if (inner.starts_with("<>")) condition.comparison = Comparison::NotEqual, skip = 2;
        else if (inner[0] == '<') condition.comparison = Comparison::Less;
        else if (inner[0] == '>') condition.comparison = Comparison::Greater;
        std::string_view number = inner.substr(skip);
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), condition.bound);
        // A bound that from_chars does not consume to the end marks the section unsupported, but
        // the condition is still stored.
        if (error != std::errc() || end != number.data() + number.size()) section.unsupported = true;
        section.condition = condition;
        return;
    }
    // Only the text between '$' and the first '-' is shown: [$USD-409] adds "USD", and [$-804]
    // adds nothing.
    if (inner[0] == '$') {
        // [$¥-804]: the text before '-' is shown, the locale after it is not.
        std::string_view symbol = inner.substr(1, inner.find('-') == std::string_view::npos ? std::string_view::npos
                                                                                              : inner.find('-') - 1);
        if (!symbol.empty()) add_literal(section, symbol);
        return;
    }
    static constexpr std::array<std::string_view, 8> colours = {"black", "blue",  "cyan",  "green",
                                                                "magenta", "red", "white", "yellow"};
    for (std::string_view colour : colours)
        if (inner.size() == colour.size() && starts_with_ignoring_case(inner, 0, colour)) return;
    // Numbered colours such as [Color10] are dropped as well.
    if (starts_with_ignoring_case(inner, 0, "color")) return;
    const char letter = lower(inner[0]);
    // [h], [mm], [sss]: one letter repeated becomes an elapsed-time token of that width. A mix
    // such as [hm] falls through and is unsupported.
    if ((letter == 'h' || letter == 'm' || letter == 's') && run_of(inner, 0, letter) == inner.size()) {
        const Kind kind = letter == 'h' ? Kind::ElapsedHours : letter == 'm' ? Kind::ElapsedMinutes : Kind::ElapsedSeconds;
        section.tokens.push_back(Token{kind, {}, 0, static_cast<int>(inner.size())});
        return;
    }
    section.unsupported = true;
}

// One section's code (between ';') as tokens. `end` is where the section stops.
Section read_section(std::string_view code, std::size_t& at) {
    // `at` is read and advanced in place. The loop stops on ';' without consuming it. A ';' inside
    // quotes, brackets or after '\' is consumed by those branches and never splits a section.
    Section section;
    while (at < code.size() && code[at] != ';') {
        const char c = code[at];
        const char l = lower(c);
        if (c == '"') {
            const std::size_t close = code.find('"', at + 1);
            // An unclosed quote swallows the rest of the code, so no later section is read.
            if (close == std::string_view::npos) {
                section.unsupported = true;
                at = code.size();
                break;
            }
            add_literal(section, code.substr(at + 1, close - at - 1));
            at = close + 1;
        } else if (c == '\\' || c == '_' || c == '*') {
            // \x shows x; _x leaves the width of x (a space); *x repeats x to
            // fill the column, which has no width here.
            if (at + 1 >= code.size()) {
                ++at;
                continue;
            }
            // The escaped character is taken as a whole code point, so an escaped multi-byte
            // character stays intact.
            const std::size_t length = code_point_length(code, at + 1);
            if (c == '\\') add_literal(section, code.substr(at + 1, length));
            else if (c == '_') add_literal(section, " ");
            at += 1 + length;
        } else if (c == '[') {
            const std::size_t close = code.find(']', at + 1);
            if (close == std::string_view::npos) {
                section.unsupported = true;
                at = code.size();
                break;
            }
            read_bracket(code.substr(at + 1, close - at - 1), section);
            at = close + 1;
        } else if (starts_with_ignoring_case(code, at, "general")) {
            section.tokens.push_back(Token{Kind::General, {}});
            at += 7;
        } else if (starts_with_ignoring_case(code, at, "am/pm")) {
            section.tokens.push_back(Token{Kind::AmPm, std::string(code.substr(at, 5))});
            at += 5;
        } else if (starts_with_ignoring_case(code, at, "a/p")) {
            section.tokens.push_back(Token{Kind::AmPm, std::string(code.substr(at, 3))});
            at += 3;
        } else if (code.substr(at).starts_with("上午/下午")) {
            section.tokens.push_back(Token{Kind::AmPm, "上午/下午"});
            at += std::string_view("上午/下午").size();
        } else if (c == '0' || c == '#' || c == '?') {
            section.tokens.push_back(Token{Kind::Digit, {}, c});
            ++at;
        } else if (c == '.') {
            const bool after_seconds = !section.tokens.empty() && (section.tokens.back().kind == Kind::Second ||
                                                                   section.tokens.back().kind == Kind::ElapsedSeconds);
            // Only a '0' right after seconds starts sub-seconds: "ss.00" gives Second then
            // SubSecond of width 2. Elsewhere the first '.' is the point and later ones are
            // literal text.
            if (after_seconds && at + 1 < code.size() && code[at + 1] == '0') {
                const std::size_t zeros = run_of(code, at + 1, '0');
                section.tokens.push_back(Token{Kind::SubSecond, {}, 0, static_cast<int>(zeros)});
                at += 1 + zeros;
            } else {
                section.tokens.push_back(Token{section.has(Kind::Point) ? Kind::Literal : Kind::Point, "."});
                ++at;
            }
        } else if (c == ',') {
            section.tokens.push_back(Token{Kind::Comma, ","});
            ++at;
        } else if (c == '%') {
            section.tokens.push_back(Token{Kind::Percent, "%"});
            ++at;
        } else if (c == '/') {
            section.tokens.push_back(Token{Kind::Slash, "/"});
            ++at;
        } else if (c == '@') {
            section.tokens.push_back(Token{Kind::Text, {}});
            ++at;
        } else if (l == 'e' && at + 1 < code.size() && (code[at + 1] == '+' || code[at + 1] == '-')) {
            section.tokens.push_back(Token{Kind::Exponent, {}, code[at + 1]});
            at += 2;
        } else if (l == 'y' || l == 'm' || l == 'd' || l == 'h' || l == 's' || l == 'a') {
            const std::size_t width = run_of(code, at, l);
            Kind kind = l == 'y' ? Kind::Year : l == 'm' ? Kind::Month : l == 'd' ? Kind::Day
                      : l == 'h' ? Kind::Hour : l == 's' ? Kind::Second : Kind::ChineseWeekday;
            if (kind == Kind::Day && width >= 3) kind = Kind::Weekday;
            if (kind == Kind::ChineseWeekday && width < 3) section.unsupported = true;
            section.tokens.push_back(Token{kind, {}, 0, static_cast<int>(width)});
            at += width;
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) {
            // Eras (g, e), Buddhist years (b) and other letters.
            section.unsupported = true;
            ++at;
        } else {
            // Other characters (digits 1-9, spaces, '-', ':', other scripts) are kept as literals,
            // one code point at a time.
            const std::size_t length = code_point_length(code, at);
            add_literal(section, code.substr(at, length));
            at += length;
        }
    }
    return section;
}

// An 'm' next to an hour or a second is minutes: after h or hh, or before s or ss.
void mark_minutes(Section& section) {
    // Neighbours are taken among date and time tokens only, skipping literals and AM/PM: in "h:mm"
    // and "mm:ss" the month run becomes minutes, in "yyyy/mm/dd" it stays a month, and "mmm"
    // always stays a month.
    std::vector<std::size_t> times;
    for (std::size_t i = 0; i < section.tokens.size(); ++i)
        if (section.tokens[i].kind >= Kind::Year && section.tokens[i].kind != Kind::AmPm) times.push_back(i);
    for (std::size_t k = 0; k < times.size(); ++k) {
        Token& token = section.tokens[times[k]];
        if (token.kind != Kind::Month || token.width > 2) continue;
        const bool after_hour = k > 0 && (section.tokens[times[k - 1]].kind == Kind::Hour ||
                                          section.tokens[times[k - 1]].kind == Kind::ElapsedHours);
        const bool before_second = k + 1 < times.size() && (section.tokens[times[k + 1]].kind == Kind::Second ||
                                                             section.tokens[times[k + 1]].kind == Kind::ElapsedSeconds);
        if (after_hour || before_second) token.kind = Kind::Minute;
    }
}

// At least one section is always produced, even for an empty code. More than four sections make
// the whole code unreadable (nullopt), and the caller then falls back to unformatted text.
std::optional<std::vector<Section>> parse_code(std::string_view code) {
    std::vector<Section> sections;
    std::size_t at = 0;
    while (true) {
        Section section = read_section(code, at);
        mark_minutes(section);
        // A date section with number placeholders, an exponent or '@' is marked unsupported. The
        // '0' digits of ".0" after seconds were already taken as sub-seconds and do not count.
        if (section.is_date() && (section.has(Kind::Digit) || section.has(Kind::Exponent) || section.has(Kind::Text)))
            section.unsupported = true;
        sections.push_back(std::move(section));
        if (at >= code.size()) break;
        ++at;  // the ';'
    }
    if (sections.size() > 4) return std::nullopt;
    return sections;
}

// ---- 3. decimal rounding and General -----------------------------------------

// number / 10^exponent, in two steps so that 10^exponent neither overflows
// nor vanishes for the smallest and largest doubles.
double scaled_down(double number, int exponent) {
    // With an odd exponent the two steps differ by one: 309 is split into 154 and 155. Each power
    // then stays within the range of a double.
    const int half = exponent / 2;
    return number / std::pow(10.0, half) / std::pow(10.0, exponent - half);
}

// A non-negative number rounded half away from zero to `decimals` places,
// after rounding it to the 15 significant digits a spreadsheet keeps (so
// 2.675 is 2.68, as typed, and not 2.67 as its binary value would round).
struct Decimal {
    std::string whole;     // digits without leading zeros; "" for a whole part of 0
    std::string fraction;  // exactly `decimals` digits
};

// to_chars with 14 decimals in scientific form yields 15 significant digits. For 2.675:
// "2.67500000000000e+00", digits "267500000000000", point 1, kept 3. The digit at 3 is '5', so the
// kept digits round up to "268", giving whole "2" and fraction "68".
Decimal round_decimal(double number, int decimals) {
    Decimal out;
    out.fraction.assign(static_cast<std::size_t>(decimals), '0');
    // Zero, infinities and NaN give an empty whole part and an all-zero fraction.
    if (number == 0.0 || !std::isfinite(number)) return out;
    std::array<char, 40> buffer;
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::scientific, 14);
    std::string_view sci(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    const std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    std::string_view exponent_text = sci.substr(e + 1);
    if (exponent_text.starts_with('+')) exponent_text.remove_prefix(1);
    int exponent = 0;
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    int point = exponent + 1;  // digits before the decimal point
    const int kept = point + decimals;
    // A number too small to reach the last kept place shows as zeros: 0.0004 at 2 decimals has
    // point -3 and kept -1.
    if (kept < 0) return out;
    if (kept < static_cast<int>(digits.size())) {
        // With kept 0 the first digit alone decides: 0.006 at 2 decimals rounds up to an empty
        // string, gains a leading '1' with point -1, and becomes fraction "01", that is 0.01.
        const bool up = digits[static_cast<std::size_t>(kept)] >= '5';
        digits.resize(static_cast<std::size_t>(kept));
        if (up) {
            int i = kept - 1;
            // A carry through nines adds a digit: 9.995 at 2 decimals turns "999" into "000", then
            // "1000" with point 2, giving whole "10" and fraction "00".
            for (; i >= 0 && digits[static_cast<std::size_t>(i)] == '9'; --i) digits[static_cast<std::size_t>(i)] = '0';
            if (i >= 0) ++digits[static_cast<std::size_t>(i)];
            else digits.insert(digits.begin(), '1'), ++point;
        }
    }
    // Positional digits: `point` of them before the point (zeros when the
    // number is below 1), then the fraction.
    std::string all = point < 0 ? std::string(static_cast<std::size_t>(-point), '0') + digits : digits;
    const std::size_t whole_length = static_cast<std::size_t>(std::max(point, 0));
    if (all.size() < whole_length + static_cast<std::size_t>(decimals))
        all.append(whole_length + static_cast<std::size_t>(decimals) - all.size(), '0');
    out.whole = all.substr(0, whole_length);
    out.fraction = all.substr(whole_length, static_cast<std::size_t>(decimals));
    const std::size_t first = out.whole.find_first_not_of('0');
    // Leading zeros are dropped, so any value below 1 has an empty whole part.
    out.whole = first == std::string::npos ? std::string() : out.whole.substr(first);
    return out;
}

std::string trim_fraction(const Decimal& decimal) {
    // Fraction "500" after whole "2" gives "2.5"; an all-zero fraction adds no point, and an empty
    // whole part is written "0".
    std::string text = decimal.whole.empty() ? "0" : decimal.whole;
    const std::size_t last = decimal.fraction.find_last_not_of('0');
    if (last != std::string::npos) {
        text += '.';
        text.append(decimal.fraction, 0, last + 1);
    }
    return text;
}

// General: up to 15 significant digits, positional between 1e-9 and 1e15,
// otherwise in exponent form ("1.5E+20"). No sign; the caller adds it.
std::string general_text(double magnitude) {
    if (magnitude == 0.0) return "0";
    // Most numbers were typed with at most 15 digits: their shortest form is
    // what General shows. Only the others (0.1+0.2) are rounded.
    if (magnitude >= 1e-9 && magnitude < 1e15) {
        // The significant digits of format_number's text are counted from the first digit other
        // than 0, less one when a point comes after it: "0.00012" has 2, and "123.45" has 5.
        std::string shortest = format_number(magnitude);
        const std::size_t first = shortest.find_first_not_of("0.");
        const std::size_t point = shortest.find('.');
        const std::size_t significant =
            shortest.size() - first - (point != std::string::npos && point > first ? 1 : 0);
        if (significant <= 15) return shortest;
    }
    // Otherwise the number is rounded to 15 decimals only to count its whole digits, then rounded
    // again so that whole and fraction together keep 15 significant digits. If the text is
    // "0.30000000000000004", this gives "0.3".
    const Decimal positional = round_decimal(magnitude, 15);
    if (magnitude >= 1e-9 && positional.whole.size() <= 15) {
        const int significant_left = 15 - static_cast<int>(positional.whole.size());
        return trim_fraction(round_decimal(magnitude, std::max(significant_left, 0)));
    }
    // Exponent form: mantissa with 14 decimals, and an exponent of at least two digits. 1e15 has
    // 16 whole digits and becomes "1E+15"; 1e-10 becomes "1E-10". If rounding or log10 leaves two
    // whole digits in the mantissa, the exponent goes up by one.
    int exponent = static_cast<int>(std::floor(std::log10(magnitude)));
    Decimal mantissa = round_decimal(scaled_down(magnitude, exponent), 14);
    if (mantissa.whole.size() > 1) {
        ++exponent;
        mantissa = round_decimal(scaled_down(magnitude, exponent), 14);
    }
    std::string text = trim_fraction(mantissa) + (exponent < 0 ? "E-" : "E+");
    const std::string digits = std::to_string(std::abs(exponent));
    return text + (digits.size() < 2 ? "0" : "") + digits;
}

// ---- 4. numbers: placeholders, exponents, fractions --------------------------

bool is_digit_token(const Token& token) { return token.kind == Kind::Digit; }

// Marks each comma as a thousands separator (between placeholders of the
// whole part), a scaling (right after the last placeholder of the whole part)
// or a literal.
NumberLayout lay_out_number(Section& section) {
    // The first pass files each placeholder under the part it falls in, counts '%' anywhere, and
    // records the last placeholder. `last_number_token` stays at tokens.size() when there is none.
    NumberLayout layout;
    auto& tokens = section.tokens;
    enum class Part { Whole, Fraction, Exponent } part = Part::Whole;
    std::size_t last_number_token = tokens.size();
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        Token& token = tokens[i];
        if (token.kind == Kind::Point) part = Part::Fraction;
        else if (token.kind == Kind::Exponent) part = Part::Exponent;
        else if (token.kind == Kind::Percent) ++layout.percents;
        else if (is_digit_token(token)) {
            (part == Part::Whole ? layout.whole : part == Part::Fraction ? layout.fraction : layout.exponent).push_back(i);
            last_number_token = i;
        }
    }
    // A comma never resets after_digits, so a run of commas after a placeholder all see a digit
    // before them. In "#,##0,," the first comma is a thousands separator and the last two are
    // scalings that divide by a million.
    bool after_digits = false;  // a placeholder, or commas right after one, came just before
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (tokens[i].kind != Kind::Comma) {
            after_digits = is_digit_token(tokens[i]);
            continue;
        }
        const bool digit_before = after_digits;
        bool digit_after = false;
        // The look-ahead stops at the point or exponent, so digits after them never make a comma a
        // separator.
        for (std::size_t j = i + 1; j < tokens.size() && tokens[j].kind != Kind::Point && tokens[j].kind != Kind::Exponent; ++j)
            if (is_digit_token(tokens[j])) digit_after = true;
        const bool in_whole = !layout.whole.empty() && i < layout.whole.back();
        if (digit_before && digit_after && in_whole) {
            layout.thousands = true;
            tokens[i].kind = Kind::Literal;
            // The separator token renders as nothing; fill_whole writes the commas at each third
            // position.
            tokens[i].text.clear();
        } else if (digit_before && !digit_after && last_number_token != tokens.size()) {
            ++layout.scaling_commas;
            tokens[i].kind = Kind::Literal;
            tokens[i].text.clear();
        } else {
            // Any other comma stays in the text as a literal ",".
            tokens[i].kind = Kind::Literal;
        }
    }
    return layout;
}

// '#' pads with nothing, which is signalled by 0.
char padding_for(char placeholder) { return placeholder == '0' ? '0' : placeholder == '?' ? ' ' : 0; }

// The whole part's digits spread over its placeholders from the right; the
// leftmost placeholder takes any digits left over.
void fill_whole(std::string& out, const Token& token, std::size_t slot, std::size_t slots, const std::string& digits,
                bool thousands) {
    // `slot` counts whole placeholders from the left, and `position` counts places from the units.
    // For "#,##0" with digits "12345": slot 0 sits at position 3 and first writes the spare '1' at
    // position 4, then '2' at 3 followed by ','; the other slots write "345", giving "12,345".
    const std::size_t position = slots - 1 - slot;  // 0 = units
    auto put = [&](char digit, std::size_t at) {
        out += digit;
        if (thousands && at > 0 && at % 3 == 0) out += ',';
    };
    if (slot == 0)
        for (std::size_t at = digits.size(); at > position + 1; --at) put(digits[digits.size() - at], at - 1);
    if (position < digits.size()) put(digits[digits.size() - 1 - position], position);
    else if (char pad = padding_for(token.symbol)) put(pad, position);
}

void fill_fraction(std::string& out, const Token& token, std::size_t slot, const std::string& digits) {
    // Only trailing zeros are affected: under "0.0#", 1.5 has fraction "50"; the '#' slot sees
    // only zeros from there on and writes nothing, so the result is "1.5".
    const bool rest_zero = digits.find_first_not_of('0', slot) == std::string::npos;
    if (!rest_zero || token.symbol == '0') out += digits[slot];
    else if (token.symbol == '?') out += ' ';
}

// Placeholder `i` of the section with its digit of `decimal`.
void fill_digit(std::string& out, const Section& section, std::size_t i, const NumberLayout& layout,
                const Decimal& decimal, bool thousands) {
    const Token& token = section.tokens[i];
    // Exponent placeholders match neither list and write nothing here; render_exponent_number
    // writes them at the Exponent token.
    if (auto slot = std::ranges::find(layout.whole, i); slot != layout.whole.end())
        fill_whole(out, token, static_cast<std::size_t>(slot - layout.whole.begin()), layout.whole.size(),
                   decimal.whole, thousands);
    else if (auto f = std::ranges::find(layout.fraction, i); f != layout.fraction.end())
        fill_fraction(out, token, static_cast<std::size_t>(f - layout.fraction.begin()), decimal.fraction);
}

std::string render_plain_number(const Section& section, const NumberLayout& layout, double magnitude) {
    // The value is rounded to as many decimals as there are fraction placeholders. A General token
    // inside the section renders the whole magnitude, and '@' is skipped.
    const Decimal decimal = round_decimal(magnitude, static_cast<int>(layout.fraction.size()));
    std::string out;
    for (std::size_t i = 0; i < section.tokens.size(); ++i) {
        const Token& token = section.tokens[i];
        if (token.kind == Kind::Digit) {
            fill_digit(out, section, i, layout, decimal, layout.thousands);
        } else if (token.kind == Kind::General) {
            out += general_text(magnitude);
        } else if (token.kind != Kind::Text) {
            out += token.text;
        }
    }
    // A format without whole placeholders still shows the whole part.
    if (layout.whole.empty() && !layout.fraction.empty() && !decimal.whole.empty()) {
        const std::size_t point = out.find('.');
        out.insert(point == std::string::npos ? 0 : point, decimal.whole);
    }
    return out;
}

std::string render_exponent_number(const Section& section, const NumberLayout& layout, double magnitude) {
    const int whole_slots = static_cast<int>(layout.whole.size());
    // More than one whole placeholder makes the exponent a multiple of their
    // number: ##0.0E+0 shows 12345 as 12.3E+3.
    const bool engineering = whole_slots > 1;
    // Without engineering form the exponent leaves as many whole digits as there are placeholders:
    // "0.00E+00" shows 12345 as "1.23E+04". In engineering form, 0.00123 under "##0.0E+0" has
    // power -3 and exponent -3, and shows "1.2E-3".
    auto exponent_of = [&](double number) {
        if (number == 0.0) return 0;
        const int power = static_cast<int>(std::floor(std::log10(number)));
        if (engineering) return static_cast<int>(std::floor(static_cast<double>(power) / whole_slots)) * whole_slots;
        return power - std::max(whole_slots, 1) + 1;
    };
    int exponent = exponent_of(magnitude);
    Decimal mantissa = round_decimal(scaled_down(magnitude, exponent), static_cast<int>(layout.fraction.size()));
    const std::size_t most_whole = static_cast<std::size_t>(engineering ? whole_slots : std::max(whole_slots, 1));
    // Under "0.0E+0", 9.96 first rounds to 10.0; the exponent moves up to 1 and the result is
    // "1.0E+1".
    if (mantissa.whole.size() > most_whole) {
        // Rounding carried into one more digit (9.99 to 10.0): one power up.
        exponent += engineering ? whole_slots : 1;
        mantissa = round_decimal(scaled_down(magnitude, exponent), static_cast<int>(layout.fraction.size()));
    }
    std::string out;
    for (std::size_t i = 0; i < section.tokens.size(); ++i) {
        const Token& token = section.tokens[i];
        if (token.kind == Kind::Digit) {
            fill_digit(out, section, i, layout, mantissa, false);
        } else if (token.kind == Kind::Exponent) {
            // A negative exponent always shows '-'; a positive one shows '+' only for E+. The
            // digits are zero-padded to the number of '0' placeholders after the E; '#'
            // placeholders add no padding.
            out += 'E';
            if (exponent < 0) out += '-';
            else if (token.symbol == '+') out += '+';
            std::string digits = std::to_string(std::abs(exponent));
            std::size_t zeros = 0;
            for (std::size_t j : layout.exponent)
                if (section.tokens[j].symbol == '0') ++zeros;
            if (digits.size() < zeros) digits.insert(0, zeros - digits.size(), '0');
            out += digits;
        } else if (token.kind != Kind::Text) {
            out += token.text;
        }
    }
    return out;
}

// The numerator and denominator closest to `fraction` (0 <= fraction < 1, or
// any size for an improper fraction) with a denominator of at most
// `largest_denominator` digits-worth, or the fixed one.
std::pair<long long, long long> closest_fraction(double fraction, long long largest_denominator, long long fixed) {
    // A fixed denominator just scales: 0.3 over 16 rounds 4.8 to 5, giving 5/16.
    if (fixed > 0) return {std::llround(fraction * static_cast<double>(fixed)), fixed};
    // The search starts from the nearest whole number over 1 and tries each denominator up to the
    // limit, stopping once the error is zero. A candidate must beat the best by more than 1e-12,
    // so the smallest denominator wins a tie: 0.5 stops at 1/2.
    long long best_numerator = std::llround(fraction), best_denominator = 1;
    double best_error = std::abs(fraction - static_cast<double>(best_numerator));
    for (long long denominator = 2; denominator <= largest_denominator && best_error > 0; ++denominator) {
        const long long numerator = std::llround(fraction * static_cast<double>(denominator));
        const double error = std::abs(fraction - static_cast<double>(numerator) / static_cast<double>(denominator));
        if (error < best_error - 1e-12) best_numerator = numerator, best_denominator = denominator, best_error = error;
    }
    return {best_numerator, best_denominator};
}

std::optional<std::string> render_fraction(const Section& section, double magnitude) {
    const auto& tokens = section.tokens;
    // The first '/' is taken as the bar.
    std::size_t slash = 0;
    while (slash < tokens.size() && tokens[slash].kind != Kind::Slash) ++slash;
    // The numerator is the run of placeholders just before the bar, the whole
    // part any placeholders before that.
    std::size_t numerator_start = slash;
    while (numerator_start > 0 && is_digit_token(tokens[numerator_start - 1])) --numerator_start;
    // No numerator placeholder: the caller renders nothing from this section and the value falls
    // back to plain text.
    if (numerator_start == slash) return std::nullopt;
    std::vector<std::size_t> whole;
    for (std::size_t i = 0; i < numerator_start; ++i)
        if (is_digit_token(tokens[i])) whole.push_back(i);
    // The denominator: placeholders, or a number written after the bar.
    std::size_t denominator_end = slash + 1;
    long long fixed = 0;
    std::string after_fixed;
    int denominator_slots = 0;
    // A literal after the bar that starts with 1-9 is a fixed denominator of up to six digits; the
    // rest of that literal is written after the fraction.
    if (denominator_end < tokens.size() && tokens[denominator_end].kind == Kind::Literal &&
        !tokens[denominator_end].text.empty() && tokens[denominator_end].text[0] >= '1' &&
        tokens[denominator_end].text[0] <= '9') {
        const std::string& text = tokens[denominator_end].text;
        std::size_t length = 0;
        while (length < text.size() && length < 6 && text[length] >= '0' && text[length] <= '9') ++length;
        fixed = std::stoll(text.substr(0, length));
        after_fixed = text.substr(length);
        ++denominator_end;
    } else {
        while (denominator_end < tokens.size() && is_digit_token(tokens[denominator_end])) ++denominator_end, ++denominator_slots;
        if (denominator_slots == 0 || denominator_slots > 4) return std::nullopt;
    }
    long long largest = 1;
    for (int i = 0; i < denominator_slots; ++i) largest *= 10;
    --largest;

    // Beyond 15 digits a fraction means nothing, and its parts would not fit.
    if (magnitude >= 1e15) return std::nullopt;
    // Without whole placeholders the whole number goes into an improper fraction: 1.5 under "?/?"
    // shows 3/2, and under "# ?/?" shows 1 1/2.
    double whole_value = whole.empty() ? 0.0 : std::floor(magnitude);
    auto [numerator, denominator] = closest_fraction(magnitude - whole_value, largest, fixed);
    // A fraction that rounds to a full unit carries into the whole part. 0.99 under "# ?/?" is
    // best approximated by 1/1, so the whole part becomes 1 and the numerator 0.
    if (!whole.empty() && numerator == denominator && fixed == 0) whole_value += 1, numerator = 0;
    // Zero gives no whole digits, so a '#' whole placeholder writes nothing when a fraction
    // follows.
    const std::string whole_digits = whole_value == 0.0 ? std::string() : round_decimal(whole_value, 0).whole;
    const bool no_fraction = numerator == 0 && !whole.empty();

    std::string out;
    for (std::size_t i = 0; i < numerator_start; ++i) {
        if (auto slot = std::ranges::find(whole, i); slot != whole.end()) {
            // A number without fraction shows its whole part even for '#'.
            const std::string digits = whole_digits.empty() && no_fraction ? "0" : whole_digits;
            fill_whole(out, tokens[i], static_cast<std::size_t>(slot - whole.begin()), whole.size(), digits, false);
        } else if (tokens[i].kind != Kind::Text && !is_digit_token(tokens[i])) {
            out += tokens[i].text;
        }
    }
    const std::string numerator_text = std::to_string(numerator);
    const std::string denominator_text = std::to_string(denominator);
    const std::size_t numerator_slots = slash - numerator_start;
    std::string fraction_text;
    if (numerator_text.size() < numerator_slots) {
        for (std::size_t i = 0; i < numerator_slots - numerator_text.size(); ++i)
            if (char pad = padding_for(tokens[numerator_start + i].symbol)) fraction_text += pad;
    }
    fraction_text += numerator_text + "/" + denominator_text;
    if (fixed == 0)
        for (std::size_t i = denominator_text.size(); i < static_cast<std::size_t>(denominator_slots); ++i)
            if (char pad = padding_for(tokens[slash + 1 + i].symbol)) fraction_text += pad;
    // A zero fraction becomes blanks of the same width so that columns stay aligned: 0.99 under "#
    // ?/?" gives "1" followed by spaces.
    out += no_fraction ? std::string(fraction_text.size(), ' ') : fraction_text;
    out += after_fixed;
    for (std::size_t i = denominator_end; i < tokens.size(); ++i)
        if (tokens[i].kind != Kind::Text && !is_digit_token(tokens[i])) out += tokens[i].text;
    return out;
}

// A bar is a '/' right after a placeholder; any other slash is text.
bool has_fraction_bar(const Section& section) {
    const auto& tokens = section.tokens;
    for (std::size_t i = 1; i < tokens.size(); ++i)
        if (tokens[i].kind == Kind::Slash && is_digit_token(tokens[i - 1])) return true;
    return false;
}

// Decides once what the slashes and commas of a number section are.
void prepare_number(Section& section) {
    // Date sections keep their Slash and Comma tokens, and render_date writes them as their text.
    if (section.is_date()) return;
    section.fraction_bar = has_fraction_bar(section);
    // Fractions with a point, exponent or percent are not rendered.
    if (section.fraction_bar) {
        for (const Token& token : section.tokens)
            if (token.kind == Kind::Point || token.kind == Kind::Exponent || token.kind == Kind::Percent)
                section.unsupported = true;
        return;
    }
    for (Token& token : section.tokens)
        if (token.kind == Kind::Slash) token.kind = Kind::Literal;
    // This must run before render_number, which reads `layout` and `fraction_bar` and never
    // recomputes them.
    section.layout = lay_out_number(section);
}

std::optional<std::string> render_number(const Section& section, double magnitude) {
    if (section.fraction_bar) return render_fraction(section, magnitude);
    const NumberLayout& layout = section.layout;
    // Each '%' multiplies by 100 and each scaling comma divides by 1000: 0.125 under "0%" becomes
    // 12.5, which rounds half up to "13".
    magnitude *= std::pow(100.0, layout.percents) / std::pow(1000.0, layout.scaling_commas);
    if (!std::isfinite(magnitude)) return std::nullopt;
    if (section.has(Kind::Exponent)) return render_exponent_number(section, layout, magnitude);
    return render_plain_number(section, layout, magnitude);
}

// ---- 5. dates and times --------------------------------------------------------

constexpr std::array<std::string_view, 12> month_names = {"January", "February", "March",     "April",
                                                          "May",     "June",     "July",      "August",
                                                          "September", "October", "November", "December"};
constexpr std::array<std::string_view, 7> day_names = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
constexpr std::array<std::string_view, 7> chinese_day_names = {"日", "一", "二", "三", "四", "五", "六"};

// The last serial a spreadsheet shows as a date: 9999-12-31.
constexpr double last_date_serial_1900 = 2958465.0;

struct DateParts {
    // The defaults are day 0 of the 1900 system, shown as 1900-01-00.
    int year = 1900, month = 1, day = 0;
    int weekday = 0;  // 0 = Sunday
};

// Day `days` of the date system. In the 1900 system day 60 is 29 February
// 1900, a day that never was but that Excel counts, and day 0 is "1900-01-00".
DateParts date_of(long long days, bool date1904) {
    using namespace std::chrono;
    DateParts parts;
    sys_days date;
    if (date1904) {
        date = sys_days(year{1904} / January / 1) + std::chrono::days(days);
        // Day 0 of the 1904 system, 1904-01-01, gets weekday 5 (Friday).
        parts.weekday = static_cast<int>((days + 5) % 7);
    } else {
        // In the 1900 system, day 1 gets weekday 0 (Sunday). Serials are never negative here
        // because render_date rejects them, so the modulo cannot go below zero.
        parts.weekday = static_cast<int>((days + 6) % 7);
        if (days == 0) return parts;
        if (days == 60) {
            parts.month = 2;
            parts.day = 29;
            return parts;
        }
        // From day 61 on, the counted 29 February is skipped: day 59 is 1900-02-28 and day 61 is
        // 1900-03-01.
        date = sys_days(year{1899} / December / 31) + std::chrono::days(days < 60 ? days : days - 1);
    }
    const year_month_day ymd(date);
    parts.year = static_cast<int>(ymd.year());
    parts.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
    parts.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
    return parts;
}

std::string padded(long long number, int width) {
    std::string digits = std::to_string(number);
    if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    return digits;
}

std::optional<std::string> render_date(const Section& section, double serial, bool date1904) {
    // The 1904 system ends 1462 days earlier. The negated comparison also rejects NaN.
    const double last = date1904 ? last_date_serial_1900 - 1462.0 : last_date_serial_1900;
    if (!(serial >= 0.0) || serial >= last + 1.0) return std::nullopt;
    int sub_second_digits = 0;
    bool twelve_hours = false;
    for (const Token& token : section.tokens) {
        // At most three sub-second digits are computed, the most that any token asks for. Wider
        // tokens are padded with zeros.
        if (token.kind == Kind::SubSecond) sub_second_digits = std::max(sub_second_digits, std::min(token.width, 3));
        if (token.kind == Kind::AmPm) twelve_hours = true;
    }
    // The time is rounded to what the format shows of a second, so 23:59:59.9
    // is the next day when no fraction of a second is shown.
    long long per_second = 1;
    for (int i = 0; i < sub_second_digits; ++i) per_second *= 10;
    const long long per_day = 86400 * per_second;
    // The whole serial is rounded to ticks once, and date and time are split from that: 1.75 with
    // no sub-seconds is 151200 ticks, which is day 1 at 18:00:00.
    const long long ticks = std::llround(serial * static_cast<double>(per_day));
    const long long days = ticks / per_day;
    // Rounding may carry the last moment of 9999-12-31 into a year no sheet shows.
    if (static_cast<double>(days) > last) return std::nullopt;
    const long long of_day = ticks % per_day;
    const long long seconds_of_day = of_day / per_second;
    // Elapsed times count from day 0, not from midnight: 1.5 under [h] shows 36.
    const long long total_seconds = ticks / per_second;
    const int hour = static_cast<int>(seconds_of_day / 3600);
    const DateParts date = date_of(days, date1904);

    std::string out;
    for (const Token& token : section.tokens) {
        switch (token.kind) {
            case Kind::Year:
                // "yy" shows the year modulo 100 in two digits; three letters or more show four
                // digits.
                out += token.width <= 2 ? padded(date.year % 100, 2) : padded(date.year, 4);
                break;
            case Kind::Month:
                // "m" and "mm" give the month number, "mmm" a three-letter name, "mmmmm" its first
                // letter, and "mmmm" or six and more the full name.
                if (token.width <= 2) out += padded(date.month, token.width);
                else if (token.width == 3) out += month_names[static_cast<std::size_t>(date.month - 1)].substr(0, 3);
                else if (token.width == 5) out += month_names[static_cast<std::size_t>(date.month - 1)].substr(0, 1);
                else out += month_names[static_cast<std::size_t>(date.month - 1)];
                break;
            case Kind::Day: out += padded(date.day, std::min(token.width, 2)); break;
            case Kind::Weekday:
                // "ddd" gives three letters; four or more give the full name.
                out += token.width == 3 ? day_names[static_cast<std::size_t>(date.weekday)].substr(0, 3)
                                        : day_names[static_cast<std::size_t>(date.weekday)];
                break;
            case Kind::ChineseWeekday:
                // "aaaa" writes a prefix before the day character; "aaa" writes the character
                // alone.
                if (token.width >= 4) out += "星期";
                out += chinese_day_names[static_cast<std::size_t>(date.weekday)];
                break;
            case Kind::Hour: {
                int shown = hour;
                // On a 12-hour clock, 0 and 12 both show 12, and 13 shows 1.
                if (twelve_hours) shown = hour % 12 == 0 ? 12 : hour % 12;
                out += padded(shown, std::min(token.width, 2));
                break;
            }
            case Kind::Minute: out += padded(seconds_of_day / 60 % 60, std::min(token.width, 2)); break;
            case Kind::Second: out += padded(seconds_of_day % 60, std::min(token.width, 2)); break;
            // Elapsed parts are padded to their bracket width and never capped: 0.25 under [hh]
            // shows "06".
            case Kind::ElapsedHours: out += padded(total_seconds / 3600, token.width); break;
            case Kind::ElapsedMinutes: out += padded(total_seconds / 60, token.width); break;
            case Kind::ElapsedSeconds: out += padded(total_seconds, token.width); break;
            case Kind::SubSecond: {
                // The fraction of the second is written to the computed digits, cut to this
                // token's width, and zero-padded beyond three: 0.125 s under "ss.0000" gives
                // ".1250".
                const std::string digits = padded(of_day % per_second, sub_second_digits);
                out += '.';
                out.append(digits, 0, static_cast<std::size_t>(token.width));
                out.append(static_cast<std::size_t>(std::max(token.width - sub_second_digits, 0)), '0');
                break;
            }
            case Kind::AmPm: {
                // The marker keeps the case it was written in: "am/pm" writes "am" or "pm", and
                // "A/P" writes 'A' or 'P'.
                const bool morning = hour < 12;
                const std::string& text = token.text;
                if (text == "上午/下午") out += morning ? "上午" : "下午";
                else if (text.size() == 3) out += morning ? text[0] : text[2];
                else out += morning ? text.substr(0, 2) : text.substr(3, 2);
                break;
            }
            // Literals, slashes, commas and points inside a date are written as their text.
            default: out += token.text; break;
        }
    }
    return out;
}

// ---- 6. choosing the section and rendering a value ------------------------------

std::string render_text(const Section& section, const std::string& text) {
    // Only '@' and literals are written; any other token in a text section is dropped.
    std::string out;
    for (const Token& token : section.tokens) {
        if (token.kind == Kind::Text) out += text;
        else if (token.kind == Kind::Literal) out += token.text;
    }
    return out;
}

struct Choice {
    const Section* section = nullptr;
    // False for the negative section and for a condition that admits only values of zero or below;
    // the section's own text then stands for the sign. A null `section` means no section applies.
    bool show_sign = true;
};

Choice choose_section(const std::vector<Section>& sections, double number) {
    // Only the first three sections take numbers; a fourth is for text.
    const std::size_t numeric = std::min<std::size_t>(sections.size(), 3);
    bool conditional = false;
    for (std::size_t i = 0; i < numeric; ++i) conditional = conditional || sections[i].condition.has_value();
    // With conditions present, sections are tried in order, and the first one without a condition
    // or whose condition holds is used. For "[>100]0;[<0]0.0;0.00", 50 falls to the third. If none
    // applies, the value is left unformatted.
    if (conditional) {
        for (std::size_t i = 0; i < numeric; ++i) {
            const Section& section = sections[i];
            if (!section.condition) return {&section, true};
            if (section.condition->holds(number)) return {&section, !section.condition->admits_only_non_positive()};
        }
        return {};
    }
    // Without conditions, one section covers every value. Negatives use the second section without
    // a sign, and zero uses the third, or the first when there are only two.
    if (numeric == 1 || number > 0.0) return {&sections[0], true};
    if (number < 0.0) return {&sections[1], false};
    return {numeric >= 3 ? &sections[2] : &sections[0], true};
}

std::optional<std::string> render_number_value(const std::vector<Section>& sections, double number, bool date1904) {
    if (!std::isfinite(number)) return std::nullopt;
    const Choice choice = choose_section(sections, number);
    if (choice.section == nullptr || choice.section->unsupported) return std::nullopt;
    const Section& section = *choice.section;
    if (section.is_date()) return render_date(section, number, date1904);
    const bool shows_number = section.has(Kind::Digit) || section.has(Kind::General);
    // A section with '@' but no number placeholder shows the number as General: 12 under "@" is
    // "12".
    const bool is_text_only = section.has(Kind::Text) && !shows_number;
    auto body = is_text_only ? std::optional(general_text(std::abs(number))) : render_number(section, std::abs(number));
    if (!body) return std::nullopt;
    // The sign of the value itself, so -0.4 under "0" is "-0" as in Excel.
    std::string text;
    // A section that shows only literals, such as "\"none\"", never gets a sign, and neither does
    // the negative section: -5 under "0;0" is "5".
    if (number < 0.0 && choice.show_sign && (shows_number || is_text_only)) text += '-';
    text += *body;
    return text;
}

}  // namespace

struct CellFormatter::Parsed {
    // Parsed once in the constructor; every shown_text call reads the same sections.
    std::optional<std::vector<Section>> sections;  // none when the code cannot be read
};

CellFormatter::CellFormatter(const NumberFormat& format) {
    auto parsed = std::make_shared<Parsed>();
    // An empty display code leaves `sections` empty, so every value falls back to unformatted
    // text.
    if (const std::string code = display_format_code(format); !code.empty()) parsed->sections = parse_code(code);
    if (parsed->sections)
        for (Section& section : *parsed->sections) prepare_number(section);
    m_parsed = std::move(parsed);
}

std::string CellFormatter::shown_text(const CellValue& value, bool date1904) const {
    const auto& sections = m_parsed->sections;
    // Numbers try the parsed sections first; an unreadable code, an unsupported section or an
    // out-of-range date falls back to render_value_text.
    if (const double* number = std::get_if<double>(&value)) {
        if (sections)
            if (auto text = render_number_value(*sections, *number, date1904)) return *std::move(text);
        return render_value_text(value);
    }
    const std::string* text = std::get_if<std::string>(&value);
    const RichText* rich = std::get_if<RichText>(&value);
    // Values other than numbers, strings and rich text go straight to render_value_text.
    if (text == nullptr && rich == nullptr) return render_value_text(value);
    std::string plain = text != nullptr ? *text : rich->plain_text();
    if (!sections) return plain;
    // Text uses the fourth section, or a lone section that holds '@'. Under "0;-0;0;\"Item \"@",
    // the text "x" shows as "Item x". Other codes show the text unchanged.
    const Section* text_section = sections->size() == 4 ? &(*sections)[3]
                                : sections->size() == 1 && (*sections)[0].has(Kind::Text) ? &(*sections)[0]
                                                                                          : nullptr;
    if (text_section == nullptr || text_section->unsupported) return plain;
    return render_text(*text_section, plain);
}

std::string shown_text(const CellValue& value, const NumberFormat& format, bool date1904) {
    // A new formatter is built on each call, so the code is parsed again every time; a
    // CellFormatter kept across many cells parses it once.
    return CellFormatter(format).shown_text(value, date1904);
}

}  // namespace xlsx
