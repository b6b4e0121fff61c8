/*
 * Formats SheetParam for display and debug output; only debug quotes primary_key, so an empty key
 * shows there as "".
 */
#include "defs/header.hpp"

#include "defs/error.hpp"

namespace talvorlib::defs::header {

std::string SheetParam::display() const {
    return fmt::format("begin={}, count={}, primary_key={}", begin_index, count, primary_key);
}

std::string SheetParam::debug() const {
    return fmt::format("SheetParam {{ begin_index: {}, count: {}, primary_key: {} }}", begin_index, count,
                       error::debug_quote(primary_key));
}

}  // namespace talvorlib::defs::header
