// Workbook::write: from the model to a zip package, through a temporary file.
// The styles part is written by styles_writer.cpp.
//
//   put_ref, append_t, prefix_for, rewrite_start_tag   small output helpers
//   --- shared strings ---   StringTable: the table written, deflated as it is produced
//   --- sheet XML ---        SheetWriter, sheet_part: a sheet from its cells, among its kept elements
//   --- the package ---      relationships_xml; workbook_xml (workbook_head, sheets_element,
//                            put_workbook_children, remap_defined_names): the workbook part
//                            PackagePlan and the steps of build_parts, in the order it takes them:
//                            place_sheets, drop_removed_sheets, sheet_parts, styles_bytes,
//                            workbook_bytes, workbook_relationships, ContentTypes, kept_parts
//   Workbook::write          the archive, through a temporary file renamed over the path
//                            (write_with_row_sources: the same, some sheets' rows streamed)

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <deque>
#include <fstream>
#include <memory>
#include <pugixml.hpp>
#include <set>
#include <span>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <xlsx/detail/package.hpp>
#include <xlsx/detail/pages.hpp>
#include <xlsx/detail/path_text.hpp>
#include <xlsx/detail/source.hpp>
#include <xlsx/detail/styles_writer.hpp>
#include <xlsx/detail/system_error.hpp>
#include <xlsx/detail/xml.hpp>
#include <xlsx/row_source.hpp>
#include <xlsx/workbook.hpp>

namespace xlsx {

namespace {

using namespace detail;

struct Namespaces {
    std::string_view main, rels, office_rels_prefix, package_rels_prefix;
};

constexpr Namespaces transitional{"http://schemas.openxmlformats.org/spreadsheetml/2006/main",
                                  "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
                                  "http://schemas.openxmlformats.org/officeDocument/2006/relationships/",
                                  "http://schemas.openxmlformats.org/package/2006/relationships"};
constexpr Namespaces strict{"http://purl.oclc.org/ooxml/spreadsheetml/main",
                            "http://purl.oclc.org/ooxml/officeDocument/relationships",
                            "http://purl.oclc.org/ooxml/officeDocument/relationships/",
                            "http://schemas.openxmlformats.org/package/2006/relationships"};

constexpr std::string_view ct_workbook = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr std::string_view ct_worksheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
constexpr std::string_view ct_styles = "application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml";
constexpr std::string_view ct_strings = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";
constexpr std::string_view ct_rels = "application/vnd.openxmlformats-package.relationships+xml";

// A1 reference of a cell (at most 10 bytes: "XFD1048576").
char* put_ref(char* at, std::uint32_t col, std::uint32_t row) {
    char letters[4];
    int n = 0;
    while (col != 0) {
        letters[n++] = static_cast<char>('A' + (col - 1) % 26);
        col = (col - 1) / 26;
    }
    while (n > 0) *at++ = letters[--n];
    return std::to_chars(at, at + 10, row).ptr;
}

void append_ref(std::string& out, std::uint32_t col, std::uint32_t row) {
    char buffer[16];
    out.append(buffer, put_ref(buffer, col, row));
}

// Appends <t> with xml:space="preserve" when the text has blanks at its ends.
void append_t(std::string& out, std::string_view prefix, std::string_view text) {
    bool preserve = !text.empty() && (text.front() == ' ' || text.back() == ' ' || text.front() == '\t' ||
                                      text.back() == '\t' || text.front() == '\n' || text.back() == '\n');
    out += '<';
    out += prefix;
    out += preserve ? "t xml:space=\"preserve\">" : "t>";
    append_escaped_text(out, text);
    out += "</";
    out += prefix;
    out += "t>";
}

// The attributes of the root start tag that ends `head` (a part's prolog and root start tag).
std::string_view root_attributes(std::string_view head) {
    XmlScanner scanner(head);
    XmlTag tag;
    do tag = scanner.next();
    while (tag.kind == XmlTag::Kind::Other);
    return tag.kind == XmlTag::Kind::Start || tag.kind == XmlTag::Kind::Empty ? tag.attrs : std::string_view();
}

// The namespace prefix ("r") that a part's root start tag binds to `uri`.
std::string prefix_for(std::string_view head, std::string_view uri) {
    std::string prefix;
    for_each_attr(root_attributes(head), [&](std::string_view name, std::string_view value) {
        if (name.starts_with("xmlns:") && value == uri) {
            prefix = std::string(name.substr(6));
            return false;
        }
        return true;
    });
    return prefix;
}

// Where the start tag that opens `xml` ends: just past its '>', which may also
// stand inside a quoted attribute value. npos when it does not end.
std::size_t start_tag_end(std::string_view xml) {
    char quote = 0;
    for (std::size_t at = 0; at < xml.size(); ++at) {
        char c = xml[at];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return at + 1;
        }
    }
    return std::string_view::npos;
}

// A start tag written again from its parts: `tag` is a whole start tag as
// read ("<x:sst a='1' count=\"3\">"), the attributes named in `drop` are left
// out wherever they stand and however they are quoted, and `add` (" name=\"v\"")
// follows the rest. The tag stays empty ("/>") when it was.
std::string rewrite_start_tag(std::string_view tag, std::initializer_list<std::string_view> drop, std::string_view add) {
    bool empty = tag.ends_with("/>");
    std::string_view body = tag.substr(1, tag.size() - (empty ? 3 : 2));
    std::size_t name_end = 0;
    while (name_end < body.size() && body[name_end] != ' ' && body[name_end] != '\t' && body[name_end] != '\n' &&
           body[name_end] != '\r')
        ++name_end;
    std::string out = "<";
    out += body.substr(0, name_end);
    for_each_attr(body.substr(name_end), [&](std::string_view name, std::string_view value) {
        if (std::find(drop.begin(), drop.end(), name) != drop.end()) return true;
        out += ' ';
        out += name;
        out += "=\"";
        // The value is still escaped as read, but for a quote it could hold inside '...'.
        for (char c : value) {
            if (c == '"') out += "&quot;";
            else out += c;
        }
        out += '"';
        return true;
    });
    out += add;
    out += empty ? "/>" : ">";
    return out;
}

// --- shared strings ------------------------------------------------------------

class StringTable {
public:
    // Keeps the strings an untouched sheet refers to at their indices.
    // The table read must have had a root (shared_strings_root_end > 0).
    void keep_original(const WorkbookSource& source) {
        m_source = &source;
        m_next = source.shared_strings_count;
    }
    // True when nothing was added to the table that was read.
    bool unchanged() const { return m_source && m_new_items.empty(); }
    // Texts indexed from now on are copied into the table: for rows that are
    // gone by the time the table is written (a RowSource's).
    void keep_copies() { m_keep_copies = true; }
    // Starts loading the slot where `text` is looked up, so that a row's
    // texts wait for memory together rather than one after another: in a big
    // table nearly every lookup misses the cache.
    // GCC deletes a loop of nothing but __builtin_prefetch, so on x86 the
    // instruction is written out.
    void prefetch(std::string_view text) const {
        if (m_slots.empty()) return;
        const Slot* slot = m_slots.data() + (hash_text(text) & (m_slots.size() - 1));
#if defined(__x86_64__) || defined(__i386__)
        asm volatile("prefetcht0 %0" : : "m"(*slot));
#else
        __builtin_prefetch(slot);
#endif
    }
    std::uint32_t index(std::string_view text) {
        ++m_uses;
        // Open addressing over the new items: writing a big sheet looks up
        // every text once, and node-based maps spend their time in cache misses.
        if ((m_new_items.size() + 1) * 2 > m_slots.size()) grow();
        const std::uint32_t hash = hash_text(text);
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = m_slots[at];
            if (slot.item == 0) {
                if (m_new_items.size() == m_new_items.capacity()) grow_items();
                m_new_items.push_back(m_keep_copies ? m_copies.keep(text) : std::string_view(text));
                slot = Slot{hash, static_cast<std::uint32_t>(m_new_items.size())};
                return m_next++;
            }
            if (slot.hash == hash && m_new_items[slot.item - 1] == text) return first_new() + slot.item - 1;
        }
    }
    std::uint32_t index(const RichText& text) {
        ++m_uses;
        m_rich.emplace_back(m_new_items.size(), m_keep_copies ? &m_rich_copies.emplace_back(text) : &text);
        m_new_items.emplace_back();
        return m_next++;
    }
    bool empty() const { return m_next == 0; }
    void add_uses(std::uint64_t uses) { m_uses += uses; }
    // The shared-strings part, deflated as its XML is produced: the texts are
    // the cells' own (the table holds pointers), and their XML is never held whole.
    StoredEntry part(const Namespaces& ns) const;

private:
    // Eight bytes a slot: a big sheet's table holds a slot or two per text.
    struct Slot {
        std::uint32_t hash = 0;  // the text's hash; its low bits are the home slot
        std::uint32_t item = 0;  // one-based position in m_new_items; 0: free
    };
    static std::uint32_t hash_text(std::string_view text) {
        std::uint64_t h = 0xcbf29ce484222325ULL ^ text.size();
        std::size_t i = 0;
        for (; i + 8 <= text.size(); i += 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            h = (h ^ word) * 0x100000001b3ULL;
            h ^= h >> 29;
        }
        for (; i < text.size(); ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 0x100000001b3ULL;
        h ^= h >> 32;
        h *= 0xd6e8feb86659fd93ULL;
        h ^= h >> 32;
        return static_cast<std::uint32_t>(h);
    }
    // Copies of texts, eight megabytes of them to a block: blocks never move, so
    // views of them stay valid.
    class TextCopies {
    public:
        std::string_view keep(std::string_view text) {
            if (m_blocks.empty() || m_block_size - m_used < text.size()) {
                m_block_size = std::max(text.size(), block_bytes);
                m_blocks.push_back(std::make_unique_for_overwrite<char[]>(m_block_size));
                advise_huge_pages(m_blocks.back().get(), m_block_size);
                m_used = 0;
            }
            char* at = m_blocks.back().get() + m_used;
            std::memcpy(at, text.data(), text.size());
            m_used += text.size();
            return {at, text.size()};
        }

    private:
        // Big enough to hold whole huge pages wherever the allocator puts it.
        static constexpr std::size_t block_bytes = std::size_t{8} << 20;
        std::vector<std::unique_ptr<char[]>> m_blocks;
        std::size_t m_block_size = 0;  // of the last block
        std::size_t m_used = 0;        // bytes of the last block taken
    };

    // A big table's items and slots take megabytes written once in order:
    // in huge pages they cost a few page faults instead of one every 4 KiB.
    void grow_items() {
        std::vector<std::string_view> items;
        const std::size_t count = std::max<std::size_t>(1024, m_new_items.size() * 2);
        items.reserve(count);
        advise_huge_pages(reinterpret_cast<char*>(items.data()), count * sizeof(std::string_view));
        items.assign(m_new_items.begin(), m_new_items.end());
        m_new_items = std::move(items);
    }

    // The index the first new item gets: after the kept table's items.
    std::uint32_t first_new() const { return m_next - static_cast<std::uint32_t>(m_new_items.size()); }
    void grow() {
        std::vector<Slot> old = std::move(m_slots);
        const std::size_t count = old.empty() ? 1024 : old.size() * 2;
        m_slots.reserve(count);
        advise_huge_pages(reinterpret_cast<char*>(m_slots.data()), count * sizeof(Slot));
        m_slots.assign(count, Slot{});
        const std::size_t mask = m_slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.item == 0) continue;
            std::size_t at = slot.hash & mask;
            while (m_slots[at].item != 0) at = (at + 1) & mask;
            m_slots[at] = slot;
        }
    }

    const WorkbookSource* m_source = nullptr;
    std::vector<Slot> m_slots;
    // The new items in index order: plain texts (the cells' own, or copies),
    // or a view without data for a rich text, which m_rich holds under its
    // position (in position order).
    std::vector<std::string_view> m_new_items;
    std::vector<std::pair<std::size_t, const RichText*>> m_rich;
    bool m_keep_copies = false;
    TextCopies m_copies;
    std::deque<RichText> m_rich_copies;
    std::uint32_t m_next = 0;
    std::uint64_t m_uses = 0;
};

