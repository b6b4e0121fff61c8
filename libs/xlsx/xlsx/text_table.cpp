// Text tables into cells.
//
//   names           encoding and delimiter names, the file extensions
//   decoding        byte-order mark, UTF-8 check, UTF-16, GB18030; error places
//   records         the RFC 4180 record scanner and its limits
//   detection       delimiter and header rows from the first lines
//   field types     numbers, percentages and dates that lose nothing
//   rows and sheets reading rows, writing them into a sheet, the workbook

#include "xlsx/text_table.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <array>
#include <charconv>
#include <fstream>
#include <future>
#include <system_error>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "xlsx/detail/pages.hpp"
#include "xlsx/detail/path_text.hpp"
#include "xlsx/detail/system_error.hpp"
#include "xlsx/detail/text_encoding.hpp"
#include "xlsx/detail/xml.hpp"

namespace xlsx {

// The file's text as UTF-8, and what is needed to place an error in the file.
struct DecodedText {
    // file_offset uses the encoding to turn an offset in utf8 back into a byte offset in the file.
    TextEncoding encoding = TextEncoding::Utf8;
    // This stays zero when a mark of another encoding than the one given begins the file. Those
    // bytes are then decoded as text.
    std::size_t mark_size = 0;  // bytes of the byte-order mark
    // The whole text without its mark. Reading rows unquotes fields in place in this buffer.
    std::string utf8;
};

namespace {

// --- names -------------------------------------------------------------------

constexpr std::array encoding_names{std::pair{TextEncoding::Utf8, std::string_view("utf-8")},
                                    std::pair{TextEncoding::Gb18030, std::string_view("gb18030")},
                                    std::pair{TextEncoding::Utf16Le, std::string_view("utf-16le")},
                                    std::pair{TextEncoding::Utf16Be, std::string_view("utf-16be")}};

// Order matters: detect_delimiter keeps the earlier entry on a tie, and name_in falls back to the
// first.
constexpr std::array delimiter_names{std::pair{TextDelimiter::Comma, std::string_view("comma")},
                                     std::pair{TextDelimiter::Tab, std::string_view("tab")},
                                     std::pair{TextDelimiter::Semicolon, std::string_view("semicolon")},
                                     std::pair{TextDelimiter::Pipe, std::string_view("pipe")},
                                     std::pair{TextDelimiter::Spaces, std::string_view("space")}};

// A value missing from the table gets the first entry's name rather than nothing.
template <class Table, class Value>
std::string_view name_in(const Table& table, Value value) {
    for (const auto& [known, name] : table)
        if (known == value) return name;
    return table.front().second;
}

// The name must match exactly, case included; otherwise nullopt.
template <class Table>
std::optional<typename Table::value_type::first_type> value_in(const Table& table, std::string_view name) {
    for (const auto& [value, known] : table)
        if (known == name) return value;
    return std::nullopt;
}

// Spaces scans for a single space; RecordScanner skips the rest of a run. The final return covers
// an enum value outside the cases.
char delimiter_char(TextDelimiter delimiter) {
    switch (delimiter) {
        case TextDelimiter::Comma: return ',';
        case TextDelimiter::Tab: return '\t';
        case TextDelimiter::Semicolon: return ';';
        case TextDelimiter::Pipe: return '|';
        case TextDelimiter::Spaces: return ' ';
    }
    return ',';
}

// Bytes of multi-byte UTF-8 characters are all at or above 0x80, so lowering byte by byte leaves
// them unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// --- decoding ----------------------------------------------------------------

// Where a byte offset of the file lies, as its one-based physical line.
// Line ends are single bytes CR and LF in UTF-8 and GB18030 (no multi-byte
// character holds them); CRLF counts once.
std::size_t line_at(std::string_view bytes, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < offset && i < bytes.size(); ++i) {
        if (bytes[i] == '\n') ++line;
        else if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) ++line;
    }
    return line;
}

// offset is a byte offset in the file as read, mark included, not in the decoded text.
Error positioned_error(const std::filesystem::path& path, std::size_t line, std::uint64_t offset,
                       std::string_view what) {
    return Error(ErrorKind::InvalidText, detail::path_text(path),
                 "line " + std::to_string(line) + ", byte offset " + std::to_string(offset) + ": " + std::string(what));
}

// The length of the valid UTF-8 prefix: overlong forms, surrogates and code
// points beyond U+10FFFF are invalid.
std::size_t valid_utf8_prefix(std::string_view text) {
    // The result is the offset of the lead byte of the first bad sequence, never a place inside a
    // character. For "ab\xC3\x28" it is 2, since 0x28 is no continuation byte.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII runs are the common case: eight bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, bytes + i, 8);
            // Any byte with its high bit set leaves the eight-byte loop. memcpy reads the word
            // without alignment needs.
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = bytes[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xbf;
        // Leads 0xc0 and 0xc1 could only start overlong two-byte forms, so the range begins at
        // 0xc2.
        if (c >= 0xc2 && c <= 0xdf) length = 2;
        else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            // After 0xe0 the second byte must be at least 0xa0 (no overlong form). After 0xed it
            // must be at most 0x9f, which keeps out the surrogates U+D800 to U+DFFF.
            if (c == 0xe0) low = 0xa0;
            if (c == 0xed) high = 0x9f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            // After 0xf0 the second byte must be at least 0x90 (no overlong form). After 0xf4 it
            // must be at most 0x8f, the limit of U+10FFFF.
            if (c == 0xf0) low = 0x90;
            if (c == 0xf4) high = 0x8f;
        } else {
            // A continuation byte in lead position, or a lead from 0xf5 up, is invalid here.
            return i;
        }
        // A sequence cut off by the end of the text is invalid at its lead byte.
        if (i + length > n) return i;
        if (bytes[i + 1] < low || bytes[i + 1] > high) return i;
        for (std::size_t k = 2; k < length; ++k)
            if (bytes[i + k] < 0x80 || bytes[i + k] > 0xbf) return i;
        i += length;
    }
    return n;
}

