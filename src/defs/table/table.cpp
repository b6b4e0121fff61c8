/*
 * Gives text forms to sheet identifiers, cells and rows.
 */
#include "defs/table/table.hpp"

namespace talvorlib::defs::table::table {

std::optional<std::uint64_t> SheetID::as_index() const {
    if (const auto* index = std::get_if<SheetIndex>(&value)) return index->value;
    return std::nullopt;
}

const std::string* SheetID::as_name() const {
    if (const auto* name = std::get_if<SheetName>(&value)) return &name->value;
    return nullptr;
}

std::string SheetID::display() const {
    if (const auto* name = as_name()) return *name;
    // Not a name means the variant holds SheetIndex, its only other alternative, so as_index has a
    // value.
    return std::to_string(*as_index());
}

std::string SheetID::debug() const {
    if (const auto* name = as_name()) return "SheetName(" + error::debug_quote(*name) + ")";
    return "SheetIndex(" + std::to_string(*as_index()) + ")";
}

std::string Cell::display() const { return coordinate.display() + "=" + value; }

std::string Row::display() const {
    std::string out = std::to_string(index) + ": ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
        // The separator goes before every cell but the first, so one cell gives "3: A3=x" with no
        // trailing bar.
        if (i > 0) out += " | ";
        out += cells[i].display();
    }
    return out;
}

}  // namespace talvorlib::defs::table::table
