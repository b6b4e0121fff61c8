// Small XML tools of the workbook layer.
//
//   append_utf8                          a code point as UTF-8
//   NameTable, valid_xml_declaration     XML names, allowed characters, the declaration
//   valid_qualified_name, valid_content  names and text between tags; valid_xml_chars over a whole part
//   XmlScanner                           next(): one tag at a time, checking as it goes; namespaces;
//                                        save/restore and rebase for reading a window at a time
//   find_attr, decode_entities           attribute values and references
//   decode_ooxml_escapes                 _xHHHH_ escapes in cell text
//   append_escaped_text/_attr            escaping for the writer
//   well_formed, has_doctype             whole-part checks

#include <xlsx/detail/xml.hpp>

#include <charconv>
#include <cstring>

namespace xlsx::detail {

namespace {

// Checks, reads and writes XML for the workbook layer. XmlScanner walks a part one tag at a time
// and checks names, attributes, references, comments and processing instructions as it goes. It
// keeps a stack of open element names and a list of namespace bindings, each tagged with the depth
// of the element that declared it. Start tags push onto the stack, end tags must match its top,
// and closing an element drops its bindings. save/restore copy that state, and keep_open_names
// moves names that still view the current text into owned storage. well_formed runs the byte check
// valid_xml_chars and then the scanner to the end, while the decode and escape functions turn
// references and _xHHHH_ escapes into text and back.
std::size_t find(std::string_view xml, std::string_view what, std::size_t from) {
    // A start at or past the end gives npos at once, even for an empty needle, which
    // string_view::find would match at the very end.
    if (from >= xml.size()) return std::string_view::npos;
    return xml.find(what, from);
}

// Only the four blanks XML allows: space, tab, line feed and carriage return.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// Encodes in one to four bytes, chosen by range. For example, 0xE9 gives 0xC0|(0xE9>>6) = 0xC3 and
// then 0x80|(0xE9&0x3F) = 0xA9. The code point is not checked here; callers limit it before
// calling.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

namespace {

// Bytes that may start an XML name, and bytes that may continue one. Bytes of
// multi-byte UTF-8 sequences are taken as name characters.
struct NameTable {
    bool start[256] = {};
    bool rest[256] = {};
    // Built at compile time into the constexpr name_table below, so lookups are a single index.
    constexpr NameTable() {
        for (int c = 0; c < 256; ++c) {
            // The colon counts as a start character here; scan_name and valid_qualified_name
            // refuse a leading colon themselves.
            bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
            start[c] = letter;
            rest[c] = letter || (c >= '0' && c <= '9') || c == '-' || c == '.';
        }
    }
};
constexpr NameTable name_table;

bool name_start(char c) { return name_table.start[static_cast<unsigned char>(c)]; }
bool name_char(char c) { return name_table.rest[static_cast<unsigned char>(c)]; }

// The XML Char rule: tab, LF and CR are the only controls allowed, and surrogates, U+FFFE, U+FFFF
// and anything above 0x10FFFF are refused.
bool allowed_char(std::uint32_t cp) {
    if (cp < 0x20) return cp == '\t' || cp == '\n' || cp == '\r';
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    return cp != 0xFFFE && cp != 0xFFFF && cp <= 0x10FFFF;
}

bool only_blanks(std::string_view text) {
    for (char c : text)
        if (!is_space(c)) return false;
    return true;
}

// The pseudo-attributes of an XML declaration, between "<?xml" and "?>":
// version, then optionally encoding (UTF-8, the only one read) and standalone.
bool valid_xml_declaration(std::string_view body) {
    std::string_view names[] = {"version", "encoding", "standalone"};
    // next_name is the index of the earliest name still allowed, which keeps the order fixed and
    // each name to one use.
    std::size_t next_name = 0, at = 0;
    bool any = false;
    while (true) {
        std::size_t blank = at;
        while (at < body.size() && is_space(body[at])) ++at;
        // Reaching the end right after a pair is success, but an empty or all-blank body has no
        // pair and fails.
        if (at == body.size()) return any;
        // Each pair must follow at least one blank.
        if (at == blank) return false;
        std::size_t name_begin = at;
        while (at < body.size() && body[at] >= 'a' && body[at] <= 'z') ++at;
        std::string_view name = body.substr(name_begin, at - name_begin);
        // Skips names that may be left out. For " version='1.0' standalone='yes'", version matches
        // at 0 (next 1), and standalone skips encoding (1 to 2) and matches (next 3). A repeated
        // or out-of-order name runs off the end and fails below.
        while (next_name < std::size(names) && names[next_name] != name) {
            if (next_name == 0) return false;  // version comes first
            ++next_name;
        }
        if (next_name == std::size(names)) return false;
        ++next_name;
        while (at < body.size() && is_space(body[at])) ++at;
        if (at >= body.size() || body[at] != '=') return false;
        ++at;
        while (at < body.size() && is_space(body[at])) ++at;
        if (at >= body.size() || (body[at] != '"' && body[at] != '\'')) return false;
        // The value closes at the same kind of quote that opened it.
        std::size_t close = body.find(body[at], at + 1);
        if (close == std::string_view::npos) return false;
        std::string_view value = body.substr(at + 1, close - at - 1);
        auto lower_equals = [](std::string_view text, std::string_view want) {
            if (text.size() != want.size()) return false;
            for (std::size_t i = 0; i < text.size(); ++i)
                if ((text[i] >= 'A' && text[i] <= 'Z' ? text[i] + 32 : text[i]) != want[i]) return false;
            return true;
        };
        if (name == "version") {
            // "1." followed by at least one digit: "1.0" passes, while "1." and "2.0" fail.
            if (value.size() < 3 || !value.starts_with("1.")) return false;
            for (char c : value.substr(2))
                if (c < '0' || c > '9') return false;
        } else if (name == "encoding") {
            if (!lower_equals(value, "utf-8")) return false;
        } else if (value != "yes" && value != "no") {
            return false;
        }
        any = true;
        at = close + 1;
    }
}

}  // namespace

// Scans a qualified name from `at` (at most one colon, not at either end);
// its end, or npos when there is no such name. `prefixed` says whether it has
// a colon.
std::size_t scan_name(const char* data, std::size_t at, std::size_t n, bool& prefixed) {
    // A leading colon is refused here although name_start allows it.
    if (at >= n || !name_start(data[at]) || data[at] == ':') return std::string_view::npos;
    prefixed = false;
    for (++at; at < n && name_char(data[at]); ++at) {
        if (data[at] != ':') continue;
        // A second colon, a colon at the end, or a colon followed by a non-start character fails.
        // So "a:b" ends at 3 with prefixed set, while "a::b", "a:" and "a:1" give npos.
        if (prefixed || at + 1 >= n || !name_start(data[at + 1]) || data[at + 1] == ':') return std::string_view::npos;
        prefixed = true;
    }
    return at;
}

// Same rule as scan_name, applied to a whole string: at most one colon, not first or last, and a
// start character after it.
bool valid_qualified_name(std::string_view name) {
    if (name.empty() || !name_start(name[0]) || name[0] == ':' || name.back() == ':') return false;
    std::size_t colons = 0;
    for (char c : name) {
        if (!name_char(c)) return false;
        colons += c == ':';
    }
    if (colons == 1) {
        auto colon = name.find(':');
        // colon + 1 is in range because the last character is not a colon. "x:1" fails here.
        if (!name_start(name[colon + 1])) return false;
    }
    return colons <= 1;
}

// Text between tags is valid when every '&' opens a known entity or a numeric reference to an
// allowed character and "]]>" does not occur.
bool valid_content(std::string_view text) {
    // Most texts between tags are a few characters with neither.
    if (text.size() < 32) {
        bool plain = true;
        // ']' is also checked because the text could hold "]]>".
        for (char c : text) plain &= c != '&' && c != ']';
        if (plain) return true;
    }
    std::size_t at = text.find('&');
    while (at != std::string_view::npos) {
        std::size_t semi = text.find(';', at);
        // Allows at most 11 characters between '&' and ';', which is enough for "&#x10FFFF;".
        if (semi == std::string_view::npos || semi - at > 12) return false;
        std::string_view entity = text.substr(at + 1, semi - at - 1);
        if (entity.size() > 1 && entity[0] == '#') {
            // Only a lower-case x marks hex. With "&#X41;" the digits "X41" do not parse and the
            // text is refused.
            bool hex = entity[1] == 'x';
            std::string_view digits = entity.substr(hex ? 2 : 1);
            std::uint32_t cp = 0;
            auto result = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // The digits must be non-empty, parse completely, fit in 32 bits (from_chars reports
            // overflow) and name an allowed character, so "&#0;" and "&#;" fail.
            if (digits.empty() || result.ec != std::errc{} || result.ptr != digits.data() + digits.size() ||
                !allowed_char(cp))
                return false;
        } else if (entity != "lt" && entity != "gt" && entity != "amp" && entity != "quot" && entity != "apos") {
            return false;
        }
        at = text.find('&', semi);
    }
    // "]]>" may not appear in content outside a CDATA section.
    return text.find("]]>") == std::string_view::npos;
}

// Checks that the text is well-formed UTF-8 and that every decoded code point is an allowed XML
// character.
bool valid_xml_chars(std::string_view xml) {
    const auto* p = reinterpret_cast<const unsigned char*>(xml.data());
    const std::size_t n = xml.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight bytes at a time while they are ASCII and none is below 0x20.
        if (i + 8 <= n) {
            std::uint64_t word;
            std::memcpy(&word, p + i, 8);
            constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
            // Subtracting 0x20 from each byte sets its high bit when the byte is below 0x20, and
            // OR-ing the word in catches bytes of 0x80 or more. With every byte at least 0x20, no
            // borrow crosses lanes, so a zero result clears all eight. Otherwise the bytes are
            // checked one at a time.
            if (((word | (word - ones * 0x20)) & highs) == 0) {
                i += 8;
                continue;
            }
        }
        unsigned char c = p[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
            ++i;
            continue;
        }
        // The lead byte gives the length. 0x80 to 0xC1 are continuation bytes or overlong two-byte
        // leads, so they get 0 and fail.
        std::size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
        // Leads above 0xF4 could only encode values past 0x10FFFF, and a sequence cut off by the
        // end also fails.
        if (len == 0 || c > 0xF4 || i + len > n) return false;
        // Keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. For C3 A9
        // this gives (0x03<<6)|0x29 = 0xE9.
        std::uint32_t cp = c & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) {
            // Each continuation byte must be 10xxxxxx.
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // Overlong forms and code points past the range.
        if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) || !allowed_char(cp))
            return false;
        i += len;
    }
    return true;
}