// Offsets in errors are byte offsets in the file, because i starts after the mark. Lines count CR,
// LF and CRLF once each.
std::expected<std::string, Error> utf16_to_utf8(std::string_view bytes, std::size_t mark_size, bool little_endian,
                                                const std::filesystem::path& path) {
    std::string out;
    // One UTF-16 unit of two bytes gives at most three UTF-8 bytes.
    out.reserve(bytes.size() + bytes.size() / 2);
    std::size_t line = 1;
    char16_t previous = 0;
    auto unit_at = [&](std::size_t i) {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char16_t>(little_endian ? (a | (b << 8)) : ((a << 8) | b));
    };
    std::size_t i = mark_size;
    // The loop needs both bytes of a unit; an odd last byte is left for the check after it.
    for (; i + 1 < bytes.size(); i += 2) {
        const char16_t unit = unit_at(i);
        if (unit == u'\n' && previous != u'\r') ++line;
        if (unit == u'\r') ++line;
        previous = unit;
        if (unit < 0xd800 || unit > 0xdfff) {
            detail::append_utf8(out, unit);
            continue;
        }
        // A low surrogate first, or a high one not followed by a low one, fails. For D83D DE00:
        // 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        const bool paired = unit <= 0xdbff && i + 3 < bytes.size() && unit_at(i + 2) >= 0xdc00 &&
                            unit_at(i + 2) <= 0xdfff;
        if (!paired) return std::unexpected(positioned_error(path, line, i, "a UTF-16 surrogate without its pair"));
        detail::append_utf8(out, 0x10000 + ((static_cast<char32_t>(unit) - 0xd800) << 10) + (unit_at(i + 2) - 0xdc00));
        i += 2;
    }
    if (i < bytes.size()) return std::unexpected(positioned_error(path, line, i, "UTF-16 text with an odd byte at its end"));
    return out;
}

// Declared here because refuse_noncharacters, above decode, needs it.
std::uint64_t file_offset(const DecodedText& decoded, std::size_t utf8_offset);

// GB18030 as UTF-8; a big file's halves on two threads, the platform's
// converter being most of the time a big export takes to read. No byte of a
// GB18030 character but a one-byte one is a line feed, so a line feed near the
// middle parts the file between characters, and an invalid byte is found at
// the offset converting it whole would give.
std::expected<std::string, std::size_t> gb18030_decoded(std::string_view bytes) {
    // Below 4 MiB, or with no line feed after the middle, the text is converted in one call.
    constexpr std::size_t halves_from = std::size_t{4} << 20;
    std::string utf8;
    // A two-byte character becomes three bytes: half as long again at most.
    detail::reserve_big_buffer(utf8, bytes.size() + bytes.size() / 2 + 16);
    // The search for the cut starts at the midpoint, so the first half ends at the first line feed
    // from there on.
    const std::size_t cut = bytes.size() < halves_from ? std::string_view::npos : bytes.find('\n', bytes.size() / 2);
    if (cut == std::string_view::npos) {
        if (auto done = detail::append_gb18030_as_utf8(bytes, utf8); !done) return std::unexpected(done.error());
        return utf8;
    }
    // The first half keeps the line feed, so both halves begin and end between characters.
    const std::string_view first = bytes.substr(0, cut + 1), second = bytes.substr(cut + 1);
    std::string second_utf8;
    detail::reserve_big_buffer(second_utf8, second.size() + second.size() / 2 + 16);
    std::future<std::expected<void, std::size_t>> second_done;
    try {
        second_done = std::async(std::launch::async, [second, &second_utf8] {
            return detail::append_gb18030_as_utf8(second, second_utf8);
        });
    } catch (const std::system_error&) {
        // No thread to be had: the second half after the first, here.
        second_done = std::async(std::launch::deferred, [second, &second_utf8] {
            return detail::append_gb18030_as_utf8(second, second_utf8);
        });
    }
    auto first_done = detail::append_gb18030_as_utf8(first, utf8);
    auto second_result = second_done.get();
    // The first half's error comes first because it lies earlier in the file. Offsets from the
    // second half are shifted by the first half's length so that they are file offsets.
    if (!first_done) return std::unexpected(first_done.error());
    if (!second_result) return std::unexpected(first.size() + second_result.error());
    utf8.append(second_utf8);
    return utf8;
}

// U+FFFE and U+FFFF are characters no cell can hold (XML forbids them): a
// file holding one fails rather than giving a workbook that cannot be opened.
std::expected<void, Error> refuse_noncharacters(const DecodedText& decoded, const std::filesystem::path& path) {
    // The UTF-8 forms of U+FFFE and U+FFFF share their first two bytes, which are searched for;
    // the third byte tells them apart. The line is counted in the decoded text and the offset
    // mapped back to the file.
    const std::string_view text = decoded.utf8;
    for (std::size_t at = text.find("\xEF\xBF"); at != std::string_view::npos; at = text.find("\xEF\xBF", at + 1)) {
        if (at + 2 < text.size() && (text[at + 2] == '\xBE' || text[at + 2] == '\xBF')) {
            return std::unexpected(positioned_error(path, line_at(text, at), file_offset(decoded, at),
                                                    "a character U+FFFE or U+FFFF, which no cell can hold"));
        }
    }
    return {};
}

// With no encoding given and no mark, the text is taken as UTF-8 when all of it is valid and as
// GB18030 otherwise. For GB18030, mark_size is always zero, so its error offsets are already file
// offsets.
std::expected<DecodedText, Error> decode(std::string&& bytes, std::optional<TextEncoding> given,
                                         const std::filesystem::path& path) {
    const std::string_view view(bytes);
    DecodedText decoded;
    std::optional<TextEncoding> marked;
    if (view.starts_with("\xEF\xBB\xBF")) marked = TextEncoding::Utf8, decoded.mark_size = 3;
    else if (view.starts_with("\xFF\xFE")) marked = TextEncoding::Utf16Le, decoded.mark_size = 2;
    else if (view.starts_with("\xFE\xFF")) marked = TextEncoding::Utf16Be, decoded.mark_size = 2;
    // A mark of another encoding than the one given is text of the given one.
    if (given && marked && *given != *marked) decoded.mark_size = 0;
    decoded.encoding = given ? *given : marked ? *marked : TextEncoding::Utf8;
    if (!given && !marked && valid_utf8_prefix(view) != view.size()) decoded.encoding = TextEncoding::Gb18030;

    switch (decoded.encoding) {
        case TextEncoding::Utf8: {
            // The prefix is measured after the mark, and the mark is added back so the offset is
            // one in the file.
            const std::size_t valid = valid_utf8_prefix(view.substr(decoded.mark_size)) + decoded.mark_size;
            if (valid != view.size()) {
                return std::unexpected(positioned_error(path, line_at(view, valid), valid, "not valid UTF-8"));
            }
            // The file's buffer becomes the decoded text without a copy; only the mark is cut off
            // its front.
            decoded.utf8 = std::move(bytes);
            decoded.utf8.erase(0, decoded.mark_size);
            break;
        }
        case TextEncoding::Gb18030: {
            auto utf8 = gb18030_decoded(view);
            if (!utf8) {
                return std::unexpected(
                    positioned_error(path, line_at(view, utf8.error()), utf8.error(), "not valid GB18030 (GBK) text"));
            }
            decoded.utf8 = std::move(*utf8);
            break;
        }
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be: {
            auto utf8 = utf16_to_utf8(view, decoded.mark_size, decoded.encoding == TextEncoding::Utf16Le, path);
            if (!utf8) return std::unexpected(utf8.error());
            decoded.utf8 = std::move(*utf8);
            break;
        }
    }
    if (auto refused = refuse_noncharacters(decoded, path); !refused) return std::unexpected(refused.error());
    return decoded;
}