// Appends a long text to a part a chunk at a time.
void append_streamed(PartDeflater& part, std::string_view text) {
    while (!text.empty()) {
        std::size_t piece = std::min(text.size(), PartDeflater::chunk_bytes);
        part.buffer().append(text.substr(0, piece));
        part.flush();
        text.remove_prefix(piece);
    }
}

StoredEntry StringTable::part(const Namespaces& ns) const {
    const int level = m_source && m_source->shared_strings_original.size() > PartDeflater::chunk_bytes ? 1 : 6;
    if (unchanged()) return deflate_part(std::string_view(m_source->shared_strings_original), level);
    // A table of millions of texts (a big text table's) is streamed after the
    // sheets, with nothing left to overlap its deflating: level 1, as for any big part.
    PartDeflater part(level, 1);
    std::string& out = part.buffer();
    std::string_view p;
    std::string tail = "</sst>";
    if (m_source) {
        // The original start tag with fresh counts, its items, then ours in its prefix.
        const std::string& original = m_source->shared_strings_original;
        p = m_source->shared_strings_prefix;
        const std::size_t root_begin = m_source->shared_strings_root_begin, root_end = m_source->shared_strings_root_end;
        std::string counts = " count=\"" + std::to_string(m_uses) + "\" uniqueCount=\"" + std::to_string(m_next) + "\"";
        std::string root = rewrite_start_tag(std::string_view(original).substr(root_begin, root_end - root_begin),
                                             {"count", "uniqueCount"}, counts);
        std::string head = original.substr(0, root_begin);
        if (root.ends_with("/>")) {  // <sst .../> with no items
            head += root.substr(0, root.size() - 2) + ">";
            tail = "</" + std::string(p) + "sst>";
        } else {
            head += root;
            tail = original.substr(m_source->shared_strings_items_end);
        }
        out += head;
        append_streamed(part, std::string_view(original).substr(
                                  m_source->shared_strings_items_begin,
                                  m_source->shared_strings_items_end - m_source->shared_strings_items_begin));
    } else {
        out += xml_declaration;
        out += "<sst xmlns=\"";
        out += ns.main;
        out += "\" count=\"";
        append_uint(out, m_uses);
        out += "\" uniqueCount=\"";
        append_uint(out, m_next);
        out += "\">";
    }
    auto open = [&](std::string_view name) {
        out += '<';
        out += p;
        out += name;
        out += '>';
    };
    auto close = [&](std::string_view name) {
        out += "</";
        out += p;
        out += name;
        out += '>';
    };
    auto rich = m_rich.begin();
    for (std::size_t i = 0; i < m_new_items.size(); ++i) {
        open("si");
        if (rich == m_rich.end() || rich->first != i) {
            append_t(out, p, m_new_items[i]);
        } else {
            const RichText& text = *(rich++)->second;
            for (const auto& run : text.runs) {
                open("r");
                if (run.font) {
                    open("rPr");
                    std::string body;
                    append_font_body(body, *run.font, true);
                    for (char c : body) {
                        out += c;
                        if (c == '<') out += p;
                    }
                    close("rPr");
                }
                append_t(out, p, run.text);
                close("r");
            }
            if (text.runs.empty()) append_t(out, p, "");
        }
        close("si");
        part.flush();
    }
    out += tail;
    return part.finish();
}

