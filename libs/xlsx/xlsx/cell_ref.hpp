#pragma once
// A1 cell references as the workbook files write them: column letters and a
// one-based row number, limited to A1:XFD1048576.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx {

inline constexpr std::uint32_t max_col = 16384;    // XFD
inline constexpr std::uint32_t max_row = 1048576;

// A cell position, one-based: column 1 is A, row 1 is the first row.
struct CellRef {
    std::uint32_t col = 1;
    std::uint32_t row = 1;

    bool in_range() const { return col >= 1 && col <= max_col && row >= 1 && row <= max_row; }
    bool operator==(const CellRef&) const = default;
};

// "A" for 1, "XFD" for 16384; empty for 0.
std::string column_letters(std::uint32_t col);
// "B3" for (2, 3).
std::string cell_ref_text(std::uint32_t col, std::uint32_t row);
inline std::string cell_ref_text(CellRef ref) { return cell_ref_text(ref.col, ref.row); }

// Parses "B3", "b3", "$B$3". Nothing when the text is not one reference or lies
// outside A1:XFD1048576.
std::optional<CellRef> parse_cell_ref(std::string_view text);

}  // namespace xlsx
