#pragma once
// What both stacking engines (many workbooks into one sheet, and into one
// workbook) share: the source's file name, copying styles from a source
// workbook into the output one, and finding the merged range a cell lies in.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <xlsx/workbook.hpp>

#include "defs/error.hpp"

namespace talvorlib::logic::stacking {

using defs::error::Report;
using defs::error::Result;

// The file name of a source without its ".xlsx", ".xls" or ".et" ending
// ("shop1" for dir/shop1.xlsx or dir/shop1.xls), or without its .csv, .txt or
// .tsv ending, in any letter case ("data" for data.XLSX). Fails with
// "file_name invalid" when the path has no file name and "file is not a xlsx"
// when the name ends in none of them; the report's inner message names the path.
Result<std::string> xlsx_file_stem(const std::filesystem::path& source);

// Copies styles of one source workbook into the output workbook, resolving
// each source style id once.
class StyleCopier {
public:
    StyleCopier(const xlsx::Workbook& source, xlsx::Workbook& target) : m_source(source), m_target(target) {}

    xlsx::StyleId copy(xlsx::StyleId source_id);

private:
    const xlsx::Workbook& m_source;
    xlsx::Workbook& m_target;
    std::vector<std::optional<xlsx::StyleId>> m_resolved;  // by source id
};

// Whether a stored merged range covers more than one cell. One without an end,
// or whose end is its start, merges nothing, and Excel refuses such a range;
// the engines leave them out.
inline bool merges_several_cells(const xlsx::MergedRange& range) {
    return range.last.has_value() && !(*range.last == range.first);
}

// A merged range as numbers; corners may be written in any order.
struct MergeArea {
    std::uint32_t top = 0;
    std::uint32_t left = 0;
    std::uint32_t bottom = 0;
    std::uint32_t right = 0;

    static MergeArea from_corners(std::uint32_t row_a, std::uint32_t col_a, std::uint32_t row_b, std::uint32_t col_b);
    bool contains(std::uint32_t row, std::uint32_t col) const {
        return row >= top && row <= bottom && col >= left && col <= right;
    }
    bool is_top_left(std::uint32_t row, std::uint32_t col) const { return row == top && col == left; }
};

// The first area, in the order given, that contains a position. Made for
// callers that ask row by row, top to bottom: only the areas spanning the
// current row are searched, so a sheet with many merges stays linear. Asking
// for an earlier row than the previous question is allowed but restarts the sweep.
class MergeLookup {
public:
    explicit MergeLookup(std::vector<MergeArea> areas);

    const MergeArea* first_containing(std::uint32_t row, std::uint32_t col);
    bool empty() const { return m_areas.empty(); }

private:
    void move_to_row(std::uint32_t row);

    std::vector<MergeArea> m_areas;        // in the order given
    std::vector<std::size_t> m_by_top;     // indices into m_areas, by top row
    std::size_t m_next = 0;                // next entry of m_by_top to open
    std::vector<std::size_t> m_open;       // areas spanning m_row, in the order given
    std::optional<std::uint32_t> m_row;
};

}  // namespace talvorlib::logic::stacking
