// The binary workbook: the globals (sheets, strings, fonts, formats, cell
// formats, palette) and every worksheet's cells and layout, from the BIFF8 or
// BIFF5 record stream of a compound file.
//
//   record types, Utf16Text          constants, UTF-16 to UTF-8
//   Segments, read_unicode_string    a record and its CONTINUE records; strings across their seams
//   SheetFiller, read_sheet          one worksheet's substream: cells, rows, columns, merges
//   read_sst                         the shared strings
//   BiffRecords                      walking the stream record by record
//   read_binary_workbook             the globals, then each worksheet
#include <xlsx/detail/biff.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include <xlsx/detail/cfb.hpp>
#include <xlsx/detail/le_bytes.hpp>
#include <xlsx/detail/source.hpp>
#include <xlsx/detail/xls_crypto.hpp>
#include <xlsx/detail/xls_styles.hpp>

namespace xlsx::detail {

namespace {

namespace rec {
constexpr std::uint16_t formula = 0x0006, eof = 0x000A, date1904 = 0x0022, file_pass = 0x002F, font = 0x0031,
                        continue_ = 0x003C, code_page = 0x0042, def_col_width = 0x0055, bound_sheet = 0x0085,
                        palette = 0x0092, mul_rk = 0x00BD, mul_blank = 0x00BE, rstring = 0x00D6, xf = 0x00E0,
                        merge_cells = 0x00E5, default_row_height = 0x0225, dimensions = 0x0200, sst = 0x00FC, label_sst = 0x00FD, col_info = 0x007D, blank = 0x0201,
                        number = 0x0203, label = 0x0204, bool_err = 0x0205, string = 0x0207, row = 0x0208,
                        rk = 0x027E, format = 0x041E, bof = 0x0809;
}

double f64_at(std::string_view b, std::size_t at) {
    std::uint64_t bits = le32(b, at) | static_cast<std::uint64_t>(le32(b, at + 4)) << 32;
    return std::bit_cast<double>(bits);
}

// UTF-16 code units to UTF-8, appended to a string; a lone surrogate becomes
// U+FFFD, since the text must stay valid UTF-8 for the XML we write.
class Utf16Text {
public:
    explicit Utf16Text(std::string& out) : m_out(out) {}

    // Characters stored one byte each (the high byte zero): most text, read
    // without going character by character through the surrogate checks.
    void compressed(std::string_view bytes) {
        if (m_high) append_utf8(m_out, 0xFFFD);
        m_high = 0;
        for (char c : bytes) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 0x80) {
                m_out.push_back(c);
            } else {
                m_out.push_back(static_cast<char>(0xC0 | b >> 6));
                m_out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
            }
        }
    }
    void unit(char16_t u) {
        if (m_high) {
            if (u >= 0xDC00 && u <= 0xDFFF) {
                append_utf8(m_out, 0x10000 + ((static_cast<char32_t>(m_high) - 0xD800) << 10) + (u - 0xDC00));
                m_high = 0;
                return;
            }
            append_utf8(m_out, 0xFFFD);
            m_high = 0;
        }
        if (u >= 0xD800 && u <= 0xDBFF) m_high = u;
        else if (u >= 0xDC00 && u <= 0xDFFF) append_utf8(m_out, 0xFFFD);
        else append_utf8(m_out, u);
    }
    void finish() {
        if (m_high) append_utf8(m_out, 0xFFFD);
        m_high = 0;
    }

private:
    std::string& m_out;
    char16_t m_high = 0;
};

// A record's data followed by its CONTINUE records, read across their seams.
// Strings re-read their high-byte flag at each seam that falls inside their
// characters, as the format asks.
class Segments {
public:
    explicit Segments(std::vector<std::string_view> parts) : m_parts(std::move(parts)) {}

