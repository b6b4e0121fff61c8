#pragma once
// A lookup that the table's invariants guarantee has failed: a programming
// error, never a user error. The operation that meets one logs it, leaves the
// table as consistent as it can and hands it back; it never stops the program.

#include <expected>
#include <string_view>

namespace selectable_table {

struct BrokenInvariant {
    // One of the fixed texts, e.g. "target_index not found".
    std::string_view what;
    bool operator==(const BrokenInvariant&) const = default;
};

// The result of an operation that looks up what the invariants promise.
using Checked = std::expected<void, BrokenInvariant>;

// Logs the broken invariant (target "selectable_table") and returns it as the
// error of an operation.
std::unexpected<BrokenInvariant> broken_invariant(std::string_view what);

}  // namespace selectable_table
