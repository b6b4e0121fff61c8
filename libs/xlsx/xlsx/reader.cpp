// Workbook::read: from the zip package to the model; read_sheet_rows: one
// sheet of it, a row at a time.
//
//   Reading, split_root          a package's parts and relationships, checked; a part split at its root
//   --- shared strings ---       read_shared_strings, set_decoded_text
//   --- dates and shared formulas ---   iso_to_serial, shift_formula
//   --- sheets ---               SheetWindow (a part a window at a time), SheetParser (the streaming
//                                sheetData scanner: rows, cells, columns, merges; or each row handed
//                                to a RowVisitor, give_row, with the cells of some columns, keep_cell)
//   --- the workbook ---         read_file; PackageReading, whose steps open_package and read_package
//                                take in turn: read_content_types, find_workbook_part,
//                                read_workbook_relationships, read_workbook_part, read_styles_part,
//                                read_shared_strings_part, then read_sheets (read_sheet, read_worksheet),
//                                keep_other_parts; or give_sheet_rows (read_xlsx_sheet_rows)

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include <pugixml.hpp>

#include <xlsx/detail/formats.hpp>
#include <xlsx/detail/formula.hpp>
#include <xlsx/detail/package.hpp>
#include <xlsx/detail/pages.hpp>
#include <xlsx/detail/path_text.hpp>
#include <xlsx/detail/source.hpp>
#include <xlsx/detail/styles_xml.hpp>
#include <xlsx/detail/system_error.hpp>
#include <xlsx/detail/xml.hpp>
#include <xlsx/sheet_rows.hpp>
#include <xlsx/workbook.hpp>

namespace xlsx {

namespace {

using namespace detail;

constexpr std::string_view main_ns_transitional = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view main_ns_strict = "http://purl.oclc.org/ooxml/spreadsheetml/main";

bool ends_with(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A relationship type, Transitional or Strict, by its last segment ("/worksheet").
bool rel_type_is(std::string_view type, std::string_view last) {
    return ends_with(type, last) && type.size() > last.size() && type[type.size() - last.size() - 1] == '/';
}

struct Reading {
    std::string path;  // for messages
    ZipReader zip;
    ReadOptions options;
    std::uint64_t cells = 0;

    // Whatever goes wrong inside the package means the file is damaged or no workbook.
    Error error(std::string message) const { return Error(ErrorKind::NotWorkbook, path, std::move(message)); }

    Error doctype_error(std::string_view name) const {
        return error("the part \"" + std::string(name) + "\" declares a document type (DOCTYPE), which workbooks never need");
    }

    // The part's bytes. Parts read with our own scanner check for a DOCTYPE as
    // they go (check_doctype false); the rest are searched here.
    std::expected<std::string, Error> part(std::string_view name, bool check_doctype = true) {
        auto bytes = zip.read(name);
        if (!bytes) return std::unexpected(error(bytes.error()));
        if (check_doctype && has_doctype(*bytes)) return std::unexpected(doctype_error(name));
        if (!valid_xml_chars(*bytes))
            return std::unexpected(error("the part \"" + std::string(name) +
                                         "\" is not UTF-8 text or holds characters XML does not allow"));
        return std::move(*bytes);
    }

    std::expected<pugi::xml_document, Error> xml_part(std::string_view name, std::string& bytes) {
        // pugixml lets duplicate attributes and a few other faults through; what
        // we copy into our own files must not carry them.
        if (!well_formed(bytes)) return std::unexpected(error("the part \"" + std::string(name) + "\" is not well-formed XML"));
        pugi::xml_document doc;
        auto parsed = doc.load_buffer_inplace(bytes.data(), bytes.size(), pugi::parse_default);
        if (!parsed)
            return std::unexpected(error("the part \"" + std::string(name) + "\" is not well-formed XML (" +
                                         parsed.description() + " at byte " + std::to_string(parsed.offset) + ")"));
        return doc;
    }

    // `original`, when given, receives the part's bytes as read, so a caller
    // that keeps them does not inflate the part a second time.
    std::expected<std::vector<Relationship>, Error> relationships(std::string_view source_part,
                                                                  std::string* original = nullptr) {
        std::vector<Relationship> rels;
        std::string name = rels_part_name(source_part);
        if (!zip.find(name)) return rels;
        auto bytes = part(name);
        if (!bytes) return std::unexpected(bytes.error());
        if (original) *original = *bytes;
        auto doc = xml_part(name, *bytes);
        if (!doc) return std::unexpected(doc.error());
        for (pugi::xml_node r = doc->document_element().first_child(); r; r = r.next_sibling()) {
            if (node_local_name(r) != "Relationship") continue;
            rels.push_back(Relationship{attr_named(r, "Id").value(), attr_named(r, "Type").value(),
                                        attr_named(r, "Target").value(), attr_named(r, "TargetMode").value()});
        }
        return rels;
    }

    // The part a relationship points at, which must lie inside the package.
    std::expected<std::string, Error> target(std::string_view source_part, const Relationship& rel) {
        auto resolved = resolve_part_name(source_part, rel.target);
        if (!resolved)
            return std::unexpected(error("the relationship \"" + rel.id + "\" of \"" + std::string(source_part) +
                                         "\" points outside the package (\"" + rel.target + "\")"));
        if (auto stored = zip.find(*resolved)) return *stored;
        return *resolved;
    }
};

// Splits a part at its root element: head, each child's bytes, tail.
std::optional<SplitXml> split_root(std::string_view xml) {
    XmlScanner scanner(xml);
    XmlTag root;
    do root = scanner.next();
    while (root.kind == XmlTag::Kind::Other);
    if (root.kind != XmlTag::Kind::Start && root.kind != XmlTag::Kind::Empty) return std::nullopt;
    SplitXml split;
    split.head = std::string(xml.substr(0, root.end));
    auto colon = root.name.find(':');
    if (colon != std::string_view::npos) split.prefix = std::string(root.name.substr(0, colon + 1));
    if (root.kind == XmlTag::Kind::Empty) {
        // <root/>: re-emit as an open and a close tag.
        split.head = std::string(xml.substr(0, root.end - 2)) + ">";
        split.tail = "</" + std::string(root.name) + ">";
        if (!scanner.finish()) return std::nullopt;
        return split;
    }
    while (true) {
        XmlTag tag = scanner.next();
        if (tag.kind == XmlTag::Kind::Eof) return std::nullopt;
        if (tag.kind == XmlTag::Kind::End) {
            split.tail = std::string(xml.substr(tag.begin));
            if (!scanner.finish()) return std::nullopt;
            return split;
        }
        if (tag.kind == XmlTag::Kind::Other) continue;
        if (tag.kind == XmlTag::Kind::Start) scanner.skip_element();
        if (scanner.failed()) return std::nullopt;
        split.children.push_back(
            XmlChild{std::string(local_name(tag.name)), std::string(xml.substr(tag.begin, scanner.position() - tag.begin))});
    }
}

// --- shared strings -------------------------------------------------------------

// Each item as a cell's value (text or rich text), which every cell using it
// takes with copy_value: a long text is allocated once and shared.
struct SharedStrings {
    std::vector<Cell> items;

    void add_text(std::string_view text) { items.emplace_back().set_text_value(text); }
    void add_rich(RichText text) { items.emplace_back().set_rich_text(std::move(text)); }
};

std::expected<SharedStrings, Error> read_shared_strings(Reading& r, std::string_view name, std::string_view xml,
                                                        WorkbookSource& source) {
    SharedStrings strings;
    XmlScanner scanner(xml);
    std::size_t items_begin = std::string_view::npos, items_end = 0;
    XmlTag root;
    do root = scanner.next();
    while (root.kind == XmlTag::Kind::Other);
    auto fail = [&] {
        if (scanner.saw_declaration()) return r.doctype_error(name);
        return r.error("the shared strings part \"" + std::string(name) + "\" is not well-formed XML");
    };
    if (root.kind == XmlTag::Kind::Eof) {
        if (scanner.failed()) return std::unexpected(fail());
        // An empty part (some writers leave one when there are no strings):
        // no strings, and a fresh table when strings are written.
        source.shared_strings_root_begin = source.shared_strings_root_end = 0;
        return strings;
    }
    if (root.kind != XmlTag::Kind::Start && root.kind != XmlTag::Kind::Empty) return std::unexpected(fail());
    {
        auto colon = root.name.find(':');
        std::string prefix = colon == std::string_view::npos ? "" : std::string(root.name.substr(0, colon + 1));
        std::string ns_attr = prefix.empty() ? "xmlns" : "xmlns:" + prefix.substr(0, prefix.size() - 1);
        auto ns = find_attr(root.attrs, ns_attr);
        if (local_name(root.name) != "sst" || !ns || (*ns != main_ns_transitional && *ns != main_ns_strict))
            return std::unexpected(
                r.error("the shared strings part \"" + std::string(name) + "\" is not a SpreadsheetML string table"));
        source.shared_strings_root_begin = root.begin;
        source.shared_strings_root_end = root.end;
        source.shared_strings_prefix = std::move(prefix);
        // Reserved as the part claims, so that a table of a million texts is
        // not moved as it grows; no more than the part could hold (an item
        // takes at least "<si/>").
        if (auto claimed = find_attr(root.attrs, "uniqueCount")) {
            std::size_t count = 0;
            std::from_chars(claimed->data(), claimed->data() + claimed->size(), count);
            strings.items.reserve(std::min(count, xml.size() / 5));
        }
    }
    // The usual item, one plain text, read straight from the text: <si><t>text</t></si>.
    const std::string& prefix = source.shared_strings_prefix;
    const std::string si_t_open = "<" + prefix + "si><" + prefix + "t>";
    const std::string si_t_preserve_open = "<" + prefix + "si><" + prefix + "t xml:space=\"preserve\">";
    const std::string t_si_close = "</" + prefix + "t></" + prefix + "si>";
    auto quick_item = [&] {
        if (scanner.root_done()) return false;
        std::size_t at = scanner.position();
        while (at < xml.size() && (xml[at] == ' ' || xml[at] == '\n' || xml[at] == '\t' || xml[at] == '\r')) ++at;
        scanner.skip_checked_to(at);
        std::size_t begin = 0;
        if (xml.substr(at, si_t_open.size()) == si_t_open) begin = at + si_t_open.size();
        else if (xml.substr(at, si_t_preserve_open.size()) == si_t_preserve_open) begin = at + si_t_preserve_open.size();
        else return false;
        const std::size_t lt = xml.find('<', begin);
        if (lt == std::string_view::npos || xml.substr(lt, t_si_close.size()) != t_si_close) return false;
        const std::string_view raw = xml.substr(begin, lt - begin);
        if (!valid_content(raw)) return false;
        if (raw.find('&') == std::string_view::npos && raw.find("_x") == std::string_view::npos)
            strings.add_text(raw);
        else
            strings.add_text(decode_ooxml_escapes(raw.find('&') == std::string_view::npos ? std::string(raw) : decode_entities(raw)));
        if (items_begin == std::string_view::npos) items_begin = at;
        items_end = lt + t_si_close.size();
        scanner.skip_checked_to(items_end);
        return true;
    };
    while (true) {
        if (quick_item()) continue;
        XmlTag tag = scanner.next();
        if (tag.kind == XmlTag::Kind::Eof) break;
        if (local_name(tag.name) != "si") continue;
        if (tag.kind == XmlTag::Kind::End) continue;
        if (items_begin == std::string_view::npos) items_begin = tag.begin;
        if (tag.kind == XmlTag::Kind::Empty) {
            strings.add_text({});
            items_end = tag.end;
            continue;
        }
        std::string plain;
        RichText rich;
        bool has_runs = false;
        while (true) {
            XmlTag inner = scanner.next();
            if (inner.kind == XmlTag::Kind::Eof) return std::unexpected(fail());
            std::string_view local = local_name(inner.name);
            if (inner.kind == XmlTag::Kind::End && local == "si") {
                items_end = inner.end;
                break;
            }
            if (inner.kind != XmlTag::Kind::Start) continue;
            if (local == "t") {
                plain += decode_ooxml_escapes(scanner.text_until_end());
            } else if (local == "r") {
                has_runs = true;
                RichTextRun run;
                while (true) {
                    XmlTag part = scanner.next();
                    if (part.kind == XmlTag::Kind::Eof) return std::unexpected(fail());
                    std::string_view part_local = local_name(part.name);
                    if (part.kind == XmlTag::Kind::End && part_local == "r") break;
                    if (part.kind == XmlTag::Kind::Start && part_local == "t") {
                        run.text += decode_ooxml_escapes(scanner.text_until_end());
                    } else if (part.kind == XmlTag::Kind::Start && part_local == "rPr") {
                        std::size_t begin = part.begin;
                        scanner.skip_element();
                        pugi::xml_document doc;
                        std::string fragment(xml.substr(begin, scanner.position() - begin));
                        if (doc.load_buffer(fragment.data(), fragment.size())) run.font = read_font(doc.document_element());
                    }
                }
                plain += run.text;
                rich.runs.push_back(std::move(run));
            } else if (local == "rPh" || local == "phoneticPr") {
                scanner.skip_element();  // phonetic guides are not part of the text
            }
            if (scanner.failed()) return std::unexpected(fail());
        }
        if (has_runs) strings.add_rich(std::move(rich));
        else strings.add_text(plain);
    }
    if (scanner.failed() || scanner.saw_declaration() || !scanner.root_done()) return std::unexpected(fail());
    if (items_begin != std::string_view::npos) {
        source.shared_strings_items_begin = items_begin;
        source.shared_strings_items_end = items_end;
    } else {
        source.shared_strings_items_begin = source.shared_strings_items_end = source.shared_strings_root_end;
    }
    source.shared_strings_count = static_cast<std::uint32_t>(strings.items.size());
    return strings;
}

// A cell's text with its _xHHHH_ escapes decoded; copied once, straight into
// the cell, when it has none.
void set_decoded_text(Cell& cell, std::string_view text) {
    if (text.find("_x") == std::string_view::npos) cell.set_text_value(text);
    else cell.set_text_value(decode_ooxml_escapes(std::string(text)));
}

// --- dates and shared formulas -----------------------------------------------------

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// An ISO 8601 date/time ("2024-05-01T13:45:00") as a serial of the workbook's
// date system.
std::optional<double> iso_to_serial(std::string_view text, bool date1904) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double second = 0;
    bool has_date = false;
    std::string_view rest = text;
    auto number = [&](int& out, std::size_t digits) {
        if (rest.size() < digits) return false;
        auto res = std::from_chars(rest.data(), rest.data() + digits, out);
        if (res.ec != std::errc{} || res.ptr != rest.data() + digits) return false;
        rest.remove_prefix(digits);
        return true;
    };
    if (rest.size() >= 10 && rest[4] == '-') {
        if (!number(year, 4) || rest.empty() || rest[0] != '-') return std::nullopt;
        rest.remove_prefix(1);
        if (!number(month, 2) || rest.empty() || rest[0] != '-') return std::nullopt;
        rest.remove_prefix(1);
        if (!number(day, 2)) return std::nullopt;
        has_date = true;
        if (!rest.empty() && (rest[0] == 'T' || rest[0] == ' ')) rest.remove_prefix(1);
    }
    if (rest.size() >= 5 && rest[2] == ':') {
        if (!number(hour, 2)) return std::nullopt;
        rest.remove_prefix(1);
        if (!number(minute, 2)) return std::nullopt;
        if (!rest.empty() && rest[0] == ':') {
            rest.remove_prefix(1);
            std::size_t len = 0;
            while (len < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[len])) || rest[len] == '.')) ++len;
            auto res = std::from_chars(rest.data(), rest.data() + len, second);
            if (res.ec != std::errc{}) return std::nullopt;
            rest.remove_prefix(len);
        }
    } else if (!has_date) {
        return std::nullopt;
    }
    double serial = 0;
    if (has_date) {
        if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
        std::int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
        if (date1904) {
            serial = static_cast<double>(days - days_from_civil(1904, 1, 1));
        } else {
            serial = static_cast<double>(days - days_from_civil(1899, 12, 30));
            // Serials before 1900-03-01 skip the 1900-02-29 that the 1900 system counts.
            if (serial < 61) serial -= 1;
        }
    }
    return serial + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// Moves the relative references of a shared formula's text from its anchor cell
