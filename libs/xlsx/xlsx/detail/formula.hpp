#pragma once
// Cell references inside formula text, found and rewritten without a full
// formula parser: string literals, quoted sheet names and structured
// references are left alone; function names (followed by "(") are not
// references. Internal to the xlsx library.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx::detail {

struct FormulaRef {
    std::int64_t col = 0;
    std::int64_t row = 0;
    bool col_absolute = false;
    bool row_absolute = false;
    // The sheet the reference names ("Other" for Other!A1, "My Sheet" for
    // 'My Sheet'!A1), or nothing for a reference to the formula's own sheet.
    std::optional<std::string> sheet;
};

// Calls `change` for every A1 reference; it may move the reference (the new
// position is written) or return false to have "#REF!" written instead.
std::string rewrite_references(std::string_view formula, const std::function<bool(FormulaRef&)>& change);

}  // namespace xlsx::detail
