/*
 * Names table orientations and maps an index onto a coordinate's row or column according to the
 * orientation.
 */
#include "defs/table/mode.hpp"

namespace talvorlib::defs::table::mode {

using coordinate::Coordinate;
using error::Report;

std::string_view to_string(TableMode mode) {
    switch (mode) {
        case TableMode::Na: return "na";
        case TableMode::Row: return "row";
        case TableMode::Col: return "col";
    }
    // Reached only for a value outside the three enumerators.
    return "na";
}

error::Result<bool> is_same_col(std::string_view a, std::string_view b) {
    auto first = Coordinate::from(a);
    if (!first) return std::unexpected(Report(first.error()));
    auto second = Coordinate::from(b);
    if (!second) return std::unexpected(Report(second.error()));
    return first->col == second->col;
}

error::Result<std::string> reconcile_coordinate(TableMode mode, std::uint32_t index, const Coordinate& coordinate) {
    switch (mode) {
        case TableMode::Row: return coordinate::to_xls_addr(index, coordinate.col);
        case TableMode::Col: return coordinate::to_xls_addr(coordinate.row, index);
        case TableMode::Na: break;
    }
    // Na falls out of the switch to here; for Na, index 7 and B2 the message reads "table mode na
    // has no address for index 7 of B2".
    return std::unexpected(Report(fmt::format("table mode {} has no address for index {} of {}", to_string(mode),
                                              index, coordinate.display())));
}

}  // namespace talvorlib::defs::table::mode
