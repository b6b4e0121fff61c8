/*
 * Supports the stacking engines in three ways: it derives a source's stem from its path, copies
 * style ids from one workbook into another with a cache per id, and sweeps merged areas row by
 * row. StyleCopier holds references to both workbooks, so they must outlive it. MergeLookup keeps
 * a cursor over the areas sorted by top row, plus the areas open on the current row, so questions
 * asked on rising rows avoid rescanning every area.
 */
#include "logic/stacking/sheet_copy.hpp"

#include <algorithm>
#include <cctype>

#include "utils/xlsx/path.hpp"

#include <xlsx/text_table.hpp>

namespace talvorlib::logic::stacking {

namespace fs = std::filesystem;
using utils::xlsx::path::to_utf8;

Result<std::string> xlsx_file_stem(const fs::path& source) {
    const fs::path name_part = source.filename();
    // A path ending in a separator, ".", or ".." has no usable file name.
    if (name_part.empty() || name_part == "." || name_part == "..") {
        return std::unexpected(Report(to_utf8(source)).context("file_name invalid"));
    }
    // Text tables are read as workbooks of one sheet.
    if (xlsx::has_text_table_extension(name_part)) return to_utf8(name_part.stem());
    // Legacy workbooks (.xls, and .et from WPS) are read too, their ending dropped alike;
    // Windows names files without regard to case, so "data.XLSX" is an .xlsx.
    std::string ending = to_utf8(name_part.extension());
    // Only the ending is lowercased, byte by byte; the stem that is returned keeps its case.
    std::transform(ending.begin(), ending.end(), ending.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (ending == ".xlsx" || ending == ".xls" || ending == ".et") return to_utf8(name_part.stem());
    return std::unexpected(Report(to_utf8(source)).context("file is not a xlsx"));
}

xlsx::StyleId StyleCopier::copy(xlsx::StyleId source_id) {
    // On first use the cache grows to at least the source's style count, so later ids below that
    // count do not resize it. An id beyond the count grows it to id + 1.
    if (source_id >= m_resolved.size()) m_resolved.resize(std::max<std::size_t>(source_id + 1, m_source.style_count()));
    auto& slot = m_resolved[source_id];
    // intern_style is called once per source id, and later calls return the stored target id.
    if (!slot) slot = m_target.intern_style(m_source.style(source_id));
    return *slot;
}

MergeArea MergeArea::from_corners(std::uint32_t row_a, std::uint32_t col_a, std::uint32_t row_b,
                                  std::uint32_t col_b) {
    return MergeArea{std::min(row_a, row_b), std::min(col_a, col_b), std::max(row_a, row_b), std::max(col_a, col_b)};
}

// m_areas is declared before m_by_top, so it is already filled when m_by_top is sized from it.
MergeLookup::MergeLookup(std::vector<MergeArea> areas) : m_areas(std::move(areas)), m_by_top(m_areas.size()) {
    for (std::size_t i = 0; i < m_by_top.size(); ++i) m_by_top[i] = i;
    // The sort is stable, so areas that share a top row are opened in their given order.
    std::stable_sort(m_by_top.begin(), m_by_top.end(),
                     [this](std::size_t a, std::size_t b) { return m_areas[a].top < m_areas[b].top; });
}

void MergeLookup::move_to_row(std::uint32_t row) {
    // Asking for an earlier row rewinds the cursor and empties the open set, so the sweep restarts
    // from the first area by top.
    if (m_row && row < *m_row) {
        m_next = 0;
        m_open.clear();
    }
    m_row = row;
    // Areas that end above the row are closed before new ones are opened.
    std::erase_if(m_open, [this, row](std::size_t i) { return m_areas[i].bottom < row; });
    bool opened = false;
    // An area whose top is at or above the row but which already ended is passed over for good,
    // since later questions ask for lower rows until a rewind.
    while (m_next < m_by_top.size() && m_areas[m_by_top[m_next]].top <= row) {
        std::size_t i = m_by_top[m_next++];
        if (m_areas[i].bottom >= row) {
            m_open.push_back(i);
            opened = true;
        }
    }
    // Sorting the indices restores the given order among open areas, so the earliest given area
    // wins. For example, areas 0 (rows 1-5) and 1 (rows 3-4) are tried in that order at row 3,
    // however they were opened.
    if (opened) std::sort(m_open.begin(), m_open.end());
}

const MergeArea* MergeLookup::first_containing(std::uint32_t row, std::uint32_t col) {
    // With no areas, the row cursor is never set.
    if (m_areas.empty()) return nullptr;
    if (!m_row || row != *m_row) move_to_row(row);
    for (std::size_t i : m_open) {
        if (m_areas[i].contains(row, col)) return &m_areas[i];
    }
    return nullptr;
}

}  // namespace talvorlib::logic::stacking
