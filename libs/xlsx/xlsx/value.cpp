#include <xlsx/value.hpp>

#include <array>
#include <charconv>
#include <cmath>

namespace xlsx {

std::string RichText::plain_text() const {
    std::string text;
    for (const auto& run : runs) text += run.text;
    return text;
}

std::string format_number(double number) {
    if (number == 0.0) return "0";  // also -0
    if (!std::isfinite(number)) return std::isnan(number) ? "NaN" : (number > 0 ? "inf" : "-inf");
    // Whole numbers below 1e15 are exact, and their digits are their shortest
    // round-trip form: the integer conversion gives them for a fraction of the work.
    if (number > -1e15 && number < 1e15) {
        const auto whole = static_cast<std::int64_t>(number);
        if (static_cast<double>(whole) == number) {
            std::array<char, 24> digits;
            auto end = std::to_chars(digits.data(), digits.data() + digits.size(), whole).ptr;
            return std::string(digits.data(), end);
        }
    }
    // Below 1e15 the shortest form that reads back is mostly positional
    // already ("1234.25"); above, its positional form can spell out the binary
    // value's exact digits rather than the shortest ones.
    if (number > -1e15 && number < 1e15) {
        std::array<char, 32> shortest;
        auto result = std::to_chars(shortest.data(), shortest.data() + shortest.size(), number);
        std::string_view text(shortest.data(), static_cast<std::size_t>(result.ptr - shortest.data()));
        if (result.ec == std::errc() && text.find('e') == std::string_view::npos) return std::string(text);
    }
    // Otherwise its digits come in scientific form ("1.2345e-07"); spell them
    // out in positional form, padding with zeros.
    std::array<char, 64> buffer;
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::scientific);
    std::string_view sci(buffer.data(), static_cast<std::size_t>(result.ptr - buffer.data()));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    // The decimal point goes after digit number exponent + 1.
    int point = exponent + 1;
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

CellValue plain_value(const CellValue& value) {
    if (const auto* rich = std::get_if<RichText>(&value)) return rich->plain_text();
    return value;
}

bool is_blank(const CellValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) return text->empty();
    if (const auto* rich = std::get_if<RichText>(&value)) {
        for (const auto& run : rich->runs) {
            if (!run.text.empty()) return false;
        }
        return true;
    }
    return std::holds_alternative<std::monostate>(value);
}

std::string render_value_text(const CellValue& value) {
    struct Render {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& text) const { return text; }
        std::string operator()(const RichText& text) const { return text.plain_text(); }
        std::string operator()(double number) const { return format_number(number); }
        std::string operator()(bool flag) const { return flag ? "TRUE" : "FALSE"; }
        std::string operator()(const ErrorValue& error) const { return error.code; }
    };
    return std::visit(Render{}, value);
}

bool is_error_code(std::string_view upper) {
    static constexpr std::array<std::string_view, 8> codes{
        "#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#DATA!"};
    for (auto code : codes)
        if (code == upper) return true;
    return false;
}

namespace {

// Standard decimal syntax only: [+-] digits [. digits] [(e|E) [+-] digits],
// with at least one digit before or after the point. No blanks, no "inf".
bool is_decimal_syntax(std::string_view text) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    }
    if (digits == 0) return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        std::size_t exponent_digits = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return at == text.size();
}

std::optional<double> parse_decimal(std::string_view text) {
    if (!is_decimal_syntax(text)) return std::nullopt;
    if (text.front() == '+') text.remove_prefix(1);
    double number = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), number);
    // Out of range ("1e999") would be infinite, which a workbook cannot hold.
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

}  // namespace

CellValue typed_value(std::string_view text) {
    if (text.empty()) return std::monostate{};
    // The words and error codes recognised are seven characters at most; a
    // longer text is spared upper-casing (this runs for every cell written).
    if (text.size() <= 7) {
        std::array<char, 7> letters;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            letters[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
        }
        const std::string_view upper(letters.data(), text.size());
        if (upper == "NAN") return std::string(text);
        if (upper == "TRUE") return true;
        if (upper == "FALSE") return false;
        if (is_error_code(upper)) return ErrorValue{std::string(upper)};
    }
    if (auto number = parse_decimal(text)) return *number;
    return std::string(text);
}

}  // namespace xlsx
