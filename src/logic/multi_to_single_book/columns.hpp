#pragma once
// Matching the columns of stacked sheets by their headers. A column's key is
// made from the texts of its header rows (see column_keys); the output columns
// are the union of the keys, in the order sheets bring them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <xlsx/workbook.hpp>

namespace talvorlib::logic::multi_to_single_book::columns {

// One header text as it is compared: trimmed, each run of inner white space
// (U+3000 too) one space, full-width letters, digits and punctuation
// half-width, letters case-folded.
std::string normalized_header_text(std::string_view text);

// The key of each column 1..`cols` of a sheet whose first `header_rows` rows
// are its header (index 0 is column 1): the non-empty normalized texts of its
// header cells, top to bottom, joined by "-", a text equal to the one above
// it left out. A header cell merged over several cells counts for each of
// them. A second column with the same key gets "<key>_2", a third "<key>_3".
// A column whose header cells are all empty gets a key of its own for its
// letter, which only an empty-headed column of the same letter shares.
std::vector<std::string> column_keys(const xlsx::Worksheet& sheet, std::uint32_t header_rows, std::uint32_t cols);

// A key as a user reads it: an empty-headed column's key is "列C".
std::string shown_key(std::string_view key);

// The output columns met so far, in order.
class ColumnUnion {
public:
    // Places the columns of one sheet: the output index (0-based) of each of
    // its keys, new keys appended in the sheet's order.
    std::vector<std::uint32_t> place(const std::vector<std::string>& keys);

    std::size_t size() const { return m_keys.size(); }
    const std::vector<std::string>& keys() const { return m_keys; }
    bool contains(const std::string& key) const { return m_index.contains(key); }

private:
    std::vector<std::string> m_keys;
    std::unordered_map<std::string, std::uint32_t> m_index;
};

}  // namespace talvorlib::logic::multi_to_single_book::columns
