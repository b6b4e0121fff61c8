#pragma once
// The orientation of a table and the address functions that depend on it.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "defs/error.hpp"
#include "defs/table/coordinate.hpp"

namespace talvorlib::defs::table::mode {

enum class TableMode : std::uint8_t { Na, Row, Col };

// "na", "row", "col"
std::string_view to_string(TableMode mode);

// Whether two addresses name the same column; each is parsed with
// Coordinate::from (a first, then b) and the first failure is returned as a
// report carrying its Errorx. b2 and B40 are the same column.
error::Result<bool> is_same_col(std::string_view a, std::string_view b);

// Row: the address of row `index` in the coordinate's column (B2, 7 gives B7).
// Col: the address of column `index` in the coordinate's row (B2, 7 gives G2).
// Na: an error report, since a table without an orientation has no such address.
error::Result<std::string> reconcile_coordinate(TableMode mode, std::uint32_t index,
                                                const coordinate::Coordinate& coordinate);

}  // namespace talvorlib::defs::table::mode

template <>
struct fmt::formatter<talvorlib::defs::table::mode::TableMode> : fmt::formatter<std::string_view> {
    auto format(talvorlib::defs::table::mode::TableMode value, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(talvorlib::defs::table::mode::to_string(value), ctx);
    }
};