// The byte offset in the file of a place in the decoded text.
std::uint64_t file_offset(const DecodedText& decoded, std::size_t utf8_offset) {
    const std::string_view before = std::string_view(decoded.utf8).substr(0, utf8_offset);
    std::uint64_t size = before.size();
    switch (decoded.encoding) {
        case TextEncoding::Utf8: break;
        case TextEncoding::Gb18030: size = detail::gb18030_size(before).value_or(before.size()); break;
        case TextEncoding::Utf16Le:
        case TextEncoding::Utf16Be:
            size = 0;
            for (unsigned char c : before) {
                if ((c & 0xc0) != 0x80) size += 2;
                if (c >= 0xf0) size += 2;  // a surrogate pair
            }
            break;
    }
    return decoded.mark_size + size;
}

std::expected<std::string, Error> read_file(const std::filesystem::path& path) {
    // errno is cleared so that last_system_error_kind sees only this open's failure.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // The kind is taken before exists(), which makes system calls of its own. A missing file
        // is then reported as Missing whatever the open's error was.
        const ErrorKind kind = detail::last_system_error_kind(ErrorKind::AccessDenied);
        std::error_code ignored;
        if (!std::filesystem::exists(path, ignored))
            return std::unexpected(Error(ErrorKind::Missing, detail::path_text(path), "the file does not exist"));
        return std::unexpected(Error(kind, detail::path_text(path), "cannot open the file"));
    }
    // Read in large blocks: the file may be hundreds of megabytes, and its
    // size as listed may be wrong (a file still growing, a pipe).
    std::string bytes;
    std::error_code size_error;
    const auto listed = std::filesystem::file_size(path, size_error);
    // One byte more than the listed size makes the first read stop short at the end of the file,
    // so a file of that size takes one pass. Without a size, blocks are 1 MiB.
    std::size_t block = size_error ? std::size_t{1} << 20 : static_cast<std::size_t>(listed) + 1;
    std::size_t used = 0;
    detail::reserve_big_buffer(bytes, block);
    for (;;) {
        // Room the read fills: zeroing it first would touch every page twice.
        bytes.resize_and_overwrite(used + block, [](char*, std::size_t size) { return size; });
        in.read(bytes.data() + used, static_cast<std::streamsize>(block));
        used += static_cast<std::size_t>(in.gcount());
        // A short read at the end sets failbit and ends the loop; bytes past used are cut off
        // later.
        if (!in) break;
        // A file that grew past its listed size is read on in blocks of at least 1 MiB.
        block = std::max<std::size_t>(block, std::size_t{1} << 20);
    }
    // bad() is set only by a failed read, not by reaching the end of the file.
    if (in.bad())
        return std::unexpected(Error(detail::last_system_error_kind(ErrorKind::Other), detail::path_text(path), "cannot read the file"));
    bytes.resize(used);
    return bytes;
}

// --- records -----------------------------------------------------------------

}  // namespace

namespace detail {

// The place of a scanning error, which callers map to a file offset with file_offset.
struct RecordFailure {
    std::string message;
    std::size_t line = 1;
    std::size_t offset = 0;  // in the decoded text
};

// UTF-16 units of a UTF-8 text, as Excel counts a cell's length.
inline std::size_t utf16_units(std::string_view text) {
    // The result is never more than the byte count, which RecordScanner relies on to skip counting
    // short fields. For example, "😀" is four bytes and two units.
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xc0) != 0x80) ++units;
        if (c >= 0xf0) ++units;
    }
    return units;
}

// Reads records one at a time. Quoted fields lose their quotes in place (a
// field never grows when "" becomes "), so fields are views of the text; a
// scanner that only counts (`writes` false) leaves the text as it is.
class RecordScanner {
public:
    // A null writable makes a scanner that only counts. To unquote fields, writable must be the
    // buffer text views.
    RecordScanner(std::string_view text, char* writable, TextDelimiter delimiter)
        : m_text(text), m_out(writable), m_delimiter(delimiter_char(delimiter)),
          m_spaces(delimiter == TextDelimiter::Spaces) {}

    // The next record's fields; false at the end of the text.
    std::expected<bool, RecordFailure> next(std::vector<std::string_view>& fields) {
        // Each call scans exactly one record. A blank line is one record with one empty field.
        fields.clear();
        if (m_at >= m_text.size()) return false;
        m_record_line = m_line;
        m_record_start = m_at;
        if (m_spaces) skip_spaces();
        for (;;) {
            // The check comes before each field is read, so a record of exactly
            // max_text_fields_per_line fields passes and the next field fails.
            if (fields.size() == max_text_fields_per_line) {
                return std::unexpected(RecordFailure{"more than " + std::to_string(max_text_fields_per_line) +
                                                         " fields on one line",
                                                     m_record_line, m_record_start});
            }
            const std::size_t field_start = m_at;
            const std::size_t field_line = m_line;
            // A quote opens a quoted field only as a field's first byte; elsewhere it is plain
            // text.
            auto field = m_at < m_text.size() && m_text[m_at] == '"' ? quoted_field() : plain_field();
            if (!field) return std::unexpected(field.error());
            // UTF-16 units never exceed UTF-8 bytes, so units are counted only for fields whose
            // byte length is already over the limit.
            if (field->size() > max_text_field_units && utf16_units(*field) > max_text_field_units) {
                return std::unexpected(RecordFailure{"a field longer than " + std::to_string(max_text_field_units) +
                                                         " characters",
                                                     field_line, field_start});
            }
            fields.push_back(*field);
            // The text can end without a line end. After a trailing delimiter, plain_field returns
            // an empty last field before this point is reached.
            if (m_at >= m_text.size()) return true;
            if (end_line()) return true;
            ++m_at;  // the delimiter
            // Runs of spaces act as one delimiter, and spaces before a line end or the end of the
            // text add no empty field: "a  b \n" gives "a" and "b".
            if (m_spaces) {
                skip_spaces();
                if (m_at >= m_text.size()) return true;
                if (end_line()) return true;
            }
        }
    }

