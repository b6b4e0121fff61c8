/*
 * Implements the cell, formula and sheet types declared in worksheet.hpp. A cell keeps a short
 * text, a number or a boolean in its own bytes; longer texts and rich texts go into
 * reference-counted blocks that copies share, and the last release frees them. A worksheet keeps
 * its rows sorted by number and each row's cells sorted by column, so every lookup is a binary
 * search. Every call that can change a sheet first calls touch(), which marks the sheet as changed
 * and, on the first change, drops the part held as read while keeping the fields that identify the
 * sheet.
 */
#include <xlsx/worksheet.hpp>

#include <algorithm>
#include <limits>
#include <new>
#include <stdexcept>

#include <xlsx/detail/formula.hpp>
#include <xlsx/detail/source.hpp>

namespace xlsx {

// --- Formula, Cell, MergedRange ---------------------------------------------

Formula::Formula(std::string text) : m_text(std::make_unique<std::string>(std::move(text))) {}
// Deep copy: each copy owns its own string, so changing one formula never changes another cell's.
Formula::Formula(const Formula& other) : m_text(other.m_text ? std::make_unique<std::string>(*other.m_text) : nullptr) {}
Formula& Formula::operator=(const Formula& other) {
    if (this != &other) m_text = other.m_text ? std::make_unique<std::string>(*other.m_text) : nullptr;
    return *this;
}
// A cell without a formula gets a static empty string, so callers always receive a valid
// reference.
const std::string& Formula::text() const {
    static const std::string none;
    return m_text ? *m_text : none;
}

// --- shared texts ---------------------------------------------------------------

namespace detail {

// Lays out one allocation: the header followed directly by the text bytes, which view() reads
// through `this + 1`. The size field is 32 bits, so longer texts are refused before any memory is
// taken.
const SharedText* SharedText::make(std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) throw std::length_error("a cell's text of 4 GiB or more");
    void* memory = ::operator new(sizeof(SharedText) + text.size());
    // Placement-new starts the count at one for the cell that asked for the block.
    auto* block = new (memory) SharedText{{1}, static_cast<std::uint32_t>(text.size())};
    std::memcpy(static_cast<char*>(memory) + sizeof(SharedText), text.data(), text.size());
    return block;
}

// The block came from raw operator new with extra room for the text, so it is destroyed in place
// and handed back the same way, not with delete.
void SharedText::destroy() const noexcept {
    this->~SharedText();
    ::operator delete(const_cast<SharedText*>(this));
}

// The count starts at one, as for a SharedText; the runs are moved in, not copied.
const SharedRichText* SharedRichText::make(RichText text) { return new SharedRichText{{1}, std::move(text)}; }

}  // namespace detail

// --- Cell -------------------------------------------------------------------------

Cell& Cell::operator=(const Cell& other) {
    if (this == &other) return *this;
    m_formula = other.m_formula;
    col = other.col;
    style = other.style;
    copy_value(other);
    return *this;
}

// Releases this cell's own block before taking over `other`'s bytes; `other` is left Empty, so its
// destructor releases nothing and the shared count stays the same.
Cell& Cell::operator=(Cell&& other) noexcept {
    if (this == &other) return *this;
    m_formula = std::move(other.m_formula);
    col = other.col;
    style = other.style;
    release_held();
    steal_held(other);
    return *this;
}

// Folds the inline and shared forms into one kind: a 3-byte "ABC" (ShortText) and a 40-byte text
// (LongText) both report Text.
ValueKind Cell::kind() const {
    switch (m_held) {
        case Held::Empty: return ValueKind::Empty;
        case Held::Number: return ValueKind::Number;
        case Held::Boolean: return ValueKind::Boolean;
        case Held::ShortText:
        case Held::LongText: return ValueKind::Text;
        case Held::ShortError:
        case Held::LongError: return ValueKind::Error;
        case Held::Rich: return ValueKind::RichText;
    }
    // Reached only for a Held value outside the enum.
    return ValueKind::Empty;
}

