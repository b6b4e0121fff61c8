/*
 * Tells whether any of many added byte strings occurs in a text, looking at the text as written
 * and, when it differs, at a decoded reading of it. add keeps views of the patterns and marks the
 * index stale. The first search after that runs prepare, which hashes each pattern's first bytes,
 * up to anchor of them, into a key, sets one filter bit per key and sorts (key, pattern) entries.
 * found_as_written hashes the windows of 1 to anchor bytes at each position and compares full
 * patterns only where both the filter bit and the key agree.
 */
#include "logic/data_mask/original_search.hpp"

#include <algorithm>

#include "defs/table/text.hpp"

namespace talvorlib::logic::data_mask {

namespace {

constexpr std::uint64_t seed = 0xcbf29ce484222325ull;

// Folds one byte into a running hash. prepare and found_as_written use the same step, so a
// pattern's prefix and a text window with equal bytes get equal hashes.
std::uint64_t step(std::uint64_t hash, unsigned char byte) { return (hash ^ byte) * 0x100000001b3ull; }

// Mixes the window length into the hash and reduces it to 32 bits. The top filter_bits of the
// result pick a filter bit, and the whole value is the key the sorted entries are searched by.
std::uint32_t key_of(std::uint64_t hash, std::size_t length) {
    std::uint64_t key = hash ^ (length * 0x9E3779B97F4A7C15ull);
    key ^= key >> 29;
    return static_cast<std::uint32_t>((key * 0xBF58476D1CE4E5B9ull) >> 32);
}

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A short run of letters or digits ("25", "Li") stands inside many longer
// ones that say nothing of it (x="1250"): it counts only standing alone.
constexpr std::size_t bounded_below = 6;

// Gives -1 for anything but a hex digit, so one call both tests a character and yields its value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// At text[at] == '&': the reference's character appended and the position of
// its ';' returned; npos when it is not one.
std::size_t decode_reference(std::string_view text, std::size_t at, std::string& out) {
    static constexpr std::pair<std::string_view, char> named[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (const auto& [name, c] : named)
        if (text.substr(at, name.size()) == name) {
            out += c;
            return at + name.size() - 1;
        }
    // Only numeric references remain after the named ones: "&#" with decimal digits, as in &#65;,
    // or "&#x" with hex digits, as in &#x41;.
    if (at + 2 >= text.size() || text[at + 1] != '#') return std::string_view::npos;
    const bool hex = text[at + 2] == 'x' || text[at + 2] == 'X';
    std::size_t i = at + (hex ? 3 : 2);
    std::uint32_t code = 0;
    std::size_t digits = 0;
    // At most 8 digits are read, so the code fits in 32 bits. A ninth digit leaves i on it rather
    // than on ';', and the reference is rejected.
    for (; i < text.size() && digits < 8; ++i, ++digits) {
        const int value = hex ? hex_value(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (value < 0) break;
        code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
    }
    // When a reference is rejected, the caller copies '&' unchanged and goes on with the next
    // character.
    if (digits == 0 || i >= text.size() || text[i] != ';' || code == 0 || code > 0x10FFFF) return std::string_view::npos;
    defs::table::text::append_utf8(out, static_cast<char32_t>(code));
    return i;
}

// At a digit: a number in exponent form that is a whole number
// (1.3812345678E10, 1.3812345678e+10) appended as its digits and the position
// of its last character returned; npos otherwise.
std::size_t expand_exponent(std::string_view text, std::size_t at, std::string& out) {
    // Traced for "1.5e3": '1' is written, then the fraction "5", then 3 - 1 = 2 zeros, giving
    // 1500. For "1.3812345678E10" the 10 fraction digits use up the exponent, giving 13812345678.
    std::size_t i = at + 1;
    if (i >= text.size() || text[i] != '.') return std::string_view::npos;
    const std::size_t fraction_begin = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    const std::size_t fraction = i - fraction_begin;
    if (fraction == 0 || i >= text.size() || (text[i] != 'E' && text[i] != 'e')) return std::string_view::npos;
    // Only a '+' sign is skipped. After a '-', no digit is read, digits stays 0 and the form is
    // rejected.
    if (++i < text.size() && text[i] == '+') ++i;
    std::size_t exponent = 0, digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 3; ++i, ++digits)
        exponent = exponent * 10 + static_cast<std::size_t>(text[i] - '0');
    // An exponent smaller than the fraction length would leave digits after the point, so the text
    // stays as written. The cap of 30 bounds the zeros appended.
    if (digits == 0 || exponent < fraction || exponent > 30) return std::string_view::npos;
    out += text[at];
    out += text.substr(fraction_begin, fraction);
    out.append(exponent - fraction, '0');
    return i - 1;
}

// The text as a reader takes it: character references (&#24352;, which
// openpyxl writes for every character beyond ASCII) and escapes decoded,
// %XX of a link's target decoded, whole numbers in exponent form written out.
std::string normalized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        std::size_t last = std::string_view::npos;
        if (c == '&') {
            last = decode_reference(text, i, out);
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            // %XX becomes the single byte it names, for example %41 becomes 'A'. This applies to a
            // '%' anywhere in the text.
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            last = i + 2;
        } else if (c >= '0' && c <= '9' && (i == 0 || text[i - 1] < '0' || text[i - 1] > '9')) {
            last = expand_exponent(text, i, out);
        }
        // When nothing was decoded, the character is copied as it is. Otherwise i jumps to the
        // last character consumed, and the loop's ++i moves past it.
        if (last == std::string_view::npos) out += c;
        else i = last;
    }
    return out;
}

}  // namespace

