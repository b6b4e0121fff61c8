#include "logic/multi_to_single_book/handle.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <core_utils/log.hpp>
#include <fmt/format.h>
#include <xlsx/workbook.hpp>

#include "defs/table/coordinate.hpp"
#include "logic/common/failure.hpp"
#include "logic/common/output_guard.hpp"
#include "logic/stacking/sheet_copy.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::logic::multi_to_single_book::handle {

namespace fs = std::filesystem;
namespace coordinate = defs::table::coordinate;
using core_utils::log::Level;
using defs::error::Report;
using defs::error::Result;
using stacking::MergeArea;
using stacking::MergeLookup;
using common::failure;
using stacking::StyleCopier;
using utils::xlsx::path::to_utf8;

namespace {

// The writer's error as its debug form, for the log.
std::string debug_form(const xlsx::Error& error) {
    return fmt::format("Error {{ path: {:?}, message: {:?} }}", error.path, error.message);
}

// The rows a source sheet takes in the output before its separator, and the
// columns its separator spans: its cells, and also any merged range reaching
// past them, so that the next sheet never lands inside one of its merges.
struct Extent {
    std::uint32_t rows = 0;
    std::uint32_t cols = 0;
};

// Builds "Sheet1" of the output, one source sheet after another.
class Stacker {
public:
    Stacker(xlsx::Workbook& output, xlsx::Worksheet& sheet1, const common::Progress& progress)
        : m_output(output), m_sheet1(sheet1), m_stop_check(progress) {}

    Result<void> add_book(const fs::path& source);

private:
    Result<void> add_sheet(const xlsx::Worksheet& sheet, const std::string& label, StyleCopier& styles);
    Result<MergeLookup> move_merges(const xlsx::Worksheet& sheet);
    Result<void> copy_cell(const xlsx::Worksheet& sheet, const xlsx::Row& row, const xlsx::Cell& cell,
                           StyleCopier& styles, MergeLookup& merges);
    Result<void> add_separator(Extent extent);

