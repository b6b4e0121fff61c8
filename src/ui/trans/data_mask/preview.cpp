/*
 * Reads a workbook into per-sheet preview state for the masking rules page and turns the user's
 * per-column choices back into the engine's rules. read_preview opens the workbook. If that fails,
 * it returns a preview with only `failure` set. Otherwise read_sheet fills each sheet's header
 * texts, up to `rows` data rows below the header rows, and the detection's suggestions, which also
 * become the starting choices. rules_of walks every sheet's `chosen` map to build the rules.
 * sample_of renders one sample value the way the engine would.
 */
#include "ui/trans/data_mask/preview.hpp"

#include <algorithm>

#include <xlsx/cell_ref.hpp>
#include <xlsx/value.hpp>
#include <xlsx/workbook.hpp>

#include "logic/data_mask/detect.hpp"

namespace talvorlib::ui::trans::data_mask {

namespace {

using logic::data_mask::MaskKind;

SheetPreview read_sheet(const xlsx::Worksheet& sheet, std::uint32_t header_rows, std::size_t rows) {
    SheetPreview preview;
    preview.name = sheet.name();
    preview.columns = sheet.highest_col();
    // One header entry per column from 1 to `columns`, so `headers[column - 1]` is valid for every
    // column the page lists.
    for (std::uint32_t column = 1; column <= preview.columns; ++column) {
        preview.headers.push_back(logic::data_mask::column_header(sheet, column, header_rows));
    }
    for (const xlsx::Row& row : sheet.rows()) {
        // Rows inside the header band are skipped. With header_rows 2, data starts at row 3.
        if (row.number <= header_rows) continue;
        // Checked before a row is added, so at most `rows` entries are kept; with `rows` 0 none
        // are.
        if (preview.rows.size() == rows) break;
        // Every row gets exactly `columns` strings, all empty at first. Blank or out-of-range
        // cells stay empty, and the sample table treats empty as nothing to draw.
        std::vector<std::string>& texts = preview.rows.emplace_back(preview.columns);
        for (const xlsx::Cell& cell : row.cells) {
            if (cell.col >= 1 && cell.col <= preview.columns && !cell.blank()) {
                texts[cell.col - 1] = cell.text();
            }
        }
    }
    for (const auto& suggestion : logic::data_mask::suggest_columns(sheet, header_rows)) {
        // Keyed by column, so a second suggestion for the same column replaces the first.
        preview.suggested[suggestion.column] = suggestion.mask;
    }
    // The choices start as the suggestions; column_rules later edits only `chosen`.
    preview.chosen = preview.suggested;
    return preview;
}

}  // namespace

MaskPreview read_preview(const std::filesystem::path& file, std::uint32_t header_rows, std::size_t rows) {
    MaskPreview preview;
    preview.file = file;
    preview.header_rows = header_rows;
    auto book = xlsx::Workbook::read(file);
    if (!book) {
        preview.failure = logic::common::reading_failure(file, book.error(), "read the workbook to preview");
        return preview;
    }
    // Sheets keep the workbook's order; the rules page's sheet index points into this vector.
    for (std::size_t i = 0; i < book->sheet_count(); ++i) {
        preview.sheets.push_back(read_sheet(*book->sheet(i), header_rows, rows));
    }
    return preview;
}

const std::vector<Mask>& offered_masks() {
    // Built once on first call and shared after that. Each entry is a default Mask with only its
    // kind set.
    static const std::vector<Mask> masks = [] {
        std::vector<Mask> all;
        for (MaskKind kind : {MaskKind::IdCard, MaskKind::Phone, MaskKind::BankCard, MaskKind::Name, MaskKind::Email,
                              MaskKind::Address, MaskKind::Pseudonym, MaskKind::Drop}) {
            Mask mask;
            mask.kind = kind;
            all.push_back(mask);
        }
        return all;
    }();
    return masks;
}

std::vector<logic::data_mask::handle::ColumnRule> rules_of(const MaskPreview& preview) {
    std::vector<logic::data_mask::handle::ColumnRule> rules;
    for (const SheetPreview& sheet : preview.sheets) {
        // The map is ordered by column, so rules come sheet by sheet with ascending columns;
        // column 3 becomes the letters "C".
        for (const auto& [column, mask] : sheet.chosen) {
            rules.push_back({sheet.name, xlsx::column_letters(column), mask});
        }
    }
    return rules;
}

std::string sample_of(const Mask& mask, const std::string& text, const logic::data_mask::PseudonymKey& key) {
    // An empty value gives an empty sample without calling apply_mask.
    if (text.empty()) return {};
    return logic::data_mask::apply_mask(mask, text, key);
}

}  // namespace talvorlib::ui::trans::data_mask
