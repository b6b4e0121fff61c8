#pragma once
// Text tables (.csv, .txt, .tsv exports of banks, ERP and government systems)
// read into cells without losing data.
//
//   auto book = xlsx::read_text_workbook("export.csv");   // settings detected
//   xlsx::TextTableOptions options;
//   options.delimiter = xlsx::TextDelimiter::Tab;          // or given
//   auto file = xlsx::TextTableFile::open("export.txt", options);
//   if (file) file->read_rows(visit_row);                  // file->settings() first
//
// Encoding: a byte-order mark decides (UTF-8, UTF-16 LE/BE); without one, text
// that is valid UTF-8 is UTF-8, anything else is GB18030 (a superset of GBK).
// Delimiter: the one of comma, tab, semicolon, "|" and runs of spaces that
// splits the most of the first 100 lines into the same number of fields.
// Quoting follows RFC 4180; CRLF, LF and CR end lines alike.
//
// Field types never lose data: ID, card and phone numbers, codes with leading
// zeros and anything that is no plain number or unambiguous date stay text
// (see type_text_field). Errors are Errors naming the file, the physical line
// (line breaks inside quotes count) and the byte offset from the file's start.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <xlsx/error.hpp>
#include <xlsx/row_source.hpp>
#include <xlsx/value.hpp>
#include <xlsx/workbook.hpp>

namespace xlsx {

enum class TextEncoding : std::uint8_t { Utf8, Gb18030, Utf16Le, Utf16Be };
enum class TextDelimiter : std::uint8_t { Comma, Tab, Semicolon, Pipe, Spaces };

// Command-line names: "utf-8", "gb18030", "utf-16le", "utf-16be".
std::string_view encoding_name(TextEncoding encoding);
std::optional<TextEncoding> encoding_from_name(std::string_view name);
// Command-line names: "comma", "tab", "semicolon", "pipe", "space".
std::string_view delimiter_name(TextDelimiter delimiter);
std::optional<TextDelimiter> delimiter_from_name(std::string_view name);

// The most a text table may hold; beyond, reading fails (nothing is cut).
inline constexpr std::size_t max_text_fields_per_line = 16'384;
inline constexpr std::size_t max_text_field_units = 32'767;  // UTF-16 units, as Excel counts
inline constexpr std::size_t max_text_rows = 1'048'576;

// What to take as given instead of detecting it; unset means detect.
struct TextTableOptions {
    std::optional<TextEncoding> encoding;
    std::optional<TextDelimiter> delimiter;
    // Leading rows written as text whatever they hold (column titles).
    std::optional<std::size_t> header_rows;
    bool operator==(const TextTableOptions&) const = default;
};

// The settings a file is read with: the options given, the rest detected.
struct TextTableSettings {
    TextEncoding encoding = TextEncoding::Utf8;
    bool byte_order_mark = false;
    TextDelimiter delimiter = TextDelimiter::Comma;
    std::size_t header_rows = 0;
    bool operator==(const TextTableSettings&) const = default;
};

// How a field is written: what the value is, which number format it needs.
enum class TextFieldKind : std::uint8_t { Empty, Text, Number, Percent, Date, DateTime };

struct TypedField {
    CellValue value;
    TextFieldKind kind = TextFieldKind::Empty;
    bool operator==(const TypedField&) const = default;
};

// The value a field of a text table is written as:
// - an integer with a leading zero ("007"), of 11 or more digits, or ending in
//   "X" as an ID number's check digit does, stays text;
// - other numbers (optional sign, decimal point, thousands separators when the
//   delimiter is not a comma, a trailing "%" as a percentage) become numbers;
// - 2024-01-05, 2024/1/5 and 2024年1月5日, each with an optional time
//   hh:mm[:ss], become date serials; impossible dates and day- or month-first
//   forms (01/02/2024) stay text;
// - anything else is text, including what starts like a formula ("=cmd|...").
// Surrounding spaces do not stop a field reading as a number or date.
TypedField type_text_field(std::string_view field, TextDelimiter delimiter);

// Called once per row, in order; `row_index` counts from 0. A returned message
// stops the reading, which fails with it, naming the file and the row's line.
using TextRowVisitor =
    std::function<std::expected<void, std::string>(std::size_t row_index, std::span<const std::string_view> fields)>;

struct DecodedText;
namespace detail {
class RecordScanner;
}

// Where a text table's non-empty fields lie, counted from 0: rows by their
// index, fields by their place in the row.
struct TextTableExtent {
    std::size_t rows = 0;  // all rows, blank ones too
    std::size_t first_row = 0, last_row = 0;
    std::size_t first_field = 0, last_field = 0;
    bool any_field = false;  // whether some field is not empty (else the places say nothing)
    bool operator==(const TextTableExtent&) const = default;
};

// A text table file decoded, its settings fixed, its rows still to read.
class TextTableFile {
public:
    // Reads and decodes the file; the options given replace what detection finds.
    static std::expected<TextTableFile, Error> open(const std::filesystem::path& path,
                                                    const TextTableOptions& options = {});
    // The same over bytes already in memory; `path` names them in errors.
    static std::expected<TextTableFile, Error> from_bytes(std::string bytes, const std::filesystem::path& path,
                                                          const TextTableOptions& options = {});

