/*
 * Copies each chosen sheet of each source workbook into a sheet of its own in one new workbook.
 * run removes the new workbook's default sheet, then takes the sources' workbooks in order. For
 * each sheet it asks one SheetNames for a name; that object's state lasts the whole run, so
 * duplicates across files are caught. copy_sheet then copies merges first and then cells with
 * styles, widths and heights. The file is written only after every source is copied.
 */
#include "logic/multi_to_single_sheet/handle.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <fmt/format.h>
#include <xlsx/workbook.hpp>

#include "defs/table/coordinate.hpp"
#include "defs/table/text.hpp"
#include "logic/common/failure.hpp"
#include "logic/common/output_guard.hpp"
#include "logic/common/read_warnings.hpp"
#include "logic/stacking/read_ahead.hpp"
#include "logic/stacking/sheet_copy.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::logic::multi_to_single_sheet::handle {

namespace fs = std::filesystem;
using defs::table::text::append_utf8;
using defs::error::Report;
using defs::error::Result;
using common::failure;
using utils::xlsx::path::to_utf8;

namespace {

// Excel's limit on a sheet name, in UTF-16 code units.
constexpr std::size_t max_sheet_name_units = 31;

// Besides the listed punctuation, control characters below 0x20 and DEL are refused.
bool refused_in_sheet_names(char32_t c) {
    switch (c) {
        case U':': case U'\\': case U'/': case U'?': case U'*': case U'[': case U']': return true;
        default: return c < 0x20 || c == 0x7f;
    }
}

// Only ASCII letters are folded, so names differing only in the case of non-ASCII letters count as
// different.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Spreadsheet applications do not tell "Shop1_Jan" and "shop1_Jan" apart.
std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// "{stem}_{sheet}" with the characters sheet names may not hold replaced, uncut.
std::vector<char32_t> sanitised_name(std::string_view file_stem, std::string_view sheet_name) {
    // Decoded to code points so cut_name can count UTF-16 units. Only a leading apostrophe is
    // fixed here; a trailing one depends on where the name is cut and is handled there.
    std::vector<char32_t> chars = defs::table::text::decode_lossy(fmt::format("{}_{}", file_stem, sheet_name));
    for (auto& c : chars) {
        if (refused_in_sheet_names(c)) c = U'_';
    }
    if (!chars.empty() && chars.front() == U'\'') chars.front() = U'_';
    return chars;
}

// The name cut to 31 UTF-16 units, never inside a character, with `suffix`
// (ASCII) taking the place of the last characters when given.
std::string cut_name(const std::vector<char32_t>& chars, std::string_view suffix = {}) {
    // A suffix "~2" leaves 29 units. A code point at or above U+10000 takes two units: 30 BMP
    // characters followed by an emoji stop at 30, because 30 + 2 exceeds 31.
    const std::size_t room = max_sheet_name_units - suffix.size();
    std::size_t units = 0;
    std::size_t kept = 0;
    for (; kept < chars.size(); ++kept) {
        const std::size_t width = chars[kept] >= 0x10000 ? 2 : 1;
        if (units + width > room) break;
        units += width;
    }
    std::string name;
    name.reserve(kept * 3 + suffix.size());
    for (std::size_t i = 0; i < kept; ++i) {
        // An apostrophe may not end a sheet name.
        append_utf8(name, (i + 1 == kept && suffix.empty() && chars[i] == U'\'') ? U'_' : chars[i]);
    }
    name += suffix;
    return name;
}

// Hands out the output sheet names of one run. Two sheets whose names are
// the same (but for letter case) fail the run: the user chose the same file
// twice, or two files of the same name. Long names that only meet once cut
// to 31 units, common with long Chinese report names and several sheets,
// are told apart by "~2", "~3", ... in place of their last characters.
class SheetNames {
public:
    // The duplicate test uses the folded uncut name, so two names equal in their first 31 units
    // but differing later are not an error. The second one gets "~2" in place of its last two
    // units, then "~3" and so on; "~10" needs three units and leaves 28.
    Result<std::string> next(std::string_view file_stem, std::string_view sheet_name, const fs::path& source) {
        const std::vector<char32_t> chars = sanitised_name(file_stem, sheet_name);
        std::string whole;
        for (char32_t c : chars) append_utf8(whole, c);
        const std::string whole_key = folded(whole);
        for (std::size_t i = 0; i < m_whole.size(); ++i) {
            // m_given[i] is the name handed to the earlier sheet, shown in the message so the user
            // sees which output it collided with.
            if (m_whole[i] == whole_key) {
                return std::unexpected(Report(common::Failure{
                    common::FailureKind::SameSheetName, source, std::string(sheet_name),
                    fmt::format("name duplicate.: sheet \"{}\" of {} would be named \"{}\" like an earlier sheet",
                                sheet_name, to_utf8(source), m_given[i])}));
            }
        }
        std::string name = cut_name(chars);
        // taken compares folded names, so "~n" also avoids a clash that differs only in letter
        // case.
        for (unsigned n = 2; taken(name); ++n) name = cut_name(chars, fmt::format("~{}", n));
        // The three vectors grow together, so index i refers to the same sheet in each.
        m_whole.push_back(whole_key);
        m_given.push_back(name);
        m_given_keys.push_back(folded(name));
        return name;
    }

private:
    bool taken(const std::string& name) const {
        return std::find(m_given_keys.begin(), m_given_keys.end(), folded(name)) != m_given_keys.end();
    }

