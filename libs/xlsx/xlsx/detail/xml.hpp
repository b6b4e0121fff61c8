#pragma once
// Small XML tools of the xlsx library: a forward-only tag scanner fast enough
// for sheets of millions of cells, text and attribute decoding, and escaping
// and numbers for the writer. Internal to the xlsx library.

#include <charconv>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx::detail {

// One markup item found by XmlScanner::next.
struct XmlTag {
    enum class Kind : std::uint8_t { Start, End, Empty, Other, Eof };
    Kind kind = Kind::Eof;
    std::string_view name;   // qualified name as written ("x:c")
    std::string_view attrs;  // the raw attribute text of a start or empty tag
    std::size_t begin = 0;   // offset of '<'
    std::size_t end = 0;     // offset just past '>'
};

// Whatever the scanner passes must be well-formed XML, because parts read
// with it are copied into the files we write (whole, or their root's start tag
// and the children we do not model): names, attribute syntax, duplicate
// attributes, references, nesting and what stands outside the root are all
// checked. Characters are checked by valid_xml_chars over the whole part.
class XmlScanner {
public:
    explicit XmlScanner(std::string_view xml) : m_xml(xml) {
        m_open.reserve(16);
        m_attrs.reserve(16);
    }

    // The next tag after the current position; text between tags is checked
    // and skipped. Comments, processing instructions and CDATA sections come
    // back as Other. Anything malformed (a DOCTYPE included) sets failed() and
    // returns Eof; so does the end of input with elements still open.
    XmlTag next();
    // Collects the character data up to the end tag matching an already
    // consumed start tag (entities and CDATA decoded, nested markup skipped),
    // leaving the position after that end tag.
    std::string text_until_end();
    // Skips to just past the end tag matching an already consumed start tag.
    void skip_element();

    std::size_t position() const { return m_at; }
    // For callers that read the content and end tag of the innermost open
    // element themselves (checking its text with valid_content): `at` is just
    // past that end tag.
    void close_element_at(std::size_t at) {
        pop_element();
        m_at = at;
    }
    // For callers that read blanks or whole elements inside the root
    // themselves, from the current position to `at`, with the checks next()
    // would make.
    void skip_checked_to(std::size_t at) { m_at = at; }
    // Reads to the end of input, which after the root may hold only comments,
    // processing instructions and blanks; false when anything else is there.
    bool finish();

    // For a caller that reads a long text a window at a time. save() marks the
    // state (one mark at a time) and restore() goes back to it, to read a piece
    // again on a longer window. Before the window moves, keep_open_names()
    // copies the names and namespace bindings of the open elements out of it;
    // rebase() then continues on the moved window at `at`.
    void save();
    void restore();
    void keep_open_names();
    void rebase(std::string_view xml, std::size_t at) {
        m_xml = xml;
        m_at = at;
    }
    bool failed() const { return m_failed; }
    // True once the root element has ended.
    bool root_done() const { return m_root_done; }
    // True once a <!...> declaration other than a comment or CDATA (a DOCTYPE)
    // has been passed.
    bool saw_declaration() const { return m_declaration; }
    std::string_view xml() const { return m_xml; }

private:
    struct Attribute {
        std::string_view name, value;
    };
    // A namespace prefix ("" for the default namespace) bound by the element
    // at depth `depth` (1 for the root).
    struct Binding {
        std::string_view prefix, uri;
        std::size_t depth;
    };
    XmlTag fail();
    bool text_ok(std::size_t begin, std::size_t end) const;
    // What next() reads at the '<' at `lt`: a comment, processing instruction
    // or CDATA section (a DOCTYPE fails); an end tag; a start or empty tag.
    XmlTag markup(std::size_t lt);
    XmlTag end_tag(std::size_t lt);
    XmlTag start_tag(std::size_t lt);
    void pop_element();
    // Binds the tag's namespace declarations at `depth` and checks that every
    // prefix it uses is bound and that no two attributes share a name within
    // a namespace.
    bool namespaces_ok(std::string_view name, const Attribute* attrs, std::size_t count, std::size_t depth);
    const std::string_view* uri_of(std::string_view prefix) const;

