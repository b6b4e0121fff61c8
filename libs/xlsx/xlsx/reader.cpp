// Workbook::read: from the zip package to the model.
//
// Sections: package and relationships; workbook part; shared strings; sheets
// (the streaming sheetData scanner, shared formulas, dates); Workbook::read.

#include <algorithm>
#include <bitset>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <pugixml.hpp>

#include <xlsx/detail/formula.hpp>
#include <xlsx/detail/package.hpp>
#include <xlsx/detail/path_text.hpp>
#include <xlsx/detail/source.hpp>
#include <xlsx/detail/styles_xml.hpp>
#include <xlsx/detail/xml.hpp>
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

    Error error(std::string message) const { return Error(path, std::move(message)); }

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

struct SharedStrings {
    std::vector<CellValue> items;  // std::string or RichText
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
    }
    while (true) {
        XmlTag tag = scanner.next();
        if (tag.kind == XmlTag::Kind::Eof) break;
        if (local_name(tag.name) != "si") continue;
        if (tag.kind == XmlTag::Kind::End) continue;
        if (items_begin == std::string_view::npos) items_begin = tag.begin;
        if (tag.kind == XmlTag::Kind::Empty) {
            strings.items.emplace_back(std::string());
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
        if (has_runs) strings.items.emplace_back(std::move(rich));
        else strings.items.emplace_back(std::move(plain));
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

struct SharedFormula {
    std::string text;
    std::uint32_t col = 0, row = 0;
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

    std::expected<SplitXml, Error> parse(std::string_view xml, Worksheet& sheet);

private:
    std::expected<void, Error> sheet_data(XmlScanner& scanner, std::vector<Row>& rows);
    std::expected<void, Error> cell(XmlScanner& scanner, const XmlTag& tag, Row& row);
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
    std::string m_v_open, m_v_c_close;
    std::string m_is_t_open, m_t_is_c_close;
    std::vector<SharedFormula> m_shared;
    std::bitset<max_col + 1> m_used_columns;
    // The span of set bits, so a small sheet does not walk all 16,384 columns.
    std::uint32_t m_first_used_col = max_col + 1, m_last_used_col = 0;
    bool m_rows_unordered = false;

public:
    bool m_has_formulas = false;
};

std::expected<SplitXml, Error> SheetParser::parse(std::string_view xml, Worksheet& sheet) {
    XmlScanner scanner(xml);
    m_scanner = &scanner;
    XmlTag root;
    do root = scanner.next();
    while (root.kind == XmlTag::Kind::Other);
    if (root.kind != XmlTag::Kind::Start && root.kind != XmlTag::Kind::Empty)
        return std::unexpected(error(scanner.failed() ? "the sheet part is not well-formed XML" : "the sheet part has no root element"));
    auto colon = root.name.find(':');
    if (colon != std::string_view::npos) m_prefix = std::string(root.name.substr(0, colon + 1));
    m_v_open = "<" + m_prefix + "v>";
    m_v_c_close = "</" + m_prefix + "v></" + m_prefix + "c>";
    m_is_t_open = "<" + m_prefix + "is><" + m_prefix + "t>";
    m_t_is_c_close = "</" + m_prefix + "t></" + m_prefix + "is></" + m_prefix + "c>";
    std::string ns_attr = m_prefix.empty() ? "xmlns" : "xmlns:" + m_prefix.substr(0, m_prefix.size() - 1);
    auto ns = find_attr(root.attrs, ns_attr);
    if (local_name(root.name) != "worksheet" || !ns || (*ns != main_ns_transitional && *ns != main_ns_strict))
        return std::unexpected(error("the sheet part is not a SpreadsheetML worksheet"));

    SplitXml split;
    split.prefix = m_prefix;
    split.head = std::string(xml.substr(0, root.end));
    auto& rows = SheetAccess::rows(sheet);
    if (root.kind == XmlTag::Kind::Empty) {
        split.head = std::string(xml.substr(0, root.end - 2)) + ">";
        split.tail = "</" + std::string(root.name) + ">";
        if (!scanner.finish()) return std::unexpected(error("the sheet part is not well-formed XML after its root element"));
        return split;
    }
    while (true) {
        XmlTag tag = scanner.next();
        if (tag.kind == XmlTag::Kind::Eof) return std::unexpected(error("the sheet part ends early or is not well-formed"));
        if (tag.kind == XmlTag::Kind::Other) continue;
        if (tag.kind == XmlTag::Kind::End) {
            split.tail = std::string(xml.substr(tag.begin));
            if (!scanner.finish())
                return std::unexpected(error("the sheet part is not well-formed XML after its root element"));
            break;
        }
        std::string_view local = local_name(tag.name);
        bool ours = tag.name.starts_with(m_prefix) && tag.name.size() == m_prefix.size() + local.size();
        bool is_start = tag.kind == XmlTag::Kind::Start;
        std::expected<void, Error> done;
        if (ours && local == "sheetData") {
            if (is_start) done = sheet_data(scanner, rows);
        } else if (ours && local == "cols") {
            if (is_start) done = columns(scanner, SheetAccess::columns(sheet));
        } else if (ours && local == "mergeCells") {
            if (is_start) done = merges(scanner, SheetAccess::merges(sheet));
        } else if (ours && local == "dimension") {
            if (is_start) scanner.skip_element();
        } else {
            if (is_start) scanner.skip_element();
            if (scanner.failed()) return std::unexpected(error("the sheet part is not well-formed XML"));
            split.children.push_back(XmlChild{std::string(local), std::string(xml.substr(tag.begin, scanner.position() - tag.begin))});
            continue;
        }
        if (!done) return std::unexpected(done.error());
        if (scanner.failed()) return std::unexpected(error("the sheet part is not well-formed XML"));
        split.children.push_back(XmlChild{std::string(local), {}});
    }

    if (scanner.saw_declaration()) return std::unexpected(error(""));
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
    // Every column holding a cell gets an entry, so callers can always find one.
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
    return split;
}

std::expected<void, Error> SheetParser::sheet_data(XmlScanner& scanner, std::vector<Row>& rows) {
    std::uint32_t previous_row = 0;
    // A second sheetData (Excel never writes one) adds its rows to the first's:
    // sorted and merged like rows out of order, so each row has one entry.
    if (!rows.empty()) m_rows_unordered = true;
    while (true) {
        XmlTag tag = scanner.next();
        if (tag.kind == XmlTag::Kind::Eof) return std::unexpected(error("the sheet data ends early"));
        if (tag.kind == XmlTag::Kind::End) {
            if (named(tag.name, "sheetData")) return {};
            continue;
        }
        if (tag.kind == XmlTag::Kind::Other) continue;
        if (!named(tag.name, "row")) {
            if (tag.kind == XmlTag::Kind::Start) scanner.skip_element();
            continue;
        }
        Row row;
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
                std::from_chars(value.data(), value.data() + value.size(), row.height);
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
        previous_row = row.number;
        if (!rows.empty()) row.cells.reserve(rows.back().cells.size());
        if (tag.kind == XmlTag::Kind::Start) {
            while (true) {
                XmlTag inner = scanner.next();
                if (inner.kind == XmlTag::Kind::Eof) return std::unexpected(error("the sheet data ends early"));
                if (inner.kind == XmlTag::Kind::End) {
                    if (named(inner.name, "row")) break;
                    continue;
                }
                if (inner.kind == XmlTag::Kind::Other) continue;
                if (named(inner.name, "c")) {
                    if (auto done = cell(scanner, inner, row); !done) return done;
                } else if (inner.kind == XmlTag::Kind::Start) {
                    scanner.skip_element();
                }
            }
        }
        rows.push_back(std::move(row));
    }
}

std::expected<void, Error> SheetParser::cell(XmlScanner& scanner, const XmlTag& tag, Row& row) {
    if (++m_r.cells > m_r.options.max_cells)
        return std::unexpected(m_r.error("the workbook holds more than " + std::to_string(m_r.options.max_cells) +
                                         " cells, the most this program reads"));
    Cell cell;
    cell.col = row.cells.empty() ? 1 : row.cells.back().col + 1;
    std::string_view type, style, ref_text;
    for_each_attr(tag.attrs, [&](std::string_view name, std::string_view value) {
        if (name == "r") ref_text = value;
        else if (name == "t") type = value;
        else if (name == "s") style = value;
        return true;
    });
    if (!ref_text.empty()) {
        auto ref = parse_cell_ref(ref_text);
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
    std::string value_storage;
    std::string_view raw_value;
    bool has_value = false;
    std::string inline_text;
    bool has_inline = false;
    bool done = tag.kind != XmlTag::Kind::Start;
    if (!done) {
        // The usual shapes, <v>text</v></c> and <is><t>text</t></is></c>, read
        // without the general scanner.
        std::string_view xml = scanner.xml();
        std::size_t at = scanner.position();
        if (xml.compare(at, m_is_t_open.size(), m_is_t_open) == 0) {
            std::size_t begin = at + m_is_t_open.size();
            std::size_t lt = xml.find('<', begin);
            if (lt != std::string_view::npos && xml.compare(lt, m_t_is_c_close.size(), m_t_is_c_close) == 0) {
                std::string_view raw = xml.substr(begin, lt - begin);
                if (!valid_content(raw)) return std::unexpected(error("the sheet part is not well-formed XML"));
                inline_text = raw.find('&') == std::string_view::npos ? std::string(raw) : decode_entities(raw);
                has_inline = true;
                scanner.close_element_at(lt + m_t_is_c_close.size());
                done = true;
            }
        } else if (xml.compare(at, m_v_open.size(), m_v_open) == 0) {
            std::size_t begin = at + m_v_open.size();
            std::size_t lt = xml.find('<', begin);
            if (lt != std::string_view::npos && xml.compare(lt, m_v_c_close.size(), m_v_c_close) == 0) {
                std::string_view raw = xml.substr(begin, lt - begin);
                if (raw.find('&') == std::string_view::npos && raw.find(']') == std::string_view::npos) {
                    raw_value = raw;
                } else {
                    if (!valid_content(raw)) return std::unexpected(error("the sheet part is not well-formed XML"));
                    value_storage = decode_entities(raw);
                    raw_value = value_storage;
                }
                has_value = true;
                scanner.close_element_at(lt + m_v_c_close.size());
                done = true;
            }
        }
    }
    if (!done) {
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
                    cell.formula = Formula(std::move(text));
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
    if (type.empty() || type == "n") {
        if (has_value) {
            std::string_view v = raw_value;
            while (!v.empty() && (v.front() == ' ' || v.front() == '\n' || v.front() == '\t' || v.front() == '\r')) v.remove_prefix(1);
            while (!v.empty() && (v.back() == ' ' || v.back() == '\n' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
            double number = 0;
            auto res = std::from_chars(v.data(), v.data() + v.size(), number);
            if (!v.empty() && res.ec == std::errc{} && res.ptr == v.data() + v.size() && std::isfinite(number))
                cell.value = number;
            else if (!v.empty())
                cell.value = std::string(v);
        }
    } else if (type == "s") {
        if (has_value) {
            std::size_t index = 0;
            auto res = std::from_chars(raw_value.data(), raw_value.data() + raw_value.size(), index);
            if (res.ec != std::errc{} || index >= m_strings.items.size())
                return std::unexpected(error("cell " + cell_ref_text(cell.col, row.number) + " uses shared string \"" + std::string(raw_value) +
                                             "\", but the workbook has " + std::to_string(m_strings.items.size())));
            cell.value = m_strings.items[index];
        }
    } else if (type == "inlineStr") {
        if (has_inline) cell.value = decode_ooxml_escapes(std::move(inline_text));
        else if (has_value) cell.value = decode_ooxml_escapes(std::string(raw_value));
        else cell.value = std::string();
    } else if (type == "str") {
        cell.value = decode_ooxml_escapes(std::string(raw_value));
    } else if (type == "b") {
        if (has_value) cell.value = raw_value == "1" || raw_value == "true";
    } else if (type == "e") {
        if (has_value) cell.value = ErrorValue{decode_ooxml_escapes(std::string(raw_value))};
    } else if (type == "d") {
        if (has_value) {
            if (auto serial = iso_to_serial(raw_value, m_date1904)) cell.value = *serial;
            else cell.value = std::string(raw_value);
        }
    } else {
        return std::unexpected(error("cell " + cell_ref_text(cell.col, row.number) + " has the unknown type \"" + std::string(type) + "\""));
    }
    m_used_columns[cell.col] = true;
    m_first_used_col = std::min(m_first_used_col, cell.col);
    m_last_used_col = std::max(m_last_used_col, cell.col);
    row.cells.push_back(std::move(cell));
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
            else if (name == "width") std::from_chars(value.data(), value.data() + value.size(), entry.width);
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
    if (std::filesystem::is_directory(path, ec)) return std::unexpected(Error(detail::path_text(path), "is a folder, not a workbook file"));
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (!std::filesystem::exists(path, ec)) return std::unexpected(Error(detail::path_text(path), "the file does not exist"));
        return std::unexpected(Error(detail::path_text(path), "the file cannot be opened for reading"));
    }
    std::string bytes;
    in.seekg(0, std::ios::end);
    auto size = in.tellg();
    if (size > 0) bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(bytes.data(), size)) return std::unexpected(Error(detail::path_text(path), "the file cannot be read"));
    return bytes;
}

std::expected<Workbook, Error> read_package(const std::filesystem::path& path, const ReadOptions& options) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto zip = ZipReader::open(std::move(*bytes), options.max_decompressed_bytes);
    if (!zip) return std::unexpected(Error(detail::path_text(path), zip.error()));
    Reading r{detail::path_text(path), std::move(*zip), options};

    Workbook book = WorkbookAccess::make();
    auto source = std::make_unique<WorkbookSource>();
    std::vector<std::string> held;  // parts the model holds; the rest are kept as bytes

    // Content types: kept to be written back; the parts themselves are found by relationship.
    if (auto ct_name = r.zip.find("[Content_Types].xml")) {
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
    } else {
        return std::unexpected(r.error("not an .xlsx workbook: the package has no [Content_Types].xml"));
    }

    // The workbook part: by the package relationship, else by its content type, else by its usual name.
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

    auto wb_rels = r.relationships(source->workbook_part, &source->workbook_rels_original);
    if (!wb_rels) return std::unexpected(wb_rels.error());
    source->workbook_rels = std::move(*wb_rels);
    source->workbook_rels_part = rels_part_name(source->workbook_part);
    if (auto stored = r.zip.find(source->workbook_rels_part)) {
        source->workbook_rels_part = *stored;
        held.push_back(*stored);
    }

    auto wb_bytes = r.part(source->workbook_part);
    if (!wb_bytes) return std::unexpected(wb_bytes.error());
    source->workbook_original = *wb_bytes;
    auto wb_split = split_root(*wb_bytes);
    if (!wb_split) return std::unexpected(r.error("the workbook part is not well-formed XML"));
    source->workbook_split = std::move(*wb_split);
    auto wb_doc = r.xml_part(source->workbook_part, *wb_bytes);
    if (!wb_doc) return std::unexpected(wb_doc.error());
    pugi::xml_node wb_root = wb_doc->document_element();
    if (node_local_name(wb_root) != "workbook")
        return std::unexpected(r.error("the workbook part \"" + source->workbook_part + "\" holds no workbook"));
    {
        // As for sheets and shared strings: a root in another namespace is no
        // SpreadsheetML workbook, whatever its local name, and writing it back
        // would keep that namespace.
        const std::string_view root_name = wb_root.name();
        const auto colon = root_name.find(':');
        const std::string ns_attr =
            colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(root_name.substr(0, colon));
        const std::string_view ns = wb_root.attribute(ns_attr.c_str()).value();
        if (ns != main_ns_transitional && ns != main_ns_strict)
            return std::unexpected(
                r.error("the workbook part \"" + source->workbook_part + "\" is not a SpreadsheetML workbook"));
    }
    if (pugi::xml_node pr = child_named(wb_root, "workbookPr")) {
        std::string_view v = attr_named(pr, "date1904").value();
        WorkbookAccess::date1904(book) = v == "1" || v == "true";
    }

    // Styles.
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

    // Shared strings.
    SharedStrings strings;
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

    // Sheets, in workbook order.
    pugi::xml_node sheets = child_named(wb_root, "sheets");
    auto& book_sheets = WorkbookAccess::sheets(book);
    for (pugi::xml_node s = sheets.first_child(); s; s = s.next_sibling()) {
        if (s.type() != pugi::node_element || node_local_name(s) != "sheet") continue;
        std::string name = attr_named(s, "name").value();
        std::string rel_id = attr_named(s, "id").value();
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
        std::string_view state = attr_named(s, "state").value();
        SheetAccess::visibility(*sheet) = state == "hidden" ? Visibility::Hidden
                                          : state == "veryHidden" ? Visibility::VeryHidden
                                                                  : Visibility::Visible;
        auto sheet_source = std::make_shared<SheetSource>();
        sheet_source->part_name = *target;
        sheet_source->rel_id = rel_id;
        sheet_source->sheet_id = attr_named(s, "sheetId").as_uint();
        sheet_source->visibility = sheet->visibility();
        sheet_source->worksheet = rel_type_is(rel->type, "worksheet");
        if (rel_type_is(rel->type, "worksheet")) {
            if (!r.zip.find(*target))
                return std::unexpected(r.error("the part \"" + *target + "\" of sheet \"" + name + "\" is missing"));
            auto xml = r.part(*target, false);
            if (!xml) return std::unexpected(xml.error());
            sheet_source->inflated_size = xml->size();
            SheetParser parser(r, strings, styles.size(), WorkbookAccess::date1904(book), name, *target);
            auto split = parser.parse(*xml, *sheet);
            if (!split) return std::unexpected(split.error());
            sheet_source->split = std::move(*split);
            SheetAccess::has_formulas(*sheet) = parser.m_has_formulas;
            xml->clear();
            xml->shrink_to_fit();
            auto stored = r.zip.read_stored(*target);
            if (!stored) return std::unexpected(r.error(stored.error()));
            if (*stored) sheet_source->stored = std::move(**stored);
            else if (auto again = r.zip.read(*target)) sheet_source->original = std::move(*again);
            else return std::unexpected(r.error(again.error()));
            held.push_back(*target);
        }
        // Chart sheets and dialog sheets have no cells: kept as parts, shown as empty sheets.
        SheetAccess::source(*sheet) = std::move(sheet_source);
        SheetAccess::modified(*sheet) = false;
        book_sheets.push_back(std::move(sheet));
    }

    // Excel needs a sheet to show, and we could not write the workbook back.
    if (book_sheets.empty()) return std::unexpected(r.error("the workbook has no sheets"));

    // Every other part is kept as it was.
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
    WorkbookAccess::source(book) = std::move(source);
    WorkbookAccess::structure_modified(book) = false;
    return book;
}

}  // namespace

std::expected<Workbook, Error> Workbook::read(const std::filesystem::path& path, const ReadOptions& options) {
    // Bad input never stops the program: whatever escapes the reader (an
    // allocation the machine cannot satisfy) becomes an error about the file.
    try {
        return read_package(path, options);
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error(detail::path_text(path), "not enough memory to read the workbook"));
    } catch (const std::exception& e) {
        return std::unexpected(Error(detail::path_text(path), std::string("cannot read the workbook: ") + e.what()));
    }
}

}  // namespace xlsx
