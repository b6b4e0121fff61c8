#pragma once
// One-based A1 addresses: row 1 is the first row, column 1 is column A, and
// the address text is kept beside the numbers (letter case included when the
// address was parsed).
//
// Row and column arithmetic is unsigned 32-bit with wrap-around, as the rest
// of the system expects; nothing here tests for overflow.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "defs/error.hpp"

namespace talvorlib::defs::table::coordinate {

using error::Errorx;
using error::Result;

// Letters of col followed by row in decimal: (3, 2) gives B3. Column 0 gives no
// letters (row 5, column 0 gives 5); row 0 prints as 0.
std::string to_xls_addr(std::uint32_t row, std::uint32_t col);

// Column letters in bijective base 26: 1 A, 26 Z, 27 AA, 16384 XFD; 0 the empty text.
std::string int_to_xls_col(std::uint32_t col);

// Column number of letters: A 1, AA 27, xfd 16384, the empty text 0. Lower-case
// ASCII letters fold to upper case; nothing is rejected (other characters count
// as their code, truncated to 8 bits, less 64, with wrap-around).
std::uint32_t xls_col_to_int(std::string_view letters);

// (row, col) of an address: the letters before the first ASCII digit give the
// column, the rest is the row number. No digit, or a digit first:
// Errorx::InvalidCoordinate with the text; bad row digits (A1B, A1:B2) or a row
// above 4294967295: Errorx::ParseIntError.
std::expected<std::pair<std::uint32_t, std::uint32_t>, Errorx> parse_xls_addr(std::string_view text);

struct Coordinate {
    // The address in A1 notation: rebuilt in upper case by the constructor and
    // the setters, kept as written by from().
    std::string raw = "A1";
    std::uint32_t row = 1;
    std::uint32_t col = 1;

    // A1.
    Coordinate() = default;
    Coordinate(std::uint32_t row, std::uint32_t col);

    // An address of letters then digits ("b3", "AB12"); "$A$1" or "1A" fail with
    // InvalidCoordinate, "A1:B2" with ParseIntError, "A0" gives row 0.
    static std::expected<Coordinate, Errorx> from(std::string_view text);

    void set_row(std::uint32_t new_row);
    void set_col(std::uint32_t new_col);
    // Adds the deltas (wrapping) and rebuilds raw.
    void set_offset(std::uint32_t row_delta, std::uint32_t col_delta);

    bool is_same_row(Coordinate other) const { return row == other.row; }
    bool is_same_col(Coordinate other) const { return col == other.col; }

    // Row 1 of this column.
    Coordinate to_base_row_coordinate() const { return Coordinate(1, col); }
    // Column A of this row.
    Coordinate to_base_col_coordinate() const { return Coordinate(row, 1); }
    // The given row of this column.
    Coordinate to_refer_row_coordinate(std::uint32_t other_row) const { return Coordinate(other_row, col); }

    // The address text, unchanged.
    const std::string& display() const { return raw; }
    // Coordinate { raw: "A1", row: 1, col: 1 }
    std::string debug() const;

    bool operator==(const Coordinate&) const = default;
};

// A rectangle given by two corners as written; C3:A1 keeps start C3 and end A1.
struct Rangex {
    // "start:end" after construction and set_offset; the whole input after new_from_str.
    std::string raw = "A1:A1";
    Coordinate start;
    Coordinate end;

    Rangex() = default;
    Rangex(Coordinate start, Coordinate end);

    // "A1:C3": each corner parsed with Coordinate::from; a failure comes back as
    // a report wrapping its Errorx. Parts after the second colon are ignored
    // (raw keeps them); a text without a colon is an invalid coordinate.
    static Result<Rangex> new_from_str(std::string_view text);

    // Moves both corners by the deltas and rebuilds raw from them.
    void set_offset(std::uint32_t row_delta, std::uint32_t col_delta);

    // "start:A1 end:C3"
    std::string display() const;
    std::string debug() const;

    bool operator==(const Rangex&) const = default;
};

}  // namespace talvorlib::defs::table::coordinate

template <>
struct fmt::formatter<talvorlib::defs::table::coordinate::Coordinate> : fmt::formatter<std::string_view> {
    auto format(const talvorlib::defs::table::coordinate::Coordinate& value, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(value.display(), ctx);
    }
};

template <>
struct fmt::formatter<talvorlib::defs::table::coordinate::Rangex> : fmt::formatter<std::string_view> {
    auto format(const talvorlib::defs::table::coordinate::Rangex& value, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(value.display(), ctx);
    }
};