    bool at_end() {
        skip_empty();
        return m_part >= m_parts.size();
    }
    bool bytes(std::size_t n, std::string* out) {
        while (n > 0) {
            skip_empty();
            if (m_part >= m_parts.size()) return false;
            std::size_t take = std::min(n, m_parts[m_part].size() - m_at);
            if (out) out->append(m_parts[m_part].substr(m_at, take));
            m_at += take;
            n -= take;
        }
        return true;
    }
    bool u8(std::uint8_t& v) {
        skip_empty();
        if (m_part >= m_parts.size()) return false;
        v = static_cast<std::uint8_t>(m_parts[m_part][m_at++]);
        return true;
    }
    bool u16(std::uint16_t& v) {
        std::string_view b = little_endian(2);
        if (b.size() != 2) return false;
        v = le16(b, 0);
        return true;
    }
    bool u32(std::uint32_t& v) {
        std::string_view b = little_endian(4);
        if (b.size() != 4) return false;
        v = le32(b, 0);
        return true;
    }
    // `count` characters, starting compressed (one byte each) unless `high`,
    // appended to `out`.
    bool chars(std::size_t count, bool high, std::string& out) {
        Utf16Text text(out);
        while (count > 0) {
            if (m_part < m_parts.size() && m_at == m_parts[m_part].size()) {
                // A seam inside the characters: the next part starts with the flag again.
                ++m_part;
                m_at = 0;
                if (m_part >= m_parts.size() || m_parts[m_part].empty()) return false;
                high = (static_cast<unsigned char>(m_parts[m_part][0]) & 1) != 0;
                m_at = 1;
            }
            if (m_part >= m_parts.size()) return false;
            std::string_view part = m_parts[m_part];
            std::size_t width = high ? 2 : 1;
            std::size_t n = std::min(count, (part.size() - m_at) / width);
            if (n == 0) return false;  // half a character before a seam
            if (high) {
                for (std::size_t i = 0; i < n; ++i) text.unit(static_cast<char16_t>(le16(part, m_at + 2 * i)));
            } else {
                text.compressed(part.substr(m_at, n));
            }
            m_at += n * width;
            count -= n;
        }
        text.finish();
        return true;
    }

private:
    // `n` bytes, in place when the current part holds them all (the usual
    // case), gathered across a seam otherwise; fewer at the end of the data.
    std::string_view little_endian(std::size_t n) {
        skip_empty();
        if (m_part < m_parts.size() && m_parts[m_part].size() - m_at >= n) {
            std::string_view b = m_parts[m_part].substr(m_at, n);
            m_at += n;
            return b;
        }
        m_gathered.clear();
        if (!bytes(n, &m_gathered)) return {};
        return m_gathered;
    }
    void skip_empty() {
        while (m_part < m_parts.size() && m_at >= m_parts[m_part].size()) {
            ++m_part;
            m_at = 0;
        }
    }
    std::vector<std::string_view> m_parts;
    std::size_t m_part = 0, m_at = 0;
    std::string m_gathered;
};

struct Reading {
    std::string path;
    const ReadOptions& options;
    bool biff8 = true;
    std::uint16_t code_page = 1252;
    std::uint64_t cells = 0;
    // Cells reserved from ROW records over all sheets, and at most how many:
    // what the stream could hold.
    std::uint64_t reserved = 0, reservable = 0;
    // The same for rows, from DIMENSIONS records: a ROW record takes 20 bytes.
    std::uint64_t reserved_rows = 0, reservable_rows = 0;

    Error error(const std::string& message) const { return Error(ErrorKind::NotWorkbook, path, message); }
    Error too_many_cells() const {
        return Error(ErrorKind::TooLarge, path,
                     "the workbook holds more than " + std::to_string(options.max_cells) + " cells, the most this program reads");
    }
};

// A BIFF8 string with a 16-bit (or 8-bit) count and a flags byte, rich text
// runs and phonetic data skipped, appended to `out`. `rich` says whether the
// flags may announce them.
bool read_unicode_string(Segments& in, bool count16, bool rich, std::string& out) {
    std::uint16_t count = 0;
    if (count16) {
        if (!in.u16(count)) return false;
    } else {
        std::uint8_t c8 = 0;
        if (!in.u8(c8)) return false;
        count = c8;
    }
    std::uint8_t flags = 0;
    if (!in.u8(flags)) return false;
    std::uint16_t runs = 0;
    std::uint32_t phonetic = 0;
    if (rich && (flags & 0x08) && !in.u16(runs)) return false;
    if (rich && (flags & 0x04) && !in.u32(phonetic)) return false;
    if (!in.chars(count, flags & 1, out)) return false;
    if (runs && !in.bytes(std::size_t{4} * runs, nullptr)) return false;
    if (phonetic && !in.bytes(phonetic, nullptr)) return false;
    return true;
}

// A string of a single record (no CONTINUE): BIFF8 unicode or BIFF5 code page bytes.
bool read_short_string(const Reading& r, std::string_view data, std::size_t at, bool count16, std::string& out,
                       std::size_t* end = nullptr) {
    if (r.biff8) {
        if (at > data.size()) return false;
        Segments in({data.substr(at)});
        return read_unicode_string(in, count16, false, out);
    }
    std::size_t header = count16 ? 2 : 1;
    if (at + header > data.size()) return false;
    std::size_t count = count16 ? le16(data, at) : static_cast<unsigned char>(data[at]);
    if (at + header + count > data.size()) return false;
    out = decode_code_page(data.substr(at + header, count), r.code_page);
    if (end) *end = at + header + count;
    return true;
}

