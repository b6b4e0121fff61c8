#pragma once
// One sheet of a workbook: its cells (row by row, each row's cells by column),
// row entries, column entries and merged ranges.
//
// Pointers and references handed out (Cell*, Row*, ColumnEntry*) stay valid
// until the next call that adds or removes a cell, row or column entry of the
// same sheet, or inserts rows.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <xlsx/cell_ref.hpp>
#include <xlsx/error.hpp>
#include <xlsx/style.hpp>
#include <xlsx/value.hpp>

namespace xlsx {

namespace detail {
struct SheetSource;
struct SheetAccess;
}

// A formula's text without the leading '=' ("SUM(A1:A3)"); empty when the
// cell has none. Shared formulas arrive expanded: every cell holds its own text.
class Formula {
public:
    Formula() = default;
    explicit Formula(std::string text);
    Formula(const Formula& other);
    Formula& operator=(const Formula& other);
    Formula(Formula&&) noexcept = default;
    Formula& operator=(Formula&&) noexcept = default;

    bool empty() const { return !m_text; }
    const std::string& text() const;
    void clear() { m_text.reset(); }

    bool operator==(const Formula& other) const { return text() == other.text(); }

private:
    // Out of line: most cells have no formula, and a cell stays small.
    std::unique_ptr<std::string> m_text;
};

// The kind of value a cell holds.
enum class ValueKind : std::uint8_t { Empty, Text, RichText, Number, Boolean, Error };

// A cell: its column, its style and what it holds (a value and, for a formula
// cell, the formula whose last computed value that is). The value is read and
// changed through the accessors below, so how it is stored stays the layer's
// own; `value()` gives it as a free-standing CellValue for passing around.
class Cell {
public:
    std::uint32_t col = 0;  // the cell's column; kept by the sheet, do not change
    StyleId style = 0;

    ValueKind kind() const;
    // The value as a free-standing value (a copy).
    CellValue value() const { return m_value; }
    // The value a copy of the cell holds: see plain_value.
    CellValue plain_value() const { return xlsx::plain_value(m_value); }
    // Whether the value's text form is empty: see is_blank.
    bool blank() const { return is_blank(m_value); }

    // Each of these is the value of its kind; a cell of another kind gives
    // the empty text, 0, false or an empty rich text.
    std::string_view text_value() const;
    const RichText& rich_text() const;
    double number() const;
    bool boolean() const;
    std::string_view error_code() const;

    // The value as text: see render_value_text.
    std::string text() const { return render_value_text(m_value); }

    // Setters keep the formula: a formula cell's value is its cached result.
    void set_value(CellValue value) { m_value = std::move(value); }
    void set_text_value(std::string_view text) { m_value = std::string(text); }
    void set_number(double number) { m_value = number; }
    void set_boolean(bool flag) { m_value = flag; }
    void set_error(std::string_view code) { m_value = ErrorValue{std::string(code)}; }
    void set_rich_text(RichText text) { m_value = std::move(text); }
    void clear_value() { m_value = std::monostate{}; }
    // Takes the value a copy of `source` holds (see plain_value), the formula
    // kept; the cheap way to copy cells, within a workbook or between two.
    void copy_plain_value(const Cell& source);
    // Stores `text` with the type it reads as (see typed_value) and removes any formula.
    void assign_text(std::string_view text);

    // For a formula cell, the formula; its value() is the last computed result.
    const Formula& formula() const { return m_formula; }
    bool has_formula() const { return !m_formula.empty(); }
    void set_formula(Formula formula) { m_formula = std::move(formula); }
    void clear_formula() { m_formula.clear(); }

    bool operator==(const Cell&) const = default;

private:
    CellValue m_value;
    Formula m_formula;
};

// A row entry. Every row that holds a cell has one; rows with only a height or
// a style have one too.
struct Row {
    std::uint32_t number = 0;    // one-based; kept by the sheet, do not change
    double height = 0.0;         // points; 0 = the default height (not written)
    bool custom_height = false;
    bool hidden = false;
    std::optional<StyleId> style;
    std::uint8_t outline_level = 0;
    bool collapsed = false;
    std::vector<Cell> cells;     // sorted by column, no two in one column

    // Sets the height and marks it as set by hand, as Excel does.
    void set_height(double points) {
        height = points;
        custom_height = true;
    }
    bool operator==(const Row&) const = default;
};

// A run of columns sharing width and formatting (<col min max>). Callers ask per
// column: find_column(c) gives the entry covering c, and get_or_create_column(c)
// splits a wider entry so the one returned covers c alone.
inline constexpr double default_column_width = 8.38;

struct ColumnEntry {
    std::uint32_t min = 1;
    std::uint32_t max = 1;
    double width = default_column_width;  // characters of the default font
    bool custom_width = false;
    bool hidden = false;
    std::optional<StyleId> style;
    std::uint8_t outline_level = 0;
    bool collapsed = false;

