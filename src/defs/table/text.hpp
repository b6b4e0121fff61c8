#pragma once
// UTF-8 helpers of the table model: addresses and rule texts are examined
// character by character, with invalid byte sequences read as U+FFFD.

#include <string>
#include <string_view>
#include <vector>

namespace talvorlib::defs::table::text {

inline constexpr char32_t replacement_character = U'\uFFFD';

// The code points of the text; each maximal invalid subsequence becomes one
// U+FFFD, the way a lossy UTF-8 decoder reads it.
std::vector<char32_t> decode_lossy(std::string_view text);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t c);

// Unicode White_Space (ASCII blanks, no-break and ideographic spaces, ...).
bool is_white_space(char32_t c);

// The text without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

}  // namespace talvorlib::defs::table::text