// Jumping to the end and setting m_failed keeps the scanner failed: every later next() returns an
// empty tag at once.
XmlTag XmlScanner::fail() {
    m_failed = true;
    m_at = m_xml.size();
    return {};
}

// An empty range is always fine, which lets callers pass a range they have already checked.
bool XmlScanner::text_ok(std::size_t begin, std::size_t end) const {
    if (begin >= end) return true;
    std::string_view text = m_xml.substr(begin, end - begin);
    // Outside the root only blanks may stand between markup.
    if (m_open.empty()) return only_blanks(text);
    return valid_content(text);
}

// Checks the text up to the next '<', then hands the markup to markup, end_tag or start_tag by the
// character that follows.
XmlTag XmlScanner::next() {
    if (m_failed) return {};
    const std::size_t n = m_xml.size();
    std::size_t lt = m_xml.find('<', m_at);
    if (!text_ok(m_at, lt == std::string_view::npos ? n : lt)) return fail();
    if (lt == std::string_view::npos) {
        // Running out of text while elements are still open is a failure.
        if (!m_open.empty()) return fail();
        m_at = n;
        return {};
    }
    // A '<' as the last byte cannot start any markup.
    if (lt + 1 >= n) return fail();
    const char c = m_xml[lt + 1];
    if (c == '?' || c == '!') return markup(lt);
    if (c == '/') return end_tag(lt);
    if (m_root_done) return fail();  // a second root element
    return start_tag(lt);
}