// to a cell (dcol, drow) away: "A1*2" anchored at B1 reads "A2*2" in B2.
std::string shift_formula(std::string_view text, std::int64_t dcol, std::int64_t drow) {
    return rewrite_references(text, [&](FormulaRef& ref) {
        if (!ref.col_absolute) ref.col += dcol;
        if (!ref.row_absolute) ref.row += drow;
        return ref.col >= 1 && ref.col <= max_col && ref.row >= 1 && ref.row <= max_row;
    });
}

// --- sheets -------------------------------------------------------------------

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Whether `text` holds `token` at `at`. Tokens are a few bytes: compared in
// place, cheaper than a call to memcmp.
bool holds_at(std::string_view text, std::size_t at, std::string_view token) {
    if (at > text.size() || token.size() > text.size() - at) return false;
    const char* const here = text.data() + at;
    for (std::size_t i = 0; i < token.size(); ++i)
        if (here[i] != token[i]) return false;
    return true;
}

// A decimal of at most 15 digits without exponent ("-12.375"), the way most
// numbers are written: the digits and the power of ten are exact doubles, so
// one division rounds as from_chars would. Nothing for any other text.
std::optional<double> simple_decimal(std::string_view text) {
    static constexpr double powers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const char* at = text.data();
    const char* const end = at + text.size();
    const bool negative = at != end && *at == '-';
    if (negative) ++at;
    std::uint64_t digits = 0;
    int count = 0, fraction = 0;
    const char* const integer_begin = at;
    for (; at != end && *at >= '0' && *at <= '9'; ++at, ++count) digits = digits * 10 + static_cast<unsigned>(*at - '0');
    if (at == integer_begin || count > 15) return std::nullopt;
    if (at != end && *at == '.') {
        const char* const fraction_begin = ++at;
        for (; at != end && *at >= '0' && *at <= '9'; ++at, ++count) digits = digits * 10 + static_cast<unsigned>(*at - '0');
        fraction = static_cast<int>(at - fraction_begin);
        if (fraction == 0 || count > 15) return std::nullopt;
    }
    if (at != end) return std::nullopt;
    double value = static_cast<double>(digits) / powers[fraction];
    return negative ? -value : value;
}

// parse_cell_ref for the usual "B12", anything else handed to it.
// A width or height as written. Only a finite size of zero or more counts:
// "inf", "nan" or a negative size is read as absent (the program's default),
// so it is never written back for spreadsheet programs to repair.
std::optional<double> layout_size(std::string_view text) {
    double size = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), size);
    if (res.ec != std::errc{} || !std::isfinite(size) || size < 0) return std::nullopt;
    return size;
}

std::optional<CellRef> quick_cell_ref(std::string_view text) {
    std::size_t at = 0;
    std::uint32_t col = 0, row = 0;
    while (at < text.size() && at < 3 && text[at] >= 'A' && text[at] <= 'Z') col = col * 26 + static_cast<std::uint32_t>(text[at++] - 'A' + 1);
    const std::size_t letters = at;
    while (at < text.size() && at - letters < 7 && text[at] >= '0' && text[at] <= '9') row = row * 10 + static_cast<std::uint32_t>(text[at++] - '0');
    if (letters == 0 || at == letters || at != text.size()) return parse_cell_ref(text);
    CellRef ref{col, row};
    if (!ref.in_range()) return std::nullopt;
    return ref;
}

struct SharedFormula {
    std::string text;
    std::uint32_t col = 0, row = 0;
};

// A buffer bigger than this goes back to the pool without its pages, which
// would otherwise stay with the process until a sheet is read again.
constexpr std::size_t kept_sheet_buffer_bytes = std::size_t{16} << 20;

// The buffers whole sheet parts are inflated into: handed from one part to
// the next and grown, never shrunk, so that the next sheet read fills pages
// the process already has instead of faulting in fresh ones. A pool rather
// than a buffer per thread: mingw's thread_local destructors can run after
// the thread's storage is gone, and reading threads come and go per job.
class SheetBuffers {
public:
    std::string take() {
        std::lock_guard lock(m_mutex);
        if (m_kept.empty()) return {};
        std::string buffer = std::move(m_kept.back());
        m_kept.pop_back();
        return buffer;
    }
    void give_back(std::string buffer) {
        if (buffer.capacity() > kept_sheet_buffer_bytes)
            let_go_of_pages(buffer.data(), buffer.data() + buffer.capacity());
        std::lock_guard lock(m_mutex);
        if (m_kept.size() < max_kept) {
            m_kept.push_back(std::move(buffer));
            return;
        }
        // Full: the buffer replaces the smallest kept, if it is bigger.
        auto smallest = std::ranges::min_element(m_kept, {}, &std::string::capacity);
        if (smallest->capacity() < buffer.capacity()) *smallest = std::move(buffer);
    }

private:
    static constexpr std::size_t max_kept = 4;  // as many as sheets read side by side
    std::mutex m_mutex;
    std::vector<std::string> m_kept;
};

