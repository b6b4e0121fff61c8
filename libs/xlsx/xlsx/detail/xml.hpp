#pragma once
// Small XML tools of the xlsx library: a forward-only tag scanner fast enough
// for sheets of millions of cells, text and attribute decoding, and escaping
// for the writer. Internal to the xlsx library.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

class XmlScanner {
public:
    explicit XmlScanner(std::string_view xml, std::size_t at = 0) : m_xml(xml), m_at(at) {}

    // The next tag after the current position; text between tags is skipped.
    // Comments, processing instructions and CDATA sections come back as Other.
    // A malformed tag sets failed() and returns Eof.
    XmlTag next();
    // Collects the character data up to the end tag matching an already
    // consumed start tag (entities and CDATA decoded, nested markup skipped),
    // leaving the position after that end tag.
    std::string text_until_end();
    // Skips to just past the end tag matching an already consumed start tag.
    void skip_element();

    std::size_t position() const { return m_at; }
    void set_position(std::size_t at) { m_at = at; }
    bool failed() const { return m_failed; }
    // True once a <!...> declaration other than a comment or CDATA (a DOCTYPE)
    // has been passed.
    bool saw_declaration() const { return m_declaration; }
    std::string_view xml() const { return m_xml; }

private:
    std::string_view m_xml;
    std::size_t m_at = 0;
    bool m_failed = false;
    bool m_declaration = false;
};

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

// Decodes the five named entities and character references; unknown entity
// references are kept as written.
std::string decode_entities(std::string_view raw);
void append_decoded(std::string& out, std::string_view raw);
// Decodes the _xHHHH_ escapes that spreadsheet strings use for characters XML cannot carry.
std::string decode_ooxml_escapes(std::string text);

// Appends text escaped for element content, with characters XML 1.0 cannot
// carry written as _xHHHH_ (and a literal "_xHHHH_" protected as _x005F_xHHHH_).
void append_escaped_text(std::string& out, std::string_view text);
// Appends text escaped for a double-quoted attribute value.
void append_escaped_attr(std::string& out, std::string_view text);

// True when the part declares a document type, which no workbook part needs and
// which could carry entity definitions.
bool has_doctype(std::string_view xml);

}  // namespace xlsx::detail
