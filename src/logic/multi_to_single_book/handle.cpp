// Every sheet of every workbook stacked into one sheet ("Sheet1", continued
// on "Sheet1 (2)", ... past the row limit).
//
//   Extent, Place, SheetPlan          what a source sheet takes and where its rows land
//   Stacker::add_book, plan           a workbook read; a sheet's rows and columns chosen
//   write_new_headers, open_sheet     header rows, and continuation sheets that repeat them
//   move_merges, write_row_labels     merged ranges carried over; the file and sheet name columns
//   add_sheet, copy_cell              a source sheet's cells, styles, widths and heights
//   add_separator                     the empty row between sheets
//   run                               options checked, the output guard, each workbook in turn, the output written

#include "logic/multi_to_single_book/handle.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <core_utils/log.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <xlsx/workbook.hpp>

#include "defs/table/coordinate.hpp"
#include "logic/common/failure.hpp"
#include "logic/common/output_guard.hpp"
#include "logic/common/read_warnings.hpp"
#include "logic/multi_to_single_book/columns.hpp"
#include "logic/stacking/read_ahead.hpp"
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

Extent extent_of(const xlsx::Worksheet& sheet) {
    Extent extent{sheet.highest_row(), sheet.highest_col()};
    for (const auto& merged : sheet.merged_ranges()) {
        if (!stacking::merges_several_cells(merged)) continue;
        extent.rows = std::max({extent.rows, merged.first.row, merged.last->row});
        extent.cols = std::max({extent.cols, merged.first.col, merged.last->col});
    }
    return extent;
}

MergeArea area_of(const xlsx::MergedRange& merged) {
    return MergeArea::from_corners(merged.first.row, merged.first.col, merged.last->row, merged.last->col);
}

bool holds_value(const xlsx::Row& row) {
    return std::any_of(row.cells.begin(), row.cells.end(),
                       [](const xlsx::Cell& cell) { return !cell.blank(); });
}

// Where an output row lies: which output sheet, which row of it.
struct Place {
    std::size_t sheet = 0;
    std::uint32_t row = 0;
};

// One source sheet as the output takes it: its rows, in order, and each
// source column's output column.
struct SheetPlan {
    std::vector<std::uint32_t> rows;         // source rows, ascending
    std::vector<std::uint32_t> out_col;      // by source column (index 0 unused)
    std::vector<std::uint32_t> new_columns;  // source columns that open an output column
    bool takes_header = false;
};

// Builds the output, one source sheet after another.
class Stacker {
public:
    Stacker(xlsx::Workbook& output, xlsx::Worksheet& sheet1, const Options& options, Outcome& outcome,
            const common::Progress& progress)
        : m_output(output),
          m_options(options),
          m_outcome(outcome),
          m_prefix(static_cast<std::uint32_t>(options.source_column.has_value()) +
                   static_cast<std::uint32_t>(options.sheet_column.has_value())),
          // The plain run spans each separator over its own sheet; a reshaped table over all its columns.
          m_spans_all(options.align_columns || options.header_rows > 0 || m_prefix > 0),
          m_stop_check(progress) {
        m_sheets.push_back(&sheet1);
    }

    Result<void> add_book(const fs::path& source, const xlsx::Workbook& book);

private:
    Result<void> add_sheet(const xlsx::Worksheet& sheet, const std::string& file_name, const std::string& label,
                           StyleCopier& styles);
    SheetPlan plan(const xlsx::Worksheet& sheet, Extent extent);
    Result<void> write_new_headers(const xlsx::Worksheet& sheet, const SheetPlan& plan, StyleCopier& styles);
    Place place_of(std::size_t index) const;
    Result<void> open_sheets_for(std::size_t rows);
    Result<void> open_sheet();
    Result<std::vector<std::string>> move_merges(const xlsx::Worksheet& sheet, const SheetPlan& plan,
                                                 std::vector<MergeArea>& kept, std::vector<MergeArea>& torn);
    Result<void> write_row_labels(xlsx::Worksheet& target, std::uint32_t row, const std::string& file_name,
                                  const std::string& sheet_name);
    Result<void> copy_cell(const xlsx::Worksheet& sheet, const xlsx::Row& row, const xlsx::Cell& cell, Place place,
                           std::uint32_t out_col, StyleCopier& styles, MergeLookup& merges);
    Result<void> add_separator(Extent extent);