// Handles comments, CDATA sections and processing instructions, including the XML declaration, and
// returns them as kind Other spanning the whole markup.
XmlTag XmlScanner::markup(std::size_t lt) {
    const char* data = m_xml.data();
    const char c = data[lt + 1];
    XmlTag tag;
    tag.begin = lt;
    std::string_view close = "?>";
    std::size_t body = lt + 2;
    if (c == '!') {
        if (m_xml.substr(lt, 4) == "<!--") {
            close = "-->";
            body = lt + 4;
        } else if (m_xml.substr(lt, 9) == "<![CDATA[") {
            // A CDATA section is only allowed inside the root element.
            if (m_open.empty()) return fail();
            close = "]]>";
            body = lt + 9;
        } else {
            // A DOCTYPE or another declaration: never needed, never expanded.
            m_declaration = true;
            return fail();
        }
    }
    std::size_t e = find(m_xml, close, body);
    if (e == std::string_view::npos) return fail();
    // The first "--" in the body must be the one that starts "-->", so "<!-- a -- b -->" fails.
    if (close == "-->" && find(m_xml, "--", body) != e) return fail();
    if (c == '?') {
        std::size_t target_end = body;
        while (target_end < e && name_char(data[target_end])) ++target_end;
        std::string_view target = m_xml.substr(body, target_end - body);
        if (!valid_qualified_name(target)) return fail();
        // Any mix of cases of "xml" is a reserved target. Only the exact "xml" at offset 0, or at
        // 3 after a byte order mark, is accepted as the declaration, so "<?XML" and a later
        // "<?xml" fail.
        bool declaration = target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' &&
                           (target[2] | 0x20) == 'l';
        // The XML declaration may only open the part (after a byte order mark at most).
        if (declaration && (target != "xml" || !(lt == 0 || (lt == 3 && m_xml.starts_with("\xEF\xBB\xBF")))))
            return fail();
        if (declaration && !valid_xml_declaration(m_xml.substr(target_end, e - target_end))) return fail();
        if (target_end < e && !is_space(data[target_end])) return fail();
    }
    m_at = e + close.size();
    tag.kind = XmlTag::Kind::Other;
    tag.end = m_at;
    return tag;
}