SheetBuffers& sheet_buffers() {
    static SheetBuffers buffers;
    return buffers;
}

// The XML of a sheet part. A big part is inflated a window at a time, so that
// its XML never exists whole: the window lets go of what has been read as it
// moves on. Every byte is checked with valid_xml_chars before it is read.
class SheetWindow {
public:
    static std::expected<SheetWindow, Error> open(Reading& r, const std::string& name) {
        SheetWindow window(r, name);
        auto stream = r.zip.stream(name);
        if (!stream) return std::unexpected(r.error(stream.error()));
        const bool small = *stream && (*stream)->size() <= sheet_window_bytes;
        // Where the pages of what has been read can be let go, a part inflated
        // whole takes no more memory than one read a window at a time, and
        // libdeflate inflates it in half the time zlib's streaming takes.
        const bool let_go = can_let_go_of_pages() && *stream && (*stream)->size() <= sheet_whole_bytes;
        if (!*stream || small || let_go) {
            // Small enough to hold whole, or stored in a way only libzip reads.
            window.m_text = sheet_buffers().take();
            window.m_borrowed = true;
            if (*stream) reserve_big_buffer(window.m_text, (*stream)->size());
            stream->reset();
            if (auto whole = r.zip.read_into(name, window.m_text); !whole) return std::unexpected(r.error(whole.error()));
            window.m_size = window.m_text.size();
            window.m_letting_go = let_go && !small;
            if (!valid_xml_chars(window.m_text)) return std::unexpected(window.bad_chars());
            return window;
        }
        window.m_stream = std::move(*stream);
        window.m_size = window.m_stream->size();
        window.m_text.reserve(sheet_window_bytes);
        if (auto filled = window.move(0, sheet_window_bytes); !filled) return std::unexpected(filled.error());
        return window;
    }

    SheetWindow(SheetWindow&&) = default;
    SheetWindow& operator=(SheetWindow&&) = delete;
    ~SheetWindow() {
        if (m_borrowed) sheet_buffers().give_back(std::move(m_text));
    }

    std::string_view text() const { return m_text; }
    // Whether the window reaches the end of the part.
    bool whole() const { return !m_stream || m_stream->done(); }

    // For a big part read whole: whether enough has been read since the pages
    // were last let go of to let go of more.
    bool may_let_go(std::size_t read) const { return m_letting_go && read - m_let_go >= sheet_window_bytes; }
    // Gives the pages wholly before `read` back to the system; the text there
    // reads as zeros afterwards.
    void let_go_before(std::size_t read) {
        const char* base = m_text.data();
        m_let_go = static_cast<std::size_t>(let_go_of_pages(base + m_let_go, base + read) - base);
    }
    std::uint64_t part_size() const { return m_size; }

    // Lets go of the bytes before `keep` and inflates until the window holds
    // `ahead` bytes from there, or the rest of the part.
    std::expected<void, Error> move(std::size_t keep, std::size_t ahead) {
        m_text.erase(0, keep);
        m_checked = m_checked > keep ? m_checked - keep : 0;
        while (m_text.size() < ahead && !m_stream->done())
            if (auto read = m_stream->read_into(m_text, ahead - m_text.size()); !read) return std::unexpected(m_r->error(read.error()));
        // A character cut off at the window's end is checked once it is whole.
        std::size_t checkable = m_text.size();
        if (!m_stream->done()) {
            for (std::size_t back = 1; back <= 3 && back <= checkable; ++back) {
                const auto lead = static_cast<unsigned char>(m_text[checkable - back]);
                if (lead < 0x80) break;
                if (lead < 0xC0) continue;
                const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
                if (length > back) checkable -= back;
                break;
            }
        }
        if (!valid_xml_chars(std::string_view(m_text).substr(m_checked, checkable - m_checked))) return std::unexpected(bad_chars());
        m_checked = checkable;
        return {};
    }

private:
    SheetWindow(Reading& r, const std::string& name) : m_r(&r), m_name(name) {}
    Error bad_chars() const {
        return m_r->error("the part \"" + m_name + "\" is not UTF-8 text or holds characters XML does not allow");
    }

    Reading* m_r;
    std::string m_name;
    std::string m_text;
    std::size_t m_checked = 0;  // bytes of the window checked with valid_xml_chars
    bool m_borrowed = false;    // m_text is the thread's sheet buffer, given back at the end
    bool m_letting_go = false;  // a big part read whole, whose pages go as it is read
    std::size_t m_let_go = 0;   // the text before this has been let go of
    std::uint64_t m_size = 0;
    std::optional<PartStream> m_stream;  // for a part read a window at a time
};

class SheetParser {
public:
    SheetParser(Reading& reading, const SharedStrings& strings, std::size_t style_count, bool date1904,
                std::string_view sheet_name, std::string_view part_name)
        : m_r(reading),
          m_strings(strings),
          m_style_count(style_count),
          m_date1904(date1904),
          m_sheet_name(sheet_name),
          m_part_name(part_name) {}

    std::expected<SplitXml, Error> parse(SheetWindow& window, Worksheet& sheet);

    // Each row read goes to the visitor, settled, instead of into the sheet,
    // with the cells of `columns` only. parse() then ends early when the
    // visitor stops it (stopped()), or at a row out of order, which a row at a
    // time cannot settle (out_of_order()).
    void give_rows_to(RowVisitor& visitor, const ColumnSet& columns) {
        m_visitor = &visitor;
        if (!columns.every_column()) m_kept_columns = &columns;
    }
    bool stopped() const { return m_visit_stopped; }
    bool out_of_order() const { return m_out_of_order; }

private:
    // Runs `read`, which reads one piece of the part (a child of the root, a
    // row) from the scanner's position. When the window may end inside the
    // piece, it is first moved on; when the piece fails before the window has
    // reached the end of the part, what it did is undone and it is read again
    // on a window twice as long. A piece that fails only because the window
    // cut it off thus reads as it would from the whole part.
    template <class Read>
    std::expected<void, Error> in_window(XmlScanner& scanner, Read&& read);
    // Lets go of the text before the scanner's position and inflates until
    // the window holds `ahead` bytes past it (or the rest of the part).
    std::expected<void, Error> move_window(XmlScanner& scanner, std::size_t ahead);
    // The root start tag, read and checked; its prefix sets the tags the quick paths look for.
    std::expected<XmlTag, Error> read_root(XmlScanner& scanner, SheetWindow& window);
    // Rows in row order with one entry each, cells in column order with one per column.
    void settle_rows(std::vector<Row>& rows) const;
    // Every column holding a cell gets an entry, so callers can always find one.
    void add_used_column_entries(Worksheet& sheet) const;
    std::expected<void, Error> sheet_data(XmlScanner& scanner, std::vector<Row>& rows);
    // Hands the one row read to the visitor and lets go of it.
    std::expected<void, Error> give_row(std::vector<Row>& rows);
    // With only some columns kept: whether the cell with this reference (or
    // none: the one after the last) is kept. A cell left out is counted, not built.
    std::expected<bool, Error> keep_cell(const Row& row, std::string_view ref_text);
    // A cell built last, kept or dropped by its column (for cells read
    // through the scanner, whose column is only known once built).
    std::expected<void, Error> sort_out_cell(Row& row, std::size_t cells_before, std::string_view ref_text);
    std::expected<void, Error> row(XmlScanner& scanner, const XmlTag& tag, std::uint32_t previous_row, Row& row);
    // The usual cell, <c r=".." s=".." t=".."> with <v>text</v> or <is><t>text</t></is>, or empty,
    // read straight from the text with the checks the scanner would make. False, having read
    // nothing, for any other shape, which cell() then reads through the scanner.
    std::expected<bool, Error> quick_cell(XmlScanner& scanner, Row& row);
    std::expected<void, Error> cell(XmlScanner& scanner, const XmlTag& tag, Row& row);
    std::expected<void, Error> count_cell() {
        if (++m_r.cells > m_r.options.max_cells) return too_many_cells();
        return {};
    }
    std::expected<void, Error> too_many_cells() const;
    // The cell's column (from its reference, else the one after the last) and style.
    std::expected<void, Error> place(Cell& cell, std::uint32_t default_col, const Row& row, std::string_view ref_text,
                                     std::string_view style);
    // The value, by the cell's type, from its <v> text (references decoded) or inline text.
    std::expected<void, Error> assign_value(Cell& cell, const Row& row, std::string_view type, std::string_view raw_value,
                                            bool has_value, std::string_view inline_text, bool has_inline);
    std::expected<void, Error> columns(XmlScanner& scanner, std::vector<ColumnEntry>& columns);
    std::expected<void, Error> merges(XmlScanner& scanner, std::vector<MergedRange>& merges);
    Error error(const std::string& message) const {
        // A DOCTYPE is what broke the part, whatever went wrong after it.
        if (m_scanner && m_scanner->saw_declaration()) return m_r.doctype_error(m_part_name);
        return m_r.error("sheet \"" + std::string(m_sheet_name) + "\": " + message);
    }
    // `where` names the place for the message; it is only called on failure.
    template <class Where>
    std::expected<StyleId, Error> style_index(std::string_view raw, Where where) {
        std::uint32_t id = 0;
        auto res = std::from_chars(raw.data(), raw.data() + raw.size(), id);
        if (res.ec != std::errc{} || res.ptr != raw.data() + raw.size() || id >= m_style_count)
            return std::unexpected(error(where() + " uses style " + std::string(raw) + ", but the workbook has " +
                                         std::to_string(m_style_count) + " cell formats"));
        return id;
    }
    // The rows <dimension> claims, for reserving them at once; a file can claim
    // anything, so no more than the part could hold if most rows were short.
    std::size_t claimed_rows(std::string_view dimension) const {
        auto colon = dimension.find(':');
        if (colon == std::string_view::npos) return 0;
        auto first = parse_cell_ref(dimension.substr(0, colon));
        auto last = parse_cell_ref(dimension.substr(colon + 1));
        if (!first || !last || last->row < first->row) return 0;
        return std::min<std::size_t>(last->row - first->row + 1, m_part_size / 32);
    }
    bool named(std::string_view qualified, std::string_view local) const {
        return qualified.size() == m_prefix.size() + local.size() && qualified.starts_with(m_prefix) &&
               qualified.ends_with(local);
    }