CellValue Cell::value() const {
    switch (kind()) {
        case ValueKind::Empty: return std::monostate{};
        case ValueKind::Text: return std::string(text_value());
        case ValueKind::RichText: return rich_text();
        case ValueKind::Number: return number();
        case ValueKind::Boolean: return boolean();
        case ValueKind::Error: return ErrorValue{std::string(error_code())};
    }
    return std::monostate{};
}

// Only rich text is flattened, to its plain string; every other kind is returned as value() gives
// it.
CellValue Cell::plain_value() const {
    if (m_held == Held::Rich) return rich_text().plain_text();
    return value();
}

// A long text is never blank: hold_text stores only texts over 14 bytes as blocks. A rich text
// with no runs counts as blank, since all_of is true on an empty range.
bool Cell::blank() const {
    switch (kind()) {
        case ValueKind::Empty: return true;
        case ValueKind::Text: return m_held == Held::ShortText && m_size == 0;
        case ValueKind::RichText:
            return std::ranges::all_of(rich_text().runs, [](const RichTextRun& run) { return run.text.empty(); });
        default: return false;
    }
}

const RichText& Cell::rich_text() const {
    static const RichText none;
    return m_held == Held::Rich ? shared_rich()->text : none;
}

// The bits are copied out with memcpy, which is well defined for a byte array, rather than read
// through a cast pointer; any other kind gives 0.0.
double Cell::number() const {
    if (m_held != Held::Number) return 0.0;
    double number;
    std::memcpy(&number, m_payload, sizeof number);
    return number;
}

// Text and error codes come back as stored. A number goes through format_number, and a boolean
// becomes "TRUE" or "FALSE".
std::string Cell::text() const {
    switch (kind()) {
        case ValueKind::Empty: return {};
        case ValueKind::Text:
        case ValueKind::Error: return std::string(held_text());
        case ValueKind::RichText: return rich_text().plain_text();
        case ValueKind::Number: return format_number(number());
        case ValueKind::Boolean: return boolean() ? "TRUE" : "FALSE";
    }
    return {};
}

// The variant's alternative picks the setter. The rich text is moved out of the by-value
// parameter, so no second copy of its runs is made.
void Cell::set_value(CellValue value) {
    struct Store {
        Cell& cell;
        void operator()(std::monostate) const { cell.clear_value(); }
        void operator()(const std::string& text) const { cell.set_text_value(text); }
        void operator()(RichText& text) const { cell.set_rich_text(std::move(text)); }
        void operator()(double number) const { cell.set_number(number); }
        void operator()(bool flag) const { cell.set_boolean(flag); }
        void operator()(const ErrorValue& error) const { cell.set_error(error.code); }
    };
    std::visit(Store{*this}, value);
}

// The new text is laid out before the old one is let go: `text` may be a view
// of this very cell's value.
void Cell::hold_text(std::string_view text, bool error) {
    // Zero-filled, so the bytes past a short text's length are always zero.
    unsigned char payload[short_text_bytes] = {};
    std::uint8_t size = 0;
    Held held;
    if (text.size() <= short_text_bytes) {
        if (!text.empty()) std::memcpy(payload, text.data(), text.size());
        size = static_cast<std::uint8_t>(text.size());
        held = error ? Held::ShortError : Held::ShortText;
    } else {
        // Made before release_held: if make throws (length_error or bad_alloc), the cell keeps its
        // old value unchanged.
        const detail::SharedText* block = detail::SharedText::make(text);
        std::memcpy(payload, &block, sizeof block);
        held = error ? Held::LongError : Held::LongText;
    }
    release_held();
    std::memcpy(m_payload, payload, sizeof m_payload);
    m_size = size;
    m_held = held;
}

void Cell::set_number(double number) noexcept {
    release_held();
    // Clears the bytes past the double, so nothing of an earlier short text stays in the payload.
    std::memset(m_payload, 0, sizeof m_payload);
    std::memcpy(m_payload, &number, sizeof number);
    m_size = 0;
    m_held = Held::Number;
}

void Cell::set_boolean(bool flag) noexcept {
    release_held();
    std::memset(m_payload, 0, sizeof m_payload);
    m_payload[0] = flag ? 1 : 0;
    m_size = 0;
    m_held = Held::Boolean;
}