// Characters XML 1.0 cannot hold: C0 controls but tab, line feed and carriage
// return, and U+FFFE, U+FFFF. Names and format codes go into the written
// workbook's XML as they are, so they must not carry any.
bool xml_forbidden_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20) return c != '\t' && c != '\n' && c != '\r';
    return c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
           (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE;
}
bool has_xml_forbidden(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (xml_forbidden_at(text, i)) return true;
    return false;
}
std::string without_xml_forbidden(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!xml_forbidden_at(text, i)) out.push_back(text[i]);
        else if (static_cast<unsigned char>(text[i]) == 0xEF) i += 2;
    }
    return out;
}

double rk_value(std::uint32_t rk) {
    double value = (rk & 2) ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                            : std::bit_cast<double>(static_cast<std::uint64_t>(rk & 0xFFFFFFFC) << 32);
    return (rk & 1) ? value / 100 : value;
}

// Excel never stores a number that is not finite; a damaged file can. Such a
// cell shows #NUM!, as a spreadsheet shows an impossible number, rather than
// a "NaN" that no reader takes back from the workbook we write.
void set_number_value(Cell& cell, double number) {
    if (std::isfinite(number)) cell.set_number(number);
    else cell.set_error("#NUM!");
}

std::string error_code(std::uint8_t code) {
    switch (code) {
        case 0x00: return "#NULL!";
        case 0x07: return "#DIV/0!";
        case 0x0F: return "#VALUE!";
        case 0x17: return "#REF!";
        case 0x1D: return "#NAME?";
        case 0x24: return "#NUM!";
        case 0x2A: return "#N/A";
        case 0x2B: return "#GETTING_DATA";
        default: return "#N/A";
    }
}

// The shared strings, each as a cell's value that the cells using it take
// with copy_value: a short string is copied into each cell, a long one is
// allocated once and shared by them all.
struct SharedStrings {
    std::vector<Cell> items;

    std::size_t size() const { return items.size(); }
};

struct SheetEntry {
    std::string name;
    std::uint32_t offset = 0;
    std::uint8_t state = 0;
    std::uint8_t kind = 0;  // 0 worksheet, 1 macro sheet, 2 chart, 6 VBA module
};

// The warning for a sheet that is no worksheet. Its name goes to logs and
// terminals, so control characters a damaged file may give it are dropped.
ReadWarning skipped_sheet(const SheetEntry& entry) {
    using Kind = ReadWarning::Kind;
    std::pair<Kind, const char*> what{Kind::OtherSheetSkipped, "sheet of an unknown kind"};
    switch (entry.kind) {
        case 1: what = {Kind::MacroSheetSkipped, "macro sheet"}; break;
        case 2: what = {Kind::ChartSheetSkipped, "chart sheet"}; break;
        case 6: what = {Kind::ModuleSheetSkipped, "module sheet"}; break;
        default: break;
    }
    std::string name = without_xml_forbidden(entry.name);
    std::string text = fmt::format("{} '{}' skipped", what.second, name);
    return ReadWarning{what.first, std::move(name), std::move(text)};
}

// Puts the cells into a sheet. Writers emit rows in order and cells in order
// within a row; that path appends, anything else finds its place.
class SheetFiller {
public:
    SheetFiller(Reading& r, Worksheet& sheet, XlsStyles& styles, Workbook& book)
        : m_r(r), m_rows(SheetAccess::rows(sheet)), m_styles(styles), m_book(book) {}

    std::expected<Row*, Error> row(std::uint32_t zero_based) {
        const std::uint32_t number = zero_based + 1;
        // Row records come in blocks of up to 32, then their cells: the row
        // asked for is most often the last one or the one after it.
        for (std::size_t at : {m_last, m_last + 1})
            if (at < m_rows.size() && m_rows[at].number == number) {
                m_last = at;
                return &m_rows[at];
            }
        auto it = std::lower_bound(m_rows.begin(), m_rows.end(), number,
                                   [](const Row& a, std::uint32_t b) { return a.number < b; });
        if (it == m_rows.end() || it->number != number) {
            Row row;
            row.number = number;
            it = m_rows.insert(it, std::move(row));
        }
        m_last = static_cast<std::size_t>(it - m_rows.begin());
        return &*it;
    }

    // Room for `count` cells in the row, as its ROW record announces. The
    // announcements are trusted only as far as the stream could hold the
    // cells (two bytes each at the least, in a MULBLANK) and the cell budget.
    void reserve_cells(Row& row, std::size_t count) {
        if (!row.cells.empty() || count > 256) return;
        if (m_r.reserved + count > m_r.reservable || m_r.reserved + count > m_r.options.max_cells) return;
        m_r.reserved += count;
        row.cells.reserve(count);
    }