    Reading& m_r;
    const SharedStrings& m_strings;
    std::size_t m_style_count;
    bool m_date1904;
    std::string_view m_sheet_name;
    std::string_view m_part_name;
    const XmlScanner* m_scanner = nullptr;
    std::string m_prefix;
    std::string m_c_open, m_row_close, m_v_open, m_v_c_close;
    std::string m_is_t_open, m_t_is_c_close;
    std::string m_value_storage;  // a <v> text with references decoded
    SheetWindow* m_window = nullptr;
    std::size_t m_lookahead = 0;  // how far past a piece's start the window reaches
    std::vector<Row>* m_rows = nullptr;
    std::vector<ColumnEntry>* m_columns = nullptr;
    std::vector<MergedRange>* m_merges = nullptr;
    std::vector<XmlChild>* m_children = nullptr;
    std::size_t m_claimed_rows = 0;  // by <dimension>, capped
    std::uint64_t m_part_size = 0;   // inflated
    std::vector<SharedFormula> m_shared;
    std::bitset<max_col + 1> m_used_columns;
    // The span of set bits, so a small sheet does not walk all 16,384 columns.
    std::uint32_t m_first_used_col = max_col + 1, m_last_used_col = 0;
    bool m_rows_unordered = false;
    RowVisitor* m_visitor = nullptr;
    const ColumnSet* m_kept_columns = nullptr;  // null: every column
    std::uint32_t m_row_last_col = 0;    // of the row being read, kept or not
    std::size_t m_row_left_out = 0;      // cells of the row being read that were not built
    std::uint32_t m_last_given_row = 0;
    bool m_visit_stopped = false;
    bool m_out_of_order = false;

public:
    bool m_has_formulas = false;
};

template <class Read>
std::expected<void, Error> SheetParser::in_window(XmlScanner& scanner, Read&& read) {
    if (m_window->may_let_go(scanner.position())) {
        scanner.keep_open_names();
        m_window->let_go_before(scanner.position());
    }
    if (!m_window->whole() && m_window->text().size() - scanner.position() < m_lookahead / 8)
        if (auto moved = move_window(scanner, m_lookahead); !moved) return moved;
    while (true) {
        if (m_window->whole()) return read();
        scanner.save();
        const std::size_t rows = m_rows->size(), columns = m_columns->size(), merges = m_merges->size(),
                          children = m_children->size();
        const std::uint64_t cells = m_r.cells;
        auto result = read();
        if (result && !scanner.failed()) return result;
        scanner.restore();
        m_rows->erase(m_rows->begin() + static_cast<std::ptrdiff_t>(rows), m_rows->end());
        m_columns->resize(columns);
        m_merges->resize(merges);
        m_children->resize(children);
        m_r.cells = cells;
        m_lookahead *= 2;
        if (auto moved = move_window(scanner, m_lookahead); !moved) return moved;
    }
}

std::expected<void, Error> SheetParser::move_window(XmlScanner& scanner, std::size_t ahead) {
    const std::size_t keep = scanner.position();
    scanner.keep_open_names();
    if (auto moved = m_window->move(keep, ahead); !moved) return moved;
    scanner.rebase(m_window->text(), scanner.position() - keep);
    return {};
}

std::expected<SplitXml, Error> SheetParser::parse(SheetWindow& window, Worksheet& sheet) {
    XmlScanner scanner(window.text());
    m_scanner = &scanner;
    m_window = &window;
    m_lookahead = std::max<std::size_t>(window.text().size(), 64);
    m_part_size = window.part_size();
    SplitXml split;
    auto& rows = SheetAccess::rows(sheet);
    m_rows = &rows;
    m_columns = &SheetAccess::columns(sheet);
    m_merges = &SheetAccess::merges(sheet);
    m_children = &split.children;

    auto root_read = read_root(scanner, window);
    if (!root_read) return std::unexpected(root_read.error());
    const XmlTag root = *root_read;
    const std::string_view xml = scanner.xml();
    split.prefix = m_prefix;
    split.head = std::string(xml.substr(0, root.end));
    if (root.kind == XmlTag::Kind::Empty) {
        split.head = std::string(xml.substr(0, root.end - 2)) + ">";
        split.tail = "</" + std::string(root.name) + ">";
        if (!scanner.finish()) return std::unexpected(error("the sheet part is not well-formed XML after its root element"));
        return split;
    }
    // Each child of the root is read in one window; sheetData a row at a time.
    bool root_ended = false, in_sheet_data = false;
    while (!root_ended) {
        auto child = in_window(scanner, [&]() -> std::expected<void, Error> {
            in_sheet_data = false;
            XmlTag tag = scanner.next();
            if (tag.kind == XmlTag::Kind::Eof) return std::unexpected(error("the sheet part ends early or is not well-formed"));
            if (tag.kind == XmlTag::Kind::Other) return {};
            const std::string_view xml = scanner.xml();
            if (tag.kind == XmlTag::Kind::End) {
                // What follows the root is kept as it is: read it whole.
                if (!window.whole()) return std::unexpected(error("the sheet part is cut off"));
                split.tail = std::string(xml.substr(tag.begin));
                if (!scanner.finish())
                    return std::unexpected(error("the sheet part is not well-formed XML after its root element"));
                root_ended = true;
                return {};
            }
            std::string_view local = local_name(tag.name);
            bool ours = tag.name.starts_with(m_prefix) && tag.name.size() == m_prefix.size() + local.size();
            bool is_start = tag.kind == XmlTag::Kind::Start;
            std::expected<void, Error> done;
            if (ours && local == "sheetData") {
                in_sheet_data = is_start;
            } else if (ours && local == "cols") {
                if (is_start) done = columns(scanner, *m_columns);
            } else if (ours && local == "mergeCells") {
                if (is_start) done = merges(scanner, *m_merges);
            } else if (ours && local == "dimension") {
                if (auto ref = find_attr(tag.attrs, "ref")) m_claimed_rows = claimed_rows(*ref);
                if (is_start) scanner.skip_element();
            } else {
                if (auto height = ours && local == "sheetFormatPr" ? find_attr(tag.attrs, "defaultRowHeight") : std::nullopt)
                    SheetAccess::default_row_height(sheet) = default_row_height_taken(layout_size(*height).value_or(0));
                if (is_start) scanner.skip_element();
                if (scanner.failed()) return std::unexpected(error("the sheet part is not well-formed XML"));
                split.children.push_back(XmlChild{std::string(local), std::string(xml.substr(tag.begin, scanner.position() - tag.begin))});
                return {};
            }
            if (!done) return std::unexpected(done.error());
            if (scanner.failed()) return std::unexpected(error("the sheet part is not well-formed XML"));
            if (!in_sheet_data) split.children.push_back(XmlChild{std::string(local), {}});
            return {};
        });
        if (!child) return std::unexpected(child.error());
        if (in_sheet_data) {
            if (auto done = sheet_data(scanner, rows); !done) return std::unexpected(done.error());
            if (scanner.failed()) return std::unexpected(error("the sheet part is not well-formed XML"));
            split.children.push_back(XmlChild{"sheetData", {}});
            in_sheet_data = false;
        }
    }

    if (scanner.saw_declaration()) return std::unexpected(error(""));
    settle_rows(rows);
    add_used_column_entries(sheet);
    return split;
}

std::expected<XmlTag, Error> SheetParser::read_root(XmlScanner& scanner, SheetWindow& window) {
    XmlTag root;
    auto root_read = in_window(scanner, [&]() -> std::expected<void, Error> {
        do root = scanner.next();
        while (root.kind == XmlTag::Kind::Other);
        if (root.kind != XmlTag::Kind::Start && root.kind != XmlTag::Kind::Empty)
            return std::unexpected(error(scanner.failed() ? "the sheet part is not well-formed XML" : "the sheet part has no root element"));
        // After an empty root only the end of the part may follow: read it whole.
        if (root.kind == XmlTag::Kind::Empty && !window.whole()) return std::unexpected(error("the sheet part is cut off"));
        return {};
    });
    if (!root_read) return std::unexpected(root_read.error());
    auto colon = root.name.find(':');
    if (colon != std::string_view::npos) m_prefix = std::string(root.name.substr(0, colon + 1));
    m_c_open = "<" + m_prefix + "c";
    m_row_close = "</" + m_prefix + "row>";
    m_v_open = "<" + m_prefix + "v>";
    m_v_c_close = "</" + m_prefix + "v></" + m_prefix + "c>";
    m_is_t_open = "<" + m_prefix + "is><" + m_prefix + "t>";
    m_t_is_c_close = "</" + m_prefix + "t></" + m_prefix + "is></" + m_prefix + "c>";
    std::string ns_attr = m_prefix.empty() ? "xmlns" : "xmlns:" + m_prefix.substr(0, m_prefix.size() - 1);
    auto ns = find_attr(root.attrs, ns_attr);
    if (local_name(root.name) != "worksheet" || !ns || (*ns != main_ns_transitional && *ns != main_ns_strict))
        return std::unexpected(error("the sheet part is not a SpreadsheetML worksheet"));
    return root;
}

void SheetParser::settle_rows(std::vector<Row>& rows) const {
    if (m_rows_unordered) {
        std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
        // A row written twice: keep one entry, cells of both.
        std::vector<Row> merged;
        for (auto& row : rows) {
            if (!merged.empty() && merged.back().number == row.number) {
                for (auto& c : row.cells) merged.back().cells.push_back(std::move(c));
            } else {
                merged.push_back(std::move(row));
            }
        }
        rows = std::move(merged);
    }
    for (auto& row : rows) {
        bool sorted = std::is_sorted(row.cells.begin(), row.cells.end(), [](const Cell& a, const Cell& b) { return a.col < b.col; });
        if (!sorted) std::stable_sort(row.cells.begin(), row.cells.end(), [](const Cell& a, const Cell& b) { return a.col < b.col; });
        // The last of several cells written for one column wins.
        auto last_of_each = [](const Cell& a, const Cell& b) { return a.col == b.col; };
        if (std::adjacent_find(row.cells.begin(), row.cells.end(), last_of_each) != row.cells.end()) {
            std::vector<Cell> unique;
            for (auto& c : row.cells) {
                if (!unique.empty() && unique.back().col == c.col) unique.back() = std::move(c);
                else unique.push_back(std::move(c));
            }
            row.cells = std::move(unique);
        }
    }
}