    // The line and decoded offset of the last record next began, used to place errors about a
    // whole row.
    std::size_t record_line() const { return m_record_line; }
    std::size_t record_start() const { return m_record_start; }

private:
    bool line_end_at(std::size_t i) const { return m_text[i] == '\n' || m_text[i] == '\r'; }

    // Consumes a line end at the current place; CRLF is one.
    bool end_line() {
        if (!line_end_at(m_at)) return false;
        if (m_text[m_at] == '\r' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '\n') ++m_at;
        ++m_at;
        ++m_line;
        return true;
    }

    void skip_spaces() {
        while (m_at < m_text.size() && m_text[m_at] == ' ') ++m_at;
    }

    // The field runs to the next delimiter or line end, or to the end of the text.
    std::expected<std::string_view, RecordFailure> plain_field() {
        const std::size_t start = m_at;
        const char* found = start < m_text.size() ? find_field_end(start) : nullptr;
        m_at = found ? static_cast<std::size_t>(found - m_text.data()) : m_text.size();
        return m_text.substr(start, m_at - start);
    }

    const char* find_field_end(std::size_t start) const {
        for (std::size_t i = start; i < m_text.size(); ++i) {
            const char c = m_text[i];
            if (c == m_delimiter || c == '\n' || c == '\r') return m_text.data() + i;
        }
        return nullptr;
    }

    // written never passes m_at, since "" writes one byte for two read, so writing in place never
    // overwrites unread bytes. For `"a""b",` the field is a"b, written from the byte after the
    // opening quote.
    std::expected<std::string_view, RecordFailure> quoted_field() {
        const std::size_t quote_at = m_at;
        const std::size_t quote_line = m_line;
        const std::size_t start = ++m_at;
        std::size_t written = start;
        auto keep = [&](char c) {
            // A counting scanner only advances written, so its field has the same length the
            // written one would have.
            if (m_out) m_out[written] = c;
            ++written;
        };
        for (;;) {
            if (m_at >= m_text.size()) {
                return std::unexpected(RecordFailure{"a quote opened here is never closed", quote_line, quote_at});
            }
            const char c = m_text[m_at];
            if (c == '"') {
                if (m_at + 1 < m_text.size() && m_text[m_at + 1] == '"') {
                    keep('"');
                    m_at += 2;
                    continue;
                }
                ++m_at;
                break;
            }
            // Line ends inside quotes stay in the field but still advance the line count used for
            // errors.
            if (c == '\n' || (c == '\r' && (m_at + 1 >= m_text.size() || m_text[m_at + 1] != '\n'))) ++m_line;
            keep(c);
            ++m_at;
        }
        // What follows the closing quote up to the delimiter is kept as written.
        while (m_at < m_text.size() && m_text[m_at] != m_delimiter && !line_end_at(m_at)) keep(m_text[m_at++]);
        // When writing, the view is over the written bytes; a counting scanner's view has the
        // right length but its source bytes still hold the quotes.
        const std::string_view source = m_out ? std::string_view(m_out, m_text.size()) : m_text;
        return source.substr(start, written - start);
    }

    std::string_view m_text;
    char* m_out;
    char m_delimiter;
    bool m_spaces;
    // The current offset in the text and its physical line, one-based.
    std::size_t m_at = 0;
    std::size_t m_line = 1;
    std::size_t m_record_line = 1;
    std::size_t m_record_start = 0;
};

}  // namespace detail