// The end-tag name is taken over name characters and compared byte for byte with the top of the
// open stack, without a qualified-name check of its own.
XmlTag XmlScanner::end_tag(std::size_t lt) {
    const char* data = m_xml.data();
    const std::size_t n = m_xml.size();
    XmlTag tag;
    tag.begin = lt;
    std::size_t at = lt + 2;
    while (at < n && name_char(data[at])) ++at;
    tag.name = m_xml.substr(lt + 2, at - lt - 2);
    while (at < n && is_space(data[at])) ++at;
    // Blanks may come before '>', and an end tag with nothing open fails.
    if (at >= n || data[at] != '>' || m_open.empty()) return fail();
    const std::string_view open = m_open.back();
    if (open.size() != tag.name.size() || std::memcmp(open.data(), tag.name.data(), open.size()) != 0) return fail();
    pop_element();
    // Closing the outermost element marks the root as done, so next() then refuses any further
    // start tag.
    if (m_open.empty()) m_root_done = true;
    tag.kind = XmlTag::Kind::End;
    tag.end = m_at = at + 1;
    return tag;
}

XmlTag XmlScanner::start_tag(std::size_t lt) {
    const char* data = m_xml.data();
    const std::size_t n = m_xml.size();
    XmlTag tag;
    tag.begin = lt;
    bool prefixed = false;
    // The name must start right after '<', so "< a>" fails.
    std::size_t at = scan_name(data, lt + 1, n, prefixed);
    if (at == std::string_view::npos) return fail();
    tag.name = m_xml.substr(lt + 1, at - lt - 1);
    // Whether namespaces need a look: a prefix or a declaration in the tag.
    bool namespaced = prefixed;
    const std::size_t attrs_begin = at;
    // m_attrs is reused for each tag. Its names and values view m_xml and are only valid until the
    // next start tag.
    m_attrs.clear();
    while (true) {
        std::size_t blank = at;
        while (at < n && is_space(data[at])) ++at;
        if (at >= n) return fail();
        if (data[at] == '>' || data[at] == '/') {
            const bool empty = data[at] == '/';
            if (empty && (at + 1 >= n || data[at + 1] != '>')) return fail();
            // The depth passed is the one this element will have once pushed, and declarations are
            // recorded under it.
            if (namespaced && !namespaces_ok(tag.name, m_attrs.data(), m_attrs.size(), m_open.size() + 1)) return fail();
            tag.attrs = m_xml.substr(attrs_begin, at - attrs_begin);
            if (empty) {
                tag.kind = XmlTag::Kind::Empty;
                tag.end = m_at = at + 2;
                // Its declarations end with it.
                while (!m_bindings.empty() && m_bindings.back().depth > m_open.size()) m_bindings.pop_back();
                if (m_open.empty()) m_root_done = true;
            } else {
                tag.kind = XmlTag::Kind::Start;
                tag.end = m_at = at + 1;
                // The stored name views m_xml until keep_open_names copies it.
                m_open.push_back(tag.name);
            }
            return tag;
        }
        // e.g. <a b="1"c="2"> fails here.
        if (at == blank) return fail();  // attributes are set apart by blanks
        std::size_t name_begin = at;
        at = scan_name(data, at, n, prefixed);
        if (at == std::string_view::npos) return fail();
        std::string_view name = m_xml.substr(name_begin, at - name_begin);
        // A plain "xmlns" also marks the tag; the first-byte test avoids the starts_with call for
        // most names.
        namespaced |= prefixed || (data[name_begin] == 'x' && name.starts_with("xmlns"));
        while (at < n && is_space(data[at])) ++at;
        if (at >= n || data[at] != '=') return fail();
        ++at;
        while (at < n && is_space(data[at])) ++at;
        if (at >= n || (data[at] != '"' && data[at] != '\'')) return fail();
        // Values are short: one pass finds the closing quote and what may not stand before it.
        const char quote = data[at];
        std::size_t value_end = at + 1;
        bool reference = false;
        // One scan finds the matching quote and refuses '<', which may not appear in a value.
        for (; value_end < n && data[value_end] != quote; ++value_end) {
            if (data[value_end] == '<') return fail();
            reference |= data[value_end] == '&';
        }
        if (value_end >= n) return fail();
        std::string_view value = m_xml.substr(at + 1, value_end - at - 1);
        // References are only checked when a '&' was seen, so a lone "&" without ';' fails here.
        if (reference && !valid_content(value)) return fail();
        for (const auto& other : m_attrs)
            if (other.name.size() == name.size() && other.name[0] == name[0] && other.name == name) return fail();
        m_attrs.push_back(Attribute{name, value});
        at = value_end + 1;
    }
}