void SheetParser::add_used_column_entries(Worksheet& sheet) const {
    auto& cols = SheetAccess::columns(sheet);
    std::vector<ColumnEntry> added;
    for (std::uint32_t c = m_first_used_col; c <= m_last_used_col; ++c) {
        if (!m_used_columns[c]) continue;
        if (sheet.find_column(c)) continue;
        ColumnEntry entry;
        entry.min = entry.max = c;
        added.push_back(entry);
    }
    if (!added.empty()) {
        cols.insert(cols.end(), added.begin(), added.end());
        std::sort(cols.begin(), cols.end(), [](const ColumnEntry& a, const ColumnEntry& b) { return a.min < b.min; });
    }
}

std::expected<void, Error> SheetParser::sheet_data(XmlScanner& scanner, std::vector<Row>& rows) {
    std::uint32_t previous_row = 0;
    // A second sheetData (Excel never writes one) adds its rows to the first's:
    // sorted and merged like rows out of order, so each row has one entry.
    if (!rows.empty()) m_rows_unordered = true;
    else if (!m_visitor) rows.reserve(m_claimed_rows);
    bool ended = false;
    while (!ended) {
        auto item = in_window(scanner, [&]() -> std::expected<void, Error> {
            XmlTag tag = scanner.next();
            if (tag.kind == XmlTag::Kind::Eof) return std::unexpected(error("the sheet data ends early"));
            if (tag.kind == XmlTag::Kind::End) {
                ended = named(tag.name, "sheetData");
                return {};
            }
            if (tag.kind == XmlTag::Kind::Other) return {};
            if (!named(tag.name, "row")) {
                if (tag.kind == XmlTag::Kind::Start) scanner.skip_element();
                return {};
            }
            Row row;
            m_row_last_col = 0;
            m_row_left_out = 0;
            if (auto read = this->row(scanner, tag, previous_row, row); !read) return read;
            previous_row = row.number;
            rows.push_back(std::move(row));
            return {};
        });
        if (!item) return item;
        // Given only once the window has read it for good: a piece read again
        // on a longer window would otherwise reach the visitor twice.
        if (m_visitor && !rows.empty())
            if (auto given = give_row(rows); !given) return given;
    }
    return {};
}

std::expected<void, Error> SheetParser::give_row(std::vector<Row>& rows) {
    if (rows.back().number <= m_last_given_row) {
        m_out_of_order = true;
        return std::unexpected(error("row " + std::to_string(rows.back().number) + " comes after row " +
                                     std::to_string(m_last_given_row)));
    }
    m_last_given_row = rows.back().number;
    settle_rows(rows);
    const bool go_on = m_visitor->row(rows.back(), m_row_left_out);
    rows.clear();
    if (!go_on) {
        m_visit_stopped = true;
        return std::unexpected(error("the reading was stopped"));
    }
    return {};
}

std::expected<void, Error> SheetParser::row(XmlScanner& scanner, const XmlTag& tag, std::uint32_t previous_row, Row& row) {
    row.number = previous_row + 1;
    std::expected<void, Error> attr_error;
    for_each_attr(tag.attrs, [&](std::string_view name, std::string_view value) {
        if (name == "r") {
            std::uint32_t n = 0;
            auto res = std::from_chars(value.data(), value.data() + value.size(), n);
            if (res.ec != std::errc{} || n < 1 || n > max_row) {
                attr_error = std::unexpected(error("row number \"" + std::string(value) + "\" lies outside 1..1048576"));
                return false;
            }
            row.number = n;
        } else if (name == "ht") {
            row.height = layout_size(value).value_or(0.0);
        } else if (name == "customHeight") {
            row.custom_height = value == "1" || value == "true";
        } else if (name == "hidden") {
            row.hidden = value == "1" || value == "true";
        } else if (name == "s") {
            auto id = style_index(value, [&] { return "row " + std::to_string(row.number); });
            if (!id) {
                attr_error = std::unexpected(id.error());
                return false;
            }
            row.style = *id;
        } else if (name == "outlineLevel") {
            unsigned level = 0;
            std::from_chars(value.data(), value.data() + value.size(), level);
            row.outline_level = static_cast<std::uint8_t>(std::min(level, 7u));
        } else if (name == "collapsed") {
            row.collapsed = value == "1" || value == "true";
        }
        return true;
    });
    if (!attr_error) return attr_error;
    // A row style only applies with customFormat; keep it only then.
    if (row.style) {
        auto custom = find_attr(tag.attrs, "customFormat");
        if (!custom || !(*custom == "1" || *custom == "true")) row.style.reset();
    }
    if (row.number <= previous_row) m_rows_unordered = true;
    if (!m_rows->empty()) row.cells.reserve(m_rows->back().cells.size());
    if (tag.kind != XmlTag::Kind::Start) return {};
    while (true) {
        // Blanks between cells (an indented sheet) are content a row may hold.
        const std::string_view text = scanner.xml();
        std::size_t at = scanner.position();
        while (at < text.size() && is_blank(text[at])) ++at;
        scanner.skip_checked_to(at);
        const std::size_t cells_before = row.cells.size();
        auto quick = quick_cell(scanner, row);
        if (!quick) return std::unexpected(quick.error());
        if (*quick) {
            // keep_cell knew the column before the cell was built.
            if (m_kept_columns && row.cells.size() > cells_before) row.cells.back().col = m_row_last_col;
            continue;
        }
        if (const std::size_t at = scanner.position(); holds_at(scanner.xml(), at, m_row_close)) {
            scanner.close_element_at(at + m_row_close.size());
            return {};
        }
        XmlTag inner = scanner.next();
        if (inner.kind == XmlTag::Kind::Eof) return std::unexpected(error("the sheet data ends early"));
        if (inner.kind == XmlTag::Kind::End) {
            if (named(inner.name, "row")) return {};
            continue;
        }
        if (inner.kind == XmlTag::Kind::Other) continue;
        if (named(inner.name, "c")) {
            const std::size_t cells_before = row.cells.size();
            if (auto done = cell(scanner, inner, row); !done) return done;
            if (m_kept_columns)
                if (auto sorted = sort_out_cell(row, cells_before, find_attr(inner.attrs, "r").value_or("")); !sorted)
                    return sorted;
        } else if (inner.kind == XmlTag::Kind::Start) {
            scanner.skip_element();
        }
    }
}

std::expected<bool, Error> SheetParser::keep_cell(const Row& row, std::string_view ref_text) {
    std::uint32_t col = m_row_last_col + 1;
    if (!ref_text.empty()) {
        auto ref = quick_cell_ref(ref_text);
        // A reference the building refuses is left to it, to say why.
        if (!ref || ref->row != row.number) return true;
        col = ref->col;
    } else if (col > max_col) {
        return std::unexpected(error("row " + std::to_string(row.number) + " has more than 16384 cells"));
    }
    m_row_last_col = col;
    if (m_kept_columns->has(col)) return true;
    ++m_row_left_out;
    return false;
}

std::expected<void, Error> SheetParser::sort_out_cell(Row& row, std::size_t cells_before, std::string_view ref_text) {
    if (row.cells.size() == cells_before) return {};
    auto kept = keep_cell(row, ref_text);
    if (!kept) return std::unexpected(kept.error());
    if (*kept) row.cells.back().col = m_row_last_col;
    else row.cells.pop_back();
    return {};
}

std::expected<void, Error> SheetParser::too_many_cells() const {
    return std::unexpected(Error(ErrorKind::TooLarge, m_r.path,
                                 "the workbook holds more than " + std::to_string(m_r.options.max_cells) +
                                     " cells, the most this program reads"));
}

std::expected<void, Error> SheetParser::place(Cell& cell, std::uint32_t default_col, const Row& row,
                                              std::string_view ref_text, std::string_view style) {
    cell.col = default_col;
    if (!ref_text.empty()) {
        auto ref = quick_cell_ref(ref_text);
        if (!ref) return std::unexpected(error("cell reference \"" + std::string(ref_text) + "\" lies outside A1:XFD1048576"));
        if (ref->row != row.number)
            return std::unexpected(error("cell \"" + std::string(ref_text) + "\" is written inside row " + std::to_string(row.number)));
        cell.col = ref->col;
    } else if (cell.col > max_col) {
        return std::unexpected(error("row " + std::to_string(row.number) + " has more than 16384 cells"));
    }
    if (!style.empty()) {
        auto id = style_index(style, [&] { return "cell " + cell_ref_text(cell.col, row.number); });
        if (!id) return std::unexpected(id.error());
        cell.style = *id;
    }
    return {};
}