    std::uint32_t header_height() const { return m_header_taken ? m_options.header_rows : 0; }
    xlsx::Worksheet& current() { return *m_sheets.back(); }

    xlsx::Workbook& m_output;
    const Options& m_options;
    Outcome& m_outcome;
    const std::uint32_t m_prefix;  // the file and sheet name columns before the sheets' own
    const bool m_spans_all;
    std::vector<xlsx::Worksheet*> m_sheets;  // "Sheet1", then its continuations
    // Rows of the last output sheet already used by earlier sheets and their separators.
    std::uint32_t m_row_offset = 0;
    // Where the current source sheet's first row goes: sheet and offset, before any continuation.
    std::size_t m_start_sheet = 0;
    std::uint32_t m_start_offset = 0;
    bool m_header_taken = false;
    columns::ColumnUnion m_columns;
    std::uint32_t m_out_cols = 0;  // output columns so far, the name columns included
    // Per source sheet: rows whose height and columns whose width are already carried.
    std::uint32_t m_height_row = 0;
    std::vector<bool> m_width_done;
    common::StopCheck m_stop_check;
};

Result<void> Stacker::add_book(const fs::path& source, const xlsx::Workbook& book) {
    auto stem = stacking::xlsx_file_stem(source);
    if (!stem) return std::unexpected(common::within(stem.error(), source, "the file's name"));
    const std::string file_name = to_utf8(source.filename());

    StyleCopier styles(book, m_output);
    const stacking::Warn warn = [this](std::string line) { m_outcome.warnings.push_back(std::move(line)); };
    common::pass_on_read_warnings(book, source, warn);
    for (std::size_t i : stacking::chosen_sheets(book, m_options.sheets, file_name, warn)) {
        const xlsx::Worksheet& sheet = *book.sheet(i);
        if (auto added = add_sheet(sheet, file_name, fmt::format("{}_{}", *stem, sheet.name()), styles); !added) {
            return std::unexpected(common::within(
                added.error(), source, fmt::format("copying sheet \"{}\" of {} failed", sheet.name(), to_utf8(source))));
        }
    }
    return {};
}

SheetPlan Stacker::plan(const xlsx::Worksheet& sheet, Extent extent) {
    const std::uint32_t header_rows = m_options.header_rows;
    SheetPlan plan;
    plan.takes_header = header_rows > 0 && !m_header_taken;

    plan.out_col.assign(std::size_t{extent.cols} + 1, 0);
    if (m_options.align_columns) {
        const std::size_t known = m_columns.size();
        const std::vector<std::uint32_t> placed = m_columns.place(columns::column_keys(sheet, header_rows, extent.cols));
        for (std::uint32_t c = 1; c <= extent.cols; ++c) {
            plan.out_col[c] = m_prefix + placed[c - 1] + 1;
            if (placed[c - 1] >= known) plan.new_columns.push_back(c);
        }
        m_out_cols = m_prefix + static_cast<std::uint32_t>(m_columns.size());
    } else {
        for (std::uint32_t c = 1; c <= extent.cols; ++c) plan.out_col[c] = m_prefix + c;
        m_out_cols = std::max(m_out_cols, m_prefix + extent.cols);
    }

    // The header is written whole, even where the first sheet is shorter, so
    // that data never lands in the header rows.
    if (plan.takes_header) {
        for (std::uint32_t r = 1; r <= header_rows; ++r) plan.rows.push_back(r);
    }
    if (!m_options.skip_blank_rows) {
        for (std::uint32_t r = header_rows + 1; r <= extent.rows; ++r) plan.rows.push_back(r);
        return plan;
    }
    // Rows a merged range spans down stay, so that no merge loses a row.
    std::vector<bool> in_tall_merge(std::size_t{extent.rows} + 1, false);
    for (const auto& merged : sheet.merged_ranges()) {
        if (!stacking::merges_several_cells(merged)) continue;
        const MergeArea area = area_of(merged);
        for (std::uint32_t r = area.top; area.bottom > area.top && r <= area.bottom; ++r) in_tall_merge[r] = true;
    }
    auto row_it = sheet.rows().begin();
    for (std::uint32_t r = header_rows + 1; r <= extent.rows; ++r) {
        while (row_it != sheet.rows().end() && row_it->number < r) ++row_it;
        const bool has_value = row_it != sheet.rows().end() && row_it->number == r && holds_value(*row_it);
        if (has_value || in_tall_merge[r]) plan.rows.push_back(r);
    }
    return plan;
}