    std::string_view m_xml;
    std::size_t m_at = 0;
    bool m_failed = false;
    bool m_declaration = false;
    bool m_root_done = false;
    std::vector<std::string_view> m_open;  // names of the open elements, outermost first
    std::vector<Binding> m_bindings;
    std::vector<Attribute> m_attrs;  // of the tag being read
    struct Saved {
        std::size_t at = 0;
        bool failed = false, declaration = false, root_done = false;
        std::vector<std::string_view> open;
        std::vector<Binding> bindings;
    } m_saved;
    std::deque<std::string> m_kept_names;  // what keep_open_names() copied
};

// Text between tags: every '&' starts one of the five named references or a
// character reference to a character XML allows, and "]]>" does not occur.
bool valid_content(std::string_view text);
// UTF-8 throughout, with no character XML 1.0 forbids (controls other than tab,
// line feed and carriage return; U+FFFE, U+FFFF).
bool valid_xml_chars(std::string_view xml);
// The whole part checked as XmlScanner and valid_xml_chars check it: one root
// element, nothing malformed.
bool well_formed(std::string_view xml);
// Whether `name` is an XML name with at most one colon, not at either end.
bool valid_qualified_name(std::string_view name);

// Calls f(name, raw value) for each attribute; stops early when f returns false.
template <class F>
void for_each_attr(std::string_view attrs, F&& f) {
    std::size_t at = 0;
    const std::size_t n = attrs.size();
    while (at < n) {
        while (at < n && (attrs[at] == ' ' || attrs[at] == '\t' || attrs[at] == '\n' || attrs[at] == '\r')) ++at;
        std::size_t name_begin = at;
        while (at < n && attrs[at] != '=' && attrs[at] != ' ' && attrs[at] != '\t' && attrs[at] != '\n' &&
               attrs[at] != '\r')
            ++at;
        std::string_view name = attrs.substr(name_begin, at - name_begin);
        while (at < n && attrs[at] != '=') ++at;
        ++at;
        while (at < n && attrs[at] != '"' && attrs[at] != '\'') ++at;
        if (at >= n) return;
        char quote = attrs[at++];
        std::size_t value_begin = at;
        while (at < n && attrs[at] != quote) ++at;
        if (name.empty()) return;
        if (!f(name, attrs.substr(value_begin, at - value_begin))) return;
        ++at;
    }
}

// The raw value of the attribute with this qualified name.
std::optional<std::string_view> find_attr(std::string_view attrs, std::string_view name);
// The local part of a qualified name: "c" for "x:c".
inline std::string_view local_name(std::string_view name) {
    auto colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, std::uint32_t cp);

// Decodes the five named entities and character references; unknown entity
// references are kept as written.
std::string decode_entities(std::string_view raw);
void append_decoded(std::string& out, std::string_view raw);
// Decodes the _xHHHH_ escapes that spreadsheet strings use for characters XML
// cannot carry; a pair of escapes for UTF-16 surrogates becomes the character
// they encode. Escapes of what no text may hold (a lone surrogate, U+FFFE,
// U+FFFF) stay as written, so the text reads and writes back unchanged.
std::string decode_ooxml_escapes(std::string text);

// Appends text escaped for element content, with characters XML 1.0 cannot
// carry written as _xHHHH_ (and a literal "_xHHHH_" protected as _x005F_xHHHH_).
void append_escaped_text(std::string& out, std::string_view text);
// Appends text escaped for a double-quoted attribute value.
void append_escaped_attr(std::string& out, std::string_view text);

// The declaration every part we write anew starts with.
inline constexpr std::string_view xml_declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

inline void append_uint(std::string& out, std::uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

inline void append_int(std::string& out, std::int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The shortest text that reads back as `value` (at most 32 bytes). Whole
// numbers not ending in 0 take the integer path, which gives the same digits
// for a fraction of the work; the rest (and any that would be shorter in
// exponent form, such as 1e+06) go through the general conversion.
inline char* put_double(char* at, double value) {
    if (value != 0 && value > -1e15 && value < 1e15) {
        const auto whole = static_cast<std::int64_t>(value);
        if (static_cast<double>(whole) == value && whole % 10 != 0) return std::to_chars(at, at + 32, whole).ptr;
    }
    return std::to_chars(at, at + 32, value).ptr;
}

inline void append_double(std::string& out, double value) {
    char buffer[32];
    out.append(buffer, put_double(buffer, value));
}

// True when the part declares a document type, which no workbook part needs and
// which could carry entity definitions.
bool has_doctype(std::string_view xml);

}  // namespace xlsx::detail
