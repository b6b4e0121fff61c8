/*
 * Opens, reads and writes one sheet of a workbook file. open reads an existing file or creates an
 * empty book when there is none, selects the sheet by index or name, and marks a created book
 * unsaved. Reads search the sheet with a row hint and print a line for each absent cell; every
 * write first snapshots the selected sheet once, then marks the accessor unsaved. The destructor
 * saves an owned, unsaved book, and moving hands ownership to the target, so only one accessor
 * writes the book back.
 */
#include "utils/xlsx/sheet.hpp"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "defs/table/coordinate.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::utils::xlsx::sheet {

namespace {

// Sheets of the rule modes have many absent cells; flushing on each line
// would cost more than the reading, so the line stays in stdout's buffer.
void print_missing_cell(std::string_view address) { fmt::print("{}", missing_cell_line(address)); }

}  // namespace

// The line printed for an absent cell, with the address as given: "B7" gives "the coordinate B7 is
// NULL" and a newline.
std::string missing_cell_line(std::string_view address) { return fmt::format("the coordinate {} is NULL\n", address); }

// Names a new book after the local time to the second, fields joined by dashes, plus ".xlsx"; each
// platform has its own thread-safe local-time call, with its own argument order, and a four-digit
// year gives 19 characters, well inside the buffer.
std::string default_book_path(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[64];
    std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d-%H-%M-%S", &local);
    return std::string(text, length) + ".xlsx";
}

::xlsx::Worksheet* find_sheet(::xlsx::Workbook& book, const SheetID& sheet_id) {
    // An index counts from zero and must be below sheet_count, or there is no sheet; otherwise the
    // id holds a name, which goes to the book's own lookup.
    if (auto index = sheet_id.as_index()) {
        return *index < book.sheet_count() ? book.sheet(static_cast<std::size_t>(*index)) : nullptr;
    }
    return book.find_sheet(*sheet_id.as_name());
}

// The const overload shares the lookup by casting const away and hands back only a const pointer.
const ::xlsx::Worksheet* find_sheet(const ::xlsx::Workbook& book, const SheetID& sheet_id) {
    return find_sheet(const_cast<::xlsx::Workbook&>(book), sheet_id);
}

std::expected<SheetReaderWriter, Errorx> SheetReaderWriter::open(std::string path, SheetID sheet_id) {
    const std::filesystem::path file = path::from_utf8(path);
    std::error_code ec;
    // When the file's existence cannot even be checked, reading it gives the error to report.
    const bool file_there = std::filesystem::exists(file, ec) || ec;

    auto book = file_there ? ::xlsx::Workbook::read(file) : ::xlsx::Workbook::create();
    if (!book) {
        return std::unexpected(Errorx(Errorx::BookNotFound{std::move(book.error())}));
    }
    ::xlsx::Worksheet* selected = find_sheet(*book, sheet_id);
    if (selected == nullptr) {
        return std::unexpected(Errorx::sheet_not_found());
    }
    // A book created here starts unsaved, so the destructor writes it to path even if nothing is
    // ever set.
    return SheetReaderWriter(std::move(path), std::move(sheet_id), std::move(*book), selected, !file_there);
}

std::expected<SheetReaderWriter, Errorx> SheetReaderWriter::open_existing(std::string path, SheetID sheet_id) {
    std::error_code ec;
    // When existence cannot be checked, open() reads the file and reports why it cannot.
    if (!std::filesystem::exists(path::from_utf8(path), ec) && !ec) {
        // Unlike open, a file that is surely absent is an error here, not a new book.
        return std::unexpected(Errorx(Errorx::BookNotFound{::xlsx::Error(::xlsx::ErrorKind::Missing, path, "no such file")}));
    }
    return open(std::move(path), std::move(sheet_id));
}

std::expected<SheetReaderWriter, Errorx> SheetReaderWriter::open_default() {
    // The timestamped path normally names no file, so open creates a book, which must hold a sheet
    // named Sheet1 or the call fails with sheet_not_found.
    return open(default_book_path(), SheetID::name("Sheet1"));
}

SheetReaderWriter::SheetReaderWriter(std::string path, SheetID sheet_id, ::xlsx::Workbook book,
                                     ::xlsx::Worksheet* selected, bool created)
    : m_path(std::move(path)),
      m_sheet_id(std::move(sheet_id)),
      m_book(std::move(book)),
      m_selected(selected),
      m_unsaved(created) {}