void Cell::set_rich_text(RichText text) {
    // As in hold_text, the block exists before the old value is released, so a failed allocation
    // leaves the cell as it was.
    const detail::SharedRichText* block = detail::SharedRichText::make(std::move(text));
    release_held();
    std::memset(m_payload, 0, sizeof m_payload);
    std::memcpy(m_payload, &block, sizeof block);
    m_size = 0;
    m_held = Held::Rich;
}

void Cell::clear_value() noexcept {
    release_held();
    std::memset(m_payload, 0, sizeof m_payload);
    m_size = 0;
    m_held = Held::Empty;
}

void Cell::copy_value(const Cell& source) {
    if (this == &source) return;
    // Taken before the old value goes: both may be one shared block.
    source.add_held_ref();
    release_held();
    copy_held_bytes(source);
}

// A rich source becomes a plain Text in this cell, so runs and fonts are not carried across; every
// other kind is shared or copied as copy_value does.
void Cell::copy_plain_value(const Cell& source) {
    if (source.m_held == Held::Rich) set_text_value(source.rich_text().plain_text());
    else copy_value(source);
}

// The formula is cleared after the value is stored, so the cell ends up as a constant holding the
// typed value.
void Cell::assign_text(std::string_view text) {
    set_value(typed_value(text));
    m_formula.clear();
}

// Formulas compare by text, so two cells without a formula are equal on that count. Numbers use
// ==, so a NaN never equals itself and 0.0 equals -0.0.
bool Cell::operator==(const Cell& other) const {
    if (col != other.col || style != other.style || kind() != other.kind() || !(m_formula == other.m_formula))
        return false;
    switch (kind()) {
        case ValueKind::Empty: return true;
        case ValueKind::Text:
        case ValueKind::Error: return held_text() == other.held_text();
        case ValueKind::RichText: return rich_text() == other.rich_text();
        case ValueKind::Number: return number() == other.number();
        case ValueKind::Boolean: return boolean() == other.boolean();
    }
    return false;
}

// A range with both corners gives "A1:C3"; one read as a single cell gives just "A1".
std::string MergedRange::text() const {
    std::string text = cell_ref_text(first);
    if (last) {
        text += ':';
        text += cell_ref_text(*last);
    }
    return text;
}

// --- Worksheet ----------------------------------------------------------------

Worksheet::Worksheet(std::string name) : m_name(std::move(name)) {}
Worksheet::Worksheet(const Worksheet&) = default;
Worksheet& Worksheet::operator=(const Worksheet&) = default;
Worksheet::Worksheet(Worksheet&&) noexcept = default;
Worksheet& Worksheet::operator=(Worksheet&&) noexcept = default;
Worksheet::~Worksheet() = default;

// Only the first change of an unchanged sheet with stored or original content builds the lean
// source. The old source is shared and const, so copies of the sheet made before still hold the
// full part.
void Worksheet::touch() {
    if (!m_modified && m_source && (m_source->stored || !m_source->original.empty())) {
        // A changed sheet is written anew from its cells, so the part as read
        // (often the largest thing held besides the cells) is let go now.
        auto lean = std::make_shared<detail::SheetSource>();
        lean->part_name = m_source->part_name;
        lean->rel_id = m_source->rel_id;
        lean->sheet_id = m_source->sheet_id;
        lean->visibility = m_source->visibility;
        lean->worksheet = m_source->worksheet;
        lean->inflated_size = m_source->inflated_size;
        lean->split = m_source->split;
        m_source = std::move(lean);
    }
    m_modified = true;
}

void Worksheet::set_visibility(Visibility visibility) {
    // Visibility lives in the workbook part, not in the sheet's own part.
    m_visibility = visibility;
}

// The default row height, the source and the modified and formula flags are left out, so a created
// sheet and a read sheet with equal content compare equal.
bool Worksheet::operator==(const Worksheet& other) const {
    return m_name == other.m_name && m_visibility == other.m_visibility && m_rows == other.m_rows &&
           m_columns == other.m_columns && m_merged_ranges == other.m_merged_ranges;
}