    TextTableFile(TextTableFile&&) noexcept;
    TextTableFile& operator=(TextTableFile&&) noexcept;
    ~TextTableFile();

    const TextTableSettings& settings() const { return m_settings; }
    // Whether the file holds no row at all.
    bool empty() const;

    // Hands the rows (at most `max_rows`) to the visitor as UTF-8 fields,
    // quotes removed, and returns how many were read. Quotes are removed in
    // place, so the rows can be read once; a second call fails.
    std::expected<std::size_t, Error> read_rows(const TextRowVisitor& visit,
                                                std::optional<std::size_t> max_rows = std::nullopt);
    // The same a row at a time: the next row's fields (valid until the next
    // call), nothing after the last. The rows are read once, by one of the two.
    std::expected<std::optional<std::span<const std::string_view>>, Error> next_row();
    // A failure placed at the row next_row gave last: the file, its line and byte offset.
    Error error_at_row(std::string_view what) const;
    // How many rows next_row (or read_rows) gave so far.
    std::size_t rows_given() const { return m_rows; }

    // Where the fields lie, from a pass over the rows that leaves them unread;
    // fails as reading them would (a field or the rows over their limits, an
    // open quote). Only before the rows are read.
    std::expected<TextTableExtent, Error> extent() const;

private:
    TextTableFile();
    std::unique_ptr<DecodedText> m_text;
    TextTableSettings m_settings;
    std::filesystem::path m_path;
    bool m_rows_read = false;
    // While the rows are read a row at a time.
    std::unique_ptr<detail::RecordScanner> m_scanner;
    std::vector<std::string_view> m_fields;
    std::size_t m_rows = 0;
};

// The number formats typed fields need, interned once in a workbook.
struct TextFieldStyles {
    StyleId date = 0;       // "yyyy-mm-dd"
    StyleId date_time = 0;  // "yyyy-mm-dd hh:mm:ss"
    StyleId percent = 0;    // "0.00%"

    static TextFieldStyles intern(Workbook& book);
    StyleId style_of(TextFieldKind kind) const;
};

// Writes one row's fields into `row` of the sheet from column `first_col` on,
// typed (or as text when `as_text`, for header rows); empty fields get no cell.
std::expected<void, Error> put_text_row(Worksheet& sheet, std::uint32_t row, std::uint32_t first_col,
                                        std::span<const std::string_view> fields, bool as_text,
                                        TextDelimiter delimiter, const TextFieldStyles& styles);

// A text table's rows as the rows of a sheet the writer streams (row_source.hpp):
// row i of the file is row i + 1, its fields from column A on, each cell as
// put_text_row makes it, so the workbook written is the one put_text_row would
// give, without a sheet of cells ever held whole. The file is opened when the
// writer first asks (for the used range), and let go after its last row.
class TextTableRows : public RowSource {
public:
    // Opens the file, or gives the failure that stops the writing.
    using Opener = std::function<std::expected<TextTableFile, Error>()>;
    // Called before each row is written with its number of fields; a returned
    // message stops the writing, and the write fails with it placed at the row.
    using RowCheck = std::function<std::expected<void, std::string>(std::size_t fields)>;

    TextTableRows(Opener open, const TextFieldStyles& styles, RowCheck check = {});

    std::expected<std::optional<UsedRange>, Error> used_range() override;
    std::expected<bool, Error> next_row(Row& row) override;

    // The file's settings, once it is open.
    const std::optional<TextTableFile>& file() const { return m_file; }

private:
    Opener m_open;
    TextFieldStyles m_styles;
    RowCheck m_check;
    std::optional<TextTableFile> m_file;
};

// A sheet name for a file stem: each of : \ / ? * [ ], control characters and
// an apostrophe at either end become "_", cut to 31 characters as Excel counts
// them, never inside a character; `suffix` (such as "~2") takes the place of
// the last characters. An empty stem gives "Sheet1".
std::string sheet_name_for_stem(std::string_view stem, std::string_view suffix = {});

// How many bytes of `start`, the first bytes of a text table file, hold whole
// lines: up to the last line feed, which in UTF-16 (told by the byte-order
// mark) is a whole unit at an even offset; 0 when no line ends in them. For
// reading the start of a big file (a preview) without cutting a character.
std::size_t whole_lines_length(std::string_view start);

// Whether the path ends in .csv, .txt or .tsv (any letter case).
bool has_text_table_extension(const std::filesystem::path& path);

// The file as a workbook of one sheet named after its stem. `max_cells`
// bounds the cells written, as ReadOptions does for workbooks.
std::expected<Workbook, Error> read_text_workbook(const std::filesystem::path& path,
                                                  const TextTableOptions& options = {},
                                                  std::uint64_t max_cells = ReadOptions{}.max_cells);

}  // namespace xlsx