namespace {

using detail::RecordFailure;
using detail::RecordScanner;

// --- detection ---------------------------------------------------------------

constexpr std::size_t detection_lines = 100;

// How many of the first lines the delimiter splits into the same number of
// fields (the most common number, when more than one), and that number.
std::pair<std::size_t, std::size_t> agreeing_lines(std::string_view text, TextDelimiter delimiter) {
    // The scanner only counts and stops at its first failure, such as a quote never closed under
    // this delimiter, scoring the lines read so far.
    RecordScanner scanner(text, nullptr, delimiter);
    std::vector<std::string_view> fields;
    std::vector<std::size_t> counts;
    while (counts.size() < detection_lines) {
        auto more = scanner.next(fields);
        if (!more || !*more) break;
        // Blank lines are skipped and do not count toward the first 100 records.
        if (fields.size() == 1 && fields.front().empty()) continue;  // blank lines say nothing
        counts.push_back(fields.size());
    }
    // Sorting groups equal field counts into runs, and each run's length is how many lines agree.
    std::sort(counts.begin(), counts.end());
    std::pair<std::size_t, std::size_t> best{0, 0};
    for (std::size_t i = 0; i < counts.size();) {
        std::size_t j = i;
        while (j < counts.size() && counts[j] == counts[i]) ++j;
        // One-field lines score nothing, because a delimiter that splits nothing says nothing.
        // Counts 1, 2, 2 give {2, 2}.
        if (counts[i] > 1) best = std::max(best, std::pair{j - i, counts[i]});
        i = j;
    }
    return best;
}

// The most agreeing lines win; between as many, the one giving more fields (a
// single line "1,234\t5" is two fields by tab, not by comma); then the order
// of delimiter_names.
TextDelimiter detect_delimiter(std::string_view text) {
    // Comma is kept when no candidate splits any line, because every score is then {0, 0} and the
    // comparison is strict.
    TextDelimiter chosen = TextDelimiter::Comma;
    std::pair<std::size_t, std::size_t> chosen_score{0, 0};
    for (const auto& [delimiter, name] : delimiter_names) {
        const auto score = agreeing_lines(text, delimiter);
        if (score > chosen_score) chosen = delimiter, chosen_score = score;
    }
    return chosen;
}

// One header row unless the first row holds a number or a date: exports
// nearly always start with their column titles.
std::size_t detect_header_rows(std::string_view text, TextDelimiter delimiter) {
    // Only the first record is read; an empty text or a scanning failure gives no header.
    // "Name,Age" gives 1 and "2024-01-05,3" gives 0.
    RecordScanner scanner(text, nullptr, delimiter);
    std::vector<std::string_view> fields;
    auto first = scanner.next(fields);
    if (!first || !*first) return 0;
    for (std::string_view field : fields) {
        const TextFieldKind kind = type_text_field(field, delimiter).kind;
        if (kind != TextFieldKind::Text && kind != TextFieldKind::Empty) return 0;
    }
    return 1;
}

// Options override detection. The header guess uses the delimiter settled just before, since that
// decides how the first record splits.
TextTableSettings settle(const DecodedText& decoded, const TextTableOptions& options) {
    TextTableSettings settings;
    settings.encoding = decoded.encoding;
    settings.byte_order_mark = decoded.mark_size > 0;
    settings.delimiter = options.delimiter ? *options.delimiter : detect_delimiter(decoded.utf8);
    settings.header_rows = options.header_rows ? *options.header_rows : detect_header_rows(decoded.utf8, settings.delimiter);
    return settings;
}

// --- field types -------------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only spaces and tabs are trimmed, not line ends or other white space.
std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A double reproduces at most 15 significant digits.
constexpr std::size_t max_exact_digits = 15;
// From 11 digits on an integer is a phone, ID, account or card number.
constexpr std::size_t min_identifier_digits = 11;

// A field that is a number or a date: its value and how it is shown.
struct FieldNumber {
    double value = 0;
    TextFieldKind kind = TextFieldKind::Number;
};

// thousands_allowed is false when the delimiter is a comma. Anything left over after the digits, a
// "." part and a "%" means text: "1e5" and "12 kg" stay text.
std::optional<FieldNumber> read_number(std::string_view text, bool thousands_allowed) {
    std::size_t i = 0;
    const bool plus = i < text.size() && text[i] == '+';
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t int_start = i;
    std::size_t int_digits = 0;
    std::size_t group = 0;  // digits since the last separator
    bool grouped = false;
    for (; i < text.size(); ++i) {
        if (is_digit(text[i])) {
            ++int_digits;
            ++group;
        } else if (text[i] == ',' && thousands_allowed && int_digits > 0 && (grouped ? group == 3 : group <= 3)) {
            grouped = true;
            group = 0;
        } else {
            break;
        }
    }
    if (int_digits == 0 || (grouped && group != 3)) return std::nullopt;
    // A single "0" and "0.5" are numbers; only a leading zero before more integer digits makes
    // text.
    if (int_digits > 1 && text[int_start] == '0') return std::nullopt;  // "007" is a code
    std::size_t fraction_digits = 0;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && is_digit(text[i]); ++i) ++fraction_digits;
        // "5." has no fraction digits and stays text.
        if (fraction_digits == 0) return std::nullopt;
    }
    const std::size_t number_end = i;
    const bool percent = i < text.size() && text[i] == '%';
    if (percent) ++i;
    if (i != text.size()) return std::nullopt;
    // Ungrouped integers of 11 or more digits stay text. "12345678901" is text, while
    // "12,345,678,901" and "12345678901.5" are numbers.
    if (!grouped && fraction_digits == 0 && !percent && int_digits >= min_identifier_digits) return std::nullopt;
    std::size_t significant = int_digits + fraction_digits;
    // Leading zeros do not count, and separators and the point are passed over: "0.000123" has
    // three significant digits.
    for (std::size_t at = int_start; at < number_end; ++at) {
        if (text[at] == '0' && significant > 1) --significant;
        else if (is_digit(text[at])) break;
    }
    if (significant > max_exact_digits) return std::nullopt;
    double number = 0;
    // Most numbers are read where they stand; a "+", separators or a "%" are
    // taken out first.
    if (!plus && !grouped && !percent) {
        auto [end, error] = std::from_chars(text.data(), text.data() + number_end, number);
        if (error != std::errc() || end != text.data() + number_end) return std::nullopt;
    } else {
        std::string plain;
        for (std::size_t at = plus ? 1 : 0; at < number_end; ++at)
            if (text[at] != ',') plain += text[at];
        if (percent) plain += "e-2";  // parsed with the shift, so 12.5% is exactly the double of 0.125
        auto [end, error] = std::from_chars(plain.data(), plain.data() + plain.size(), number);
        if (error != std::errc() || end != plain.data() + plain.size()) return std::nullopt;
    }
    // "-0" and "-0.0" give positive zero.
    if (number == 0) number = 0;  // no negative zero
    return FieldNumber{number, percent ? TextFieldKind::Percent : TextFieldKind::Number};
}

// Reads 1..max_digits digits at `at`.
std::optional<int> read_digits(std::string_view text, std::size_t& at, std::size_t min_digits, std::size_t max_digits) {
    // Fails when fewer than min_digits are read or when another digit follows the last one taken,
    // so "2024" never reads as a two-digit month. at has already moved on failure; every caller
    // then gives up.
    int value = 0;
    std::size_t count = 0;
    while (at < text.size() && is_digit(text[at]) && count < max_digits) {
        value = value * 10 + (text[at] - '0');
        ++at;
        ++count;
    }
    if (count < min_digits || (at < text.size() && is_digit(text[at]))) return std::nullopt;
    return value;
}