namespace {

// Binary search needing m_rows sorted by number; it returns the first row numbered at or above
// `number`, which is also the spot where a new row keeps the order.
template <class Rows>
auto row_position(Rows& rows, std::uint32_t number) {
    return std::lower_bound(rows.begin(), rows.end(), number,
                            [](const Row& row, std::uint32_t n) { return row.number < n; });
}

// Same search over one row's cells by column.
template <class Cells>
auto cell_position(Cells& cells, std::uint32_t col) {
    return std::lower_bound(cells.begin(), cells.end(), col,
                            [](const Cell& cell, std::uint32_t c) { return cell.col < c; });
}

Row new_row(std::uint32_t number) {
    Row row;
    row.number = number;
    return row;
}

Cell new_cell(std::uint32_t col) {
    Cell cell;
    cell.col = col;
    return cell;
}

// A single-column entry whose other fields keep ColumnEntry's defaults.
ColumnEntry new_column(std::uint32_t col) {
    ColumnEntry entry;
    entry.min = entry.max = col;
    return entry;
}

// For column 0 and row 5 the message reads "cell (column 0, row 5) lies outside A1:XFD1048576".
Error out_of_range(std::uint32_t col, std::uint32_t row) {
    return Error("cell (column " + std::to_string(col) + ", row " + std::to_string(row) +
                 ") lies outside A1:XFD1048576");
}

Error bad_reference(std::string_view text) {
    std::string message(1, '"');
    message += text;
    message += "\" is not a cell reference within A1:XFD1048576";
    return Error(std::move(message));
}

}  // namespace

const Row* Worksheet::find_row(std::uint32_t row) const {
    auto it = row_position(m_rows, row);
    return it != m_rows.end() && it->number == row ? &*it : nullptr;
}

// Calls touch() even when nothing is found, because the caller may change the row through the
// returned pointer.
Row* Worksheet::find_row(std::uint32_t row) {
    touch();
    auto it = row_position(m_rows, row);
    return it != m_rows.end() && it->number == row ? &*it : nullptr;
}

std::expected<Row*, Error> Worksheet::get_or_create_row(std::uint32_t row) {
    // Column 1 only fills the error text; the check itself is on the row.
    if (row < 1 || row > max_row) return std::unexpected(out_of_range(1, row));
    touch();
    if (m_rows.empty() || m_rows.back().number < row) {
        m_rows.push_back(new_row(row));
        return &m_rows.back();
    }
    // Sheets are mostly written row after row: the last row is asked for again and again.
    if (m_rows.back().number == row) return &m_rows.back();
    auto it = row_position(m_rows, row);
    // Inserting into the vector moves later rows, so a Row* taken before this call may no longer
    // be valid.
    if (it == m_rows.end() || it->number != row) it = m_rows.insert(it, new_row(row));
    return &*it;
}

const Cell* Worksheet::find_cell(std::uint32_t col, std::uint32_t row) const {
    const Row* entry = find_row(row);
    if (!entry) return nullptr;
    auto it = cell_position(entry->cells, col);
    return it != entry->cells.end() && it->col == col ? &*it : nullptr;
}

// Shares the search with the const form; the const_cast is sound because `this` is non-const here.
Cell* Worksheet::find_cell(std::uint32_t col, std::uint32_t row) {
    touch();
    return const_cast<Cell*>(std::as_const(*this).find_cell(col, row));
}

const Cell* Worksheet::find_cell(std::string_view a1) const {
    auto ref = parse_cell_ref(a1);
    return ref ? find_cell(ref->col, ref->row) : nullptr;
}

Cell* Worksheet::find_cell(std::string_view a1) {
    touch();
    return const_cast<Cell*>(std::as_const(*this).find_cell(a1));
}