// The header cells and widths of the columns this sheet is the first to have.
Result<void> Stacker::write_new_headers(const xlsx::Worksheet& sheet, const SheetPlan& plan, StyleCopier& styles) {
    xlsx::Worksheet& target = current();
    for (std::uint32_t c : plan.new_columns) {
        const std::uint32_t out_col = plan.out_col[c];
        if (const xlsx::ColumnEntry* column = sheet.find_column(c)) {
            auto out_column = target.get_or_create_column(out_col);
            if (!out_column) return failure(out_column);
            (*out_column)->set_width(column->width);
        }
        if (plan.takes_header) continue;  // the header rows come with the sheet's rows
        for (std::uint32_t r = 1; r <= m_options.header_rows; ++r) {
            const xlsx::Cell* cell = sheet.find_cell(c, r);
            // A position under a merged header cell shows that cell's text, as its key does.
            const xlsx::Cell* shown = cell;
            for (const auto& merged : sheet.merged_ranges()) {
                if (!stacking::merges_several_cells(merged)) continue;
                const MergeArea area = area_of(merged);
                if (area.contains(r, c) && !area.is_top_left(r, c)) shown = sheet.find_cell(area.left, area.top);
            }
            if (cell == nullptr && shown == nullptr) continue;
            auto out_cell = target.get_or_create_cell(out_col, r);
            if (!out_cell) return failure(out_cell);
            if (cell != nullptr) (*out_cell)->style = styles.copy(cell->style);
            if (shown != nullptr) (*out_cell)->copy_plain_value(*shown);
        }
    }
    return {};
}

Place Stacker::place_of(std::size_t index) const {
    const std::size_t first_room = xlsx::max_row - m_start_offset;
    if (index < first_room) return {m_start_sheet, static_cast<std::uint32_t>(m_start_offset + 1 + index)};
    const std::size_t room = xlsx::max_row - m_options.header_rows;
    const std::size_t rest = index - first_room;
    return {m_start_sheet + 1 + rest / room, static_cast<std::uint32_t>(m_options.header_rows + 1 + rest % room)};
}

// Opens the continuation sheets `rows` more output rows need.
Result<void> Stacker::open_sheets_for(std::size_t rows) {
    if (rows == 0) return {};
    const std::size_t last = place_of(rows - 1).sheet;
    while (m_sheets.size() <= last) {
        if (auto opened = open_sheet(); !opened) return opened;
    }
    return {};
}

// "Sheet1 (2)", ...: the columns and header rows of the sheet before it.
Result<void> Stacker::open_sheet() {
    const xlsx::Worksheet& before = current();
    auto added = m_output.add_sheet(fmt::format("Sheet1 ({})", m_sheets.size() + 1));
    if (!added) return failure(added);
    xlsx::Worksheet& sheet = **added;
    for (const xlsx::ColumnEntry& entry : before.columns()) {
        for (std::uint32_t c = entry.min; c <= entry.max; ++c) {
            auto column = sheet.get_or_create_column(c);
            if (!column) return failure(column);
            const std::uint32_t min = (*column)->min, max = (*column)->max;
            **column = entry;
            (*column)->min = min;
            (*column)->max = max;
        }
    }
    for (const xlsx::Row& row : before.rows()) {
        if (row.number > m_options.header_rows) break;
        auto out_row = sheet.get_or_create_row(row.number);
        if (!out_row) return failure(out_row);
        (*out_row)->height = row.height;
        (*out_row)->custom_height = row.custom_height;
        for (const xlsx::Cell& cell : row.cells) {
            auto out_cell = sheet.get_or_create_cell(cell.col, row.number);
            if (!out_cell) return failure(out_cell);
            (*out_cell)->style = cell.style;
            (*out_cell)->set_value(cell.value());
        }
    }
    for (const auto& merged : before.merged_ranges()) {
        if (!merged.last || std::max(merged.first.row, merged.last->row) > m_options.header_rows) continue;
        if (auto copied = sheet.add_merge(merged.first, *merged.last); !copied) return failure(copied);
    }
    m_sheets.push_back(&sheet);
    return {};
}

