/*
 * Formats errors as text: debug_quote gives the quoted, escaped form of a string, and
 * Report::chain joins a report's messages into one line.
 */
#include "core_utils/error.hpp"

#include <fmt/format.h>

namespace core_utils::error {

std::string debug_quote(std::string_view text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", c);
                else out += static_cast<char>(c);
        }
    }
    out += '"';
    return out;
}

std::string Report::chain() const {
    std::string out;
    for (const auto& message : m_messages) {
        // Messages "a" and "b" with source text "c" give "a: b: c".
        if (!out.empty()) out += ": ";
        out += message;
    }
    // A kept error's source carries the detail its fixed text lacks.
    if (m_source_text) out += ": " + *m_source_text;
    return out;
}

}  // namespace core_utils::error