    std::expected<Cell*, Error> cell(std::uint32_t row_index, std::uint32_t col_index, std::uint16_t xf) {
        if (col_index > 255) {
            // The format has 256 columns; a cell beyond is a damaged record.
            return std::unexpected(m_r.error("a cell lies in column " + std::to_string(col_index + 1) +
                                             ", beyond the 256 columns of the format"));
        }
        auto r = row(row_index);
        if (!r) return std::unexpected(r.error());
        Row& target = **r;
        std::uint32_t col = col_index + 1;
        auto style = m_styles.style_id(xf, m_book);
        if (!style) return std::unexpected(m_r.error(style.error()));
        Cell* c = nullptr;
        if (target.cells.empty() || target.cells.back().col < col) {
            if (++m_r.cells > m_r.options.max_cells)
                return std::unexpected(m_r.too_many_cells());
            target.cells.emplace_back();
            c = &target.cells.back();
            c->col = col;
        } else {
            auto it = std::lower_bound(target.cells.begin(), target.cells.end(), col,
                                       [](const Cell& a, std::uint32_t b) { return a.col < b; });
            if (it != target.cells.end() && it->col == col) {
                *it = Cell{};
            } else {
                if (++m_r.cells > m_r.options.max_cells)
                    return std::unexpected(m_r.too_many_cells());
                it = target.cells.insert(it, Cell{});
            }
            it->col = col;
            c = &*it;
        }
        c->style = *style;
        return c;
    }

private:
    Reading& m_r;
    std::vector<Row>& m_rows;
    std::size_t m_last = 0;  // the row last asked for
    XlsStyles& m_styles;
    Workbook& m_book;
};