    std::vector<std::string> m_whole;       // folded uncut names, in order
    std::vector<std::string> m_given;       // the names given
    std::vector<std::string> m_given_keys;  // the same, folded
};

// Only ranges covering several cells are added to the target. Their areas are kept so copy_sheet
// can tell whether a cell lies inside a merge. The first add_merge failure stops the copy.
Result<stacking::MergeLookup> copy_merges(const xlsx::Worksheet& sheet, xlsx::Worksheet& target) {
    std::vector<stacking::MergeArea> areas;
    areas.reserve(sheet.merged_ranges().size());
    for (const auto& merged : sheet.merged_ranges()) {
        if (!stacking::merges_several_cells(merged)) continue;
        const std::string text = merged.text();
        if (auto added = target.add_merge(text); !added) return failure(added);
        areas.push_back(
            stacking::MergeArea::from_corners(merged.first.row, merged.first.col, merged.last->row, merged.last->col));
    }
    return stacking::MergeLookup(std::move(areas));
}

Result<void> copy_sheet(const xlsx::Worksheet& sheet, xlsx::Worksheet& target, stacking::StyleCopier& styles,
                        const SkippedCell& skipped, common::StopCheck& stop_check) {
    auto merges = copy_merges(sheet, target);
    if (!merges) return std::unexpected(merges.error());

    // Indexed by column number, so the size is highest_col + 1. A column's width is set once, at
    // its first cell, and only for columns that hold a cell.
    std::vector<bool> width_done(std::size_t{sheet.highest_col()} + 1, false);
    target.reserve_rows(sheet.rows().size());
    for (const xlsx::Row& row : sheet.rows()) {
        // A row is created and given its height at its first cell, so a source row with no cells
        // is not created.
        bool height_done = false;
        for (const xlsx::Cell& cell : row.cells) {
            // Polled for every cell, so a stop request ends even a long sheet mid-copy.
            if (stop_check.cell()) return std::unexpected(common::stopped());
            if (!height_done) {
                auto out_row = target.get_or_create_row(row.number);
                if (!out_row) return failure(out_row);
                (*out_row)->set_height(row.height);
                // The row receives the source row's cells; growing one at a time would leave a third unused.
                (*out_row)->cells.reserve(row.cells.size());
                height_done = true;
            }
            if (!width_done[cell.col]) {
                const xlsx::ColumnEntry* column = sheet.find_column(cell.col);
                // A cell whose column has no dimension entry fails the whole copy.
                if (column == nullptr) {
                    return std::unexpected(Report(fmt::format("get column dimension failed, col_num: {}", cell.col)));
                }
                auto out_column = target.get_or_create_column(cell.col);
                if (!out_column) return failure(out_column);
                (*out_column)->set_width(column->width);
                width_done[cell.col] = true;
            }
            auto out_cell = target.get_or_create_cell(cell.col, row.number);
            if (!out_cell) return failure(out_cell);
            (*out_cell)->style = styles.copy(cell.style);
            if (cell.blank()) continue;

            const stacking::MergeArea* area = merges->first_containing(row.number, cell.col);
            // Cells keep their positions, so the reported address is the same in the source and
            // the output.
            if (area && !area->is_top_left(row.number, cell.col)) {
                if (skipped) skipped(defs::table::coordinate::to_xls_addr(row.number, cell.col));
                continue;
            }
            (*out_cell)->copy_plain_value(cell);
        }
    }
    return {};
}

}  // namespace