// An element at depth d declares its bindings at d; after the pop the stack holds d-1, so bindings
// deeper than that go.
void XmlScanner::pop_element() {
    m_open.pop_back();
    while (!m_bindings.empty() && m_bindings.back().depth > m_open.size()) m_bindings.pop_back();
}

// Searches newest first, so an inner declaration shadows an outer one with the same prefix. The
// pointer is into m_bindings and lasts only until it changes.
const std::string_view* XmlScanner::uri_of(std::string_view prefix) const {
    for (auto it = m_bindings.rbegin(); it != m_bindings.rend(); ++it)
        if (it->prefix == prefix) return &it->uri;
    return nullptr;
}

// Records the tag's declarations, then checks that the element name and each prefixed attribute
// use a bound prefix. It also refuses two attributes that resolve to one namespace and local name.
bool XmlScanner::namespaces_ok(std::string_view name, const Attribute* attrs, std::size_t count, std::size_t depth) {
    constexpr std::string_view xml_ns = "http://www.w3.org/XML/1998/namespace";
    constexpr std::string_view xmlns_ns = "http://www.w3.org/2000/xmlns/";
    bool prefixed_attrs = false;
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view attr = attrs[i].name;
        // Names that are not "xmlns" or "xmlns:..." (for example "xmlnsx") are ordinary
        // attributes; only whether any has a colon matters here.
        if (attr.size() < 5 || attr.compare(0, 5, "xmlns") != 0 || (attr.size() > 5 && attr[5] != ':')) {
            prefixed_attrs |= attr.find(':') != std::string_view::npos;
            continue;
        }
        // "xmlns" gives the empty prefix, which is the default namespace; "xmlns:p" gives "p".
        std::string_view prefix = attr.size() > 5 ? attr.substr(6) : std::string_view();
        std::string_view uri = attrs[i].value;
        // The xmlns prefix may never be declared, and its namespace may not be bound to any
        // prefix.
        if (prefix == "xmlns" || uri == xmlns_ns) return false;
        // The xml prefix and the xml namespace go together both ways: each needs the other.
        if ((prefix == "xml") != (uri == xml_ns)) return false;
        // Only the default namespace may be undeclared with an empty value.
        if (!prefix.empty() && uri.empty()) return false;
        // Pushed before the checks below, so the element's own declarations count for its name and
        // attributes.
        m_bindings.push_back(Binding{prefix, uri, depth});
    }
    // Unprefixed names always pass. "xml" is bound without a declaration, and "xmlns" is never a
    // usable prefix.
    auto bound = [&](std::string_view qualified) {
        auto colon = qualified.find(':');
        if (colon == std::string_view::npos) return true;
        std::string_view prefix = qualified.substr(0, colon);
        return prefix == "xml" || (prefix != "xmlns" && uri_of(prefix) != nullptr);
    };
    if (!bound(name)) return false;
    if (!prefixed_attrs) return true;
    for (std::size_t i = 0; i < count; ++i) {
        std::string_view attr = attrs[i].name;
        auto colon = attr.find(':');
        // Declarations were handled above.
        if (colon == std::string_view::npos || attr.starts_with("xmlns:")) continue;
        if (!bound(attr)) return false;
        // The same local name in the same namespace through two prefixes.
        for (std::size_t k = 0; k < i; ++k) {
            std::string_view other = attrs[k].name;
            auto other_colon = other.find(':');
            if (other_colon == std::string_view::npos || other.starts_with("xmlns:") ||
                other.substr(other_colon) != attr.substr(colon))
                continue;
            // The xml prefix has its fixed namespace. Both prefixes already passed bound, so the
            // empty fallback is not reached for them.
            auto uri = [&](std::string_view prefix) {
                if (prefix == "xml") return xml_ns;
                const std::string_view* found = uri_of(prefix);
                return found ? *found : std::string_view();
            };
            if (uri(other.substr(0, other_colon)) == uri(attr.substr(0, colon))) return false;
        }
    }
    return true;
}

