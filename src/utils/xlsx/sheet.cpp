#include "utils/xlsx/sheet.hpp"

#include <ctime>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "utils/xlsx/path.hpp"

namespace talvorlib::utils::xlsx::sheet {

namespace {

void print_missing_cell(std::string_view address) {
    fmt::print("the coordinate {} is NULL\n", address);
    std::fflush(stdout);
}

}  // namespace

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
    if (auto index = sheet_id.as_index()) {
        return *index < book.sheet_count() ? book.sheet(static_cast<std::size_t>(*index)) : nullptr;
    }
    return book.find_sheet(*sheet_id.as_name());
}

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
    const ::xlsx::Worksheet* selected = find_sheet(*book, sheet_id);
    if (selected == nullptr) {
        return std::unexpected(Errorx::sheet_not_found());
    }
    ::xlsx::Worksheet sheet_copy = *selected;
    return SheetReaderWriter(std::move(path), std::move(sheet_id), std::move(*book), std::move(sheet_copy),
                             !file_there);
}

std::expected<SheetReaderWriter, Errorx> SheetReaderWriter::open_default() {
    return open(default_book_path(), SheetID::name("Sheet1"));
}

SheetReaderWriter::SheetReaderWriter(std::string path, SheetID sheet_id, ::xlsx::Workbook book,
                                     ::xlsx::Worksheet sheet, bool created)
    : m_path(std::move(path)),
      m_sheet_id(std::move(sheet_id)),
      m_book(std::move(book)),
      m_sheet(std::move(sheet)),
      m_unsaved(created) {}

SheetReaderWriter::SheetReaderWriter(SheetReaderWriter&& other) noexcept
    : m_path(std::move(other.m_path)),
      m_sheet_id(std::move(other.m_sheet_id)),
      m_book(std::move(other.m_book)),
      m_sheet(std::move(other.m_sheet)),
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
        m_sheet = std::move(other.m_sheet);
        m_unsaved = other.m_unsaved;
        m_owns_book = other.m_owns_book;
        other.m_owns_book = false;
        other.m_unsaved = false;
    }
    return *this;
}

SheetReaderWriter::~SheetReaderWriter() {
    if (!m_owns_book || !m_unsaved) {
        return;
    }
    if (auto written = save(); !written) {
        fmt::print("Failed to write Excel file: {}\n", written.error().text());
        std::fflush(stdout);
    }
}

const ::xlsx::Cell* SheetReaderWriter::read_cell(std::string_view address) const {
    const ::xlsx::Cell* cell = m_sheet.find_cell(address);
    if (cell == nullptr) {
        print_missing_cell(address);
    }
    return cell;
}

std::optional<std::string> SheetReaderWriter::get_value(std::string_view address) const {
    const ::xlsx::Cell* cell = read_cell(address);
    if (cell == nullptr) {
        return std::nullopt;
    }
    return cell->text();
}

std::optional<::xlsx::Style> SheetReaderWriter::get_style(std::string_view address) const {
    const ::xlsx::Cell* cell = read_cell(address);
    if (cell == nullptr) {
        return std::nullopt;
    }
    // The copy's style ids are ids of m_book: styles are only ever added to it.
    return m_book.style(cell->style);
}

std::pair<std::uint32_t, std::uint32_t> SheetReaderWriter::get_highest_col_and_row() const {
    return {m_sheet.highest_col(), m_sheet.highest_row()};
}

std::expected<::xlsx::Cell*, Errorx> SheetReaderWriter::cell_for_write(std::string_view address) {
    ::xlsx::Worksheet* target = find_sheet(m_book, m_sheet_id);
    if (target == nullptr) {
        return std::unexpected(Errorx::sheet_not_found());
    }
    if (!::xlsx::parse_cell_ref(address)) {
        return std::unexpected(Errorx::invalid_coordinate(std::string(address)));
    }
    auto cell = target->get_or_create_cell(address);
    if (!cell) {
        return std::unexpected(Errorx::invalid_coordinate(std::string(address)));
    }
    return *cell;
}

std::expected<void, Errorx> SheetReaderWriter::set_value(std::string_view address, std::string_view value) {
    auto cell = cell_for_write(address);
    if (!cell) {
        return std::unexpected(cell.error());
    }
    (*cell)->assign_text(value);
    m_unsaved = true;
    return {};
}

std::expected<void, Errorx> SheetReaderWriter::set_style(std::string_view address, const ::xlsx::Style& style) {
    auto cell = cell_for_write(address);
    if (!cell) {
        return std::unexpected(cell.error());
    }
    // Styles live in the workbook, cells only name them: interning changes no sheet.
    (*cell)->style = m_book.intern_style(style);
    m_unsaved = true;
    return {};
}

std::expected<void, Errorx> SheetReaderWriter::add_merge(std::string_view range) {
    ::xlsx::Worksheet* target = find_sheet(m_book, m_sheet_id);
    if (target == nullptr) {
        return std::unexpected(Errorx::sheet_not_found());
    }
    if (auto added = target->add_merge(range); !added) {
        return std::unexpected(Errorx::invalid_coordinate(std::string(range)));
    }
    m_unsaved = true;
    return {};
}

std::expected<void, ::xlsx::Error> SheetReaderWriter::save() {
    auto written = m_book.write(path::from_utf8(m_path));
    if (!written) {
        return written;
    }
    m_unsaved = false;
    return {};
}

}  // namespace talvorlib::utils::xlsx::sheet