std::expected<bool, Error> SheetParser::quick_cell(XmlScanner& scanner, Row& row) {
    const std::string_view xml = scanner.xml();
    const char* data = xml.data();
    const std::size_t n = xml.size();
    std::size_t at = scanner.position();
    if (n - at <= m_c_open.size() || !holds_at(xml, at, m_c_open)) return false;
    at += m_c_open.size();
    if (!is_blank(data[at]) && data[at] != '>' && data[at] != '/') return false;  // <col>, <cfoo>...
    std::string_view ref_text, type, style;
    while (true) {
        const std::size_t blank = at;
        while (at < n && is_blank(data[at])) ++at;
        if (at >= n) return false;
        if (data[at] == '>' || data[at] == '/') break;
        if (at == blank) return false;
        const std::size_t name_begin = at;
        while (at < n && ((data[at] | 0x20) >= 'a' && (data[at] | 0x20) <= 'z')) ++at;
        if (at - name_begin != 1) return false;
        std::string_view* slot = data[name_begin] == 'r' ? &ref_text
                                 : data[name_begin] == 't' ? &type
                                 : data[name_begin] == 's' ? &style
                                                           : nullptr;
        // Another attribute, or one given twice: the scanner reads and judges it.
        if (!slot || slot->data() != nullptr) return false;
        while (at < n && is_blank(data[at])) ++at;
        if (at >= n || data[at] != '=') return false;
        ++at;
        while (at < n && is_blank(data[at])) ++at;
        if (at >= n || (data[at] != '"' && data[at] != '\'')) return false;
        const char quote = data[at++];
        const std::size_t value_begin = at;
        while (at < n && data[at] != quote) {
            if (data[at] == '<' || data[at] == '&') return false;
            ++at;
        }
        if (at >= n) return false;
        *slot = std::string_view(data + value_begin, at - value_begin);
        ++at;
    }
    bool has_value = false, has_inline = false;
    std::string_view value;
    if (data[at] == '/') {
        if (at + 1 >= n || data[at + 1] != '>') return false;
        at += 2;
    } else {
        ++at;
        // The content: <v>text</v></c> or <is><t>text</t></is></c>, text without markup.
        const std::string* close = nullptr;
        if (holds_at(xml, at, m_v_open)) {
            at += m_v_open.size();
            close = &m_v_c_close;
            has_value = true;
        } else if (holds_at(xml, at, m_is_t_open)) {
            at += m_is_t_open.size();
            close = &m_t_is_c_close;
            has_inline = true;
        } else {
            return false;
        }
        // One pass finds the end and whether the text needs decoding: values are short,
        // so a call per byte class would cost more than it scans.
        std::size_t end = at;
        bool plain = true;
        for (; end < n; ++end) {
            const char c = data[end];
            if (c == '<') break;
            plain &= (c != '&') & (c != ']');
        }
        if (!holds_at(xml, end, *close)) return false;
        value = xml.substr(at, end - at);
        if (!plain) {
            if (!valid_content(value)) return false;
            m_value_storage.clear();
            append_decoded(m_value_storage, value);
            value = m_value_storage;
        }
        at = end + close->size();
    }
    if (m_kept_columns) {
        auto kept = keep_cell(row, ref_text);
        if (!kept) return std::unexpected(kept.error());
        if (!*kept) {
            if (auto counted = count_cell(); !counted) return std::unexpected(counted.error());
            scanner.skip_checked_to(at);
            return true;
        }
    }
    if (auto counted = count_cell(); !counted) return std::unexpected(counted.error());
    const std::uint32_t default_col = row.cells.empty() ? 1 : row.cells.back().col + 1;
    Cell& cell = row.cells.emplace_back();
    if (auto placed = place(cell, default_col, row, ref_text, style); !placed) return std::unexpected(placed.error());
    if (auto stored = assign_value(cell, row, type, value, has_value, has_inline ? value : std::string_view(), has_inline); !stored)
        return std::unexpected(stored.error());
    scanner.skip_checked_to(at);
    return true;
}

std::expected<void, Error> SheetParser::cell(XmlScanner& scanner, const XmlTag& tag, Row& row) {
    if (auto counted = count_cell(); !counted) return counted;
    std::string_view type, style, ref_text;
    for_each_attr(tag.attrs, [&](std::string_view name, std::string_view value) {
        if (name == "r") ref_text = value;
        else if (name == "t") type = value;
        else if (name == "s") style = value;
        return true;
    });
    const std::uint32_t default_col = row.cells.empty() ? 1 : row.cells.back().col + 1;
    Cell& cell = row.cells.emplace_back();
    if (auto placed = place(cell, default_col, row, ref_text, style); !placed) return placed;
    std::string value_storage;
    std::string_view raw_value;
    bool has_value = false;
    std::string inline_text;
    bool has_inline = false;
    if (tag.kind == XmlTag::Kind::Start) {
        while (true) {
            XmlTag inner = scanner.next();
            if (inner.kind == XmlTag::Kind::Eof) return std::unexpected(error("the sheet data ends early"));
            if (inner.kind == XmlTag::Kind::End) {
                if (named(inner.name, "c")) break;
                continue;
            }
            if (inner.kind == XmlTag::Kind::Other) continue;
            bool start = inner.kind == XmlTag::Kind::Start;
            if (named(inner.name, "v")) {
                has_value = true;
                if (start) {
                    value_storage = scanner.text_until_end();
                    raw_value = value_storage;
                }
            } else if (named(inner.name, "f")) {
                std::string_view f_type, si, ref;
                for_each_attr(inner.attrs, [&](std::string_view name, std::string_view value) {
                    if (name == "t") f_type = value;
                    else if (name == "si") si = value;
                    else if (name == "ref") ref = value;
                    return true;
                });
                // Formula text carries the same _xHHHH_ escapes as cell text.
                std::string text = start ? decode_ooxml_escapes(scanner.text_until_end()) : std::string();
                if (f_type == "shared" && !si.empty()) {
                    std::size_t index = 0;
                    std::from_chars(si.data(), si.data() + si.size(), index);
                    if (index > 1'000'000) return std::unexpected(error("shared formula index " + std::string(si) + " is too large"));
                    if (!text.empty()) {
                        if (m_shared.size() <= index) m_shared.resize(index + 1);
                        m_shared[index] = SharedFormula{text, cell.col, row.number};
                    } else if (index < m_shared.size() && !m_shared[index].text.empty()) {
                        const SharedFormula& anchor = m_shared[index];
                        text = shift_formula(anchor.text, std::int64_t{cell.col} - anchor.col,
                                             std::int64_t{row.number} - anchor.row);
                    }
                }
                if (!text.empty()) {
                    cell.set_formula(Formula(std::move(text)));
                    m_has_formulas = true;
                }
            } else if (named(inner.name, "is")) {
                has_inline = true;
                if (!start) continue;
                while (true) {
                    XmlTag part = scanner.next();
                    if (part.kind == XmlTag::Kind::Eof) return std::unexpected(error("the sheet data ends early"));
                    if (part.kind == XmlTag::Kind::End && named(part.name, "is")) break;
                    if (part.kind != XmlTag::Kind::Start) continue;
                    std::string_view local = local_name(part.name);
                    if (local == "t") inline_text += scanner.text_until_end();
                    else if (local == "rPh" || local == "rPr") scanner.skip_element();
                }
            } else if (start) {
                scanner.skip_element();
            }
            if (scanner.failed()) return std::unexpected(error("the sheet part is not well-formed XML"));
        }
    }
    return assign_value(cell, row, type, raw_value, has_value, inline_text, has_inline);
}

std::expected<void, Error> SheetParser::assign_value(Cell& cell, const Row& row, std::string_view type,
                                                     std::string_view raw_value, bool has_value, std::string_view inline_text,
                                                     bool has_inline) {
    if (type.empty() || type == "n") {
        if (has_value) {
            std::string_view v = raw_value;
            if (auto simple = simple_decimal(v)) {
                cell.set_number(*simple);
            } else {
                while (!v.empty() && is_blank(v.front())) v.remove_prefix(1);
                while (!v.empty() && is_blank(v.back())) v.remove_suffix(1);
                double number = 0;
                auto res = std::from_chars(v.data(), v.data() + v.size(), number);
                if (!v.empty() && res.ec == std::errc{} && res.ptr == v.data() + v.size() && std::isfinite(number))
                    cell.set_number(number);
                else if (!v.empty())
                    cell.set_text_value(v);
            }
        }
    } else if (type == "s") {
        if (has_value) {
            std::size_t index = 0;
            auto res = std::from_chars(raw_value.data(), raw_value.data() + raw_value.size(), index);
            if (res.ec != std::errc{} || index >= m_strings.items.size())
                return std::unexpected(error("cell " + cell_ref_text(cell.col, row.number) + " uses shared string \"" + std::string(raw_value) +
                                             "\", but the workbook has " + std::to_string(m_strings.items.size())));
            cell.copy_value(m_strings.items[index]);
        }
    } else if (type == "inlineStr") {
        if (has_inline) set_decoded_text(cell, inline_text);
        else if (has_value) set_decoded_text(cell, raw_value);
        else cell.set_text_value({});
    } else if (type == "str") {
        set_decoded_text(cell, raw_value);
    } else if (type == "b") {
        if (has_value) cell.set_boolean(raw_value == "1" || raw_value == "true");
    } else if (type == "e") {
        if (has_value) cell.set_error(decode_ooxml_escapes(std::string(raw_value)));
    } else if (type == "d") {
        if (has_value) {
            if (auto serial = iso_to_serial(raw_value, m_date1904)) cell.set_number(*serial);
            else cell.set_text_value(raw_value);
        }
    } else {
        return std::unexpected(error("cell " + cell_ref_text(cell.col, row.number) + " has the unknown type \"" + std::string(type) + "\""));
    }
    m_used_columns[cell.col] = true;
    m_first_used_col = std::min(m_first_used_col, cell.col);
    m_last_used_col = std::max(m_last_used_col, cell.col);
    return {};
}

std::expected<void, Error> SheetParser::columns(XmlScanner& scanner, std::vector<ColumnEntry>& columns) {
    while (true) {
        XmlTag tag = scanner.next();
        if (tag.kind == XmlTag::Kind::Eof) return std::unexpected(error("the column list ends early"));
        if (tag.kind == XmlTag::Kind::End && named(tag.name, "cols")) break;
        if (tag.kind == XmlTag::Kind::Other || tag.kind == XmlTag::Kind::End || !named(tag.name, "col")) {
            if (tag.kind == XmlTag::Kind::Start) scanner.skip_element();
            continue;
        }
        if (tag.kind == XmlTag::Kind::Start) scanner.skip_element();
        ColumnEntry entry;
        bool style_set = false;
        std::expected<void, Error> bad;
        for_each_attr(tag.attrs, [&](std::string_view name, std::string_view value) {
            auto as_u32 = [&](std::uint32_t& out) { std::from_chars(value.data(), value.data() + value.size(), out); };
            if (name == "min") as_u32(entry.min);
            else if (name == "max") as_u32(entry.max);
            else if (name == "width") entry.width = layout_size(value).value_or(default_column_width);
            else if (name == "customWidth") entry.custom_width = value == "1" || value == "true";
            else if (name == "hidden") entry.hidden = value == "1" || value == "true";
            else if (name == "collapsed") entry.collapsed = value == "1" || value == "true";
            else if (name == "outlineLevel") {
                unsigned level = 0;
                std::from_chars(value.data(), value.data() + value.size(), level);
                entry.outline_level = static_cast<std::uint8_t>(std::min(level, 7u));
            } else if (name == "style") {
                auto id = style_index(value, [] { return std::string("a column entry"); });
                if (!id) {
                    bad = std::unexpected(id.error());
                    return false;
                }
                entry.style = *id;
                style_set = true;
            }
            return true;
        });
        if (!bad) return bad;
        if (style_set && *entry.style == 0) entry.style.reset();
        entry.max = std::min(entry.max, max_col);
        if (entry.min < 1 || entry.min > entry.max) continue;  // meaningless entry
        // Overlapping entries: the earlier one keeps the columns it has.
        if (!columns.empty() && entry.min <= columns.back().max) entry.min = columns.back().max + 1;
        if (entry.min > entry.max) continue;
        columns.push_back(entry);
    }
    std::sort(columns.begin(), columns.end(), [](const ColumnEntry& a, const ColumnEntry& b) { return a.min < b.min; });
    return {};
}