// One slot only: a second save overwrites the first. m_kept_names is not part of the state.
void XmlScanner::save() {
    m_saved.at = m_at;
    m_saved.failed = m_failed;
    m_saved.declaration = m_declaration;
    m_saved.root_done = m_root_done;
    m_saved.open.assign(m_open.begin(), m_open.end());
    m_saved.bindings.assign(m_bindings.begin(), m_bindings.end());
}

// Copies back everything save stored. Views in the restored stack must still point at live text,
// which keep_open_names provides.
void XmlScanner::restore() {
    m_at = m_saved.at;
    m_failed = m_saved.failed;
    m_declaration = m_saved.declaration;
    m_root_done = m_saved.root_done;
    m_open.assign(m_saved.open.begin(), m_saved.open.end());
    m_bindings.assign(m_saved.bindings.begin(), m_saved.bindings.end());
}

// Copies every open name, prefix and URI that points into m_xml into m_kept_names, then points the
// view at the copy. Views outside m_xml, and empty ones such as the default prefix, are left as
// they are.
void XmlScanner::keep_open_names() {
    const char* const begin = m_xml.data();
    const char* const end = begin + m_xml.size();
    auto keep = [&](std::string_view& name) {
        // Names kept before lie outside the text and stay where they are.
        if (name.empty() || name.data() < begin || name.data() >= end) return;
        name = m_kept_names.emplace_back(name);
    };
    for (auto& name : m_open) keep(name);
    for (auto& binding : m_bindings) {
        keep(binding.prefix);
        keep(binding.uri);
    }
}

// Reads the rest of the part, where only markup of kind Other may appear. Any element tag fails,
// and success also needs the root to be closed.
bool XmlScanner::finish() {
    while (true) {
        XmlTag tag = next();
        if (tag.kind == XmlTag::Kind::Eof) return !m_failed && m_root_done;
        if (tag.kind != XmlTag::Kind::Other) {
            m_failed = true;
            return false;
        }
    }
}