std::expected<void, Error> read_sheet(Reading& r, std::string_view stream, const SheetEntry& entry, Worksheet& sheet,
                                      const SharedStrings& strings, XlsStyles& styles, Workbook& book) {
    const std::string where = "sheet \"" + entry.name + "\": ";
    auto fail = [&](const std::string& message) { return std::unexpected(r.error(where + message)); };
    if (entry.offset >= stream.size()) return fail("its records start outside the workbook stream");
    BiffRecords records(stream, entry.offset);
    BiffRecord record;
    auto first = records.next(record);
    if (!first) return fail(first.error());
    if (!*first || record.type != rec::bof) return fail("its records do not start with a BOF record");

    SheetFiller filler(r, sheet, styles, book);
    auto& columns = SheetAccess::columns(sheet);
    auto& merges = SheetAccess::merges(sheet);
    // A formula whose text result follows in a STRING record.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pending_string;
    const std::size_t cell_header = 6;
    double default_width = 8;  // characters, without the padding a column's width includes
    for (;;) {
        auto more = records.next(record);
        if (!more) return fail(more.error());
        if (!*more) return fail("its records end without an EOF record");
        std::string_view d = record.data;
        auto short_record = [&] {
            return fail("record 0x" + fmt::format("{:04X}", record.type) + " at offset " +
                        std::to_string(record.offset) + " is too short");
        };
        if (record.type == rec::eof) break;
        if (record.type == rec::bof) {
            // An embedded substream (a chart on the sheet): skipped to its EOF.
            int depth = 1;
            while (depth > 0) {
                auto inner = records.next(record);
                if (!inner) return fail(inner.error());
                if (!*inner) return fail("an embedded object's records end without an EOF record");
                if (record.type == rec::bof) ++depth;
                else if (record.type == rec::eof) --depth;
            }
            continue;
        }
        switch (record.type) {
            case rec::number:
            case rec::rk:
            case rec::label_sst:
            case rec::bool_err:
            case rec::blank:
            case rec::label:
            case rec::rstring:
            case rec::formula: {
                if (d.size() < cell_header) return short_record();
                auto c = filler.cell(le16(d, 0), le16(d, 2), le16(d, 4));
                if (!c) return std::unexpected(c.error());
                Cell& cell = **c;
                switch (record.type) {
                    case rec::number:
                        if (d.size() < 14) return short_record();
                        set_number_value(cell, f64_at(d, 6));
                        break;
                    case rec::rk:
                        if (d.size() < 10) return short_record();
                        set_number_value(cell, rk_value(le32(d, 6)));
                        break;
                    case rec::label_sst: {
                        if (d.size() < 10) return short_record();
                        std::uint32_t index = le32(d, 6);
                        if (index >= strings.size())
                            return fail("a cell points at shared string " + std::to_string(index) + ", but the table holds " +
                                        std::to_string(strings.size()));
                        cell.copy_value(strings.items[index]);
                        break;
                    }
                    case rec::bool_err:
                        if (d.size() < 8) return short_record();
                        if (d[7]) cell.set_error(error_code(static_cast<std::uint8_t>(d[6])));
                        else cell.set_boolean(d[6] != 0);
                        break;
                    case rec::label:
                    case rec::rstring: {
                        std::string text;
                        if (r.biff8 && record.type == rec::label) {
                            std::vector<std::string_view> parts{d.substr(cell_header)};
                            auto cont = records.take_continues(parts);
                            if (!cont) return fail(cont.error());
                            Segments in(std::move(parts));
                            if (!read_unicode_string(in, true, false, text)) return short_record();
                        } else if (!read_short_string(r, d, cell_header, true, text)) {
                            return short_record();
                        }
                        cell.set_value(std::move(text));
                        break;
                    }
                    case rec::formula: {
                        if (d.size() < 20) return short_record();
                        if (le16(d, 12) == 0xFFFF) {
                            switch (static_cast<std::uint8_t>(d[6])) {
                                case 0:
                                    cell.set_text_value({});
                                    pending_string = {le16(d, 0), le16(d, 2) + 1u};
                                    break;
                                case 1: cell.set_boolean(d[8] != 0); break;
                                case 2: cell.set_error(error_code(static_cast<std::uint8_t>(d[8]))); break;
                                default: cell.set_text_value({}); break;
                            }
                        } else {
                            set_number_value(cell, f64_at(d, 6));
                        }
                        break;
                    }
                    default: break;
                }
                break;
            }
            case rec::string: {
                std::vector<std::string_view> parts{d};
                auto cont = records.take_continues(parts);
                if (!cont) return fail(cont.error());
                std::string text;
                if (r.biff8) {
                    Segments in(std::move(parts));
                    if (!read_unicode_string(in, true, false, text)) return short_record();
                } else if (!read_short_string(r, d, 0, true, text)) {
                    return short_record();
                }
                if (pending_string) {
                    Row* row = sheet.find_row(pending_string->first + 1);
                    if (row) {
                        auto it = std::lower_bound(row->cells.begin(), row->cells.end(), pending_string->second,
                                                   [](const Cell& a, std::uint32_t b) { return a.col < b; });
                        if (it != row->cells.end() && it->col == pending_string->second) it->set_value(std::move(text));
                    }
                    pending_string.reset();
                }
                break;
            }
            case rec::mul_rk: {
                if (d.size() < 6 || (d.size() - 6) % 6 != 0) return short_record();
                std::uint32_t row = le16(d, 0), col = le16(d, 2);
                std::size_t count = (d.size() - 6) / 6;
                for (std::size_t i = 0; i < count; ++i) {
                    auto c = filler.cell(row, col + static_cast<std::uint32_t>(i), le16(d, 4 + 6 * i));
                    if (!c) return std::unexpected(c.error());
                    set_number_value(**c, rk_value(le32(d, 6 + 6 * i)));
                }
                break;
            }
            case rec::mul_blank: {
                if (d.size() < 6 || (d.size() - 6) % 2 != 0) return short_record();
                std::uint32_t row = le16(d, 0), col = le16(d, 2);
                std::size_t count = (d.size() - 6) / 2;
                for (std::size_t i = 0; i < count; ++i) {
                    auto c = filler.cell(row, col + static_cast<std::uint32_t>(i), le16(d, 4 + 2 * i));
                    if (!c) return std::unexpected(c.error());
                }
                break;
            }
            case rec::row: {
                if (d.size() < 16) return short_record();
                auto row = filler.row(le16(d, 0));
                if (!row) return std::unexpected(row.error());
                std::uint16_t height = le16(d, 6);
                std::uint32_t flags = le32(d, 12);
                Row& target = **row;
                // The record names the row's span of cells: room for them at once,
                // rather than a vector grown by doubling and left a third empty.
                filler.reserve_cells(target, le16(d, 4) > le16(d, 2) ? le16(d, 4) - le16(d, 2) : 0u);
                target.height = (height & 0x7FFF) / 20.0;
                target.custom_height = (flags & 0x40) != 0;
                target.hidden = (flags & 0x20) != 0;
                target.outline_level = static_cast<std::uint8_t>(flags & 7);
                target.collapsed = (flags & 0x10) != 0;
                if (flags & 0x80) {
                    auto style = styles.style_id(static_cast<std::uint16_t>(flags >> 16 & 0xFFF), book);
                    if (!style) return fail(style.error());
                    target.style = *style;
                }
                break;
            }
            case rec::col_info: {
                if (d.size() < 10) return short_record();
                std::uint32_t first = le16(d, 0), last = le16(d, 2);
                if (first > last || first > 255) break;
                last = std::min<std::uint32_t>(last, 255);
                ColumnEntry entry;
                entry.min = first + 1;
                entry.max = last + 1;
                entry.width = le16(d, 4) / 256.0;
                std::uint16_t flags = le16(d, 8);
                entry.hidden = (flags & 1) != 0;
                // Set by the user, or settled below against the default width.
                entry.custom_width = (flags & 2) != 0;
                entry.outline_level = static_cast<std::uint8_t>(flags >> 8 & 7);
                entry.collapsed = (flags & 0x1000) != 0;
                auto style = styles.style_id(le16(d, 6), book);
                if (!style) return fail(style.error());
                if (*style != 0) entry.style = *style;
                // Entries stay sorted and apart, as find_column expects.
                if (!columns.empty() && columns.back().max >= entry.min) break;
                columns.push_back(entry);
                break;
            }
            case rec::dimensions: {
                // The rows the sheet spans: room for their entries at once, within what the stream could hold.
                if (!r.biff8 || d.size() < 8 || !SheetAccess::rows(sheet).empty()) break;
                const std::uint32_t first = le32(d, 0), past_last = le32(d, 4);
                const std::uint64_t count = past_last > first ? std::uint64_t{past_last} - first : 0;
                if (count > 0 && r.reserved_rows + count <= r.reservable_rows) {
                    r.reserved_rows += count;
                    sheet.reserve_rows(static_cast<std::size_t>(count));
                }
                break;
            }
            case rec::default_row_height: {
                // Flags, then the height in twips (of hidden rows when fDyZero is set: the
                // height they take once shown, which is what a sheet's default means here).
                if (d.size() < 4) return short_record();
                SheetAccess::default_row_height(sheet) = default_row_height_taken(le16(d, 2) / 20.0);
                break;
            }
            case rec::def_col_width:
                if (d.size() < 2) return short_record();
                default_width = le16(d, 0);
                break;
            case rec::merge_cells: {
                if (d.size() < 2) return short_record();
                std::size_t count = std::min<std::size_t>(le16(d, 0), (d.size() - 2) / 8);
                for (std::size_t i = 0; i < count; ++i) {
                    std::size_t at = 2 + 8 * i;
                    std::uint32_t r1 = le16(d, at), r2 = le16(d, at + 2), c1 = le16(d, at + 4), c2 = le16(d, at + 6);
                    if (r1 > r2 || c1 > c2 || c2 > 16383) continue;
                    merges.push_back(MergedRange{CellRef{c1 + 1, r1 + 1}, CellRef{c2 + 1, r2 + 1}});
                }
                break;
            }
            default: break;
        }
    }
    // Not every writer marks the columns it widened (LibreOffice does not): a
    // width beyond the default one and its padding was set by someone.
    for (ColumnEntry& column : columns)
        if (column.width < default_width || column.width >= default_width + 1) column.custom_width = true;
    // Every column holding a cell gets an entry, as from an .xlsx, so callers can always find one.
    std::vector<bool> used(257, false);
    for (const Row& row : SheetAccess::rows(sheet))
        for (const Cell& cell : row.cells) used[cell.col] = true;
    const std::size_t listed = columns.size();
    for (std::uint32_t c = 1; c <= 256; ++c) {
        if (!used[c] || sheet.find_column(c)) continue;
        ColumnEntry entry;
        entry.min = entry.max = c;
        columns.push_back(entry);
    }
    if (columns.size() != listed)
        std::sort(columns.begin(), columns.end(), [](const ColumnEntry& a, const ColumnEntry& b) { return a.min < b.min; });
    return {};
}

