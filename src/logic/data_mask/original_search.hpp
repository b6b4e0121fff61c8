#pragma once
// Looks for many original values at once in the bytes of a part: the last
// check before a part of the input is carried into a masked copy.
//
// Each original is looked for in the text as written and in the text as a
// reader takes it (XML escapes and character references such as &#24352;
// decoded, a link's %XX decoded, 1.3812345678E10 written out as digits), so
// no form of it needs a pattern of its own. One pass over each: at each byte
// the hashes of the next 1..8 bytes are looked up in a bit filter, and only a
// hit is compared with the originals that start so.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talvorlib::logic::data_mask {

class OriginalSearch {
public:
    // Makes room for `count` originals in all.
    void reserve(std::size_t count) { m_patterns.reserve(count); }
    // The text must outlive the search (the engine's table of originals holds it).
    void add(std::string_view original);
    bool found_in(std::string_view text) const;
    bool empty() const { return m_patterns.empty(); }

private:
    static constexpr std::size_t anchor = 8;
    static constexpr unsigned filter_bits = 22;

    void prepare() const;
    bool found_as_written(std::string_view text) const;
    bool matches(std::string_view text, std::size_t at, std::string_view pattern) const;

    std::vector<std::string_view> m_patterns;
    // Half of an anchor's hash is plenty to tell the patterns apart, and keeps an entry at 8 bytes.
    struct Entry {
        std::uint32_t key;
        std::uint32_t pattern;
        bool operator<(const Entry& other) const { return key < other.key; }
    };
    mutable std::vector<Entry> m_entries;
    mutable std::vector<std::uint64_t> m_filter;
    mutable bool m_prepared = false;
    std::uint32_t m_short_lengths = 0;  // bit L: a pattern of L < anchor bytes
};

}  // namespace talvorlib::logic::data_mask