// --- sheet XML -------------------------------------------------------------------

// Position of a worksheet child in the schema's sequence; unknown names sort last.
int worksheet_rank(std::string_view local) {
    static constexpr std::string_view order[] = {"sheetPr",
                                                 "dimension",
                                                 "sheetViews",
                                                 "sheetFormatPr",
                                                 "cols",
                                                 "sheetData",
                                                 "sheetCalcPr",
                                                 "sheetProtection",
                                                 "protectedRanges",
                                                 "scenarios",
                                                 "autoFilter",
                                                 "sortState",
                                                 "dataConsolidate",
                                                 "customSheetViews",
                                                 "mergeCells",
                                                 "phoneticPr",
                                                 "conditionalFormatting",
                                                 "dataValidations",
                                                 "hyperlinks",
                                                 "printOptions",
                                                 "pageMargins",
                                                 "pageSetup",
                                                 "headerFooter",
                                                 "rowBreaks",
                                                 "colBreaks",
                                                 "customProperties",
                                                 "cellWatches",
                                                 "ignoredErrors",
                                                 "smartTags",
                                                 "drawing",
                                                 "legacyDrawing",
                                                 "legacyDrawingHF",
                                                 "drawingHF",
                                                 "picture",
                                                 "oleObjects",
                                                 "controls",
                                                 "webPublishItems",
                                                 "tableParts",
                                                 "extLst"};
    for (std::size_t i = 0; i < std::size(order); ++i)
        if (order[i] == local) return static_cast<int>(i);
    return static_cast<int>(std::size(order));
}

// What a RowSource said when it failed, on its way out of the writer.
struct RowSourceFailure {
    Error error;
};

struct SheetWriter {
    const Worksheet& sheet;
    StringTable& strings;
    std::string_view p;  // element prefix, "" or "x:"
    PartDeflater& part;  // `out` is its buffer, handed on a row at a time
    RowSource* row_source = nullptr;  // the rows, when not the sheet's own

    void open(std::string& out, std::string_view name) const {
        out += '<';
        out += p;
        out += name;
    }
    void close(std::string& out, std::string_view name) const {
        out += "</";
        out += p;
        out += name;
        out += '>';
    }

    void dimension(std::string& out) const {
        std::uint32_t min_col = max_col + 1, max_c = 0, min_row = 0, max_r = 0;
        if (row_source) {
            auto range = row_source->used_range();
            if (!range) throw RowSourceFailure{std::move(range.error())};
            if (*range) {
                min_col = (*range)->first.col, min_row = (*range)->first.row;
                max_c = (*range)->last.col, max_r = (*range)->last.row;
            }
        }
        for (const auto& row : sheet.rows()) {
            if (row_source) break;
            if (row.cells.empty()) continue;
            if (min_row == 0) min_row = row.number;
            max_r = row.number;
            min_col = std::min(min_col, row.cells.front().col);
            max_c = std::max(max_c, row.cells.back().col);
        }
        open(out, "dimension ref=\"");
        if (max_r == 0) {
            out += "A1";
        } else {
            append_ref(out, min_col, min_row);
            if (min_col != max_c || min_row != max_r) {
                out += ':';
                append_ref(out, max_c, max_r);
            }
        }
        out += "\"/>";
    }

    void columns(std::string& out) const {
        bool any = false;
        for (const auto& c : sheet.columns()) {
            // Entries nobody set (the reader's and get_or_create's defaults) say nothing.
            // A size no spreadsheet program accepts (set by a caller) is written as the default.
            const double width = std::isfinite(c.width) && c.width >= 0 ? c.width : default_column_width;
            bool says_something = c.custom_width || c.hidden || c.style || c.outline_level || c.collapsed ||
                                  width != default_column_width;
            if (!says_something) continue;
            if (!any) open(out, "cols>");
            any = true;
            open(out, "col min=\"");
            append_uint(out, c.min);
            out += "\" max=\"";
            append_uint(out, c.max);
            out += "\" width=\"";
            append_double(out, width);
            out += '"';
            if (c.style) {
                out += " style=\"";
                append_uint(out, *c.style);
                out += '"';
            }
            if (c.hidden) out += " hidden=\"1\"";
            if (c.custom_width) out += " customWidth=\"1\"";
            if (c.outline_level) {
                out += " outlineLevel=\"";
                append_uint(out, c.outline_level);
                out += '"';
            }
            if (c.collapsed) out += " collapsed=\"1\"";
            out += "/>";
        }
        if (any) close(out, "cols");
    }

    void value(std::string& out, const Cell& cell) const {
        const bool has_formula = cell.has_formula();
        const ValueKind kind = cell.kind();
        std::string_view type;
        std::uint32_t string_index = 0;
        bool write_v = true;
        switch (kind) {
            case ValueKind::Empty:
                write_v = false;
                break;
            case ValueKind::Text:
                if (has_formula) {
                    type = "str";
                } else {
                    type = "s";
                    string_index = strings.index(cell.text_value());
                }
                break;
            case ValueKind::RichText:
                if (has_formula)
                    type = "str";
                else {
                    type = "s";
                    string_index = strings.index(cell.rich_text());
                }
                break;
            case ValueKind::Number:
                break;
            case ValueKind::Boolean:
                type = "b";
                break;
            case ValueKind::Error:
                type = "e";
                break;
        }
        if (!type.empty()) {
            out += " t=\"";
            out += type;
            out += '"';
        }
        if (!has_formula && !write_v) {
            out += "/>";
            return;
        }
        out += '>';
        if (has_formula) {
            open(out, "f>");
            append_escaped_text(out, cell.formula().text());
            close(out, "f");
        }
        if (write_v) {
            open(out, "v>");
            switch (kind) {
                case ValueKind::Empty:
                    break;
                case ValueKind::Text:
                    if (has_formula)
                        append_escaped_text(out, cell.text_value());
                    else
                        append_uint(out, string_index);
                    break;
                case ValueKind::RichText:
                    if (has_formula)
                        append_escaped_text(out, cell.rich_text().plain_text());
                    else
                        append_uint(out, string_index);
                    break;
                case ValueKind::Number:
                    append_double(out, cell.number());
                    break;
                case ValueKind::Boolean:
                    out += cell.boolean() ? '1' : '0';
                    break;
                case ValueKind::Error:
                    append_escaped_text(out, cell.error_code());
                    break;
            }
            close(out, "v");
        }
        close(out, "c");
    }