// Reads from the current position to the end tag that closes the element open at the call. It
// gathers decoded text and CDATA at that level and skips the text of nested elements. On any
// failure the scanner fails and the text gathered so far is returned.
std::string XmlScanner::text_until_end() {
    std::string text;
    int depth = 0;
    while (!m_failed && m_at < m_xml.size()) {
        std::size_t lt = m_xml.find('<', m_at);
        if (lt == std::string_view::npos) break;
        // Checks the text once here. Because m_at is then moved to '<', next() sees an empty range
        // and does not check it again.
        if (!text_ok(m_at, lt)) break;
        if (depth == 0) append_decoded(text, m_xml.substr(m_at, lt - m_at));
        // CDATA is read here because next() would return it as Other and its text would be lost.
        // Its content is appended as it stands, without decoding.
        if (m_xml.substr(lt, 9) == "<![CDATA[") {
            std::size_t e = find(m_xml, "]]>", lt + 9);
            if (e == std::string_view::npos) break;
            if (depth == 0) text.append(m_xml.substr(lt + 9, e - lt - 9));
            m_at = e + 3;
            continue;
        }
        m_at = lt;
        XmlTag tag = next();
        if (tag.kind == XmlTag::Kind::Eof) break;
        if (tag.kind == XmlTag::Kind::Start) ++depth;
        else if (tag.kind == XmlTag::Kind::End) {
            // The end tag at depth 0 closes the element whose text is wanted, and it has already
            // been consumed.
            if (depth == 0) return text;
            --depth;
        }
    }
    fail();
    return text;
}

// Expects the start tag to have been read and consumes through its matching end tag. Reaching Eof,
// including after a failure, marks the scanner failed.
void XmlScanner::skip_element() {
    int depth = 0;
    while (true) {
        XmlTag tag = next();
        switch (tag.kind) {
            case XmlTag::Kind::Eof: m_failed = true; return;
            case XmlTag::Kind::Start: ++depth; break;
            case XmlTag::Kind::End:
                if (depth == 0) return;
                --depth;
                break;
            default: break;
        }
    }
}

// Keeps the first match: the callback stores the value and returns false. A missing name gives
// nullopt.
std::optional<std::string_view> find_attr(std::string_view attrs, std::string_view name) {
    std::optional<std::string_view> found;
    for_each_attr(attrs, [&](std::string_view n, std::string_view v) {
        if (n == name) {
            found = v;
            return false;
        }
        return true;
    });
    return found;
}

// Decodes leniently. Known entities and numeric references up to 0x10FFFF become characters, and
// anything else is copied as it stands. So "a&lt;b" gives "a<b", "&#x41;" gives "A", and "&foo;"
// stays.
void append_decoded(std::string& out, std::string_view raw) {
    std::size_t at = 0;
    while (at < raw.size()) {
        std::size_t amp = raw.find('&', at);
        if (amp == std::string_view::npos) {
            out.append(raw.substr(at));
            return;
        }
        out.append(raw.substr(at, amp - at));
        std::size_t semi = raw.find(';', amp);
        // With no ';' within the same 12-byte limit that valid_content uses, the '&' is kept and
        // scanning goes on from the next byte.
        if (semi == std::string_view::npos || semi - amp > 12) {
            out += '&';
            at = amp + 1;
            continue;
        }
        std::string_view entity = raw.substr(amp + 1, semi - amp - 1);
        if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (entity == "amp") out += '&';
        else if (entity == "quot") out += '"';
        else if (entity == "apos") out += '\'';
        else if (entity.size() > 1 && entity[0] == '#') {
            std::uint32_t cp = 0;
            // Accepts an upper-case X as well, unlike valid_content.
            bool hex = entity[1] == 'x' || entity[1] == 'X';
            std::string_view digits = entity.substr(hex ? 2 : 1);
            auto result = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            if (result.ec == std::errc{} && result.ptr == digits.data() + digits.size() && cp <= 0x10FFFF)
                append_utf8(out, cp);
            else
                out.append(raw.substr(amp, semi - amp + 1));
        } else {
            out.append(raw.substr(amp, semi - amp + 1));
        }
        at = semi + 1;
    }
}

std::string decode_entities(std::string_view raw) {
    // Without a '&' the text is copied directly.
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    append_decoded(out, raw);
    return out;
}

namespace {

// Returns -1 for a non-hex character, which callers treat as no escape.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length 7 "_xHHHH_" at `at`, and its code unit.
std::optional<std::uint32_t> escape_at(std::string_view text, std::size_t at) {
    // Needs all seven bytes and a lower-case x. The result is a single 16-bit code unit, from 0 to
    // 0xFFFF.
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return std::nullopt;
    std::uint32_t cp = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        int v = hex_value(text[at + i]);
        if (v < 0) return std::nullopt;
        cp = cp * 16 + static_cast<std::uint32_t>(v);
    }
    return cp;
}