std::expected<Cell*, Error> Worksheet::get_or_create_cell(std::uint32_t col, std::uint32_t row) {
    if (!CellRef{col, row}.in_range()) return std::unexpected(out_of_range(col, row));
    // The position was checked above, so the row call cannot fail and is dereferenced without a
    // test.
    Row* entry = *get_or_create_row(row);
    auto& cells = entry->cells;
    // Rows grow by a quarter, not double: adding one column to every row of a
    // big sheet would otherwise double the memory of its cells. A row's first
    // cell makes room for as many as the row before holds: rows written one
    // after the other are mostly as wide as each other, and then grow once.
    if (cells.size() == cells.capacity()) {
        // A full row of 40 cells grows to 40 + 10 = 50 slots; one of 8 grows to 8 + 4 = 12, since
        // the least step is 4.
        std::size_t room = cells.size() + std::max<std::size_t>(4, cells.size() / 4);
        // A row's first cell after a row of 300 cells reserves 300 at once. `entry - 1` is the
        // previous row entry in the vector.
        if (cells.empty() && entry != m_rows.data()) room = std::max(room, (entry - 1)->cells.size());
        cells.reserve(room);
    }
    // Cells mostly arrive in rising column order, so appending skips the binary search.
    if (cells.empty() || cells.back().col < col) {
        cells.push_back(new_cell(col));
        return &cells.back();
    }
    auto it = cell_position(cells, col);
    if (it == cells.end() || it->col != col) it = cells.insert(it, new_cell(col));
    return &*it;
}

std::expected<Cell*, Error> Worksheet::get_or_create_cell(std::string_view a1) {
    auto ref = parse_cell_ref(a1);
    if (!ref) return std::unexpected(bad_reference(a1));
    return get_or_create_cell(ref->col, ref->row);
}

std::size_t Worksheet::cell_count() const {
    std::size_t count = 0;
    for (const auto& row : m_rows) count += row.cells.size();
    return count;
}

// Cells are sorted by column, so each row's last cell holds its highest column.
std::uint32_t Worksheet::highest_col() const {
    std::uint32_t highest = 0;
    for (const auto& row : m_rows)
        if (!row.cells.empty()) highest = std::max(highest, row.cells.back().col);
    return highest;
}

// Scans from the last row and skips entries without cells (height or style only); an empty sheet
// gives 0.
std::uint32_t Worksheet::highest_row() const {
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it)
        if (!it->cells.empty()) return it->number;
    return 0;
}

// Needs entries sorted by min and not overlapping. With entries 1–2 and 5–9, col 4 finds 5–9,
// steps back to 1–2, and 4 > 2 gives nullptr.
const ColumnEntry* Worksheet::find_column(std::uint32_t col) const {
    auto it = std::upper_bound(m_columns.begin(), m_columns.end(), col,
                               [](std::uint32_t c, const ColumnEntry& entry) { return c < entry.min; });
    if (it == m_columns.begin()) return nullptr;
    --it;
    return col <= it->max ? &*it : nullptr;
}

std::expected<ColumnEntry*, Error> Worksheet::get_or_create_column(std::uint32_t col) {
    if (col < 1 || col > max_col) return std::unexpected(out_of_range(col, 1));
    touch();
    auto it = std::upper_bound(m_columns.begin(), m_columns.end(), col,
                               [](std::uint32_t c, const ColumnEntry& entry) { return c < entry.min; });
    // True when the entry starting at or before `col` reaches it; else a new single-column entry
    // is inserted at `it`, keeping the order.
    if (it != m_columns.begin() && col <= std::prev(it)->max) {
        --it;
        if (it->min == it->max) return &*it;
        // Split the wider entry so the caller's change stays with this column.
        ColumnEntry before = *it, single = *it, after = *it;
        // For an entry 3–7 and col 5: before 3–4, single 5, after 6–7, and the pointer is to the
        // middle piece. For col 3 the before piece (3–2) is empty and dropped.
        before.max = col - 1;
        single.min = single.max = col;
        after.min = col + 1;
        std::vector<ColumnEntry> pieces;
        if (before.min <= before.max) pieces.push_back(before);
        pieces.push_back(single);
        if (after.min <= after.max) pieces.push_back(after);
        // The index of the single piece is taken before the vector changes, because erase and
        // insert can move every element.
        std::size_t at = static_cast<std::size_t>(it - m_columns.begin()) + (before.min <= before.max ? 1 : 0);
        it = m_columns.erase(it);
        m_columns.insert(it, pieces.begin(), pieces.end());
        return &m_columns[at];
    }
    it = m_columns.insert(it, new_column(col));
    return &*it;
}