    // Most cells (no formula; empty, shared text, number or boolean) are put
    // together in a small buffer and appended at once, in the same form as
    // the general path below writes them. False for any other cell.
    bool plain_cell(std::string& out, const Cell& cell, std::uint32_t row) const {
        const ValueKind kind = cell.kind();
        if (cell.has_formula() || kind == ValueKind::Error || p.size() > 16) return false;
        char buffer[192];
        char* at = buffer;
        auto put = [&at](std::string_view text) {
            std::memcpy(at, text.data(), text.size());
            at += text.size();
        };
        put("<");
        put(p);
        put("c r=\"");
        at = put_ref(at, cell.col, row);
        *at++ = '"';
        if (cell.style != 0) {
            put(" s=\"");
            at = std::to_chars(at, at + 10, cell.style).ptr;
            *at++ = '"';
        }
        if (kind == ValueKind::Empty) {
            put("/>");
            out.append(buffer, at);
            return true;
        }
        put(kind == ValueKind::Text || kind == ValueKind::RichText ? " t=\"s\"><"
            : kind == ValueKind::Boolean                            ? " t=\"b\"><"
                                                                    : "><");
        put(p);
        put("v>");
        switch (kind) {
            case ValueKind::Text:
                at = std::to_chars(at, at + 10, strings.index(cell.text_value())).ptr;
                break;
            case ValueKind::RichText:
                at = std::to_chars(at, at + 10, strings.index(cell.rich_text())).ptr;
                break;
            case ValueKind::Number:
                at = put_double(at, cell.number());
                break;
            default:
                *at++ = cell.boolean() ? '1' : '0';
                break;
        }
        put("</");
        put(p);
        put("v></");
        put(p);
        put("c>");
        out.append(buffer, at);
        return true;
    }

    void sheet_data(std::string& out) const {
        open(out, "sheetData");
        bool empty = true;
        auto put_row = [&](const Row& row) {
            bool has_height = std::isfinite(row.height) && row.height > 0;
            if (row.cells.empty() && !has_height && !row.hidden && !row.style && !row.outline_level && !row.collapsed)
                return;
            if (empty) out += '>';
            empty = false;
            open(out, "row r=\"");
            append_uint(out, row.number);
            out += '"';
            if (row.style) {
                out += " s=\"";
                append_uint(out, *row.style);
                out += "\" customFormat=\"1\"";
            }
            if (has_height) {
                out += " ht=\"";
                append_double(out, row.height);
                out += '"';
                if (row.custom_height) out += " customHeight=\"1\"";
            }
            if (row.hidden) out += " hidden=\"1\"";
            if (row.outline_level) {
                out += " outlineLevel=\"";
                append_uint(out, row.outline_level);
                out += '"';
            }
            if (row.collapsed) out += " collapsed=\"1\"";
            if (row.cells.empty()) {
                out += "/>";
                return;
            }
            out += '>';
            for (const auto& cell : row.cells)
                if (cell.kind() == ValueKind::Text) strings.prefetch(cell.text_value());
            for (const auto& cell : row.cells) {
                if (plain_cell(out, cell, row.number)) continue;
                open(out, "c r=\"");
                append_ref(out, cell.col, row.number);
                out += '"';
                if (cell.style != 0) {
                    out += " s=\"";
                    append_uint(out, cell.style);
                    out += '"';
                }
                value(out, cell);
            }
            close(out, "row");
            part.flush();
        };
        if (row_source) {
            Row row;
            for (;;) {
                auto more = row_source->next_row(row);
                if (!more) throw RowSourceFailure{std::move(more.error())};
                if (!*more) break;
                put_row(row);
            }
        } else {
            for (const auto& row : sheet.rows()) put_row(row);
        }
        if (empty)
            out += "/>";
        else
            close(out, "sheetData");
    }

    // Excel reports a damaged file for merged ranges that overlap, so the
    // written list keeps the first of overlapping (or repeated) ranges, with
    // its corners in order. A range of one cell merges nothing; Excel never
    // writes one and the writers that match Excel refuse it, so it is left out
    // too, and cannot push a real range that overlaps it out of the list. The
    // sheet's own list stays as its callers built it.
    void merges(std::string& out) const {
        struct Box {
            std::uint32_t left, top, right, bottom;
        };
        std::vector<Box> kept;
        for (const auto& range : sheet.merged_ranges()) {
            const CellRef last = range.last.value_or(range.first);
            Box box{std::min(range.first.col, last.col), std::min(range.first.row, last.row),
                    std::max(range.first.col, last.col), std::max(range.first.row, last.row)};
            if (box.left == box.right && box.top == box.bottom) continue;
            bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const Box& k) {
                return box.left <= k.right && k.left <= box.right && box.top <= k.bottom && k.top <= box.bottom;
            });
            if (!overlaps) kept.push_back(box);
        }
        if (kept.empty()) return;
        open(out, "mergeCells count=\"");
        append_uint(out, kept.size());
        out += "\">";
        for (const auto& box : kept) {
            open(out, "mergeCell ref=\"");
            append_ref(out, box.left, box.top);
            out += ':';
            append_ref(out, box.right, box.bottom);
            out += "\"/>";
        }
        close(out, "mergeCells");
    }

    void modelled(std::string& out, std::string_view local) const {
        if (local == "dimension")
            dimension(out);
        else if (local == "cols")
            columns(out);
        else if (local == "sheetData")
            sheet_data(out);
        else if (local == "mergeCells")
            merges(out);
    }
};