// Advances past `what` only when the text continues with it.
bool take(std::string_view text, std::size_t& at, std::string_view what) {
    if (text.substr(at).starts_with(what)) {
        at += what.size();
        return true;
    }
    return false;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long days_from_civil(long y, unsigned m, unsigned d) {
    // The year is shifted so it starts in March, putting the leap day at its end;
    // days_from_civil(1970, 1, 1) is 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// month must be 1 to 12. read_date checks that before calling, so the array index stays in range.
int days_in_month(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

// Accepts yyyy-m-d, yyyy/m/d and yyyy年m月d日, with one- or two-digit month and day and an optional
// time. The separator after the month must be the one after the year, so "2024-01/05" stays text.
std::optional<FieldNumber> read_date(std::string_view text) {
    std::size_t at = 0;
    auto year = read_digits(text, at, 4, 4);
    if (!year) return std::nullopt;
    std::string_view after_month, after_day;
    if (take(text, at, "-")) after_month = "-";
    else if (take(text, at, "/")) after_month = "/";
    else if (take(text, at, "年")) after_month = "月", after_day = "日";
    else return std::nullopt;
    auto month = read_digits(text, at, 1, 2);
    if (!month || !take(text, at, after_month)) return std::nullopt;
    auto day = read_digits(text, at, 1, 2);
    if (!day || (!after_day.empty() && !take(text, at, after_day))) return std::nullopt;
    if (*year < 1900 || *month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) {
        return std::nullopt;
    }
    // Serial 1 is 1900-01-01, and serial 60 the 1900-02-29 that Excel believes in.
    double serial = static_cast<double>(days_from_civil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) -
                                        days_from_civil(1899, 12, 30));
    // 1900-01-01 is 2 days after 1899-12-30 and becomes 1. 1900-03-01 is 61 days after and stays
    // 61. So 60 is never produced.
    if (serial < 61) serial -= 1;
    if (at == text.size()) return FieldNumber{serial, TextFieldKind::Date};

    // A time follows one or more spaces; anything else after the date makes the field text.
    if (text[at] != ' ') return std::nullopt;
    while (at < text.size() && text[at] == ' ') ++at;
    auto hours = read_digits(text, at, 1, 2);
    if (!hours || !take(text, at, ":")) return std::nullopt;
    // Hours take one or two digits, minutes and seconds exactly two. Seconds are optional.
    auto minutes = read_digits(text, at, 2, 2);
    if (!minutes) return std::nullopt;
    int seconds = 0;
    if (take(text, at, ":")) {
        auto read = read_digits(text, at, 2, 2);
        if (!read) return std::nullopt;
        seconds = *read;
    }
    if (at != text.size() || *hours > 23 || *minutes > 59 || seconds > 59) return std::nullopt;
    // 12:30 adds 45000 / 86400 ≈ 0.52083 of a day.
    serial += (*hours * 3600 + *minutes * 60 + seconds) / 86400.0;
    return FieldNumber{serial, TextFieldKind::DateTime};
}

// --- rows and sheets -----------------------------------------------------------

std::string file_stem_text(const std::filesystem::path& path) { return detail::path_text(path.stem()); }

}  // namespace

std::string_view encoding_name(TextEncoding encoding) { return name_in(encoding_names, encoding); }
std::optional<TextEncoding> encoding_from_name(std::string_view name) { return value_in(encoding_names, name); }
std::string_view delimiter_name(TextDelimiter delimiter) { return name_in(delimiter_names, delimiter); }
std::optional<TextDelimiter> delimiter_from_name(std::string_view name) { return value_in(delimiter_names, name); }

namespace {

// The number or date a field holds, or nothing when it stays text.
std::optional<FieldNumber> field_number(std::string_view field, TextDelimiter delimiter) {
    // The number is read from the trimmed text, so " 42 " becomes 42.
    const std::string_view trimmed = trim_blanks(field);
    if (trimmed.empty()) return std::nullopt;
    // Most text is told by its first byte: numbers start with a sign or a digit, dates with a digit.
    const char first = trimmed.front();
    if (!is_digit(first) && first != '+' && first != '-') return std::nullopt;
    // Thousands separators are read only when the delimiter is not a comma; in a comma file a
    // quoted "1,234" stays text.
    if (auto number = read_number(trimmed, delimiter != TextDelimiter::Comma)) return number;
    // A field that starts with a sign can be a number but never a date.
    if (is_digit(first)) return read_date(trimmed);
    return std::nullopt;
}

}  // namespace

TypedField type_text_field(std::string_view field, TextDelimiter delimiter) {
    // An empty field gives the default TypedField. Text keeps the field as it stands, blanks
    // included.
    if (field.empty()) return {};
    if (auto number = field_number(field, delimiter)) return TypedField{number->value, number->kind};
    return TypedField{std::string(field), TextFieldKind::Text};
}

std::expected<TextTableFile, Error> TextTableFile::open(const std::filesystem::path& path,
                                                       const TextTableOptions& options) {
    // The whole file is read into memory before any decoding.
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    return from_bytes(std::move(*bytes), path, options);
}

std::expected<TextTableFile, Error> TextTableFile::from_bytes(std::string bytes, const std::filesystem::path& path,
                                                             const TextTableOptions& options) {
    // A memory failure anywhere in decoding or detection becomes a TooLarge error.
    try {
        auto decoded = decode(std::move(bytes), options.encoding, path);
        if (!decoded) return std::unexpected(decoded.error());
        TextTableFile file;
        file.m_settings = settle(*decoded, options);
        // The text lives behind a unique_ptr, so moving the TextTableFile keeps its buffer in
        // place, and the scanner and field views stay pointing into it.
        file.m_text = std::make_unique<DecodedText>(std::move(*decoded));
        file.m_path = path;
        return file;
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error(ErrorKind::TooLarge, detail::path_text(path), "not enough memory to read the text table"));
    }
}

TextTableFile::TextTableFile() = default;
TextTableFile::TextTableFile(TextTableFile&&) noexcept = default;
TextTableFile& TextTableFile::operator=(TextTableFile&&) noexcept = default;
TextTableFile::~TextTableFile() = default;

// A file holding only a byte-order mark is empty too.
bool TextTableFile::empty() const { return m_text->utf8.empty(); }

// The visitor gets the zero-based index of the row just read, and its error is placed at that
// row's record. The count returned includes all rows given so far.
std::expected<std::size_t, Error> TextTableFile::read_rows(const TextRowVisitor& visit,
                                                           std::optional<std::size_t> max_rows) {
    while (!max_rows || m_rows < *max_rows) {
        auto fields = next_row();
        if (!fields) return std::unexpected(fields.error());
        if (!*fields) break;
        if (auto visited = visit(m_rows - 1, **fields); !visited) return std::unexpected(error_at_row(visited.error()));
    }
    // Reading stopped short (max_rows) ends the reading all the same.
    m_scanner.reset();
    return m_rows;
}

// The first call makes a scanner that writes into the text's own buffer. Because fields are
// unquoted in place, the rows can be read only once. The span is valid until the next call.
std::expected<std::optional<std::span<const std::string_view>>, Error> TextTableFile::next_row() {
    if (!m_scanner) {
        if (m_rows_read) return std::unexpected(Error(detail::path_text(m_path), "the rows were read already"));
        m_rows_read = true;
        m_scanner = std::make_unique<RecordScanner>(m_text->utf8, m_text->utf8.data(), m_settings.delimiter);
    }
    auto more = m_scanner->next(m_fields);
    if (!more) {
        return std::unexpected(
            positioned_error(m_path, more.error().line, file_offset(*m_text, more.error().offset), more.error().message));
    }
    if (!*more) return std::nullopt;
    // The limit is checked after a record is scanned, so the record one past max_text_rows fails,
    // placed at its own start.
    if (m_rows == max_text_rows) {
        return std::unexpected(error_at_row("more than " + std::to_string(max_text_rows) + " rows, the most a sheet holds"));
    }
    ++m_rows;
    return std::span<const std::string_view>(m_fields);
}

Error TextTableFile::error_at_row(std::string_view what) const {
    const std::size_t line = m_scanner ? m_scanner->record_line() : 1;
    const std::size_t start = m_scanner ? m_scanner->record_start() : 0;
    return positioned_error(m_path, line, file_offset(*m_text, start), what);
}