// The shared string table: the strings present are read, whatever the counts say.
std::expected<SharedStrings, std::string> read_sst(std::vector<std::string_view> parts) {
    std::size_t bytes = 0;
    for (std::string_view part : parts) bytes += part.size();
    Segments in(std::move(parts));
    std::uint32_t total = 0, unique = 0;
    if (!in.u32(total) || !in.u32(unique)) return std::unexpected("the shared string table is too short");
    SharedStrings strings;
    // As much as the records could hold (a string takes three bytes at the
    // least), whatever the count claims.
    strings.items.reserve(std::min<std::size_t>(unique, bytes / 3));
    std::string text;
    while (strings.size() < unique && !in.at_end()) {
        text.clear();
        if (!read_unicode_string(in, true, true, text))
            return std::unexpected("shared string " + std::to_string(strings.size()) + " runs past its records");
        strings.items.emplace_back().set_text_value(text);
    }
    return strings;
}

}  // namespace

std::expected<bool, std::string> BiffRecords::next(BiffRecord& record) {
    if (m_pos >= m_stream.size()) return false;
    if (m_stream.size() - m_pos < 4) {
        // Writers pad the stream to its sector; zeros after the last record are no record.
        if (m_stream.find_first_not_of('\0', m_pos) == std::string_view::npos) return false;
        return std::unexpected("a record header at offset " + std::to_string(m_pos) + " is cut short");
    }
    record.type = le16(m_stream, m_pos);
    std::uint16_t length = le16(m_stream, m_pos + 2);
    if (m_stream.size() - m_pos - 4 < length)
        return std::unexpected("the record at offset " + std::to_string(m_pos) + " runs past the end of the stream");
    record.offset = m_pos;
    record.data = m_stream.substr(m_pos + 4, length);
    m_pos += 4 + std::size_t{length};
    return true;
}