std::expected<void, Error> SheetParser::merges(XmlScanner& scanner, std::vector<MergedRange>& merges) {
    while (true) {
        XmlTag tag = scanner.next();
        if (tag.kind == XmlTag::Kind::Eof) return std::unexpected(error("the merged range list ends early"));
        if (tag.kind == XmlTag::Kind::End && named(tag.name, "mergeCells")) return {};
        if (tag.kind == XmlTag::Kind::Other || tag.kind == XmlTag::Kind::End) continue;
        if (tag.kind == XmlTag::Kind::Start) scanner.skip_element();
        if (!named(tag.name, "mergeCell")) continue;
        std::string ref = decode_entities(find_attr(tag.attrs, "ref").value_or(""));
        auto colon = ref.find(':');
        auto first = parse_cell_ref(std::string_view(ref).substr(0, colon));
        std::optional<CellRef> last;
        if (colon != std::string::npos) last = parse_cell_ref(std::string_view(ref).substr(colon + 1));
        if (!first || (colon != std::string::npos && !last))
            return std::unexpected(error("merged range \"" + ref + "\" lies outside A1:XFD1048576"));
        merges.push_back(MergedRange{*first, last});
    }
}

// --- the workbook -------------------------------------------------------------------

std::expected<std::string, Error> read_file(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return std::unexpected(Error(ErrorKind::NotWorkbook, detail::path_text(path), "is a folder, not a workbook file"));
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const ErrorKind kind = detail::last_system_error_kind(ErrorKind::AccessDenied);
        if (!std::filesystem::exists(path, ec))
            return std::unexpected(Error(ErrorKind::Missing, detail::path_text(path), "the file does not exist"));
        return std::unexpected(Error(kind, detail::path_text(path), "the file cannot be opened for reading"));
    }
    std::string bytes;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    // Left unfilled for the read to fill: zeroing first would touch every page twice.
    if (size > 0) bytes.resize_and_overwrite(static_cast<std::size_t>(size), [](char*, std::size_t n) { return n; });
    in.seekg(0);
    if (size > 0 && !in.read(bytes.data(), size))
        return std::unexpected(Error(detail::last_system_error_kind(ErrorKind::Other), detail::path_text(path), "the file cannot be read"));
    return bytes;
}

// A package read into a workbook one step at a time; read_package runs the
// steps in order, and each ends at the first fault with the error to report.
class PackageReading {
public:
    PackageReading(std::string path, ZipReader zip, const ReadOptions& options)
        : r{std::move(path), std::move(zip), options} {}

    std::expected<void, Error> read_content_types();
    std::expected<void, Error> find_workbook_part();
    std::expected<void, Error> read_workbook_relationships();
    std::expected<void, Error> read_workbook_part();
    std::expected<void, Error> read_styles_part();
    std::expected<void, Error> read_shared_strings_part();
    std::expected<void, Error> read_sheets();
    std::expected<void, Error> keep_other_parts();
    // The workbook read, remembering its file.
    Workbook finish();
    // Instead of read_sheets and what follows: the chosen sheet alone, its
    // rows handed to the visitor as they are read.
    std::expected<SheetRowsRead, Error> give_sheet_rows(const SheetChoice& choice, RowVisitor& visitor,
                                                        const ColumnSet& columns);

private:
    struct SheetEntry {
        std::unique_ptr<Worksheet> sheet;
        std::shared_ptr<SheetSource> source;
    };
    std::expected<void, Error> check_workbook_namespace(const pugi::xml_node& root);
    // An entry of the sheet list, checked: its name, visibility and part.
    std::expected<SheetEntry, Error> sheet_entry(const pugi::xml_node& entry);
    std::expected<std::unique_ptr<Worksheet>, Error> read_sheet(const pugi::xml_node& entry);
    std::expected<void, Error> read_worksheet(Worksheet& sheet, SheetSource& sheet_source, const std::string& name);

    Reading r;
    Workbook book = WorkbookAccess::make();
    std::unique_ptr<WorkbookSource> source = std::make_unique<WorkbookSource>();
    std::vector<std::string> held;  // parts the model holds; the rest are kept as bytes
    std::string workbook_bytes;     // the workbook part, parsed in place into workbook_doc
    pugi::xml_document workbook_doc;
    SharedStrings strings;
};

// Content types: kept to be written back; the parts themselves are found by relationship.
std::expected<void, Error> PackageReading::read_content_types() {
    auto ct_name = r.zip.find("[Content_Types].xml");
    if (!ct_name) return std::unexpected(r.error("not an .xlsx workbook: the package has no [Content_Types].xml"));
    auto ct = r.part(*ct_name);
    if (!ct) return std::unexpected(ct.error());
    source->content_types_original = *ct;
    auto doc = r.xml_part(*ct_name, *ct);
    if (!doc) return std::unexpected(doc.error());
    for (pugi::xml_node n = doc->document_element().first_child(); n; n = n.next_sibling()) {
        if (node_local_name(n) == "Default")
            source->content_defaults.push_back({attr_named(n, "Extension").value(), attr_named(n, "ContentType").value()});
        else if (node_local_name(n) == "Override") {
            std::string part = attr_named(n, "PartName").value();
            while (!part.empty() && part.front() == '/') part.erase(part.begin());
            source->content_overrides.push_back({part, attr_named(n, "ContentType").value()});
        }
    }
    held.push_back(*ct_name);
    return {};
}

// The workbook part: by the package relationship, else by its content type, else by its usual name.
std::expected<void, Error> PackageReading::find_workbook_part() {
    auto package_rels = r.relationships("");
    if (!package_rels) return std::unexpected(package_rels.error());
    for (const auto& rel : *package_rels) {
        if (rel_type_is(rel.type, "officeDocument")) {
            auto target = r.target("", rel);
            if (!target) return std::unexpected(target.error());
            source->workbook_part = *target;
            if (rel.type.find("purl.oclc.org") != std::string::npos) source->strict = true;
            break;
        }
    }
    if (source->workbook_part.empty())
        for (const auto& o : source->content_overrides)
            if (o.content_type.find("spreadsheetml.sheet.main") != std::string::npos ||
                o.content_type.find("spreadsheetml.template.main") != std::string::npos)
                source->workbook_part = o.part_name;
    if (source->workbook_part.empty()) source->workbook_part = "xl/workbook.xml";
    if (!r.zip.find(source->workbook_part))
        return std::unexpected(r.error("not an .xlsx workbook: the workbook part \"" + source->workbook_part + "\" is missing"));
    source->workbook_part = *r.zip.find(source->workbook_part);
    held.push_back(source->workbook_part);
    return {};
}

std::expected<void, Error> PackageReading::read_workbook_relationships() {
    auto wb_rels = r.relationships(source->workbook_part, &source->workbook_rels_original);
    if (!wb_rels) return std::unexpected(wb_rels.error());
    source->workbook_rels = std::move(*wb_rels);
    source->workbook_rels_part = rels_part_name(source->workbook_part);
    if (auto stored = r.zip.find(source->workbook_rels_part)) {
        source->workbook_rels_part = *stored;
        held.push_back(*stored);
    }
    return {};
}

// The workbook part: kept as read and split for writing back, parsed for its
// sheet list (read by read_sheets) and date system.
std::expected<void, Error> PackageReading::read_workbook_part() {
    auto wb_bytes = r.part(source->workbook_part);
    if (!wb_bytes) return std::unexpected(wb_bytes.error());
    workbook_bytes = std::move(*wb_bytes);
    source->workbook_original = workbook_bytes;
    auto wb_split = split_root(workbook_bytes);
    if (!wb_split) return std::unexpected(r.error("the workbook part is not well-formed XML"));
    source->workbook_split = std::move(*wb_split);
    auto wb_doc = r.xml_part(source->workbook_part, workbook_bytes);
    if (!wb_doc) return std::unexpected(wb_doc.error());
    workbook_doc = std::move(*wb_doc);
    pugi::xml_node wb_root = workbook_doc.document_element();
    if (node_local_name(wb_root) != "workbook")
        return std::unexpected(r.error("the workbook part \"" + source->workbook_part + "\" holds no workbook"));
    if (auto checked = check_workbook_namespace(wb_root); !checked) return checked;
    if (pugi::xml_node pr = child_named(wb_root, "workbookPr")) {
        std::string_view v = attr_named(pr, "date1904").value();
        WorkbookAccess::date1904(book) = v == "1" || v == "true";
    }
    return {};
}

// As for sheets and shared strings: a root in another namespace is no
// SpreadsheetML workbook, whatever its local name, and writing it back would
// keep that namespace.
std::expected<void, Error> PackageReading::check_workbook_namespace(const pugi::xml_node& root) {
    const std::string_view root_name = root.name();
    const auto colon = root_name.find(':');
    const std::string ns_attr =
        colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(root_name.substr(0, colon));
    const std::string_view ns = root.attribute(ns_attr.c_str()).value();
    if (ns != main_ns_transitional && ns != main_ns_strict)
        return std::unexpected(r.error("the workbook part \"" + source->workbook_part + "\" is not a SpreadsheetML workbook"));
    return {};
}

// The cell formats, and what the writer keeps of the part; a workbook without
// styles gets the default one. Style ids are the formats' positions.
std::expected<void, Error> PackageReading::read_styles_part() {
    auto& styles = WorkbookAccess::styles(book);
    for (const auto& rel : source->workbook_rels) {
        if (!rel_type_is(rel.type, "styles")) continue;
        auto target = r.target(source->workbook_part, rel);
        if (!target) return std::unexpected(target.error());
        if (!r.zip.find(*target)) break;
        auto xml = r.part(*target);
        if (!xml) return std::unexpected(xml.error());
        auto read = read_styles(*xml);
        if (!read) return std::unexpected(r.error(read.error()));
        auto split = split_root(*xml);
        if (!split) return std::unexpected(r.error("the styles part is not well-formed XML"));
        source->styles_part = *target;
        source->styles_original = std::move(*xml);
        source->styles_split = std::move(*split);
        source->xf_parent_ids = std::move(read->parents);
        source->named_styles = std::move(read->named_styles);
        styles = std::move(read->styles);
        held.push_back(*target);
        break;
    }
    if (styles.empty()) {
        styles.push_back(default_style());
        source->xf_parent_ids.assign(1, 0);
    }
    auto& ids = WorkbookAccess::style_ids(book);
    ids.reserve(styles.size());
    for (std::size_t i = 0; i < styles.size(); ++i) ids.emplace(styles[i], static_cast<StyleId>(i));
    WorkbookAccess::original_style_count(book) = styles.size();
    return {};
}

