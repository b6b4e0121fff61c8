/*
 * quoted() hands the text to the shared error library's debug quoting.
 */
#include "wizard_step/core/defs.hpp"

#include <core_utils/error.hpp>

namespace wizard_step::core::defs {

std::string quoted(std::string_view text) {
    return core_utils::error::debug_quote(text);
}

}  // namespace wizard_step::core::defs
