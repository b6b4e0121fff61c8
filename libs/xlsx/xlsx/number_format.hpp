#pragma once
// What a spreadsheet program shows in a cell: the value through the cell's
// number format. Only for showing; the value itself is never changed.
//
//   const xlsx::Cell& cell = ...;
//   std::string shown = xlsx::shown_text(cell.value, book.style(cell.style).number_format, book.date1904());
//
// Built-in formats are shown as Excel and WPS show them in a Chinese (zh-CN)
// locale: 14 is "2024/1/31", 31 is "2024年1月31日", 5 to 8 use "¥". Custom
// codes follow Excel's rules: up to four sections (positive; negative; zero;
// text), conditions such as [>=100], colours (ignored), currency and locale
// tags [$¥-804], literal text in quotes or after a backslash, digit
// placeholders 0 # ?, thousands separators and scaling commas, %, exponents,
// fractions, and dates and times (elapsed [h] [mm] [ss] and fractions of a
// second included) in the 1900 system with its 29 February 1900, or in the
// 1904 system.
//
// A format this cannot render (Chinese numerals [DBNum1], eras, a date
// before the first day or after 9999-12-31, a malformed code) shows the
// value's plain text (render_value_text), never a guessed or wrong date.

#include <cstdint>
#include <memory>
#include <string>

#include <xlsx/style.hpp>
#include <xlsx/value.hpp>

namespace xlsx {

// The text a spreadsheet shows for `value` in a cell of number format
// `format`. Text goes through the format's text section when it has one;
// booleans are "TRUE"/"FALSE" and errors their codes whatever the format;
// the empty value is "".
std::string shown_text(const CellValue& value, const NumberFormat& format, bool date1904 = false);

// A number format read once, for showing many cells of it: shown_text reads
// the code on every call, which costs more than the rendering itself.
class CellFormatter {
public:
    explicit CellFormatter(const NumberFormat& format);
    // As xlsx::shown_text with this format.
    std::string shown_text(const CellValue& value, bool date1904 = false) const;

private:
    struct Parsed;
    std::shared_ptr<const Parsed> m_parsed;
};

// The code a format is shown with: a custom code as written; for a built-in
// number, the code Excel uses for it in a Chinese locale ("yyyy/m/d" for 14),
// or "" when the number has no known meaning.
std::string display_format_code(const NumberFormat& format);

}  // namespace xlsx