// This must run before reading rows, because reading rewrites the text; a counting scanner leaves
// it as it is. Rows and fields are zero-based. Records "", ",a,b", "c" give rows 3, first_row 1,
// last_row 2, first_field 0, last_field 2.
std::expected<TextTableExtent, Error> TextTableFile::extent() const {
    if (m_rows_read) return std::unexpected(Error(detail::path_text(m_path), "the rows were read already"));
    RecordScanner scanner(m_text->utf8, nullptr, m_settings.delimiter);
    std::vector<std::string_view> fields;
    TextTableExtent extent;
    auto fail = [&](std::size_t line, std::size_t offset, std::string_view what) {
        return std::unexpected(positioned_error(m_path, line, file_offset(*m_text, offset), what));
    };
    for (;;) {
        auto more = scanner.next(fields);
        if (!more) return fail(more.error().line, more.error().offset, more.error().message);
        if (!*more) break;
        if (extent.rows == max_text_rows) {
            return fail(scanner.record_line(), scanner.record_start(),
                        "more than " + std::to_string(max_text_rows) + " rows, the most a sheet holds");
        }
        // A scanner that only counts gives each field its length once unquoted,
        // so the fields found empty here are the ones reading finds empty.
        const auto first = std::find_if(fields.begin(), fields.end(), [](std::string_view f) { return !f.empty(); });
        if (first != fields.end()) {
            const auto last = std::find_if(fields.rbegin(), fields.rend(), [](std::string_view f) { return !f.empty(); });
            const std::size_t first_field = static_cast<std::size_t>(first - fields.begin());
            const std::size_t last_field = fields.size() - 1 - static_cast<std::size_t>(last - fields.rbegin());
            // The first row holding a field seeds the bounds, so min and max start from real
            // values rather than zeros.
            if (!extent.any_field) {
                extent.first_row = extent.rows;
                extent.first_field = first_field;
                extent.last_field = last_field;
            }
            extent.any_field = true;
            extent.last_row = extent.rows;
            extent.first_field = std::min(extent.first_field, first_field);
            extent.last_field = std::max(extent.last_field, last_field);
        }
        ++extent.rows;
    }
    return extent;
}

// Interns three styles into the book once, for cells to share. Dates use custom codes, and the
// percent style uses built-in id 10.
TextFieldStyles TextFieldStyles::intern(Workbook& book) {
    auto with_format = [&](std::uint32_t id, std::string code) {
        Style style = default_style();
        style.number_format = NumberFormat{id, std::move(code)};
        return book.intern_style(style);
    };
    TextFieldStyles styles;
    styles.date = with_format(custom_number_format, "yyyy-mm-dd");
    styles.date_time = with_format(custom_number_format, "yyyy-mm-dd hh:mm:ss");
    styles.percent = with_format(10, "0.00%");
    return styles;
}

// Number, text and empty fields get style 0.
StyleId TextFieldStyles::style_of(TextFieldKind kind) const {
    switch (kind) {
        case TextFieldKind::Date: return date;
        case TextFieldKind::DateTime: return date_time;
        case TextFieldKind::Percent: return percent;
        default: return 0;
    }
}

namespace {

// The one place a field becomes a cell's value and style.
void set_field(Cell& cell, std::string_view field, bool as_text, TextDelimiter delimiter,
               const TextFieldStyles& styles) {
    // In header rows the field stays text and the cell's style is left as it was. Elsewhere a text
    // field resets the style to 0, and a number or date stores the parsed value, not its text.
    const auto number = as_text ? std::nullopt : field_number(field, delimiter);
    if (!number) {
        cell.set_text_value(field);
        if (!as_text) cell.style = 0;
        return;
    }
    cell.set_value(number->value);
    cell.style = styles.style_of(number->kind);
}

}  // namespace

// Empty fields are skipped, so cells already at those places stay as they are. row and columns are
// one-based.
std::expected<void, Error> put_text_row(Worksheet& sheet, std::uint32_t row, std::uint32_t first_col,
                                        std::span<const std::string_view> fields, bool as_text,
                                        TextDelimiter delimiter, const TextFieldStyles& styles) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].empty()) continue;
        auto cell = sheet.get_or_create_cell(first_col + static_cast<std::uint32_t>(i), row);
        if (!cell) return std::unexpected(cell.error());
        set_field(**cell, fields[i], as_text, delimiter, styles);
    }
    return {};
}

TextTableRows::TextTableRows(Opener open, const TextFieldStyles& styles, RowCheck check)
    : m_open(std::move(open)), m_styles(styles), m_check(std::move(check)) {}

// Opens the file and keeps it for next_row; the extent must be taken now, before reading rewrites
// the text. Zero-based rows and fields become one-based CellRef columns and rows. A file with no
// non-empty field gives nullopt.
std::expected<std::optional<UsedRange>, Error> TextTableRows::used_range() {
    auto file = m_open();
    if (!file) return std::unexpected(file.error());
    m_file.emplace(std::move(*file));
    auto extent = m_file->extent();
    if (!extent) return std::unexpected(extent.error());
    if (!extent->any_field) return std::nullopt;
    const auto place = [](std::size_t field, std::size_t row) {
        return CellRef{static_cast<std::uint32_t>(field + 1), static_cast<std::uint32_t>(row + 1)};
    };
    return UsedRange{place(extent->first_field, extent->first_row), place(extent->last_field, extent->last_row)};
}

// Gives false when used_range was never called or the file is done. Rows without a non-empty field
// are skipped, but row.number follows rows_given, so numbers keep the file's record order.
std::expected<bool, Error> TextTableRows::next_row(Row& row) {
    if (!m_file) return false;
    const TextTableSettings& settings = m_file->settings();
    for (;;) {
        auto fields = m_file->next_row();
        if (!fields) return std::unexpected(fields.error());
        if (!*fields) {
            // Its rows are in the sheet's XML now; the text goes.
            m_file.reset();
            return false;
        }
        if (m_check) {
            if (auto checked = m_check((*fields)->size()); !checked) {
                return std::unexpected(m_file->error_at_row(checked.error()));
            }
        }
        // Cells are made anew each row; the row keeps its room for them.
        row.cells.clear();
        row.number = static_cast<std::uint32_t>(m_file->rows_given());
        // row.number is one-based, so with header_rows 1 only row 1 is kept as text.
        const bool as_text = row.number <= settings.header_rows;
        for (std::size_t i = 0; i < (*fields)->size(); ++i) {
            const std::string_view field = (**fields)[i];
            if (field.empty()) continue;
            Cell& cell = row.cells.emplace_back();
            cell.col = static_cast<std::uint32_t>(i + 1);
            set_field(cell, field, as_text, settings.delimiter, m_styles);
        }
        if (!row.cells.empty()) return true;
    }
}