// Uses the same sanitising and cutting as SheetNames, but without the duplicate check or the "~n"
// suffix.
std::string form_sheet_name(std::string_view file_stem, std::string_view sheet_name) {
    return cut_name(sanitised_name(file_stem, sheet_name));
}

Result<void> run(std::span<const fs::path> sources, const fs::path& output, const common::Progress& progress) {
    // Runs with no skipped-cell callback.
    return run(sources, output, progress, SkippedCell{});
}

Result<void> run(std::span<const fs::path> sources, const fs::path& output, const common::Progress& progress,
                 const SkippedCell& skipped) {
    // Runs with a default sheet choice and an empty warn.
    return run(sources, output, stacking::SheetChoice{}, progress, skipped, stacking::Warn{});
}

Result<void> run(std::span<const fs::path> sources, const fs::path& output, const stacking::SheetChoice& sheets,
                 const common::Progress& progress, const SkippedCell& skipped, const stacking::Warn& warn) {
    // Checked before any file is read, so a source is never overwritten.
    if (auto refused = common::refuse_output_among_sources(sources, output); !refused) return refused;
    // A workbook needs at least one sheet; without sources there would be none.
    if (sources.empty()) return std::unexpected(Report("no source workbooks given, so there is no sheet to write"));

    xlsx::Workbook book = xlsx::Workbook::create();
    // The new workbook starts with one sheet; removing it leaves only the copied sheets.
    if (!book.remove_sheet(0)) return std::unexpected(Report("remove default sheet failed"));

    SheetNames names;
    common::StopCheck stop_check(progress);
    // books.next() yields the sources' workbooks in order; a read error is returned as it is.
    stacking::ReadAhead books(sources, progress);
    if (progress) progress(0, sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Checked between files as well as per cell.
        if (progress.stop_requested()) return std::unexpected(common::stopped());
        const fs::path& source = sources[i];
        auto source_book = books.next();
        if (!source_book) return std::unexpected(source_book.error());
        auto stem = stacking::xlsx_file_stem(source);
        if (!stem) return std::unexpected(common::within(stem.error(), source, "the file's name"));

        if (warn) common::pass_on_read_warnings(*source_book, source, warn);
        // A fresh StyleCopier per source, since styles belong to the workbook they were read from.
        stacking::StyleCopier styles(*source_book, book);
        // Here the file name and warn are passed, so a named sheet a source lacks is reported and
        // the run goes on.
        for (std::size_t s : stacking::chosen_sheets(*source_book, sheets, to_utf8(source.filename()), warn)) {
            const xlsx::Worksheet& sheet = *source_book->sheet(s);
            auto name = names.next(*stem, sheet.name(), source);
            if (!name) return std::unexpected(name.error());
            auto target = book.add_sheet(*name);
            if (!target) return failure(target);
            if (auto copied = copy_sheet(sheet, **target, styles, skipped, stop_check); !copied) {
                return std::unexpected(common::within(
                    copied.error(), source, fmt::format("copying sheet \"{}\" of {} failed", sheet.name(), to_utf8(source))));
            }
        }
        if (progress) progress(i + 1, sources.size());
    }

    // Reached when the sheet choice matches no sheet in any source.
    if (book.sheet_count() == 0) {
        return std::unexpected(Report("none of the sources has a sheet chosen, so there is no sheet to write"));
    }
    if (auto written = book.write(output); !written) {
        return common::write_failed(output, written, "Failed to write Excel file");
    }
    return {};
}

}  // namespace talvorlib::logic::multi_to_single_sheet::handle
