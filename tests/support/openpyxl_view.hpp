#pragma once
// What openpyxl, an outside reader, sees in a workbook: so that tests can check
// the files we write against a reader we did not write.
//
// openpyxl_dump_text() runs tests/support/openpyxl_dump.py with Debian's
// /usr/bin/python3. Its output is one record per line, fields separated by a
// tab; inside a field a backslash is written "\\", a tab "\t", a line feed "\n"
// and a carriage return "\r":
//
//   book    epoch   1900|1904
//   sheet   NAME    visible|hidden|veryHidden          one per sheet, in workbook order
//   cell    A1      KIND    TEXT                        every cell the sheet holds, by row then column
//   style   A1      NUMFMT  FONT  FILL  BORDER  ALIGNMENT  PROTECTION   after every cell line
//   formula A1      FORMULA                             after its cell line, without the leading "="
//   merge   A1:C3                                       merged ranges, in stored order
//   col     MIN     MAX     WIDTH   HIDDEN(0|1)         column entries, by MIN
//   row     N       HEIGHT  HIDDEN(0|1)                 rows with a height or hidden, by N
//
// The cell, merge, col and row lines belong to the sheet line above them.
// KIND is s (text, rich text joined), n (number), d (number with a date
// format, kept as its serial), b (boolean), e (error) or empty (a cell with no
// value, e.g. only a style). TEXT is the value in the workbook layer's text
// form: numbers in their shortest round-trip decimal form without exponent and
// without ".0" (3, 0.1, 10000000000000000), booleans TRUE/FALSE, errors by their
// code; formula cells show their cached value. WIDTH and HEIGHT are empty when
// the entry has none; openpyxl reports width 13 for a <col> without a width.
// Cells covered by a merged range are listed only if the file holds them.
//
// The style fields describe the cell's format as openpyxl resolves it, as
// key=value pairs joined by ';' (colours as rgb:AARRGGBB, theme:N, indexed:N or
// auto, with ~TINT when tinted; "" for none):
//   NUMFMT      the number format code ("General", "0.00", "yyyy-mm-dd")
//   FONT        name=;size=;b=0|1;i=0|1;u=;strike=0|1;vert=;color=
//   FILL        pattern=;fg=;bg=   or   gradient=;degree=;stops=POS@COLOUR,...
//   BORDER      left=STYLE/COLOUR;right=;top=;bottom=;diagonal=;up=0|1;down=0|1
//   ALIGNMENT   h=;v=;wrap=0|1;rotation=;indent=;shrink=0|1
//   PROTECTION  locked=0|1;hidden=0|1
// Two cells formatted alike have equal fields, whichever workbook they are in,
// which is how tests check that a style was carried over.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

struct OpenpyxlStyle {
    std::string number_format;
    std::string font;
    std::string fill;
    std::string border;
    std::string alignment;
    std::string protection;

    bool operator==(const OpenpyxlStyle&) const = default;
};

struct OpenpyxlCell {
    std::string address;  // "B3"
    std::uint32_t row = 0;
    std::uint32_t col = 0;
    std::string kind;  // s, n, d, b, e, empty
    std::string text;
    std::optional<std::string> formula;
    std::optional<OpenpyxlStyle> style;

    bool operator==(const OpenpyxlCell&) const = default;
};

struct OpenpyxlColumn {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    std::optional<double> width;
    bool hidden = false;

    bool operator==(const OpenpyxlColumn&) const = default;
};

struct OpenpyxlRow {
    std::uint32_t number = 0;
    std::optional<double> height;
    bool hidden = false;

    bool operator==(const OpenpyxlRow&) const = default;
};

struct OpenpyxlSheet {
    std::string name;
    std::string state;  // visible, hidden, veryHidden
    std::vector<OpenpyxlCell> cells;
    std::vector<std::string> merges;
    std::vector<OpenpyxlColumn> columns;
    std::vector<OpenpyxlRow> rows;

    const OpenpyxlCell* cell(std::string_view address) const;
    // The cell's text; nothing when the sheet has no such cell.
    std::optional<std::string> text(std::string_view address) const;
    // Width of the entry covering the column; nothing when none covers it.
    std::optional<double> column_width(std::uint32_t col) const;
    std::optional<double> row_height(std::uint32_t row) const;
    bool column_hidden(std::uint32_t col) const;
    bool row_hidden(std::uint32_t row) const;
};

struct OpenpyxlBook {
    bool date1904 = false;
    std::vector<OpenpyxlSheet> sheets;

    const OpenpyxlSheet* sheet(std::string_view name) const;
    std::vector<std::string> sheet_names() const;
};

// The dump text, or openpyxl's error (with the file name) when it cannot read the file.
std::expected<std::string, std::string> openpyxl_dump_text(const std::filesystem::path& workbook);
// The dump, parsed.
std::expected<OpenpyxlBook, std::string> openpyxl_read(const std::filesystem::path& workbook);
std::expected<OpenpyxlBook, std::string> parse_openpyxl_dump(std::string_view text);

// The field escapes of the dump format ("\\", "\t", "\n", "\r"); talvor-cli dump uses the same.
std::string escape_field(std::string_view text);
std::string unescape_field(std::string_view text);

// "B3" -> (row 3, col 2); nothing for text that is not a plain A1 address.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_a1(std::string_view address);

}  // namespace test_support
