#pragma once
// Looks for many original values at once in the bytes of a part: the last
// check before a part of the input is carried into a masked copy.
//
// Each original is looked for as it stands, XML-escaped, percent-encoded (as
// in a link's target), written with character references (&#24352;) and, for a run of digits, in the forms writers give a
// number (1.3812345678E10, ...). One pass over the text: at each byte the
// hashes of the next 1..8 bytes are looked up in a bit filter, and only a
// hit is compared with the originals that start so.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace talvorlib::logic::data_mask {

class OriginalSearch {
public:
    // The text must outlive the search (the engine's table of originals holds it).
    void add(std::string_view original);
    bool found_in(std::string_view text) const;
    bool empty() const { return m_patterns.empty(); }

private:
    static constexpr std::size_t anchor = 8;
    static constexpr unsigned filter_bits = 22;

    void add_form(std::string_view form);
    void prepare() const;
    bool found_as_written(std::string_view text) const;
    bool matches(std::string_view text, std::size_t at, std::string_view pattern) const;

    std::deque<std::string> m_forms;  // the forms that are not the original itself
    std::vector<std::string_view> m_patterns;
    struct Entry {
        std::uint64_t key;
        std::uint32_t pattern;
        bool operator<(const Entry& other) const { return key < other.key; }
    };
    mutable std::vector<Entry> m_entries;
    mutable std::vector<std::uint64_t> m_filter;
    mutable bool m_prepared = false;
    std::uint32_t m_short_lengths = 0;  // bit L: a pattern of L < anchor bytes
};

}  // namespace talvorlib::logic::data_mask