std::expected<void, std::string> BiffRecords::take_continues(std::vector<std::string_view>& parts) {
    while (m_stream.size() - m_pos >= 4 && le16(m_stream, m_pos) == rec::continue_) {
        BiffRecord record;
        auto more = next(record);
        if (!more) return std::unexpected(more.error());
        parts.push_back(record.data);
    }
    return {};
}

namespace {

// The workbook stream out of the container; the file's bytes are let go of
// once it is out, since the sheets are read from the stream alone. Writers lay
// a big stream out mostly in order, each piece at or after where it belongs in
// the stream: it is then gathered within the file's own buffer, from the
// front, rather than copied to a new one, which would cost as much as reading
// the file again.
std::expected<std::string, Error> workbook_stream(std::string&& bytes, const Reading& r) {
    std::string file = std::move(bytes);
    auto cfb = CompoundFile::open(file);
    if (!cfb) return std::unexpected(r.error(cfb.error()));
    if (cfb->has_stream("EncryptionInfo") || cfb->has_stream("EncryptedPackage"))
        return std::unexpected(Error(ErrorKind::Encrypted, r.path, std::string(password_message)));
    std::string stream_name = cfb->has_stream("Workbook") ? "Workbook" : cfb->has_stream("Book") ? "Book" : "";
    if (stream_name.empty())
        return std::unexpected(r.error("the compound file holds no workbook (no \"Workbook\" or \"Book\" stream): "
                                       "it may be another kind of Office document"));
    auto pieces = cfb->stream_pieces(stream_name, r.options.max_decompressed_bytes);
    if (!pieces) return std::unexpected(r.error(pieces.error()));
    if (*pieces) {
        // A piece moved to the front never lands on one still to move while each lies at or after its place.
        std::uint64_t place = 0;
        bool forward = true;
        for (const CompoundFile::Piece& piece : **pieces) {
            forward = forward && piece.offset >= place;
            place += piece.size;
        }
        if (forward) {
            std::size_t at = 0;
            for (const CompoundFile::Piece& piece : **pieces) {
                std::memmove(file.data() + at, file.data() + piece.offset, static_cast<std::size_t>(piece.size));
                at += static_cast<std::size_t>(piece.size);
            }
            file.resize(at);
            return file;
        }
    }
    auto stream = cfb->read_stream(stream_name, r.options.max_decompressed_bytes);
    if (!stream) return std::unexpected(r.error(stream.error()));
    return std::move(*stream);
}

}  // namespace