// The sheet's part, deflated as its XML is produced: a big sheet's XML is never
// held whole.
StoredEntry sheet_part(const Worksheet& sheet, const SheetSource* source, StringTable& strings, const Namespaces& ns,
                       bool first_sheet, RowSource* row_source) {
    PartDeflater part(1);
    std::string& out = part.buffer();
    if (!source) {
        SheetWriter w{sheet, strings, "", part, row_source};
        out += xml_declaration;
        out += "<worksheet xmlns=\"";
        out += ns.main;
        out += "\" xmlns:r=\"";
        out += ns.rels;
        out += "\">";
        w.dimension(out);
        out += first_sheet ? "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\"/></sheetViews>"
                           : "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
        out += "<sheetFormatPr defaultRowHeight=\"";
        if (auto height = sheet.default_row_height()) append_double(out, *height);
        else out += "15";
        out += "\"/>";
        w.columns(out);
        w.sheet_data(out);
        w.merges(out);
        out += "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" footer=\"0.3\"/>";
        out += "</worksheet>";
        return part.finish();
    }
    SheetWriter w{sheet, strings, source->split.prefix, part};
    out += source->split.head;
    // Modelled children go where the schema puts them, among the kept ones.
    static constexpr std::string_view modelled[] = {"dimension", "cols", "sheetData", "mergeCells"};
    std::size_t next_modelled = 0;
    for (const auto& child : source->split.children) {
        bool is_modelled = std::find(std::begin(modelled), std::end(modelled), child.local_name) != std::end(modelled);
        int rank = worksheet_rank(child.local_name);
        while (next_modelled < std::size(modelled) && worksheet_rank(modelled[next_modelled]) < rank)
            w.modelled(out, modelled[next_modelled++]);
        if (is_modelled) {
            if (next_modelled < std::size(modelled) && modelled[next_modelled] == child.local_name)
                w.modelled(out, modelled[next_modelled++]);
        } else {
            out += child.xml;
        }
    }
    while (next_modelled < std::size(modelled)) w.modelled(out, modelled[next_modelled++]);
    out += source->split.tail;
    return part.finish();
}

// --- the package -----------------------------------------------------------------

struct OutSheet {
    const Worksheet* sheet;
    const SheetSource* source;  // null for a sheet this layer created
    std::string part_name;
    std::string rel_id;
    std::uint32_t sheet_id;
};

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string relationships_xml(const std::vector<Relationship>& rels) {
    std::string out(xml_declaration);
    out += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& r : rels) {
        out += "<Relationship Id=\"";
        append_escaped_attr(out, r.id);
        out += "\" Type=\"";
        append_escaped_attr(out, r.type);
        out += "\" Target=\"";
        std::string target = r.target;
        if (r.target_mode != "External") std::replace(target.begin(), target.end(), '\\', '/');
        append_escaped_attr(out, target);
        out += '"';
        if (!r.target_mode.empty()) {
            out += " TargetMode=\"";
            append_escaped_attr(out, r.target_mode);
            out += '"';
        }
        out += "/>";
    }
    out += "</Relationships>";
    return out;
}

// The target of a relationship from the workbook part to `part`.
std::string relative_target(std::string_view workbook_part, std::string_view part) {
    auto slash = workbook_part.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view() : workbook_part.substr(0, slash + 1);
    if (part.starts_with(folder)) return std::string(part.substr(folder.size()));
    return "/" + std::string(part);
}

// The definedNames element with sheet-local names moved to the sheets' new
// positions; names of removed sheets are dropped.
std::string remap_defined_names(const std::string& xml, const std::vector<std::optional<std::size_t>>& new_index) {
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size())) return xml;
    pugi::xml_node root = doc.document_element();
    for (pugi::xml_node n = root.first_child(); n;) {
        pugi::xml_node next = n.next_sibling();
        if (pugi::xml_attribute local = n.attribute("localSheetId")) {
            std::size_t old = local.as_uint();
            if (old >= new_index.size() || !new_index[old])
                root.remove_child(n);
            else
                local.set_value(static_cast<unsigned long long>(*new_index[old]));
        }
        n = next;
    }
    if (!root.first_child()) return {};
    std::ostringstream out;
    root.print(out, "", pugi::format_raw);
    return out.str();
}

// The workbook part's root start tag, and the prefix it binds to the
// relationships namespace (the sheets' r:id attributes need one).
struct WorkbookHead {
    std::string xml;
    std::string r;
};

WorkbookHead workbook_head(const SplitXml* split, const Namespaces& ns) {
    if (!split)
        return {std::string(xml_declaration) + "<workbook xmlns=\"" + std::string(ns.main) + "\" xmlns:r=\"" +
                    std::string(ns.rels) + "\">",
                "r"};
    WorkbookHead head{split->head, prefix_for(split->head, ns.rels)};
    if (!head.r.empty()) return head;
    // No prefix bound to the relationships namespace yet: bind one that the
    // root does not bind already (to another namespace).
    head.r = "r";
    for (int n = 1; find_attr(root_attributes(head.xml), "xmlns:" + head.r); ++n) head.r = "r" + std::to_string(n);
    std::size_t close = head.xml.rfind('>');
    head.xml.insert(close, " xmlns:" + head.r + "=\"" + std::string(ns.rels) + "\"");
    return head;
}

std::string sheets_element(std::string_view p, std::string_view r, const std::vector<OutSheet>& sheets) {
    std::string out = "<" + std::string(p) + "sheets>";
    for (const auto& s : sheets) {
        out += "<" + std::string(p) + "sheet name=\"";
        append_escaped_attr(out, s.sheet->name());
        out += "\" sheetId=\"";
        append_uint(out, s.sheet_id);
        out += '"';
        if (s.sheet->visibility() == Visibility::Hidden) out += " state=\"hidden\"";
        if (s.sheet->visibility() == Visibility::VeryHidden) out += " state=\"veryHidden\"";
        out += " " + std::string(r) + ":id=\"";
        append_escaped_attr(out, s.rel_id);
        out += "\"/>";
    }
    out += "</" + std::string(p) + "sheets>";
    return out;
}

// The place of a child of the workbook part in the schema's order.
int workbook_rank(std::string_view local) {
    static constexpr std::string_view order[] = {"fileVersion",    "fileSharing",
                                                 "workbookPr",     "workbookProtection",
                                                 "bookViews",      "sheets",
                                                 "functionGroups", "externalReferences",
                                                 "definedNames",   "calcPr",
                                                 "oleSize",        "customWorkbookViews",
                                                 "pivotCaches",    "smartTagPr",
                                                 "smartTagTypes",  "webPublishing",
                                                 "fileRecoveryPr", "webPublishObjects",
                                                 "extLst"};
    for (std::size_t i = 0; i < std::size(order); ++i)
        if (order[i] == local) return static_cast<int>(i);
    return static_cast<int>(std::size(order));
}

// The children of the workbook part as read, with ours in their place: the
// sheet list, the date system of workbookPr (its other settings kept), and,
// once sheets were removed, a plain book view and the defined names moved
// with their sheets. Ours that the part lacked go where the schema puts them.
void put_workbook_children(std::string& out, const Workbook& book, const SplitXml& split,
                           const std::string& workbook_pr, const std::string& book_views,
                           const std::string& sheets_xml, const std::vector<std::optional<std::size_t>>& new_index,
                           bool sheets_removed) {
    bool wrote_pr = false, wrote_sheets = false, wrote_views = false;
    auto emit_pending = [&](int before) {
        if (!wrote_pr && workbook_rank("workbookPr") < before) out += workbook_pr, wrote_pr = true;
        if (!wrote_views && workbook_rank("bookViews") < before) out += book_views, wrote_views = true;
        if (!wrote_sheets && workbook_rank("sheets") < before) out += sheets_xml, wrote_sheets = true;
    };
    for (const auto& child : split.children) {
        emit_pending(workbook_rank(child.local_name));
        if (child.local_name == "workbookPr") {
            std::size_t tag_end = start_tag_end(child.xml);
            out += rewrite_start_tag(std::string_view(child.xml).substr(0, tag_end), {"date1904"},
                                     book.date1904() ? " date1904=\"1\"" : "");
            out += std::string_view(child.xml).substr(tag_end);
            wrote_pr = true;
        } else if (child.local_name == "sheets") {
            out += sheets_xml;
            wrote_sheets = true;
        } else if (child.local_name == "bookViews") {
            out += sheets_removed ? book_views : child.xml;
            wrote_views = true;
        } else if (child.local_name == "definedNames") {
            out += sheets_removed ? remap_defined_names(child.xml, new_index) : child.xml;
        } else {
            out += child.xml;
        }
    }
    emit_pending(1000);
}

