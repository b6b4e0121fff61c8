#pragma once
// Cell values and their text form: how a stored value is rendered as text, and
// how a text is stored back with the type it reads as. Values copied from one
// cell to another go as they are (plain_value), never through their text.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <xlsx/style.hpp>

namespace xlsx {

// One run of a rich text: its text and, when the run carries its own
// formatting, that font.
struct RichTextRun {
    std::string text;
    std::optional<Font> font;
    bool operator==(const RichTextRun&) const = default;
};

struct RichText {
    std::vector<RichTextRun> runs;
    // The runs' texts joined, formatting dropped.
    std::string plain_text() const;
    bool operator==(const RichText&) const = default;
};

// An error value, by its code as written: "#N/A", "#DIV/0!", ...
struct ErrorValue {
    std::string code;
    bool operator==(const ErrorValue&) const = default;
};

// What a cell holds. monostate is the empty value; std::string plain text;
// double a number (dates are numbers: serials, with a date number format).
using CellValue = std::variant<std::monostate, std::string, RichText, double, bool, ErrorValue>;

// The text form of a value: text as stored, rich text runs joined, numbers in
// their shortest round-trip decimal form without exponent ("3", "0.1"),
// "TRUE"/"FALSE", the error code, "" for the empty value.
std::string render_value_text(const CellValue& value);

// The value a copy of the cell holds: rich text becomes its plain text (the
// runs' formatting dropped), every other value stays as it is, type and bits.
CellValue plain_value(const CellValue& value);

// Whether the value's text form is empty, without rendering it: the empty
// value, or text (plain or rich) without characters.
bool is_blank(const CellValue& value);

// Shortest decimal that reads back to the same double, never in exponent form.
std::string format_number(double number);

// The value a text is stored as: empty -> empty; "nan" in any case -> text;
// "true"/"false" in any case -> boolean; a known error code in any case -> that
// error (upper-cased); a decimal number (sign, digits, fraction, exponent) ->
// number; anything else, including texts that only read as infinite or NaN
// ("inf", "-Infinity", "1e999"), -> text as given.
CellValue typed_value(std::string_view text);

// The error codes that typed_value recognises, upper case.
bool is_error_code(std::string_view upper_case_text);

}  // namespace xlsx
