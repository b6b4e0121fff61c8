#pragma once
// Zero-based A1 addresses: row 0 and column 0 are the first, no text is kept,
// and only upper-case letters are accepted. Errors are reports with the texts
// "无效的 Excel 地址格式", "只支持大写字母 A-Z" or the integer parser's own text.
//
// Arithmetic is unsigned 32-bit with wrap-around: A0 reads as row 4294967295.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "defs/error.hpp"

namespace talvorlib::defs::table::zero_based::coordinate {

using error::Result;

inline constexpr std::string_view invalid_address_text = "无效的 Excel 地址格式";
inline constexpr std::string_view upper_case_only_text = "只支持大写字母 A-Z";

// Letters of col + 1 followed by row + 1: (0, 0) gives A1.
std::string to_xls_addr(std::uint32_t row, std::uint32_t col);
// Letters of col + 1: 0 gives A, 16383 XFD.
std::string int_to_xls_col(std::uint32_t col);
// A 0, AA 26, XFD 16383, the empty text 4294967295; any character outside
// 'A'-'Z' fails with "只支持大写字母 A-Z".
Result<std::uint32_t> xls_col_to_int(std::string_view letters);
// (row, col), both zero-based. The letters are checked before the row digits.
Result<std::pair<std::uint32_t, std::uint32_t>> parse_xls_addr(std::string_view text);

struct Coordinate {
    std::uint32_t row = 0;
    std::uint32_t col = 0;

    static Result<Coordinate> new_from_str(std::string_view text);

    // "(row:0 col:2)" for C1.
    std::string display() const;

    bool operator==(const Coordinate&) const = default;
};

struct Rangex {
    Coordinate start;
    Coordinate end;

    // "A1:C3"; parts after the second colon are ignored; a text without a
    // colon fails with "无效的 Excel 地址格式".
    static Result<Rangex> new_from_str(std::string_view text);

    // "start:(row:0 col:0) end:(row:2 col:2)" for A1:C3.
    std::string display() const;

    bool operator==(const Rangex&) const = default;
};

}  // namespace talvorlib::defs::table::zero_based::coordinate

template <>
struct fmt::formatter<talvorlib::defs::table::zero_based::coordinate::Coordinate> : fmt::formatter<std::string_view> {
    auto format(const talvorlib::defs::table::zero_based::coordinate::Coordinate& value,
                fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(value.display(), ctx);
    }
};

template <>
struct fmt::formatter<talvorlib::defs::table::zero_based::coordinate::Rangex> : fmt::formatter<std::string_view> {
    auto format(const talvorlib::defs::table::zero_based::coordinate::Rangex& value, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(value.display(), ctx);
    }
};