// "_xHHHH" at `at`, closed or not.
bool escape_start_at(std::string_view text, std::size_t at) {
    // Same as escape_at without the closing '_', so six bytes are enough.
    if (at + 6 > text.size() || text[at] != '_' || text[at + 1] != 'x') return false;
    for (std::size_t i = 2; i < 6; ++i)
        if (hex_value(text[at + i]) < 0) return false;
    return true;
}

}  // namespace

// Turns each _xHHHH_ into the UTF-8 of its code unit. The text is taken by value, so text without
// "_x" is returned without a copy.
std::string decode_ooxml_escapes(std::string text) {
    if (text.find("_x") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        auto cp = escape_at(text, at);
        if (!cp) {
            out += text[at++];
            continue;
        }
        // Joins a high surrogate with a following low one. _xD800__xDC00_ gives 0x10000 + (0<<10)
        // + 0 = 0x10000, four UTF-8 bytes, and consumes 14 characters.
        if (*cp >= 0xD800 && *cp <= 0xDBFF) {
            auto low = escape_at(text, at + 7);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                append_utf8(out, 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00));
                at += 14;
                continue;
            }
        }
        // A lone surrogate, U+FFFE or U+FFFF cannot be written as UTF-8 text, so its seven
        // characters are kept literally.
        if ((*cp >= 0xD800 && *cp <= 0xDFFF) || *cp == 0xFFFE || *cp == 0xFFFF) {
            out.append(text, at, 7);
        } else {
            append_utf8(out, *cp);
        }
        at += 7;
    }
    return out;
}

// Escapes element text. Runs of unchanged bytes are appended in one piece, and bytes of 0x80 and
// above pass through.
void append_escaped_text(std::string& out, std::string_view text) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        const char* replacement = nullptr;
        char buffer[8];
        if (c == '<') replacement = "&lt;";
        else if (c == '>') replacement = "&gt;";
        else if (c == '&') replacement = "&amp;";
        // A raw carriage return would be read back as a line feed.
        else if (c == '\r') replacement = "&#13;";
        else if (c < 0x20 && c != '\t' && c != '\n') {
            // Controls other than tab and LF are refused by XML even as references, so they use
            // the _xHHHH_ form. Byte 0x01 becomes "_x0001_", seven characters plus the NUL in an
            // eight-byte buffer.
            std::snprintf(buffer, sizeof buffer, "_x%04X_", c);
            replacement = buffer;
        } else if (c == '_' && escape_start_at(text, i)) {
            // Escaped even without its closing "_": the next character may be
            // one we escape ourselves, whose "_x0018_" would close it.
            replacement = "_x005F_";
        } else {
            continue;
        }
        out.append(text.substr(plain, i - plain));
        out.append(replacement);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

// Escapes '"' but not the apostrophe, so the value must be written inside double quotes. Tab, LF
// and CR become references because raw ones in an attribute value are read back as spaces.
void append_escaped_attr(std::string& out, std::string_view text) {
    std::size_t plain = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char* replacement = nullptr;
        switch (text[i]) {
            case '<': replacement = "&lt;"; break;
            case '>': replacement = "&gt;"; break;
            case '&': replacement = "&amp;"; break;
            case '"': replacement = "&quot;"; break;
            case '\n': replacement = "&#10;"; break;
            case '\r': replacement = "&#13;"; break;
            case '\t': replacement = "&#9;"; break;
            default: continue;
        }
        out.append(text.substr(plain, i - plain));
        out.append(replacement);
        plain = i + 1;
    }
    out.append(text.substr(plain));
}

// The byte check runs first, so the scanner only sees valid UTF-8 with allowed characters.
bool well_formed(std::string_view xml) {
    if (!valid_xml_chars(xml)) return false;
    XmlScanner scanner(xml);
    while (scanner.next().kind != XmlTag::Kind::Eof) {
    }
    // Needs a closed root as well as no failure, so an empty part or a part with only a prolog is
    // refused.
    return !scanner.failed() && scanner.root_done();
}

bool has_doctype(std::string_view xml) {
    // XML spells it in capitals; the lower-case form is refused as well.
    return find(xml, "<!DOCTYPE", 0) != std::string_view::npos || find(xml, "<!doctype", 0) != std::string_view::npos;
}

}  // namespace xlsx::detail