void OriginalSearch::add(std::string_view original) {
    // Empty originals are not kept, because matches reads the pattern's first and last bytes.
    if (original.empty()) return;
    m_patterns.push_back(original);
    // Sets one bit per short length some pattern has. Adding "Li" sets bit 2, so 2-byte windows
    // are looked up, while lengths no pattern has are skipped.
    if (original.size() < anchor) m_short_lengths |= 1u << original.size();
    // Any add leaves the entries and filter stale, and the next search rebuilds them.
    m_prepared = false;
}

void OriginalSearch::prepare() const {
    if (m_prepared) return;
    m_entries.clear();
    m_entries.reserve(m_patterns.size());
    // Holds 2^22 bits in 65536 words, cleared so that only the current patterns' bits end up set.
    m_filter.assign((std::size_t{1} << filter_bits) / 64, 0);
    for (std::uint32_t i = 0; i < m_patterns.size(); ++i) {
        const std::string_view pattern = m_patterns[i];
        // A pattern longer than anchor is keyed on its first 8 bytes only, and matches then
        // compares it in full.
        const std::size_t length = std::min(pattern.size(), anchor);
        std::uint64_t hash = seed;
        for (std::size_t k = 0; k < length; ++k) hash = step(hash, static_cast<unsigned char>(pattern[k]));
        const std::uint32_t key = key_of(hash, length);
        m_entries.push_back({key, i});
        const std::uint32_t bit = key >> (32 - filter_bits);
        m_filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    // Sorted by key alone, so equal_range yields every pattern whose prefix gives that key,
    // including patterns that share a prefix.
    std::sort(m_entries.begin(), m_entries.end());
    m_prepared = true;
}

bool OriginalSearch::matches(std::string_view text, std::size_t at, std::string_view pattern) const {
    if (text.size() - at < pattern.size() || text.compare(at, pattern.size(), pattern) != 0) return false;
    // A pattern of 6 bytes or more counts wherever it occurs. A shorter one must not run on into
    // letters or digits: "25" is found in "x 25 y" but not in "1250".
    if (pattern.size() >= bounded_below) return true;
    const std::size_t end = at + pattern.size();
    if (alnum(pattern.front()) && at > 0 && alnum(text[at - 1])) return false;
    if (alnum(pattern.back()) && end < text.size() && alnum(text[end])) return false;
    return true;
}

bool OriginalSearch::found_in(std::string_view text) const {
    if (m_patterns.empty()) return false;
    if (found_as_written(text)) return true;
    // The decoded reading is searched only when decoding changed something, so a text without
    // escapes is scanned just once.
    const std::string as_read = normalized(text);
    return as_read != text && found_as_written(as_read);
}

bool OriginalSearch::found_as_written(std::string_view text) const {
    prepare();
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::uint64_t hash = seed;
        // The hash grows by one byte per length, so trying every window length at a position costs
        // one step each.
        const std::size_t longest = std::min(anchor, text.size() - at);
        for (std::size_t length = 1; length <= longest; ++length) {
            hash = step(hash, static_cast<unsigned char>(text[at + length - 1]));
            // Shorter lengths no pattern has are skipped. The full anchor length is always tried,
            // because every pattern of 8 bytes or more is keyed on it.
            if (length < anchor && !(m_short_lengths >> length & 1u)) continue;
            const std::uint32_t key = key_of(hash, length);
            const std::uint32_t bit = key >> (32 - filter_bits);
            // A clear filter bit means no pattern has this key, so the binary search is skipped.
            if (!(m_filter[bit / 64] >> (bit % 64) & 1u)) continue;
            // Entry's operator< compares keys only, so the 0 pattern index plays no part in the
            // search.
            auto [first, last] = std::equal_range(m_entries.begin(), m_entries.end(), Entry{key, 0});
            for (auto entry = first; entry != last; ++entry)
                if (matches(text, at, m_patterns[entry->pattern])) return true;
        }
    }
    return false;
}

}  // namespace talvorlib::logic::data_mask
