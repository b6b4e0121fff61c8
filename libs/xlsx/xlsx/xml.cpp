#include <xlsx/detail/xml.hpp>

#include <charconv>
#include <cstring>

namespace xlsx::detail {

namespace {

std::size_t find(std::string_view xml, std::string_view what, std::size_t from) {
    if (from >= xml.size()) return std::string_view::npos;
    return xml.find(what, from);
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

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

}  // namespace

XmlTag XmlScanner::next() {
    while (true) {
        std::size_t lt = m_xml.find('<', m_at);
        if (lt == std::string_view::npos) {
            m_at = m_xml.size();
            return {};
        }
        XmlTag tag;
        tag.begin = lt;
        if (lt + 1 >= m_xml.size()) {
            m_failed = true;
            m_at = m_xml.size();
            return {};
        }
        char c = m_xml[lt + 1];
        if (c == '?' || c == '!') {
            std::string_view close = "?>";
            if (c == '!') {
                if (m_xml.substr(lt, 4) == "<!--") close = "-->";
                else if (m_xml.substr(lt, 9) == "<![CDATA[") close = "]]>";
                else {
                    close = ">";
                    m_declaration = true;
                }
            }
            std::size_t e = find(m_xml, close, lt + 2);
            if (e == std::string_view::npos) {
                m_failed = true;
                m_at = m_xml.size();
                return {};
            }
            m_at = e + close.size();
            tag.kind = XmlTag::Kind::Other;
            tag.end = m_at;
            return tag;
        }
        // Find the closing '>' outside quoted attribute values.
        std::size_t at = lt + 1;
        char quote = 0;
        const char* data = m_xml.data();
        const std::size_t n = m_xml.size();
        while (at < n) {
            char ch = data[at];
            if (quote) {
                if (ch == quote) quote = 0;
            } else if (ch == '"' || ch == '\'') {
                quote = ch;
            } else if (ch == '>') {
                break;
            }
            ++at;
        }
        if (at >= n) {
            m_failed = true;
            m_at = n;
            return {};
        }
        tag.end = at + 1;
        m_at = at + 1;
        std::size_t body_begin = lt + 1, body_end = at;
        if (c == '/') {
            tag.kind = XmlTag::Kind::End;
            ++body_begin;
        } else if (data[body_end - 1] == '/') {
            tag.kind = XmlTag::Kind::Empty;
            --body_end;
        } else {
            tag.kind = XmlTag::Kind::Start;
        }
        std::size_t name_end = body_begin;
        while (name_end < body_end && !is_space(data[name_end])) ++name_end;
        tag.name = m_xml.substr(body_begin, name_end - body_begin);
        tag.attrs = m_xml.substr(name_end, body_end - name_end);
        if (tag.name.empty()) {
            m_failed = true;
            m_at = n;
            return {};
        }
        return tag;
    }
}

std::string XmlScanner::text_until_end() {
    std::string text;
    int depth = 0;
    while (m_at < m_xml.size()) {
        std::size_t lt = m_xml.find('<', m_at);
        if (lt == std::string_view::npos) break;
        if (depth == 0) append_decoded(text, m_xml.substr(m_at, lt - m_at));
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
            if (depth == 0) return text;
            --depth;
        }
    }
    m_failed = true;
    return text;
}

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
    if (raw.find('&') == std::string_view::npos) return std::string(raw);
    std::string out;
    out.reserve(raw.size());
    append_decoded(out, raw);
    return out;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Length 7 "_xHHHH_" at `at`, and its code unit.
std::optional<std::uint32_t> escape_at(std::string_view text, std::size_t at) {
    if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return std::nullopt;
    std::uint32_t cp = 0;
    for (std::size_t i = 2; i < 6; ++i) {
        int v = hex_value(text[at + i]);
        if (v < 0) return std::nullopt;
        cp = cp * 16 + static_cast<std::uint32_t>(v);
    }
    return cp;
}

}  // namespace

std::string decode_ooxml_escapes(std::string text) {
    if (text.find("_x") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (auto cp = escape_at(text, at)) {
            append_utf8(out, *cp);
            at += 7;
        } else {
            out += text[at++];
        }
    }
    return out;
}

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
            std::snprintf(buffer, sizeof buffer, "_x%04X_", c);
            replacement = buffer;
        } else if (c == '_' && escape_at(text, i)) {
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

bool has_doctype(std::string_view xml) {
    // XML spells it in capitals; the lower-case form is refused as well.
    return find(xml, "<!DOCTYPE", 0) != std::string_view::npos || find(xml, "<!doctype", 0) != std::string_view::npos;
}

}  // namespace xlsx::detail