// The source loses ownership and its unsaved mark, so its destructor returns without saving.
SheetReaderWriter::SheetReaderWriter(SheetReaderWriter&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_sheet_id(std::move(other.m_sheet_id)),
      m_book(std::move(other.m_book)),
      m_selected(other.m_selected),
      m_snapshot(std::move(other.m_snapshot)),
      m_unsaved(other.m_unsaved),
      m_owns_book(other.m_owns_book) {
    other.m_owns_book = false;
    other.m_unsaved = false;
}

SheetReaderWriter& SheetReaderWriter::operator=(SheetReaderWriter&& other) noexcept {
    if (this != &other) {
        // The accessor being replaced is released here, with its write-back.
        SheetReaderWriter released(std::move(*this));
        m_path = std::move(other.m_path);
        m_sheet_id = std::move(other.m_sheet_id);
        m_book = std::move(other.m_book);
        m_selected = other.m_selected;
        m_snapshot = std::move(other.m_snapshot);
        m_unsaved = other.m_unsaved;
        m_owns_book = other.m_owns_book;
        other.m_owns_book = false;
        other.m_unsaved = false;
    }
    return *this;
}

SheetReaderWriter::~SheetReaderWriter() {
    // Only the accessor that owns the book and holds changes writes it; a moved-from one, or one
    // just saved, does nothing.
    if (!m_owns_book || !m_unsaved) {
        return;
    }
    if (auto written = save(); !written) {
        // A destructor cannot return the error, so a failed save is printed and stdout flushed at
        // once, unlike the buffered missing-cell lines.
        fmt::print("Failed to write Excel file: {}\n", written.error().text());
        std::fflush(stdout);
    }
}

const ::xlsx::Cell* SheetReaderWriter::find_read_cell(std::uint32_t row, std::uint32_t col) const {
    const auto& rows = read_sheet().rows();
    // Readers mostly walk down a sheet: the row found last and the one after it
    // are tried before searching all rows.
    const ::xlsx::Row* entry = nullptr;
    // With hint 4 only rows[4] and rows[5] are tried; the bound on rows.size() keeps a stale hint
    // from reading past the end.
    for (std::size_t i = m_row_hint; i < rows.size() && i < m_row_hint + 2; ++i) {
        if (rows[i].number == row) {
            entry = &rows[i];
            m_row_hint = i;
            break;
        }
    }
    if (entry == nullptr) {
        // The binary search needs rows sorted by number; a hit becomes the new hint, a miss leaves
        // the hint as it was.
        auto found = std::ranges::lower_bound(rows, row, {}, &::xlsx::Row::number);
        if (found == rows.end() || found->number != row) return nullptr;
        m_row_hint = static_cast<std::size_t>(found - rows.begin());
        entry = &*found;
    }
    // Cells of a row are searched the same way by column, so they too must stay in ascending
    // order.
    auto cell = std::ranges::lower_bound(entry->cells, col, {}, &::xlsx::Cell::col);
    return cell != entry->cells.end() && cell->col == col ? &*cell : nullptr;
}

const ::xlsx::Cell* SheetReaderWriter::read_cell(std::string_view address) const {
    // An address that does not parse counts as an absent cell and is printed like one.
    auto ref = ::xlsx::parse_cell_ref(address);
    const ::xlsx::Cell* cell = ref ? find_read_cell(ref->row, ref->col) : nullptr;
    if (cell == nullptr) {
        print_missing_cell(address);
    }
    return cell;
}

const ::xlsx::Cell* SheetReaderWriter::read_cell(std::uint32_t row, std::uint32_t col) const {
    const ::xlsx::Cell* cell = find_read_cell(row, col);
    if (cell == nullptr) {
        print_missing_cell(defs::table::coordinate::to_xls_addr(row, col));
    }
    return cell;
}

void SheetReaderWriter::copy_before_write() {
    // Copies the selected sheet only before the first write; later writes find the snapshot and
    // leave it unchanged.
    if (!m_snapshot) m_snapshot = std::make_unique<::xlsx::Worksheet>(*m_selected);
}

std::optional<std::string> SheetReaderWriter::get_value(std::string_view address) const {
    const ::xlsx::Cell* cell = read_cell(address);
    if (cell == nullptr) {
        return std::nullopt;
    }
    return cell->text();
}

std::optional<std::string> SheetReaderWriter::get_value(std::uint32_t row, std::uint32_t col) const {
    const ::xlsx::Cell* cell = read_cell(row, col);
    if (cell == nullptr) {
        return std::nullopt;
    }
    return cell->text();
}

std::optional<::xlsx::CellValue> SheetReaderWriter::get_cell_value(std::string_view address) const {
    const ::xlsx::Cell* cell = read_cell(address);
    if (cell == nullptr) {
        return std::nullopt;
    }
    // Gives the value through plain_value where get_value gives text(); both return nullopt and
    // print a line for an absent cell.
    return cell->plain_value();
}

std::optional<::xlsx::CellValue> SheetReaderWriter::get_cell_value(std::uint32_t row, std::uint32_t col) const {
    const ::xlsx::Cell* cell = read_cell(row, col);
    if (cell == nullptr) {
        return std::nullopt;
    }
    return cell->plain_value();
}

std::optional<::xlsx::Style> SheetReaderWriter::get_style(std::string_view address) const {
    const ::xlsx::Cell* cell = read_cell(address);
    if (cell == nullptr) {
        return std::nullopt;
    }
    // The sheet's style ids are ids of m_book: styles are only ever added to it.
    return m_book.style(cell->style);
}

std::pair<std::uint32_t, std::uint32_t> SheetReaderWriter::get_highest_col_and_row() const {
    // Column first, then row.
    return {read_sheet().highest_col(), read_sheet().highest_row()};
}

// The address as the caller wrote it, if it gave one, names the cell in the error.
std::expected<::xlsx::Cell*, Errorx> SheetReaderWriter::cell_for_write(std::uint32_t row, std::uint32_t col,
                                                                       std::optional<std::string_view> address_text) {
    auto invalid = [&] {
        return std::unexpected(Errorx::invalid_coordinate(
            address_text ? std::string(*address_text) : defs::table::coordinate::to_xls_addr(row, col)));
    };
    // The range is checked before the snapshot, so a rejected coordinate changes nothing; an
    // address that did not parse arrives as (0, 0), which names no cell.
    if (!::xlsx::CellRef{col, row}.in_range()) return invalid();
    copy_before_write();
    auto cell = m_selected->get_or_create_cell(col, row);
    // get_or_create_cell may still refuse, and that too is reported as an invalid coordinate.
    if (!cell) return invalid();
    return *cell;
}

namespace {

// (row, col) of an A1 address; (0, 0), which no cell has, when it is none.
std::pair<std::uint32_t, std::uint32_t> row_and_col(std::string_view address) {
    auto ref = ::xlsx::parse_cell_ref(address);
    return ref ? std::pair{ref->row, ref->col} : std::pair<std::uint32_t, std::uint32_t>{0, 0};
}

}  // namespace

std::expected<void, Errorx> SheetReaderWriter::store(std::uint32_t row, std::uint32_t col,
                                                     std::optional<std::string_view> address_text,
                                                     ::xlsx::CellValue value) {
    auto cell = cell_for_write(row, col, address_text);
    if (!cell) {
        return std::unexpected(cell.error());
    }
    // A text without characters empties the cell, as the stacking modes leave
    // such a cell without a value.
    if (::xlsx::is_blank(value)) {
        value = std::monostate{};
    } else if (const auto* rich = std::get_if<::xlsx::RichText>(&value)) {
        // Rich text is stored as its plain text, without its runs.
        value = rich->plain_text();
    }
    (*cell)->set_value(std::move(value));
    (*cell)->clear_formula();
    m_unsaved = true;
    return {};
}

std::expected<void, Errorx> SheetReaderWriter::set_value(std::string_view address, std::string_view value) {
    const auto [row, col] = row_and_col(address);
    return store(row, col, address, std::string(value));
}

std::expected<void, Errorx> SheetReaderWriter::set_value(std::uint32_t row, std::uint32_t col, std::string_view value) {
    return store(row, col, std::nullopt, std::string(value));
}

std::expected<void, Errorx> SheetReaderWriter::set_cell_value(std::string_view address,
                                                              const ::xlsx::CellValue& value) {
    const auto [row, col] = row_and_col(address);
    return store(row, col, address, value);
}

std::expected<void, Errorx> SheetReaderWriter::set_cell_value(std::uint32_t row, std::uint32_t col,
                                                              const ::xlsx::CellValue& value) {
    return store(row, col, std::nullopt, value);
}

// Styles go through cell_for_write too, so a bad address is rejected before the snapshot and an
// absent cell is created to carry the style.
std::expected<void, Errorx> SheetReaderWriter::set_style(std::string_view address, const ::xlsx::Style& style) {
    const auto [row, col] = row_and_col(address);
    auto cell = cell_for_write(row, col, address);
    if (!cell) {
        return std::unexpected(cell.error());
    }
    // Styles live in the workbook, cells only name them: interning changes no sheet.
    (*cell)->style = m_book.intern_style(style);
    m_unsaved = true;
    return {};
}

std::expected<void, Errorx> SheetReaderWriter::add_merge(std::string_view range) {
    copy_before_write();
    // The sheet's own add_merge judges the range; a refusal is reported as an invalid coordinate
    // quoting the range text.
    if (auto added = m_selected->add_merge(range); !added) {
        return std::unexpected(Errorx::invalid_coordinate(std::string(range)));
    }
    m_unsaved = true;
    return {};
}

std::expected<void, ::xlsx::Error> SheetReaderWriter::save() {
    // The whole book is written to the path given at open, converted from UTF-8; on failure
    // m_unsaved stays set, so the destructor tries again.
    auto written = m_book.write(path::from_utf8(m_path));
    if (!written) {
        return written;
    }
    m_unsaved = false;
    return {};
}

}  // namespace talvorlib::utils::xlsx::sheet