// The name gets at most 31 UTF-16 units, counting the suffix's bytes as units.
std::string sheet_name_for_stem(std::string_view stem, std::string_view suffix) {
    constexpr std::size_t max_units = 31;
    // Decoded leniently: a byte that starts no character becomes U+FFFD.
    std::vector<char32_t> chars;
    for (std::size_t i = 0; i < stem.size();) {
        // valid below length means the sequence at i is bad: one byte becomes U+FFFD and decoding
        // goes on at the next byte.
        const std::size_t valid = valid_utf8_prefix(stem.substr(i, 4));
        const auto c = static_cast<unsigned char>(stem[i]);
        std::size_t length = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        if (valid < length) {
            chars.push_back(0xfffd);
            ++i;
            continue;
        }
        char32_t code = length == 1 ? c : length == 2 ? (c & 0x1f) : length == 3 ? (c & 0x0f) : (c & 0x07);
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(stem[i + k]) & 0x3f);
        chars.push_back(code);
        i += length;
    }
    for (char32_t& c : chars) {
        switch (c) {
            // These characters and control characters each become an underscore.
            case U':': case U'\\': case U'/': case U'?': case U'*': case U'[': case U']': c = U'_'; break;
            default:
                if (c < 0x20 || c == 0x7f) c = U'_';
        }
    }
    // A suffix of 31 bytes or more leaves no room for the stem.
    const std::size_t room = max_units - std::min(max_units, suffix.size());
    std::size_t units = 0, kept = 0;
    for (; kept < chars.size(); ++kept) {
        // A character beyond U+FFFF takes two units. A 40-character ASCII stem with no suffix
        // keeps 31.
        const std::size_t width = chars[kept] >= 0x10000 ? 2 : 1;
        if (units + width > room) break;
        units += width;
    }
    // An empty stem with no suffix gives "Sheet1".
    if (kept == 0 && suffix.empty()) return "Sheet1";
    // The first character, and the last one when nothing follows it, cannot be an apostrophe.
    if (chars.front() == U'\'') chars.front() = U'_';
    if (suffix.empty() && chars[kept - 1] == U'\'') chars[kept - 1] = U'_';
    std::string name;
    for (std::size_t i = 0; i < kept; ++i) detail::append_utf8(name, chars[i]);
    std::string lower;
    for (char c : name) lower += ascii_lower(c);
    // The check is on ASCII lowercase, so "History" and "HISTORY" get the underscore too.
    if (lower == "history" && suffix.empty()) name += '_';  // a name Excel keeps for itself
    return name + std::string(suffix);
}

// The check ignores case: "DATA.CSV" counts.
bool has_text_table_extension(const std::filesystem::path& path) {
    std::string extension = detail::path_text(path.extension());
    for (char& c : extension) c = ascii_lower(c);
    return extension == ".csv" || extension == ".txt" || extension == ".tsv";
}

// Gives the length of the prefix that ends with its last line feed, or 0 when it holds none. A
// sample cut at any byte can thus be trimmed to whole lines.
std::size_t whole_lines_length(std::string_view start) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(start[i]); };
    const bool little = start.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
    const bool big = start.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
    if (little || big) {
        // The scan goes back over even offsets from the last full unit and stops after the
        // two-byte mark. For FF FE 61 00 0A 00 62 it finds the line feed at 4 and gives 6.
        for (std::size_t i = (start.size() - 2) & ~std::size_t{1}; i >= 2; i -= 2) {
            const bool line_feed = little ? byte(i) == 0x0A && byte(i + 1) == 0 : byte(i) == 0 && byte(i + 1) == 0x0A;
            if (line_feed) return i + 2;
        }
        return 0;
    }
    // No trail byte of UTF-8 or GB18030 is a line feed.
    const std::size_t at = start.rfind('\n');
    return at == std::string_view::npos ? 0 : at + 1;
}

std::expected<Workbook, Error> read_text_workbook(const std::filesystem::path& path, const TextTableOptions& options,
                                                  std::uint64_t max_cells) {
    // The file is opened before the workbook is made, so file errors come first.
    auto file = TextTableFile::open(path, options);
    if (!file) return std::unexpected(file.error());
    try {
        Workbook book = Workbook::create();
        Worksheet* sheet = book.sheet(0);
        const std::string name = sheet_name_for_stem(file_stem_text(path));
        // The new workbook's first sheet is replaced only when its name differs from the one made
        // from the file name.
        if (name != sheet->name()) {
            book.remove_sheet(0);
            auto added = book.add_sheet(name);
            if (!added) return std::unexpected(Error(detail::path_text(path), added.error().message));
            sheet = *added;
        }
        const TextFieldStyles styles = TextFieldStyles::intern(book);
        const TextTableSettings settings = file->settings();
        std::uint64_t cells = 0;
        std::vector<bool> used_columns;
        auto rows = file->read_rows([&](std::size_t row_index, std::span<const std::string_view> fields)
                                        -> std::expected<void, std::string> {
            if (fields.size() > used_columns.size()) used_columns.resize(fields.size());
            for (std::size_t i = 0; i < fields.size(); ++i)
                if (!fields[i].empty()) used_columns[i] = true;
            // Empty fields count toward max_cells too. The limit is checked before the row is
            // written, and the error is placed at that row.
            cells += fields.size();
            if (cells > max_cells) return std::unexpected("more than " + std::to_string(max_cells) + " cells");
            // Sheet rows are one-based, and the first header_rows rows are written as text.
            auto put = put_text_row(*sheet, static_cast<std::uint32_t>(row_index + 1), 1, fields,
                                    row_index < settings.header_rows, settings.delimiter, styles);
            if (!put) return std::unexpected(put.error().message);
            return {};
        });
        if (!rows) return std::unexpected(rows.error());
        // As for a workbook read from a file, every column holding a cell has an entry.
        for (std::size_t i = 0; i < used_columns.size(); ++i) {
            if (!used_columns[i]) continue;
            if (auto column = sheet->get_or_create_column(static_cast<std::uint32_t>(i + 1)); !column) {
                return std::unexpected(Error(detail::path_text(path), column.error().message));
            }
        }
        return book;
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error(ErrorKind::TooLarge, detail::path_text(path), "not enough memory to read the text table"));
    }
}

}  // namespace xlsx
