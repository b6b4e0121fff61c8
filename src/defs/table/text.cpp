/*
 * Decodes UTF-8 into code points and encodes code points back into UTF-8; each malformed sequence
 * is read as U+FFFD. decode_one does the reading both for decode_lossy, which collects the code
 * points, and for trim, which keeps byte offsets so that its result is a view into the caller's
 * text.
 */
#include "defs/table/text.hpp"

#include <cstddef>
#include <cstdint>

namespace talvorlib::defs::table::text {

namespace {

// One decoded code point and the number of bytes it used. That number is at least one, so the
// callers' loops always move forward.
struct Decoded {
    char32_t code_point;
    std::size_t length;
};

// Decodes the character at the start of bytes; an invalid sequence yields
// U+FFFD over its longest valid-looking prefix (at least one byte).
Decoded decode_one(std::string_view bytes) {
    // The caller must pass a non-empty view, because bytes[0] is read without a check.
    const auto lead = static_cast<std::uint8_t>(bytes[0]);
    if (lead < 0x80) return {lead, 1};

    std::size_t continuation = 0;
    std::uint8_t low = 0x80, high = 0xBF;
    char32_t code_point = 0;
    // The lead byte decides how many continuation bytes follow and which payload bits it adds.
    // Bytes 0x80 to 0xC1 and 0xF5 upward are never valid leads, so they take the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuation = 1;
        code_point = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuation = 2;
        code_point = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;       // no overlong forms
        else if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuation = 3;
        code_point = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {replacement_character, 1};
    }

    // Worked example: E2 82 AC starts with code_point 2. The byte 82 makes it 0x82, and AC makes
    // it 0x20AC, with length 3.
    std::size_t length = 1;
    for (std::size_t k = 0; k < continuation; ++k) {
        // A sequence that the end of the text cuts short becomes one U+FFFD over all of its bytes.
        if (length >= bytes.size()) return {replacement_character, length};
        const auto byte = static_cast<std::uint8_t>(bytes[length]);
        const std::uint8_t min = k == 0 ? low : 0x80;
        const std::uint8_t max = k == 0 ? high : 0xBF;
        // Only the bytes already accepted are used up. For E0 80 the length is 1, so the 80 is
        // decoded next as its own U+FFFD.
        if (byte < min || byte > max) return {replacement_character, length};
        code_point = (code_point << 6) | (byte & 0x3F);
        ++length;
    }
    return {code_point, length};
}

}  // namespace

// The byte count comes from the value's range: 0x20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

std::vector<char32_t> decode_lossy(std::string_view text) {
    std::vector<char32_t> out;
    // Each code point uses at least one byte, so the byte count is an upper bound on the result's
    // size.
    out.reserve(text.size());
    while (!text.empty()) {
        const Decoded d = decode_one(text);
        out.push_back(d.code_point);
        text.remove_prefix(d.length);
    }
    return out;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;  // one past the last non-blank character
    bool seen = false;
    // Steps by whole characters, so a multibyte blank such as U+3000 is skipped by its full byte
    // length. Invalid bytes read as U+FFFD, which is not white space, so they are kept.
    for (std::size_t at = 0; at < text.size();) {
        const Decoded d = decode_one(text.substr(at));
        if (!is_white_space(d.code_point)) {
            if (!seen) begin = at;
            seen = true;
            end = at + d.length;
        }
        at += d.length;
    }
    // A text that is empty or all blank gives a default view, not a view into text.
    return seen ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace talvorlib::defs::table::text