// Adds the sheet's merged ranges that stay whole in the output; `kept` and
// `torn` get them in source positions. Returns the torn ones' texts.
Result<std::vector<std::string>> Stacker::move_merges(const xlsx::Worksheet& sheet, const SheetPlan& plan,
                                                      std::vector<MergeArea>& kept, std::vector<MergeArea>& torn) {
    const std::uint32_t header_rows = m_options.header_rows;
    std::vector<std::string> torn_texts;
    for (const auto& merged : sheet.merged_ranges()) {
        if (!stacking::merges_several_cells(merged)) {
            TLOG_INFO(log_target, "merged range {} covers a single cell, skipped", merged.text());
            continue;
        }
        const MergeArea area = area_of(merged);
        // A later sheet's header is not written, nor are its merges.
        if (area.bottom <= header_rows && !plan.takes_header) continue;
        const auto first = std::lower_bound(plan.rows.begin(), plan.rows.end(), area.top);
        // A one-row merge in a blank row left out goes with it.
        if (first == plan.rows.end() || *first != area.top) continue;
        const std::size_t top_index = static_cast<std::size_t>(first - plan.rows.begin());
        const std::size_t bottom_index = top_index + (area.bottom - area.top);
        bool whole = bottom_index < plan.rows.size() && plan.rows[bottom_index] == area.bottom &&
                     (area.top > header_rows || area.bottom <= header_rows);
        for (std::uint32_t c = area.left; whole && c < area.right; ++c) whole = plan.out_col[c + 1] == plan.out_col[c] + 1;
        const Place top_left = place_of(top_index);
        whole = whole && place_of(bottom_index).sheet == top_left.sheet;
        if (!whole) {
            torn.push_back(area);
            torn_texts.push_back(merged.text());
            continue;
        }
        // Corners in the order the source gave them.
        const auto moved = [&](const xlsx::CellRef& corner) {
            return xlsx::CellRef{plan.out_col[corner.col], top_left.row + (corner.row - area.top)};
        };
        if (auto added = m_sheets[top_left.sheet]->add_merge(moved(merged.first), moved(*merged.last)); !added) {
            return failure(added);
        }
        kept.push_back(area);
    }
    return torn_texts;
}

Result<void> Stacker::write_row_labels(xlsx::Worksheet& target, std::uint32_t row, const std::string& file_name,
                                       const std::string& sheet_name) {
    std::uint32_t col = 1;
    for (const auto* label : {m_options.source_column ? &file_name : nullptr,
                              m_options.sheet_column ? &sheet_name : nullptr}) {
        if (label == nullptr) continue;
        auto cell = target.get_or_create_cell(col++, row);
        if (!cell) return failure(cell);
        (*cell)->set_text_value(*label);
    }
    return {};
}

