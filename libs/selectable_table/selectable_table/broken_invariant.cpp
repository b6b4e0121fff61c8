/*
 * Logs a broken invariant under the "selectable_table" target and wraps it as an operation's
 * error.
 */
#include "selectable_table/broken_invariant.hpp"

#include <core_utils/log.hpp>

namespace selectable_table {

std::unexpected<BrokenInvariant> broken_invariant(std::string_view what) {
    TLOG_ERROR("selectable_table", "{}", what);
    return std::unexpected(BrokenInvariant{what});
}

}  // namespace selectable_table
