#include "wizard_step/core/defs.hpp"

#include "defs/error.hpp"

namespace wizard_step::core::defs {

std::string quoted(std::string_view text) {
    return talvorlib::defs::error::debug_quote(text);
}

}  // namespace wizard_step::core::defs