Result<void> Stacker::add_sheet(const xlsx::Worksheet& sheet, const std::string& file_name, const std::string& label,
                                StyleCopier& styles) {
    const std::uint32_t highest_row = sheet.highest_row();
    const std::uint32_t highest_col = sheet.highest_col();
    const Extent extent = extent_of(sheet);
    const SheetPlan plan = this->plan(sheet, extent);
    const std::uint32_t separator_rows = m_options.separator ? 1 : 0;
    // The sheet and its separator row must fit below what is there already.
    if (m_options.overflow == Overflow::Fail &&
        std::uint64_t{m_row_offset} + plan.rows.size() + separator_rows > xlsx::max_row) {
        return std::unexpected(Report(common::Failure{
            common::FailureKind::RowLimit, {}, {},
            fmt::format("too many rows to stack into one sheet: the sheet needs rows {} to {}, beyond the last row {}",
                        std::uint64_t{m_row_offset} + 1,
                        std::uint64_t{m_row_offset} + plan.rows.size() + separator_rows, xlsx::max_row)}));
    }

    if (auto written = write_new_headers(sheet, plan, styles); !written) return written;
    m_start_sheet = m_sheets.size() - 1;
    m_start_offset = m_row_offset;
    if (auto opened = open_sheets_for(plan.rows.size()); !opened) return opened;

    std::vector<MergeArea> kept;
    std::vector<MergeArea> torn;
    auto torn_texts = move_merges(sheet, plan, kept, torn);
    if (!torn_texts) return std::unexpected(torn_texts.error());
    if (!torn_texts->empty()) {
        m_outcome.warnings.push_back(fmt::format(
            "{}, sheet \"{}\": {} merged range(s) cannot stay whole in the output and keep only their top-left cell: {}",
            file_name, sheet.name(), torn_texts->size(), fmt::join(*torn_texts, ", ")));
    }
    MergeLookup merges(std::move(kept));
    MergeLookup torn_merges(std::move(torn));

    TLOG_INFO(log_target, "highest: row={}, col={}", highest_row, highest_col);
    m_height_row = 0;
    if (!m_options.align_columns) m_width_done.assign(std::size_t{highest_col} + 1, false);

    // Empty positions matter only to the per-position log lines; without
    // them the walk can go from cell to cell.
    const bool walk_positions =
        core_utils::log::enabled(Level::Warn, log_target) || core_utils::log::enabled(Level::Trace, log_target);
    const bool labels = m_prefix > 0;
    const std::vector<xlsx::Row>& rows = sheet.rows();
    auto row_it = rows.begin();
    for (std::size_t i = 0; i < plan.rows.size(); ++i) {
        const std::uint32_t r = plan.rows[i];
        const Place place = place_of(i);
        if (labels && r > m_options.header_rows) {
            if (auto written = write_row_labels(*m_sheets[place.sheet], place.row, file_name, sheet.name()); !written) {
                return written;
            }
        }
        if (highest_col == 0) continue;
        while (row_it != rows.end() && row_it->number < r) ++row_it;
        const xlsx::Row* row = (row_it != rows.end() && row_it->number == r) ? &*row_it : nullptr;
        const auto copy = [&](const xlsx::Cell& cell) -> Result<void> {
            if (const MergeArea* area = torn_merges.first_containing(r, cell.col); area && !area->is_top_left(r, cell.col)) {
                return {};
            }
            return copy_cell(sheet, *row, cell, place, plan.out_col[cell.col], styles, merges);
        };
        if (!walk_positions) {
            if (row == nullptr) continue;
            for (const auto& cell : row->cells) {
                if (m_stop_check.cell()) return std::unexpected(common::stopped());
                if (auto copied = copy(cell); !copied) return copied;
            }
            continue;
        }
        auto cell_it = row ? row->cells.begin() : std::vector<xlsx::Cell>::const_iterator{};
        for (std::uint32_t c = 1; c <= highest_col; ++c) {
            if (m_stop_check.cell()) return std::unexpected(common::stopped());
            TLOG_TRACE(log_target, "{}: \"{}\" -> \"{}\"", label, coordinate::to_xls_addr(r, c),
                       coordinate::to_xls_addr(place.row, plan.out_col[c]));
            while (row && cell_it != row->cells.end() && cell_it->col < c) ++cell_it;
            if (!row || cell_it == row->cells.end() || cell_it->col != c) {
                TLOG_WARN(log_target, "not found the cell: {}", coordinate::to_xls_addr(r, c));
                continue;
            }
            if (auto copied = copy(*cell_it); !copied) return copied;
        }
    }

    if (plan.takes_header) {
        m_header_taken = true;
        if (labels) {
            // The name columns' titles stand in the last header row.
            std::uint32_t col = 1;
            for (const auto& title : {m_options.source_column, m_options.sheet_column}) {
                if (!title) continue;
                auto cell = m_sheets.front()->get_or_create_cell(col++, m_options.header_rows);
                if (!cell) return failure(cell);
                (*cell)->set_text_value(*title);
            }
        }
    }
    if (!plan.rows.empty()) {
        const Place last = place_of(plan.rows.size() - 1);
        m_row_offset = last.row;
    }
    if (m_options.separator) return add_separator(extent);
    return {};
}

