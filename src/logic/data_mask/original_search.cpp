#include "logic/data_mask/original_search.hpp"

#include <algorithm>

namespace talvorlib::logic::data_mask {

namespace {

constexpr std::uint64_t seed = 0xcbf29ce484222325ull;

std::uint64_t step(std::uint64_t hash, unsigned char byte) { return (hash ^ byte) * 0x100000001b3ull; }

std::uint64_t key_of(std::uint64_t hash, std::size_t length) {
    std::uint64_t key = hash ^ (length * 0x9E3779B97F4A7C15ull);
    key ^= key >> 29;
    return key * 0xBF58476D1CE4E5B9ull;
}

bool alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A short run of letters or digits ("25", "Li") stands inside many longer
// ones that say nothing of it (x="1250"): it counts only standing alone.
constexpr std::size_t bounded_below = 6;

std::string escaped(std::string_view text, bool apostrophe) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '\'' && apostrophe) out += "&apos;";
        else out += c;
    }
    return out;
}

std::string percent_encoded(std::string_view text, const char* digits) {
    std::string out;
    for (char c : text) {
        if (alnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '@') {
            out += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 15];
        }
    }
    return out;
}

void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The text with character references (&#24352; &#x5F20;) as the characters
// they stand for: some writers (openpyxl) put every non-ASCII character so.
std::string with_references_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&' && i + 2 < text.size() && text[i + 1] == '#') {
            const bool hex = text[i + 2] == 'x' || text[i + 2] == 'X';
            std::size_t at = i + (hex ? 3 : 2);
            std::uint32_t code = 0;
            std::size_t digits = 0;
            for (; at < text.size() && digits < 8; ++at, ++digits) {
                const char c = text[at];
                std::uint32_t value;
                if (c >= '0' && c <= '9') value = static_cast<std::uint32_t>(c - '0');
                else if (hex && c >= 'a' && c <= 'f') value = static_cast<std::uint32_t>(c - 'a' + 10);
                else if (hex && c >= 'A' && c <= 'F') value = static_cast<std::uint32_t>(c - 'A' + 10);
                else break;
                code = code * (hex ? 16 : 10) + value;
            }
            if (digits > 0 && at < text.size() && text[at] == ';' && code > 0 && code <= 0x10FFFF) {
                append_utf8(out, code);
                i = at;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace

void OriginalSearch::add_form(std::string_view form) {
    if (form.empty()) return;
    m_patterns.push_back(form);
    if (form.size() < anchor) m_short_lengths |= 1u << form.size();
    m_prepared = false;
}

void OriginalSearch::add(std::string_view original) {
    add_form(original);
    auto also = [&](std::string form) {
        if (form != original) add_form(m_forms.emplace_back(std::move(form)));
    };
    also(escaped(original, false));
    if (original.find('\'') != std::string_view::npos) also(escaped(original, true));
    also(percent_encoded(original, "0123456789ABCDEF"));
    also(percent_encoded(original, "0123456789abcdef"));
    if (original.size() >= 2 && original.find_first_not_of("0123456789") == std::string_view::npos) {
        const std::string mantissa = std::string(original.substr(0, 1)) + "." + std::string(original.substr(1));
        const std::string exponent = std::to_string(original.size() - 1);
        for (const char* e : {"E", "E+", "e", "e+"}) also(mantissa + e + exponent);
        also(std::string(original) + ".0");
    }
}

void OriginalSearch::prepare() const {
    if (m_prepared) return;
    m_entries.clear();
    m_entries.reserve(m_patterns.size());
    m_filter.assign((std::size_t{1} << filter_bits) / 64, 0);
    for (std::uint32_t i = 0; i < m_patterns.size(); ++i) {
        const std::string_view pattern = m_patterns[i];
        const std::size_t length = std::min(pattern.size(), anchor);
        std::uint64_t hash = seed;
        for (std::size_t k = 0; k < length; ++k) hash = step(hash, static_cast<unsigned char>(pattern[k]));
        const std::uint64_t key = key_of(hash, length);
        m_entries.push_back({key, i});
        const std::uint64_t bit = key >> (64 - filter_bits);
        m_filter[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
    std::sort(m_entries.begin(), m_entries.end());
    m_prepared = true;
}

bool OriginalSearch::matches(std::string_view text, std::size_t at, std::string_view pattern) const {
    if (text.size() - at < pattern.size() || text.compare(at, pattern.size(), pattern) != 0) return false;
    if (pattern.size() >= bounded_below) return true;
    const std::size_t end = at + pattern.size();
    if (alnum(pattern.front()) && at > 0 && alnum(text[at - 1])) return false;
    if (alnum(pattern.back()) && end < text.size() && alnum(text[end])) return false;
    return true;
}

bool OriginalSearch::found_in(std::string_view text) const {
    if (m_patterns.empty()) return false;
    if (text.find("&#") != std::string_view::npos && found_as_written(with_references_decoded(text))) return true;
    return found_as_written(text);
}

bool OriginalSearch::found_as_written(std::string_view text) const {
    prepare();
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::uint64_t hash = seed;
        const std::size_t longest = std::min(anchor, text.size() - at);
        for (std::size_t length = 1; length <= longest; ++length) {
            hash = step(hash, static_cast<unsigned char>(text[at + length - 1]));
            if (length < anchor && !(m_short_lengths >> length & 1u)) continue;
            const std::uint64_t key = key_of(hash, length);
            const std::uint64_t bit = key >> (64 - filter_bits);
            if (!(m_filter[bit / 64] >> (bit % 64) & 1u)) continue;
            auto [first, last] = std::equal_range(m_entries.begin(), m_entries.end(), Entry{key, 0});
            for (auto entry = first; entry != last; ++entry)
                if (matches(text, at, m_patterns[entry->pattern])) return true;
        }
    }
    return false;
}

}  // namespace talvorlib::logic::data_mask