std::string workbook_xml(const Workbook& book, const std::vector<OutSheet>& sheets, const WorkbookSource* source,
                         const Namespaces& ns, const std::vector<std::optional<std::size_t>>& new_index,
                         bool sheets_removed) {
    const SplitXml* split = source ? &source->workbook_split : nullptr;
    std::string p = split ? split->prefix : "";
    WorkbookHead head = workbook_head(split, ns);
    std::string sheets_xml = sheets_element(p, head.r, sheets);
    std::string workbook_pr = "<" + p + "workbookPr" + (book.date1904() ? " date1904=\"1\"" : "") + "/>";
    std::string book_views = "<" + p + "bookViews><" + p + "workbookView/></" + p + "bookViews>";

    std::string out = std::move(head.xml);
    if (!split) {
        out += workbook_pr + book_views + sheets_xml + "</workbook>";
        return out;
    }
    put_workbook_children(out, book, *split, workbook_pr, book_views, sheets_xml, new_index, sheets_removed);
    out += split->tail;
    return out;
}

bool is_calc_chain(std::string_view type) {
    return type.ends_with("/calcChain");
}

// A part to write: fresh bytes, or an entry copied as stored in the file read.
struct OutPart {
    std::string name;
    std::string bytes;
    const StoredEntry* stored = nullptr;
    std::optional<StoredEntry> deflated;

    OutPart(std::string name_, std::string bytes_) : name(std::move(name_)), bytes(std::move(bytes_)) {}
    OutPart(std::string name_, const StoredEntry* stored_) : name(std::move(name_)), stored(stored_) {}
    OutPart(std::string name_, StoredEntry deflated_) : name(std::move(name_)), deflated(std::move(deflated_)) {}
};

// What the steps of build_parts work out in turn about the package to write.
struct PackagePlan {
    explicit PackagePlan(const Workbook& book_)
        : book(book_),
          source(WorkbookAccess::source(book_)),
          ns(source && source->strict ? strict : transitional),
          workbook_part(source ? source->workbook_part : "xl/workbook.xml"),
          workbook_rels_part(source ? source->workbook_rels_part : "xl/_rels/workbook.xml.rels") {}

    const Workbook& book;
    const WorkbookSource* source;  // null for a created workbook
    const Namespaces& ns;
    std::string workbook_part;
    std::string workbook_rels_part;
    std::vector<OutSheet> sheets;  // in workbook order
    std::set<std::string> used_parts;  // lower-cased names of the parts already taken
    std::set<std::string> used_ids;    // relationship ids of the workbook part already taken
    bool any_regenerated = false;      // some sheet is written from its cells
    bool visibility_changed = false;
    // Parts of the file read left out of the package (lower-cased), and where
    // each sheet of the file read stands now (nothing for a removed one).
    std::set<std::string> dropped;
    std::vector<std::optional<std::size_t>> new_index;
    bool sheets_removed = false;
};

// The first of "rId1", "rId2", ... not used yet; it is used from now on.
std::string claim_rel_id(std::set<std::string>& used_ids) {
    for (std::uint32_t n = 1;; ++n) {
        std::string id = "rId" + std::to_string(n);
        if (used_ids.insert(id).second) return id;
    }
}

// The first of "xl/worksheets/sheet1.xml", ... whose name no part has in any letter case.
std::string claim_sheet_part(std::set<std::string>& used_parts) {
    for (std::uint32_t n = 1;; ++n) {
        std::string name = "xl/worksheets/sheet" + std::to_string(n) + ".xml";
        if (used_parts.insert(lower(name)).second) return name;
    }
}

// A sheet read keeps its part, relationship and sheet id; a new sheet takes
// the first free ones, after every name and id the file read used.
void place_sheets(PackagePlan& plan) {
    const Workbook& book = plan.book;
    std::uint32_t max_sheet_id = 0;
    if (plan.source) {
        for (const auto& p : plan.source->parts) plan.used_parts.insert(lower(p.name));
        for (const auto& r : plan.source->workbook_rels) plan.used_ids.insert(r.id);
    }
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        if (const SheetSource* s = SheetAccess::source(*book.sheet(i)).get()) {
            plan.used_parts.insert(lower(s->part_name));
            max_sheet_id = std::max(max_sheet_id, s->sheet_id);
        }
    }
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        const Worksheet* sheet = book.sheet(i);
        const SheetSource* s = SheetAccess::source(*sheet).get();
        OutSheet out{sheet, s, {}, {}, 0};
        if (s) {
            out.part_name = s->part_name;
            out.rel_id = s->rel_id;
            out.sheet_id = s->sheet_id;
            if (s->worksheet && SheetAccess::modified(*sheet)) plan.any_regenerated = true;
            if (s->visibility != sheet->visibility()) plan.visibility_changed = true;
        } else {
            plan.any_regenerated = true;
            out.part_name = claim_sheet_part(plan.used_parts);
            out.rel_id = claim_rel_id(plan.used_ids);
            out.sheet_id = ++max_sheet_id;
        }
        plan.sheets.push_back(std::move(out));
    }
}

// The relationship ids of the sheets of the file read, in workbook order.
std::vector<std::string> original_sheet_order(const WorkbookSource& source) {
    std::vector<std::string> order;
    pugi::xml_document doc;
    for (const auto& child : source.workbook_split.children) {
        if (child.local_name != "sheets") continue;
        if (doc.load_buffer(child.xml.data(), child.xml.size()))
            for (pugi::xml_node n = doc.document_element().first_child(); n; n = n.next_sibling())
                for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
                    if (local_name(a.name()) == "id" && std::string_view(a.name()).find(':') != std::string_view::npos)
                        order.push_back(a.value());
    }
    return order;
}

// Sheets removed since reading: their parts and their own relationships go.
void drop_removed_sheets(PackagePlan& plan) {
    if (!plan.source) return;
    for (const auto& id : original_sheet_order(*plan.source)) {
        auto it = std::find_if(plan.sheets.begin(), plan.sheets.end(),
                               [&](const OutSheet& s) { return s.source && s.rel_id == id; });
        if (it != plan.sheets.end()) {
            plan.new_index.push_back(static_cast<std::size_t>(it - plan.sheets.begin()));
            continue;
        }
        plan.new_index.push_back(std::nullopt);
        plan.sheets_removed = true;
        for (const auto& r : plan.source->workbook_rels)
            if (r.id == id)
                if (auto part = resolve_part_name(plan.workbook_part, r.target)) {
                    plan.dropped.insert(lower(*part));
                    plan.dropped.insert(lower(rels_part_name(*part)));
                }
    }
}