Result<void> Stacker::copy_cell(const xlsx::Worksheet& sheet, const xlsx::Row& row, const xlsx::Cell& cell,
                                Place place, std::uint32_t out_col, StyleCopier& styles, MergeLookup& merges) {
    const std::uint32_t r = row.number;
    const std::uint32_t c = cell.col;
    const std::uint32_t target_row = place.row;
    xlsx::Worksheet& target_sheet = *m_sheets[place.sheet];

    // Heights follow the rows; a later sheet's width for a column replaces an
    // earlier one's, unless columns are matched, when the first sheet having it sets it.
    if (m_height_row != r) {
        auto out_row = target_sheet.get_or_create_row(target_row);
        if (!out_row) return failure(out_row);
        (*out_row)->set_height(row.height);
        // The row receives the source row's cells; growing one cell at a time would leave a third of it unused.
        (*out_row)->cells.reserve((*out_row)->cells.size() + row.cells.size());
        m_height_row = r;
    }
    if (!m_options.align_columns && !m_width_done[c]) {
        const xlsx::ColumnEntry* column = sheet.find_column(c);
        if (column == nullptr) return std::unexpected(Report(fmt::format("get column dimension failed, col_num: {}", c)));
        auto out_column = target_sheet.get_or_create_column(out_col);
        if (!out_column) return failure(out_column);
        (*out_column)->set_width(column->width);
        m_width_done[c] = true;
    }

    auto target = target_sheet.get_or_create_cell(out_col, target_row);
    if (!target) return failure(target);
    (*target)->style = styles.copy(cell.style);
    if (cell.blank()) return {};

    TLOG_TRACE(log_target, "cell (row={}, col={}): {}", r, c, cell.text());
    if (const MergeArea* area = merges.first_containing(r, c); area && !area->is_top_left(r, c)) {
        TLOG_TRACE(log_target, "({}) -> skip", coordinate::to_xls_addr(target_row, out_col));
        return {};
    }
    TLOG_TRACE(log_target, "set_value  ({}) -> {}", coordinate::to_xls_addr(target_row, out_col), cell.text());
    // The value goes as it was read: its text would turn "007" into 7.
    (*target)->copy_plain_value(cell);
    return {};
}

Result<void> Stacker::add_separator(Extent extent) {
    // A sheet that filled the last row needs no separator: what follows starts a new sheet.
    if (m_row_offset >= xlsx::max_row) return {};
    ++m_row_offset;
    xlsx::Worksheet& target = current();
    if (auto inserted = target.insert_rows(m_row_offset, 1); !inserted) return failure(inserted);
    // Only a sheet wider than one column has something to merge across: a
    // sheet without cells would give "A5:5", a one-column sheet "A5:A5", and
    // spreadsheet applications refuse both.
    const std::uint32_t cols = m_spans_all ? m_out_cols : extent.cols;
    if (cols > 1) {
        auto merged =
            target.add_merge(fmt::format("A{}:{}{}", m_row_offset, coordinate::int_to_xls_col(cols), m_row_offset));
        if (!merged) return failure(merged);
    }
    if (auto cell = target.get_or_create_cell(1, m_row_offset); !cell) return failure(cell);
    return {};
}

}  // namespace

Result<Outcome> run(const Input& input, const common::Progress& progress) {
    const std::vector<fs::path>& sources = input.sources;
    const fs::path& output = input.output;
    const Options& options = input.options;
    if (options.align_columns && options.header_rows == 0) {
        return std::unexpected(Report("matching columns by header needs at least one header row"));
    }
    if (options.header_rows > max_header_rows) {
        return std::unexpected(Report(fmt::format("at most {} header rows, {} asked", max_header_rows, options.header_rows)));
    }
    if (auto refused = common::refuse_output_among_sources(sources, output); !refused) {
        return std::unexpected(refused.error());
    }

    xlsx::Workbook book = xlsx::Workbook::create();
    xlsx::Worksheet* sheet1 = book.find_sheet("Sheet1");
    if (sheet1 == nullptr) return std::unexpected(Report("not found the Sheet1"));

    Outcome outcome;
    Stacker stacker(book, *sheet1, options, outcome, progress);
    stacking::ReadAhead books(sources, progress);
    if (progress) progress(0, sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (progress.stop_requested()) return std::unexpected(common::stopped());
        auto source_book = books.next();
        if (!source_book) return std::unexpected(source_book.error());
        if (auto added = stacker.add_book(sources[i], *source_book); !added) return std::unexpected(added.error());
        if (progress) progress(i + 1, sources.size());
    }

    if (auto written = book.write(output); !written) {
        TLOG_ERROR(log_target, "write to book failed: {}", debug_form(written.error()));
        return common::write_failed(output, written, "write to book failed");
    }
    TLOG_INFO(log_target, "write to book successful, {}", to_utf8(output));
    return outcome;
}

Result<void> run(std::span<const fs::path> sources, const fs::path& output, const common::Progress& progress) {
    auto outcome = run(Input{.sources = {sources.begin(), sources.end()}, .output = output, .options = {}}, progress);
    if (!outcome) return std::unexpected(outcome.error());
    return {};
}

}  // namespace talvorlib::logic::multi_to_single_book::handle