std::expected<void, Error> PackageReading::read_shared_strings_part() {
    for (const auto& rel : source->workbook_rels) {
        if (!rel_type_is(rel.type, "sharedStrings")) continue;
        auto target = r.target(source->workbook_part, rel);
        if (!target) return std::unexpected(target.error());
        if (!r.zip.find(*target)) break;
        auto xml = r.part(*target, false);
        if (!xml) return std::unexpected(xml.error());
        auto read = read_shared_strings(r, *target, *xml, *source);
        if (!read) return std::unexpected(read.error());
        strings = std::move(*read);
        source->shared_strings_original = std::move(*xml);
        source->shared_strings_part = *target;
        held.push_back(*target);
        break;
    }
    return {};
}

// Sheets, in workbook order.
std::expected<void, Error> PackageReading::read_sheets() {
    pugi::xml_node sheets = child_named(workbook_doc.document_element(), "sheets");
    auto& book_sheets = WorkbookAccess::sheets(book);
    for (pugi::xml_node s = sheets.first_child(); s; s = s.next_sibling()) {
        if (s.type() != pugi::node_element || node_local_name(s) != "sheet") continue;
        auto sheet = read_sheet(s);
        if (!sheet) return std::unexpected(sheet.error());
        book_sheets.push_back(std::move(*sheet));
    }
    // Excel needs a sheet to show, and we could not write the workbook back.
    if (book_sheets.empty()) return std::unexpected(r.error("the workbook has no sheets"));
    return {};
}

// A sheet's name and visibility as the list gives them, and where its part is.
std::expected<PackageReading::SheetEntry, Error> PackageReading::sheet_entry(const pugi::xml_node& entry) {
    std::string name = attr_named(entry, "name").value();
    std::string rel_id = attr_named(entry, "id").value();
    const Relationship* rel = nullptr;
    for (const auto& candidate : source->workbook_rels)
        if (candidate.id == rel_id) rel = &candidate;
    if (!rel) return std::unexpected(r.error("sheet \"" + name + "\" has no relationship \"" + rel_id + "\""));
    if (!rel_type_is(rel->type, "worksheet") && !rel_type_is(rel->type, "chartsheet") &&
        !rel_type_is(rel->type, "dialogsheet"))
        return std::unexpected(r.error("sheet \"" + name + "\" points at a part that is not a sheet (relationship \"" +
                                       rel_id + "\" of type \"" + rel->type + "\")"));
    if (name.empty()) return std::unexpected(r.error("a sheet has no name"));
    auto target = r.target(source->workbook_part, *rel);
    if (!target) return std::unexpected(target.error());
    auto sheet = std::make_unique<Worksheet>(name);
    std::string_view state = attr_named(entry, "state").value();
    SheetAccess::visibility(*sheet) = state == "hidden"       ? Visibility::Hidden
                                      : state == "veryHidden" ? Visibility::VeryHidden
                                                              : Visibility::Visible;
    auto sheet_source = std::make_shared<SheetSource>();
    sheet_source->part_name = *target;
    sheet_source->rel_id = rel_id;
    sheet_source->sheet_id = attr_named(entry, "sheetId").as_uint();
    sheet_source->visibility = sheet->visibility();
    sheet_source->worksheet = rel_type_is(rel->type, "worksheet");
    return SheetEntry{std::move(sheet), std::move(sheet_source)};
}

// One entry of the sheet list. Chart sheets and dialog sheets have no cells:
// kept as parts, shown as empty sheets.
std::expected<std::unique_ptr<Worksheet>, Error> PackageReading::read_sheet(const pugi::xml_node& entry) {
    auto checked = sheet_entry(entry);
    if (!checked) return std::unexpected(checked.error());
    auto& [sheet, sheet_source] = *checked;
    if (sheet_source->worksheet)
        if (auto read = read_worksheet(*sheet, *sheet_source, sheet->name()); !read) return std::unexpected(read.error());
    SheetAccess::source(*sheet) = std::move(sheet_source);
    SheetAccess::modified(*sheet) = false;
    return std::move(sheet);
}

std::expected<SheetRowsRead, Error> PackageReading::give_sheet_rows(const SheetChoice& choice, RowVisitor& visitor,
                                                                    const ColumnSet& columns) {
    pugi::xml_node sheets = child_named(workbook_doc.document_element(), "sheets");
    pugi::xml_node chosen;
    std::size_t position = 0;
    bool any = false;
    for (pugi::xml_node s = sheets.first_child(); s && !chosen; s = s.next_sibling()) {
        if (s.type() != pugi::node_element || node_local_name(s) != "sheet") continue;
        any = true;
        const auto* index = std::get_if<std::size_t>(&choice);
        if (index ? position == *index : attr_named(s, "name").value() == std::get<std::string>(choice)) chosen = s;
        ++position;
    }
    if (!any) return std::unexpected(r.error("the workbook has no sheets"));
    if (!chosen) return SheetRowsRead::NoSuchSheet;
    auto checked = sheet_entry(chosen);
    if (!checked) return std::unexpected(checked.error());
    auto& [sheet, sheet_source] = *checked;
    if (!sheet_source->worksheet) return SheetRowsRead::Read;
    const std::string& part = sheet_source->part_name;
    if (!r.zip.find(part))
        return std::unexpected(r.error("the part \"" + part + "\" of sheet \"" + sheet->name() + "\" is missing"));
    auto window = SheetWindow::open(r, part);
    if (!window) return std::unexpected(window.error());
    SheetParser parser(r, strings, WorkbookAccess::styles(book).size(), WorkbookAccess::date1904(book), sheet->name(), part);
    parser.give_rows_to(visitor, columns);
    auto split = parser.parse(*window, *sheet);
    if (parser.out_of_order()) return SheetRowsRead::ReadWhole;
    if (!split && !parser.stopped()) return std::unexpected(split.error());
    return SheetRowsRead::Read;
}

// A worksheet's cells, through a window on its part; the part is then kept
// as stored (or inflated) for writing back while the sheet is untouched.
std::expected<void, Error> PackageReading::read_worksheet(Worksheet& sheet, SheetSource& sheet_source,
                                                          const std::string& name) {
    const std::string& part = sheet_source.part_name;
    if (!r.zip.find(part)) return std::unexpected(r.error("the part \"" + part + "\" of sheet \"" + name + "\" is missing"));
    {
        auto window = SheetWindow::open(r, part);
        if (!window) return std::unexpected(window.error());
        sheet_source.inflated_size = window->part_size();
        SheetParser parser(r, strings, WorkbookAccess::styles(book).size(), WorkbookAccess::date1904(book), name, part);
        auto split = parser.parse(*window, sheet);
        if (!split) return std::unexpected(split.error());
        sheet_source.split = std::move(*split);
        SheetAccess::has_formulas(sheet) = parser.m_has_formulas;
    }
    auto stored = r.zip.read_stored(part);
    if (!stored) return std::unexpected(r.error(stored.error()));
    if (*stored) sheet_source.stored = std::move(**stored);
    else if (auto again = r.zip.read(part)) sheet_source.original = std::move(*again);
    else return std::unexpected(r.error(again.error()));
    held.push_back(part);
    return {};
}

// Every other part is kept as it was.
std::expected<void, Error> PackageReading::keep_other_parts() {
    for (const auto& name : r.zip.names()) {
        if (std::find(held.begin(), held.end(), name) != held.end()) continue;
        auto stored = r.zip.read_stored(name);
        if (!stored) return std::unexpected(r.error(stored.error()));
        if (*stored) {
            source->parts.push_back(Part{name, std::move(**stored), {}});
            continue;
        }
        auto bytes_of = r.zip.read(name);
        if (!bytes_of) return std::unexpected(r.error(bytes_of.error()));
        source->parts.push_back(Part{name, std::nullopt, std::move(*bytes_of)});
    }
    return {};
}

Workbook PackageReading::finish() {
    WorkbookAccess::source(book) = std::move(source);
    WorkbookAccess::structure_modified(book) = false;
    return std::move(book);
}

// The package at `path`, read up to its sheets: every step before read_sheets.
std::expected<std::unique_ptr<PackageReading>, Error> open_package(const std::filesystem::path& path,
                                                                   const ReadOptions& options) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto zip = ZipReader::open(std::move(*bytes), options.max_decompressed_bytes);
    if (!zip) return std::unexpected(Error(ErrorKind::NotWorkbook, detail::path_text(path), zip.error()));
    auto reading = std::make_unique<PackageReading>(detail::path_text(path), std::move(*zip), options);
    std::expected<void, Error> done = reading->read_content_types();
    if (done) done = reading->find_workbook_part();
    if (done) done = reading->read_workbook_relationships();
    if (done) done = reading->read_workbook_part();
    if (done) done = reading->read_styles_part();
    if (done) done = reading->read_shared_strings_part();
    if (!done) return std::unexpected(done.error());
    return reading;
}

std::expected<Workbook, Error> read_package(const std::filesystem::path& path, const ReadOptions& options) {
    auto reading = open_package(path, options);
    if (!reading) return std::unexpected(reading.error());
    std::expected<void, Error> done = (*reading)->read_sheets();
    if (done) done = (*reading)->keep_other_parts();
    if (!done) return std::unexpected(done.error());
    return (*reading)->finish();
}

}  // namespace

namespace detail {

std::expected<Workbook, Error> read_xlsx_file(const std::filesystem::path& path, const ReadOptions& options) {
    return read_package(path, options);
}

std::expected<std::string, Error> read_file_bytes(const std::filesystem::path& path) { return read_file(path); }

std::expected<SheetRowsRead, Error> read_xlsx_sheet_rows(const std::filesystem::path& path, const SheetChoice& sheet,
                                                         RowVisitor& visitor, const ReadOptions& options,
                                                         const ColumnSet& columns) {
    auto reading = open_package(path, options);
    if (!reading) return std::unexpected(reading.error());
    return (*reading)->give_sheet_rows(sheet, visitor, columns);
}

}  // namespace detail

}  // namespace xlsx
