// Dear ImGui as Debian packages it keeps characters in 16 bits: its UTF-8
// decoder turns every emoji above U+FFFF into U+FFFD, so "🚧", "📂" and "🎉"
// would all draw the same box. The link step routes the decoder's calls from
// ImGui's drawing code through this function (ld --wrap), which hands the
// interface's emoji to the atlas under their private-use slots and notes
// characters the atlas lacks so the frame loop can add them. The Windows
// build's ImGui has 32-bit characters: there the slots are the emoji's own
// code points and only the noting matters.

#include <ui_kit/fonts.hpp>

namespace {

// The length of a well-formed four-byte sequence at `text`, or 0.
int four_byte_sequence(const unsigned char* text, const unsigned char* end) {
    if (text[0] < 0xF0 || text[0] > 0xF4) {
        return 0;
    }
    for (int i = 1; i < 4; ++i) {
        if ((end != nullptr && text + i >= end) || (text[i] & 0xC0) != 0x80) {
            return 0;
        }
    }
    return 4;
}

} // namespace

extern "C" {

int __real__Z18ImTextCharFromUtf8PjPKcS1_(unsigned int* out_char, const char* in_text, const char* in_text_end);

int __wrap__Z18ImTextCharFromUtf8PjPKcS1_(unsigned int* out_char, const char* in_text, const char* in_text_end) {
    const auto* text = reinterpret_cast<const unsigned char*>(in_text);
    const auto* end = reinterpret_cast<const unsigned char*>(in_text_end);
    if (four_byte_sequence(text, end) == 4) {
        const unsigned int codepoint = ((text[0] & 0x07u) << 18) | ((text[1] & 0x3Fu) << 12) |
                                       ((text[2] & 0x3Fu) << 6) | (text[3] & 0x3Fu);
        *out_char = ui_kit::fonts::decode_for_atlas(codepoint);
        return 4;
    }
    const int used = __real__Z18ImTextCharFromUtf8PjPKcS1_(out_char, in_text, in_text_end);
    *out_char = ui_kit::fonts::decode_for_atlas(*out_char);
    return used;
}

} // extern "C"
