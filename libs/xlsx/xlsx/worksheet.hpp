#pragma once
// One sheet of a workbook: its cells (row by row, each row's cells by column),
// row entries, column entries and merged ranges.
//
// Pointers and references handed out (Cell*, Row*, ColumnEntry*) stay valid
// until the next call that adds or removes a cell, row or column entry of the
// same sheet, or inserts rows.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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

namespace detail {

// A text too long to keep inside a cell: immutable once made, and shared by
// every cell holding it (each cell of one shared string, and each copy of
// such a cell, also into another workbook), so a text is allocated once
// however many cells use it, and a copy never points into a pool that its
// source workbook owns. Counted atomically: workbooks are read on one thread
// and copied and freed on another.
struct SharedText {
    mutable std::atomic<std::uint32_t> refs;
    std::uint32_t size;

    // A block holding a copy of `text`, its count at one. Throws
    // std::length_error for a text of 4 GiB or more.
    static const SharedText* make(std::string_view text);
    std::string_view view() const { return {reinterpret_cast<const char*>(this + 1), size}; }
    void add_ref() const noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept {
        // The last holder alone sees one, and needs no atomic write to learn it.
        if (refs.load(std::memory_order_acquire) == 1 || refs.fetch_sub(1, std::memory_order_acq_rel) == 1) destroy();
    }

private:
    void destroy() const noexcept;
};

// A rich text, shared between copies as a long text is.
struct SharedRichText {
    mutable std::atomic<std::uint32_t> refs;
    RichText text;

    static const SharedRichText* make(RichText text);
    void add_ref() const noexcept { refs.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept {
        if (refs.load(std::memory_order_acquire) == 1 || refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
};

}  // namespace detail

// A cell: its column, its style and what it holds (a value and, for a formula
// cell, the formula whose last computed value that is). The value is read and
// changed through the accessors below, so how it is stored stays the layer's
// own; `value()` gives it as a free-standing CellValue for passing around.
//
// 32 bytes: a big sheet holds millions, and their memory (the pages it takes
// and the allocations of their texts) is most of a read's cost. A text of up
// to 14 bytes (an ID, a name, a date as text, a code) lives inside the cell;
// a longer one, a rich text and a formula live out of line, texts and rich
// texts shared between the cells holding them. A text or error code seen
// through text_value() or error_code() lives as long as the cell is neither
// changed nor moved (a row's cells move when the row grows).
class Cell {
public:
    std::uint32_t col = 0;  // the cell's column; kept by the sheet, do not change
    StyleId style = 0;

    Cell() noexcept = default;
    Cell(const Cell& other) : col(other.col), style(other.style), m_formula(other.m_formula) { take_held(other); }
    Cell(Cell&& other) noexcept
        : col(other.col), style(other.style), m_formula(std::move(other.m_formula)) {
        steal_held(other);
    }
    Cell& operator=(const Cell& other);
    Cell& operator=(Cell&& other) noexcept;
    ~Cell() { release_held(); }

    ValueKind kind() const;
    // The value as a free-standing value (a copy).
    CellValue value() const;
    // The value a copy of the cell holds: see plain_value.
    CellValue plain_value() const;
    // Whether the value's text form is empty: see is_blank.
    bool blank() const;

    // Each of these is the value of its kind; a cell of another kind gives
    // the empty text, 0, false or an empty rich text.
    std::string_view text_value() const { return m_held == Held::ShortText || m_held == Held::LongText ? held_text() : std::string_view(); }
    const RichText& rich_text() const;
    double number() const;
    bool boolean() const { return m_held == Held::Boolean && m_payload[0] != 0; }
    std::string_view error_code() const { return m_held == Held::ShortError || m_held == Held::LongError ? held_text() : std::string_view(); }

    // The value as text: see render_value_text.
    std::string text() const;

    // Setters keep the formula: a formula cell's value is its cached result.
    void set_value(CellValue value);
    void set_text_value(std::string_view text) { hold_text(text, false); }
    void set_number(double number) noexcept;
    void set_boolean(bool flag) noexcept;
    void set_error(std::string_view code) { hold_text(code, true); }
    void set_rich_text(RichText text);
    void clear_value() noexcept;
    // Takes the value of `source` as it is (rich text stays rich), the formula
    // kept; a long text or rich text is shared, not copied.
    void copy_value(const Cell& source);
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

    bool operator==(const Cell& other) const;

private:
    // How the value is held: a short text or error code in m_payload (its
    // length in m_size), a long one or a rich text by a pointer to its shared
    // block in m_payload's first bytes, a number's bits there, a boolean in
    // its first byte.
    enum class Held : std::uint8_t { Empty, Number, Boolean, ShortText, LongText, ShortError, LongError, Rich };
    static constexpr std::size_t short_text_bytes = 14;

    std::string_view held_text() const {
        if (m_held == Held::ShortText || m_held == Held::ShortError)
            return {reinterpret_cast<const char*>(m_payload), m_size};
        return shared_text()->view();
    }
    const detail::SharedText* shared_text() const {
        const detail::SharedText* block;
        std::memcpy(&block, m_payload, sizeof block);
        return block;
    }
    const detail::SharedRichText* shared_rich() const {
        const detail::SharedRichText* block;
        std::memcpy(&block, m_payload, sizeof block);
        return block;
    }
    bool holds_block() const { return m_held == Held::LongText || m_held == Held::LongError || m_held == Held::Rich; }
    void hold_text(std::string_view text, bool error);
    void add_held_ref() const noexcept {
        if (m_held == Held::Rich) shared_rich()->add_ref();
        else if (holds_block()) shared_text()->add_ref();
    }
    // Copies `other`'s value into a cell that holds none, sharing its block.
    void take_held(const Cell& other) noexcept {
        other.add_held_ref();
        copy_held_bytes(other);
    }
    void copy_held_bytes(const Cell& other) noexcept {
        std::memcpy(m_payload, other.m_payload, sizeof m_payload);
        m_size = other.m_size;
        m_held = other.m_held;
    }
    // Moves `other`'s value into a cell that holds none; `other` is left empty.
    void steal_held(Cell& other) noexcept {
        copy_held_bytes(other);
        other.m_held = Held::Empty;
    }
    void release_held() noexcept {
        if (m_held == Held::Rich) shared_rich()->release();
        else if (holds_block()) shared_text()->release();
    }

    Formula m_formula;
    alignas(8) unsigned char m_payload[short_text_bytes] = {};
    std::uint8_t m_size = 0;
    Held m_held = Held::Empty;
};

static_assert(sizeof(Cell) <= 32, "a cell stays within 32 bytes: a big sheet holds millions");
static_assert(std::is_nothrow_move_constructible_v<Cell> && std::is_nothrow_move_assignable_v<Cell>,
              "a row's cells move when it grows");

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