    void set_width(double characters) {
        width = characters;
        custom_width = true;
    }
    bool operator==(const ColumnEntry&) const = default;
};

// A merged range as stored: its first corner and, unless the file names a
// single cell, its last corner.
struct MergedRange {
    CellRef first;
    std::optional<CellRef> last;

    // "A1:C3", or "A1" for a range without an end.
    std::string text() const;
    bool operator==(const MergedRange&) const = default;
};

enum class Visibility : std::uint8_t { Visible, Hidden, VeryHidden };

class Worksheet {
public:
    explicit Worksheet(std::string name = "Sheet1");
    Worksheet(const Worksheet&);
    Worksheet& operator=(const Worksheet&);
    Worksheet(Worksheet&&) noexcept;
    Worksheet& operator=(Worksheet&&) noexcept;
    ~Worksheet();

    const std::string& name() const { return m_name; }
    Visibility visibility() const { return m_visibility; }
    void set_visibility(Visibility visibility);

    // --- cells -------------------------------------------------------------
    // Lookup without creating; nullptr when there is no cell (or the text is no
    // valid reference). The non-const forms count as a change of the sheet.
    const Cell* find_cell(std::uint32_t col, std::uint32_t row) const;
    const Cell* find_cell(std::string_view a1) const;
    Cell* find_cell(std::uint32_t col, std::uint32_t row);
    Cell* find_cell(std::string_view a1);

    // The cell at the position, created empty (style 0) when absent. Fails for
    // positions outside A1:XFD1048576 and for texts that are no reference.
    std::expected<Cell*, Error> get_or_create_cell(std::uint32_t col, std::uint32_t row);
    std::expected<Cell*, Error> get_or_create_cell(std::string_view a1);

    // Row entries in ascending row order, each with its cells by column; the
    // way to visit every cell.
    const std::vector<Row>& rows() const { return m_rows; }
    std::size_t cell_count() const;

    // Highest column / row holding a cell; 0 when the sheet has no cells.
    std::uint32_t highest_col() const;
    std::uint32_t highest_row() const;

    // --- row and column entries ---------------------------------------------
    // Makes room for `count` row entries in all: a sheet filled with a known
    // number of rows then takes no more memory than they need.
    void reserve_rows(std::size_t count) { m_rows.reserve(count); }
    const Row* find_row(std::uint32_t row) const;
    Row* find_row(std::uint32_t row);
    std::expected<Row*, Error> get_or_create_row(std::uint32_t row);

    const std::vector<ColumnEntry>& columns() const { return m_columns; }
    const ColumnEntry* find_column(std::uint32_t col) const;
    // A created entry has width default_column_width and no custom width.
    std::expected<ColumnEntry*, Error> get_or_create_column(std::uint32_t col);
    // The height in points of rows without one of their own, as the file read
    // said (sheetFormatPr defaultRowHeight, or an .xls's DEFAULTROWHEIGHT);
    // none for a created sheet, which is written with 15. A sheet written back
    // with its file's sheetFormatPr keeps that element as it was. Not part of ==.
    std::optional<double> default_row_height() const { return m_default_row_height; }

    // --- merged ranges ------------------------------------------------------
    const std::vector<MergedRange>& merged_ranges() const { return m_merged_ranges; }
    // Appends the range ("A1:C3", "$A$1:$C$3" or a single "A1"); ranges already
    // there are not consulted. Fails for text that is no range.
    std::expected<void, Error> add_merge(std::string_view range_text);
    std::expected<void, Error> add_merge(CellRef first, CellRef last);

    // --- structure ----------------------------------------------------------
    // Inserts `count` empty rows before row `before`: cells and row entries at
    // or below it move down, merged ranges below move, a merged range that
    // straddles the row grows. In a sheet read with formulas, references of
    // those formulas to this sheet's rows at or below `before` move too (a
    // reference pushed past the last row becomes #REF!); references from other
    // sheets are not changed. Cheap when nothing lies at or below the row and
    // the sheet came without formulas. Fails, changing nothing, if anything
    // would move past row 1048576.
    std::expected<void, Error> insert_rows(std::uint32_t before, std::uint32_t count = 1);

    bool operator==(const Worksheet& other) const;

private:
    friend struct detail::SheetAccess;
    void touch();

    std::string m_name;
    Visibility m_visibility = Visibility::Visible;
    std::vector<Row> m_rows;
    std::vector<ColumnEntry> m_columns;
    std::vector<MergedRange> m_merged_ranges;
    std::optional<double> m_default_row_height;
    // What the file said about this sheet beyond the model, shared between copies.
    std::shared_ptr<const detail::SheetSource> m_source;
    // Set by every change; an unchanged sheet read from a file is written back as it was.
    bool m_modified = true;
    // Whether the file gave this sheet formulas, whose references insert_rows moves.
    bool m_has_formulas = false;
};

}  // namespace xlsx