std::expected<Workbook, Error> read_binary_workbook(std::string&& bytes, const std::string& path,
                                                    const ReadOptions& options) {
    Reading r{path, options};
    auto stream_read = workbook_stream(std::move(bytes), r);
    if (!stream_read) return std::unexpected(stream_read.error());
    // Not const: a stream under the default password is decrypted in place.
    std::string stream = std::move(*stream_read);
    r.reservable = stream.size() / 2;
    r.reservable_rows = stream.size() / 20;

    BiffRecords records(stream, 0);
    BiffRecord record;
    auto first = records.next(record);
    if (!first) return std::unexpected(r.error(first.error()));
    if (!*first || record.type != rec::bof || record.data.size() < 4) {
        if (*first && (record.type == 0x0009 || record.type == 0x0209 || record.type == 0x0409))
            return std::unexpected(r.error("the workbook is in the Excel 2-4 format, which this program does not read: "
                                           "open it in a spreadsheet program and save it as .xlsx"));
        return std::unexpected(r.error("the workbook stream does not start with a BOF record"));
    }
    std::uint16_t version = le16(record.data, 0);
    if (version != 0x0600 && version != 0x0500)
        return std::unexpected(r.error("the workbook stream is of BIFF version 0x" + fmt::format("{:04X}", version) +
                                       ", neither BIFF8 (Excel 97-2003) nor BIFF5 (Excel 5-95)"));
    r.biff8 = version == 0x0600;

    Workbook book = WorkbookAccess::make();
    std::vector<SheetEntry> sheets;
    SharedStrings strings;
    XlsStyles styles(r.biff8);
    for (;;) {
        auto more = records.next(record);
        if (!more) return std::unexpected(r.error(more.error()));
        if (!*more) return std::unexpected(r.error("the workbook globals end without an EOF record"));
        std::string_view d = record.data;
        auto too_short = [&] {
            return std::unexpected(r.error("record 0x" + fmt::format("{:04X}", record.type) + " at offset " +
                                           std::to_string(record.offset) + " is too short"));
        };
        if (record.type == rec::eof) break;
        switch (record.type) {
            case rec::file_pass: {
                auto decrypted = decrypt_workbook_stream(stream, record.offset);
                if (!decrypted) return std::unexpected(Error(ErrorKind::Encrypted, r.path, decrypted.error()));
                break;
            }
            case rec::code_page:
                if (d.size() < 2) return too_short();
                r.code_page = le16(d, 0);
                break;
            case rec::date1904:
                if (d.size() < 2) return too_short();
                WorkbookAccess::date1904(book) = le16(d, 0) == 1;
                break;
            case rec::bound_sheet: {
                if (d.size() < 7) return too_short();
                SheetEntry entry;
                entry.offset = le32(d, 0);
                entry.state = static_cast<std::uint8_t>(d[4] & 3);
                entry.kind = static_cast<std::uint8_t>(d[5]);
                if (!read_short_string(r, d, 6, false, entry.name)) return too_short();
                sheets.push_back(std::move(entry));
                break;
            }
            case rec::sst: {
                std::vector<std::string_view> parts{d};
                auto cont = records.take_continues(parts);
                if (!cont) return std::unexpected(r.error(cont.error()));
                auto read = read_sst(std::move(parts));
                if (!read) return std::unexpected(r.error(read.error()));
                strings = std::move(*read);
                break;
            }
            case rec::format: {
                if (d.size() < 3) return too_short();
                std::string code;
                if (!read_short_string(r, d, 2, r.biff8, code)) return too_short();
                styles.add_format(le16(d, 0), without_xml_forbidden(std::move(code)));
                break;
            }
            case rec::font: {
                if (d.size() < 15) return too_short();
                std::string name;
                if (!read_short_string(r, d, 14, false, name)) return too_short();
                styles.add_font(d, without_xml_forbidden(std::move(name)));
                break;
            }
            case rec::xf:
                if (d.size() < (r.biff8 ? 20u : 16u)) return too_short();
                styles.add_xf(d);
                break;
            case rec::palette: {
                if (d.size() < 2) return too_short();
                std::size_t count = std::min<std::size_t>(le16(d, 0), (d.size() - 2) / 4);
                for (std::size_t i = 0; i < count; ++i) styles.set_palette(8 + i, d.substr(2 + 4 * i, 3));
                break;
            }
            default: break;
        }
    }

    // Style 0 is what an unstyled cell looks like: the workbook's default cell format.
    auto& book_styles = WorkbookAccess::styles(book);
    book_styles.push_back(styles.default_style());
    WorkbookAccess::style_ids(book).emplace(book_styles.front(), 0);

    auto& book_sheets = WorkbookAccess::sheets(book);
    for (const SheetEntry& entry : sheets) {
        if (entry.kind != 0) {
            // Chart, macro and module sheets hold no cells of ours; the user hears which were left out.
            WorkbookAccess::warnings(book).push_back(skipped_sheet(entry));
            continue;
        }
        if (entry.name.empty()) return std::unexpected(r.error("a sheet has no name"));
        if (has_xml_forbidden(entry.name))
            return std::unexpected(r.error("the name of a sheet holds control characters, which no sheet name may hold"));
        auto sheet = std::make_unique<Worksheet>(entry.name);
        SheetAccess::visibility(*sheet) = entry.state == 1   ? Visibility::Hidden
                                          : entry.state == 2 ? Visibility::VeryHidden
                                                             : Visibility::Visible;
        auto read = read_sheet(r, stream, entry, *sheet, strings, styles, book);
        if (!read) return std::unexpected(read.error());
        book_sheets.push_back(std::move(sheet));
    }
    if (book_sheets.empty()) return std::unexpected(r.error("the workbook has no worksheets"));
    return book;
}

}  // namespace xlsx::detail