// An untouched sheet keeps its indices into the shared strings read, so the
// table written starts as that one.
bool keeps_original_strings(const PackagePlan& plan) {
    const WorkbookSource* source = plan.source;
    if (!source || source->shared_strings_part.empty() || source->shared_strings_root_end == 0) return false;
    return std::any_of(plan.sheets.begin(), plan.sheets.end(), [](const OutSheet& s) {
        return s.source && s.source->worksheet && !SheetAccess::modified(*s.sheet);
    });
}

// The worksheet parts: an untouched sheet as stored, a changed or new one
// written from its cells (its texts going into `strings`). Chart sheets are
// kept among the other parts.
std::vector<OutPart> sheet_parts(const PackagePlan& plan, StringTable& strings,
                                 std::span<RowSource* const> row_sources) {
    std::vector<OutPart> parts;
    for (std::size_t i = 0; i < plan.sheets.size(); ++i) {
        const OutSheet& s = plan.sheets[i];
        if (s.source && !s.source->worksheet) continue;
        if (s.source && !SheetAccess::modified(*s.sheet))
            parts.push_back(s.source->stored ? OutPart(s.part_name, &*s.source->stored)
                                             : OutPart(s.part_name, s.source->original));
        else
            parts.emplace_back(s.part_name, sheet_part(*s.sheet, s.source, strings, plan.ns, i == 0,
                                                       i < row_sources.size() ? row_sources[i] : nullptr));
    }
    return parts;
}

bool has_styles_part(const WorkbookSource* source) {
    return source && !source->styles_part.empty();
}

// The styles part as read while no format has been added, else written anew.
std::string styles_bytes(const PackagePlan& plan) {
    const std::size_t original_styles = WorkbookAccess::original_style_count(plan.book);
    const auto& styles = WorkbookAccess::styles(plan.book);
    if (has_styles_part(plan.source) && styles.size() == original_styles) return plan.source->styles_original;
    return styles_part_xml(styles, plan.source, original_styles, plan.ns.main);
}

// The workbook part as read while its sheet list and settings are unchanged.
std::string workbook_bytes(const PackagePlan& plan) {
    const bool regenerate =
        !plan.source || WorkbookAccess::structure_modified(plan.book) || plan.visibility_changed;
    return regenerate ? workbook_xml(plan.book, plan.sheets, plan.source, plan.ns, plan.new_index, plan.sheets_removed)
                      : plan.source->workbook_original;
}

// The workbook part's relationships: those read, for what is still there,
// then the new sheets', and styles and shared strings when the file had none.
// A calculation chain goes when any sheet is written anew: Excel rebuilds it,
// and a stale one makes it report damage (its part is dropped too).
std::vector<Relationship> workbook_relationships(PackagePlan& plan, bool write_strings, const std::string& styles_part,
                                                 const std::string& strings_part) {
    std::vector<Relationship> rels;
    const std::string rel_prefix(plan.ns.office_rels_prefix);
    if (plan.source) {
        for (const auto& r : plan.source->workbook_rels) {
            auto type_end = r.type.substr(r.type.rfind('/') + 1);
            if (type_end == "worksheet" || type_end == "chartsheet" || type_end == "dialogsheet") {
                if (std::none_of(plan.sheets.begin(), plan.sheets.end(),
                                 [&](const OutSheet& s) { return s.source && s.rel_id == r.id; }))
                    continue;
            } else if (type_end == "sharedStrings") {
                if (!write_strings) continue;
            } else if (is_calc_chain(r.type) && plan.any_regenerated) {
                if (auto part = resolve_part_name(plan.workbook_part, r.target)) plan.dropped.insert(lower(*part));
                continue;
            }
            rels.push_back(r);
        }
    }
    for (const auto& s : plan.sheets)
        if (!s.source)
            rels.push_back(Relationship{s.rel_id, rel_prefix + "worksheet",
                                        relative_target(plan.workbook_part, s.part_name), {}});
    auto has_type = [&](std::string_view type_end) {
        return std::any_of(rels.begin(), rels.end(), [&](const Relationship& r) { return r.type.ends_with(type_end); });
    };
    auto add = [&](std::string_view type, const std::string& part) {
        std::string id = claim_rel_id(plan.used_ids);
        rels.push_back(Relationship{std::move(id), rel_prefix + std::string(type),
                                    relative_target(plan.workbook_part, part), {}});
    };
    if (!has_type("/styles")) add("styles", styles_part);
    if (write_strings && !has_type("/sharedStrings")) add("sharedStrings", strings_part);
    return rels;
}

// The workbook's relationships part as read while it lists the same (and no
// target needs its backslashes turned), else written anew.
std::string workbook_rels_bytes(const WorkbookSource* source, const std::vector<Relationship>& rels) {
    const bool as_read = source && !source->workbook_rels_original.empty() && rels == source->workbook_rels &&
                         std::none_of(rels.begin(), rels.end(), [](const Relationship& r) {
                             return r.target.find('\\') != std::string::npos;
                         });
    return as_read ? source->workbook_rels_original : relationships_xml(rels);
}

// The content types of the parts written: those read, with what the written
// parts need besides.
struct ContentTypes {
    const WorkbookSource* source;
    std::vector<ContentTypeDefault> defaults;
    std::vector<ContentTypeOverride> overrides;

    explicit ContentTypes(const WorkbookSource* source_) : source(source_) {
        if (source) defaults = source->content_defaults;
        ensure_default("rels", std::string(ct_rels));
        ensure_default("xml", "application/xml");
    }
    void ensure_default(std::string extension, std::string type) {
        for (const auto& d : defaults)
            if (lower(d.extension) == extension) return;
        defaults.push_back({std::move(extension), std::move(type)});
    }
    // The override read for `part`, else one of type `fallback` (none when empty).
    void override_for(const std::string& part, std::string_view fallback) {
        if (source)
            for (const auto& o : source->content_overrides)
                if (lower(o.part_name) == lower(part)) {
                    overrides.push_back(o);
                    return;
                }
        if (!fallback.empty()) overrides.push_back({part, std::string(fallback)});
    }
    // The same list as read, whatever the order.
    bool as_read() const {
        auto sorted = [](auto list) {
            std::sort(list.begin(), list.end());
            return list;
        };
        return source && sorted(defaults) == sorted(source->content_defaults) &&
               sorted(overrides) == sorted(source->content_overrides);
    }
    std::string xml() const {
        std::string ct(xml_declaration);
        ct += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
        for (const auto& d : defaults) {
            ct += "<Default Extension=\"";
            append_escaped_attr(ct, d.extension);
            ct += "\" ContentType=\"";
            append_escaped_attr(ct, d.content_type);
            ct += "\"/>";
        }
        for (const auto& o : overrides) {
            ct += "<Override PartName=\"/";
            append_escaped_attr(ct, o.part_name);
            ct += "\" ContentType=\"";
            append_escaped_attr(ct, o.content_type);
            ct += "\"/>";
        }
        ct += "</Types>";
        return ct;
    }
};

