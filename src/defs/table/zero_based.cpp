/*
 * Converts between zero-based (row, column) pairs and A1 addresses by shifting by one and using
 * the one-based column functions. parse_xls_addr splits an address at its first digit, and
 * Coordinate and Rangex are built on it.
 */
#include "defs/table/zero_based.hpp"

#include <algorithm>

#include "defs/table/coordinate.hpp"
#include "defs/table/text.hpp"

namespace talvorlib::defs::table::zero_based::coordinate {

namespace one_based = talvorlib::defs::table::coordinate;
using error::Report;

std::string to_xls_addr(std::uint32_t row, std::uint32_t col) {
    // Both indices are shifted by one: (4, 27) gives the letters of 28 followed by "5".
    return one_based::int_to_xls_col(col + 1) + std::to_string(row + 1);
}

std::string int_to_xls_col(std::uint32_t col) { return one_based::int_to_xls_col(col + 1); }

Result<std::uint32_t> xls_col_to_int(std::string_view letters) {
    std::uint32_t one_based_col = 0;
    for (char32_t c : text::decode_lossy(letters)) {
        if (c < U'A' || c > U'Z') return std::unexpected(Report(std::string(upper_case_only_text)));
        // Base 26 with A as 1: for "AB", 0*26+1 = 1, then 1*26+2 = 28, which is returned as 27.
        one_based_col = one_based_col * 26 + static_cast<std::uint32_t>(c - U'A' + 1);
    }
    return one_based_col - 1;
}

Result<std::pair<std::uint32_t, std::uint32_t>> parse_xls_addr(std::string_view text) {
    const auto first_digit = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // A text with no digit, or one that starts with a digit (no letters), is rejected.
    if (first_digit == text.end() || first_digit == text.begin())
        return std::unexpected(Report(std::string(invalid_address_text)));
    const auto split = static_cast<std::size_t>(first_digit - text.begin());
    auto col = xls_col_to_int(text.substr(0, split));
    if (!col) return std::unexpected(col.error());
    auto row = error::parse_u32(text.substr(split));
    if (!row) return std::unexpected(Report(std::string(row.error().text())));
    // "B12" splits at 1: the column "B" gives 1 and the row "12" gives 11, so the result is (11,
    // 1).
    return std::pair{*row - 1, *col};
}

Result<Coordinate> Coordinate::new_from_str(std::string_view text) {
    auto parsed = parse_xls_addr(text);
    if (!parsed) return std::unexpected(parsed.error());
    return Coordinate{parsed->first, parsed->second};
}

std::string Coordinate::display() const { return fmt::format("(row:{} col:{})", row, col); }

Result<Rangex> Rangex::new_from_str(std::string_view text) {
    const auto colon = text.find(':');
    // The start is parsed before the colon is checked, so "a1" fails with upper_case_only_text
    // even though it has no colon. With no colon, substr takes the whole text.
    auto start = Coordinate::new_from_str(text.substr(0, colon));
    if (!start) return std::unexpected(start.error());
    if (colon == std::string_view::npos) return std::unexpected(Report(std::string(invalid_address_text)));
    const std::string_view rest = text.substr(colon + 1);
    auto end = Coordinate::new_from_str(rest.substr(0, rest.find(':')));
    if (!end) return std::unexpected(end.error());
    return Rangex{*start, *end};
}

std::string Rangex::display() const { return "start:" + start.display() + " end:" + end.display(); }

}  // namespace talvorlib::defs::table::zero_based::coordinate