    xlsx::Workbook& m_output;
    xlsx::Worksheet& m_sheet1;
    // Output rows already used by earlier sheets and their separators.
    std::uint32_t m_row_offset = 0;
    // Per source sheet: rows whose height and columns whose width are already carried.
    std::uint32_t m_height_row = 0;
    std::vector<bool> m_width_done;
    common::StopCheck m_stop_check;
};

Extent extent_of(const xlsx::Worksheet& sheet) {
    Extent extent{sheet.highest_row(), sheet.highest_col()};
    for (const auto& merged : sheet.merged_ranges()) {
        if (!stacking::merges_several_cells(merged)) continue;
        extent.rows = std::max({extent.rows, merged.first.row, merged.last->row});
        extent.cols = std::max({extent.cols, merged.first.col, merged.last->col});
    }
    return extent;
}

Result<void> Stacker::add_book(const fs::path& source) {
    auto book = xlsx::Workbook::read(source);
    if (!book) return failure(book);
    auto stem = stacking::xlsx_file_stem(source);
    if (!stem) return std::unexpected(stem.error());

    StyleCopier styles(*book, m_output);
    for (std::size_t i = 0; i < book->sheet_count(); ++i) {
        const xlsx::Worksheet& sheet = *book->sheet(i);
        if (auto added = add_sheet(sheet, fmt::format("{}_{}", *stem, sheet.name()), styles); !added) {
            return std::unexpected(added.error().with_context(
                fmt::format("copying sheet \"{}\" of {} failed", sheet.name(), to_utf8(source))));
        }
    }
    return {};
}

Result<MergeLookup> Stacker::move_merges(const xlsx::Worksheet& sheet) {
    std::vector<MergeArea> areas;
    areas.reserve(sheet.merged_ranges().size());
    for (const auto& merged : sheet.merged_ranges()) {
        if (!stacking::merges_several_cells(merged)) {
            TLOG_INFO(log_target, "merged range {} covers a single cell, skipped", merged.text());
            continue;
        }
        auto range = coordinate::Rangex::new_from_str(merged.text());
        if (!range) return std::unexpected(range.error());
        range->set_offset(m_row_offset, 0);
        if (auto added = m_sheet1.add_merge(range->raw); !added) return failure(added);
        areas.push_back(MergeArea::from_corners(range->start.row, range->start.col, range->end.row, range->end.col));
    }
    return MergeLookup(std::move(areas));
}

Result<void> Stacker::add_sheet(const xlsx::Worksheet& sheet, const std::string& label, StyleCopier& styles) {
    const std::uint32_t highest_row = sheet.highest_row();
    const std::uint32_t highest_col = sheet.highest_col();
    const Extent extent = extent_of(sheet);
    // The sheet and its separator row must fit below what is there already.
    if (std::uint64_t{m_row_offset} + extent.rows + 1 > xlsx::max_row) {
        return std::unexpected(Report(fmt::format("the sheet needs rows {} to {}, beyond the last row {}",
                                                  std::uint64_t{m_row_offset} + 1,
                                                  std::uint64_t{m_row_offset} + extent.rows + 1, xlsx::max_row))
                                   .context("too many rows to stack into one sheet"));
    }

    auto merges = move_merges(sheet);
    if (!merges) return std::unexpected(merges.error());

    TLOG_INFO(log_target, "highest: row={}, col={}", highest_row, highest_col);
    m_height_row = 0;
    m_width_done.assign(std::size_t{highest_col} + 1, false);

    // Empty positions matter only to the per-position log lines; without
    // them the walk can go from cell to cell.
    const bool walk_positions =
        core_utils::log::enabled(Level::Warn, log_target) || core_utils::log::enabled(Level::Trace, log_target);
    const std::vector<xlsx::Row>& rows = sheet.rows();
    auto row_it = rows.begin();
    for (std::uint32_t r = 1; highest_col != 0 && r <= highest_row; ++r) {
        while (row_it != rows.end() && row_it->number < r) ++row_it;
        const xlsx::Row* row = (row_it != rows.end() && row_it->number == r) ? &*row_it : nullptr;
        if (!walk_positions) {
            if (row == nullptr) continue;
            for (const auto& cell : row->cells) {
                if (m_stop_check.cell()) return std::unexpected(common::stopped());
                if (auto copied = copy_cell(sheet, *row, cell, styles, *merges); !copied) return copied;
            }
            continue;
        }
        auto cell_it = row ? row->cells.begin() : std::vector<xlsx::Cell>::const_iterator{};
        for (std::uint32_t c = 1; c <= highest_col; ++c) {
            if (m_stop_check.cell()) return std::unexpected(common::stopped());
            TLOG_TRACE(log_target, "{}: \"{}\" -> \"{}\"", label, coordinate::to_xls_addr(r, c),
                       coordinate::to_xls_addr(r + m_row_offset, c));
            while (row && cell_it != row->cells.end() && cell_it->col < c) ++cell_it;
            if (!row || cell_it == row->cells.end() || cell_it->col != c) {
                TLOG_WARN(log_target, "not found the cell: {}", coordinate::to_xls_addr(r, c));
                continue;
            }
            if (auto copied = copy_cell(sheet, *row, *cell_it, styles, *merges); !copied) return copied;
        }
    }
    return add_separator(extent);
}

Result<void> Stacker::copy_cell(const xlsx::Worksheet& sheet, const xlsx::Row& row, const xlsx::Cell& cell,
                                StyleCopier& styles, MergeLookup& merges) {
    const std::uint32_t r = row.number;
    const std::uint32_t c = cell.col;
    const std::uint32_t target_row = r + m_row_offset;

    // Heights follow the rows; a later sheet's width for a column replaces an earlier one's.
    if (m_height_row != r) {
        auto out_row = m_sheet1.get_or_create_row(target_row);
        if (!out_row) return failure(out_row);
        (*out_row)->set_height(row.height);
        // The row receives the source row's cells; growing one cell at a time would leave a third of it unused.
        (*out_row)->cells.reserve((*out_row)->cells.size() + row.cells.size());
        m_height_row = r;
    }
    if (!m_width_done[c]) {
        const xlsx::ColumnEntry* column = sheet.find_column(c);
        if (column == nullptr) return std::unexpected(Report(fmt::format("get column dimension failed, col_num: {}", c)));
        auto out_column = m_sheet1.get_or_create_column(c);
        if (!out_column) return failure(out_column);
        (*out_column)->set_width(column->width);
        m_width_done[c] = true;
    }

    auto target = m_sheet1.get_or_create_cell(c, target_row);
    if (!target) return failure(target);
    (*target)->style = styles.copy(cell.style);
    if (xlsx::is_blank(cell.value)) return {};

    TLOG_TRACE(log_target, "cell (row={}, col={}): {}", r, c, cell.text());
    if (const MergeArea* area = merges.first_containing(target_row, c); area && !area->is_top_left(target_row, c)) {
        TLOG_TRACE(log_target, "({}) -> skip", coordinate::to_xls_addr(target_row, c));
        return {};
    }
    TLOG_TRACE(log_target, "set_value  ({}) -> {}", coordinate::to_xls_addr(target_row, c), cell.text());
    // The value goes as it was read: its text would turn "007" into 7.
    (*target)->value = xlsx::plain_value(cell.value);
    return {};
}

Result<void> Stacker::add_separator(Extent extent) {
    m_row_offset += extent.rows + 1;
    if (auto inserted = m_sheet1.insert_rows(m_row_offset, 1); !inserted) return failure(inserted);
    // Only a sheet wider than one column has something to merge across: a
    // sheet without cells would give "A5:5", a one-column sheet "A5:A5", and
    // spreadsheet applications refuse both.
    if (extent.cols > 1) {
        auto merged = m_sheet1.add_merge(
            fmt::format("A{}:{}{}", m_row_offset, coordinate::int_to_xls_col(extent.cols), m_row_offset));
        if (!merged) return failure(merged);
    }
    if (auto cell = m_sheet1.get_or_create_cell(1, m_row_offset); !cell) return failure(cell);
    return {};
}

}  // namespace

Result<void> run(std::span<const fs::path> sources, const fs::path& output, const common::Progress& progress) {
    if (auto refused = common::refuse_output_among_sources(sources, output); !refused) return refused;

    xlsx::Workbook book = xlsx::Workbook::create();
    xlsx::Worksheet* sheet1 = book.find_sheet("Sheet1");
    if (sheet1 == nullptr) return std::unexpected(Report("not found the Sheet1"));

    Stacker stacker(book, *sheet1, progress);
    if (progress) progress(0, sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (progress.stop_requested()) return std::unexpected(common::stopped());
        if (auto added = stacker.add_book(sources[i]); !added) return added;
        if (progress) progress(i + 1, sources.size());
    }

    if (auto written = book.write(output); !written) {
        TLOG_ERROR(log_target, "write to book failed: {}", debug_form(written.error()));
        return std::unexpected(Report(written.error()).context("write to book failed"));
    }
    TLOG_INFO(log_target, "write to book successful, {}", to_utf8(output));
    return {};
}

}  // namespace talvorlib::logic::multi_to_single_book::handle