// The package relationships (when the file read had none) and every part
// kept from the file read, in archive order.
std::vector<OutPart> kept_parts(const PackagePlan& plan, ContentTypes& types) {
    std::vector<OutPart> parts;
    const WorkbookSource* source = plan.source;
    const bool has_package_rels =
        source && std::any_of(source->parts.begin(), source->parts.end(),
                              [](const Part& p) { return lower(p.name) == "_rels/.rels"; });
    if (!has_package_rels) {
        const std::string rel_prefix(plan.ns.office_rels_prefix);
        const Relationship office_document{"rId1", rel_prefix + "officeDocument", plan.workbook_part, {}};
        parts.emplace_back("_rels/.rels", relationships_xml({office_document}));
    }
    if (!source) return parts;
    for (const auto& p : source->parts) {
        if (plan.dropped.contains(lower(p.name))) continue;
        types.override_for(p.name, "");
        if (p.stored) parts.emplace_back(p.name, &*p.stored);
        else parts.emplace_back(p.name, p.bytes);
    }
    return parts;
}

// Builds every part of the package, in archive order: [Content_Types].xml,
// the parts kept, the workbook part and its relationships, styles, shared
// strings, then the sheets.
std::vector<OutPart> build_parts(const Workbook& book, std::span<RowSource* const> row_sources) {
    PackagePlan plan(book);
    place_sheets(plan);
    drop_removed_sheets(plan);

    StringTable strings;
    if (keeps_original_strings(plan)) strings.keep_original(*plan.source);
    if (std::any_of(row_sources.begin(), row_sources.end(), [](RowSource* rows) { return rows != nullptr; }))
        strings.keep_copies();
    std::vector<OutPart> sheets = sheet_parts(plan, strings, row_sources);
    const bool write_strings = !strings.empty();
    const WorkbookSource* source = plan.source;
    const std::string styles_part = has_styles_part(source) ? source->styles_part : "xl/styles.xml";
    const std::string strings_part =
        source && !source->shared_strings_part.empty() ? source->shared_strings_part : "xl/sharedStrings.xml";
    std::vector<Relationship> rels = workbook_relationships(plan, write_strings, styles_part, strings_part);

    ContentTypes types(source);
    std::vector<OutPart> body = kept_parts(plan, types);
    auto add = [&](const std::string& name, std::string_view content_type, auto&& bytes) {
        types.override_for(name, content_type);
        body.emplace_back(name, std::forward<decltype(bytes)>(bytes));
    };
    add(plan.workbook_part, ct_workbook, workbook_bytes(plan));
    add(plan.workbook_rels_part, "", workbook_rels_bytes(source, rels));
    add(styles_part, ct_styles, styles_bytes(plan));
    if (write_strings) add(strings_part, ct_strings, strings.part(plan.ns));
    for (auto& part : sheets) {
        types.override_for(part.name, ct_worksheet);
        body.push_back(std::move(part));
    }

    std::vector<OutPart> parts;
    parts.reserve(body.size() + 1);
    parts.emplace_back("[Content_Types].xml", types.as_read() ? source->content_types_original : types.xml());
    for (auto& part : body) parts.push_back(std::move(part));
    return parts;
}

std::filesystem::path temporary_path(const std::filesystem::path& path) {
    std::filesystem::path tmp = path;
    if (path.has_extension())
        tmp += "tmp";
    else
        tmp += ".tmp";
    return tmp;
}

// The archive of the workbook, written through a temporary file renamed over the path.
std::expected<void, Error> write_package(const Workbook& book, const std::filesystem::path& path,
                                         std::span<RowSource* const> row_sources) {
    const std::string shown = detail::path_text(path);
    if (path.empty()) return std::unexpected(Error(shown, "no output path given"));
    if (book.sheet_count() == 0) return std::unexpected(Error(shown, "a workbook needs at least one sheet to be written"));
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return std::unexpected(Error(shown, "is a folder, not a file"));

    std::string archive;
    try {
        ZipWriter zip;
        auto parts = build_parts(book, row_sources);
        std::size_t total = 0;
        for (const auto& part : parts)
            total += 100 + part.name.size() * 2 +
                     (part.stored ? part.stored->compressed_size() : part.deflated ? part.deflated->compressed_size() : part.bytes.size());
        zip.reserve(total);
        for (auto& part : parts) {
            if (part.stored) zip.add_stored(part.name, *part.stored);
            else if (part.deflated) zip.add_stored(part.name, *part.deflated);
            else zip.add(part.name, part.bytes, part.bytes.size() > (1u << 20) ? 1 : 6);
            // Each part is in the archive now; hold it only once.
            part.deflated.reset();
            std::string().swap(part.bytes);
        }
        archive = zip.finish();
    } catch (RowSourceFailure& failure) {
        return std::unexpected(std::move(failure.error));
    } catch (const std::bad_alloc&) {
        return std::unexpected(Error(ErrorKind::TooLarge, shown, "not enough memory to build the workbook"));
    } catch (const std::exception& e) {
        return std::unexpected(Error(shown, std::string("cannot build the workbook: ") + e.what()));
    }

    const std::filesystem::path tmp = temporary_path(path);
    {
        errno = 0;
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) {
            // A missing folder is Missing, a folder this user may not write AccessDenied.
            const ErrorKind kind = detail::last_system_error_kind(ErrorKind::AccessDenied);
            return std::unexpected(Error(kind, shown, "cannot create the temporary file \"" + detail::path_text(tmp) + "\""));
        }
        out.write(archive.data(), static_cast<std::streamsize>(archive.size()));
        out.close();
        if (!out) {
            const ErrorKind kind = detail::last_system_error_kind(ErrorKind::NoSpace);
            std::filesystem::remove(tmp, ec);
            return std::unexpected(
                Error(kind, shown, "cannot write the temporary file \"" + detail::path_text(tmp) + "\" (disk full?)"));
        }
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        // The folder took the temporary file, so a refusal here is about the
        // file itself: open in another program (Excel holds what it shows) or read-only.
        const ErrorKind kind = ec == std::errc::no_space_on_device ? ErrorKind::NoSpace : ErrorKind::Locked;
        return std::unexpected(Error(kind, shown, "cannot replace the file: " + ec.message()));
    }
    return {};
}

}  // namespace

std::expected<void, Error> Workbook::write(const std::filesystem::path& path) const {
    return write_package(*this, path, {});
}

std::expected<void, Error> write_with_row_sources(const Workbook& book, const std::filesystem::path& path,
                                                  std::span<RowSource* const> sources) {
    if (sources.size() > book.sheet_count())
        return std::unexpected(Error(detail::path_text(path), "more row sources than sheets"));
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i] && SheetAccess::source(*book.sheet(i))) {
            return std::unexpected(
                Error(detail::path_text(path), "rows can only be streamed into a sheet the workbook created"));
        }
    }
    return write_package(book, path, sources);
}

}  // namespace xlsx