namespace {

// "A1:C3" gives both corners; "A1" with no colon gives a range with no last corner. A bad ref on
// either side gives nullopt.
std::optional<MergedRange> parse_range(std::string_view text) {
    auto colon = text.find(':');
    auto first = parse_cell_ref(text.substr(0, colon));
    if (!first) return std::nullopt;
    if (colon == std::string_view::npos) return MergedRange{*first, std::nullopt};
    auto last = parse_cell_ref(text.substr(colon + 1));
    if (!last) return std::nullopt;
    return MergedRange{*first, *last};
}

}  // namespace

std::expected<void, Error> Worksheet::add_merge(std::string_view range_text) {
    auto range = parse_range(range_text);
    if (!range) {
        std::string message(1, '"');
        message += range_text;
        message += "\" is not a range within A1:XFD1048576";
        return std::unexpected(Error(std::move(message)));
    }
    touch();
    m_merged_ranges.push_back(*range);
    return {};
}

// Each corner is checked to lie within the sheet; their order is not checked.
std::expected<void, Error> Worksheet::add_merge(CellRef first, CellRef last) {
    if (!first.in_range()) return std::unexpected(out_of_range(first.col, first.row));
    if (!last.in_range()) return std::unexpected(out_of_range(last.col, last.row));
    touch();
    m_merged_ranges.push_back(MergedRange{first, last});
    return {};
}

std::expected<void, Error> Worksheet::insert_rows(std::uint32_t before, std::uint32_t count) {
    if (before < 1 || before > max_row) return std::unexpected(out_of_range(1, before));
    // A zero count returns before touch(), so the sheet is not marked as changed.
    if (count == 0) return {};
    auto moves = [&](std::uint32_t row) { return row >= before; };
    // With count 2, a row r at or after `before` fails when r > 1048574; the last row is the
    // highest, so testing it alone covers all rows.
    auto too_far = [&](std::uint32_t row) { return moves(row) && (row > max_row - count); };
    if (!m_rows.empty() && too_far(m_rows.back().number))
        return std::unexpected(Error("inserting " + std::to_string(count) + " row(s) before row " +
                                     std::to_string(before) + " would move row " +
                                     std::to_string(m_rows.back().number) + " past row 1048576"));
    // Every merged range is checked before anything moves, so a failure leaves the sheet
    // unchanged.
    for (const auto& range : m_merged_ranges) {
        // The bottom is the lower of the two corners, so a range stored with its corners swapped
        // is still measured by its lowest row.
        std::uint32_t bottom = range.last ? std::max(range.first.row, range.last->row) : range.first.row;
        if (too_far(bottom))
            return std::unexpected(Error("inserting rows before row " + std::to_string(before) +
                                         " would move merged range " + range.text() + " past row 1048576"));
    }
    touch();
    // Row entries at or after `before` are renumbered in place; their order stays the same, so no
    // sort is needed.
    for (auto it = row_position(m_rows, before); it != m_rows.end(); ++it) it->number += count;
    if (m_has_formulas) {
        // References naming another sheet are kept as they are. A reference on this sheet at or
        // below `before` moves down, and returning false tells rewrite_references it went past
        // max_row.
        auto move = [&](detail::FormulaRef& ref) {
            if (ref.sheet && *ref.sheet != m_name) return true;
            if (ref.row >= before) ref.row += count;
            return ref.row <= max_row;
        };
        for (auto& row : m_rows)
            for (auto& cell : row.cells)
                if (cell.has_formula()) cell.set_formula(Formula(detail::rewrite_references(cell.formula().text(), move)));
    }
    // Each corner moves on its own: a range from row 2 to row 8, with 3 rows inserted before row
    // 5, keeps its top and ends at row 11.
    for (auto& range : m_merged_ranges) {
        if (moves(range.first.row)) range.first.row += count;
        if (range.last && moves(range.last->row)) range.last->row += count;
    }
    return {};
}

}  // namespace xlsx
