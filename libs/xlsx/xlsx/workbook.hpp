#pragma once
// A whole .xlsx workbook in memory: its sheets in workbook order and its styles.
//
//   auto book = xlsx::Workbook::read("in.xlsx");          // every sheet loaded
//   if (!book) { log(book.error().text()); return; }
//   xlsx::Worksheet* sheet = book->find_sheet("Sheet1");  // exact name
//   auto out = xlsx::Workbook::create();                  // one sheet, "Sheet1"
//   xlsx::Cell* cell = *out.sheet(0)->get_or_create_cell("B2");
//   cell->style = out.intern_style(book->style(src_cell.style));
//   cell->value = xlsx::plain_value(src_cell.value);        // as read: "007" stays text
//   if (auto written = out.write("out.xlsx"); !written) { ... }
//
// Reading is bounded (ReadOptions) and tolerant of what the common writers
// produce; every failure is an Error naming the file. A workbook read from a file
// and written back keeps what this layer does not model (drawings, charts,
// defined names, theme, untouched sheets) as it was.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <xlsx/cell_ref.hpp>
#include <xlsx/error.hpp>
#include <xlsx/style.hpp>
#include <xlsx/worksheet.hpp>

namespace xlsx {

namespace detail {
struct WorkbookSource;
struct WorkbookAccess;
}

// What a workbook read from a file holds beyond its model (cells, styles,
// merges, widths, heights, sheet names and visibility), and so carries as it
// was into a copy written back.
struct UnmodelledContent {
    struct SheetElements {
        std::string sheet;
        std::vector<std::string> elements;  // local names: "legacyDrawing", "tableParts", "hyperlinks", ...
    };
    std::vector<std::string> parts;  // package part names in archive order: "xl/comments1.xml", "docProps/core.xml"
    // Children of the workbook part besides the sheet list and the settings this
    // layer writes itself: "definedNames", "pivotCaches", "externalReferences", ...
    std::vector<std::string> workbook_elements;
    std::vector<SheetElements> sheets;  // only sheets that hold some
    std::vector<std::string> sheets_without_cells;  // chart and dialog sheets, by name
};

// Something of the file that a read left out of the model and a user should
// hear of; the read itself succeeded. The sheet names what was left out, so a
// program can word the warning in its own language; `text` says it in English.
struct ReadWarning {
    enum class Kind : std::uint8_t {
        ChartSheetSkipped,   // a sheet holding only a chart (.xls)
        MacroSheetSkipped,   // an Excel 4.0 macro sheet (.xls)
        ModuleSheetSkipped,  // a Visual Basic module sheet (.xls)
        OtherSheetSkipped,   // a sheet of a kind the format does not define (.xls)
    };
    Kind kind = Kind::ChartSheetSkipped;
    std::string sheet;
    std::string text;  // "chart sheet 'Chart1' skipped"

    bool operator==(const ReadWarning&) const = default;
};

struct ReadOptions {
    // Total bytes all parts may inflate to, counted while inflating.
    std::uint64_t max_decompressed_bytes = std::uint64_t{1} << 30;
    // Total cells over all sheets.
    std::uint64_t max_cells = 20'000'000;
};

class Workbook;

// The rows of one sheet handed to the writer one at a time while the file is
// written, so that a job producing a big sheet never holds it whole.
struct RowStream {
    // The range the rows' cells will span (the first and last row holding a
    // cell, the lowest and highest column), written before the rows as the
    // sheet's dimension; nothing when no row will hold a cell.
    std::optional<std::pair<CellRef, CellRef>> extent;
    // The next row, with rising row numbers and its cells sorted by column
    // (valid until the next call); nullptr after the last. An error ends the
    // write: nothing is written and the error is returned.
    std::function<std::expected<const Row*, Error>()> next;
};

// Writes `book` to `path` as Workbook::write does, with the rows of its sheet
// at `sheet_index` (which holds no rows itself) taken from `rows` as they come.
std::expected<void, Error> write_streamed(const Workbook& book, std::size_t sheet_index, RowStream& rows,
                                          const std::filesystem::path& path);

class Workbook {
public:
    // A new workbook with exactly one empty sheet, "Sheet1", and the default style as id 0.
    static Workbook create();
    // Reads the file with every sheet loaded.
    static std::expected<Workbook, Error> read(const std::filesystem::path& path, const ReadOptions& options = {});

    // Writes the workbook to `path` atomically: first to "<path>tmp" (out.xlsx ->
    // out.xlsxtmp; a path without an extension gets "<path>.tmp"), then renamed
    // over `path`. On failure the temporary file is removed and `path` is untouched.
    std::expected<void, Error> write(const std::filesystem::path& path) const;

    // What a written copy would carry from the file read; empty for a created workbook.
    UnmodelledContent unmodelled_content() const;
    // Lets go of the file the workbook was read from: the next write builds
    // every part from the model alone and carries nothing else of the file
    // (no comments, drawings, defined names, document properties, pivot
    // caches, ...). Sheets without cells (chart and dialog sheets) are removed;
    // at least one sheet stays, emptied of nothing.
    void forget_source();
    // What the read left out, in the order met; empty for a created workbook.
    const std::vector<ReadWarning>& warnings() const { return m_warnings; }

    Workbook(Workbook&&) noexcept;
    Workbook& operator=(Workbook&&) noexcept;
    ~Workbook();

    // --- sheets, in workbook order ------------------------------------------
    std::size_t sheet_count() const { return m_sheets.size(); }
    Worksheet* sheet(std::size_t index);
    const Worksheet* sheet(std::size_t index) const;
    // The first sheet whose name equals `name` byte for byte; nullptr when none.
    Worksheet* find_sheet(std::string_view name);
    const Worksheet* find_sheet(std::string_view name) const;
    std::optional<std::size_t> sheet_index(std::string_view name) const;
    std::vector<std::string> sheet_names() const;

    // Whether a new sheet may take this name. An exact match with an existing
    // name fails with "name duplicate."; names Excel refuses fail too: empty,
    // longer than 31 characters, containing : \ / ? * [ ], starting or ending
    // with an apostrophe, "History", or equal to an existing name but for
    // letter case.
    std::expected<void, Error> check_sheet_name(std::string_view name) const;
    // Appends an empty sheet after check_sheet_name.
    std::expected<Worksheet*, Error> add_sheet(std::string name);
    // Appends a copy of `sheet` (cells keep their style ids, which must be ids
    // of this workbook) under `name`.
    std::expected<Worksheet*, Error> add_sheet_copy(const Worksheet& sheet, std::string name);
    // Removes the sheet at `index`; false when there is none.
    bool remove_sheet(std::size_t index);

    // Dates count from 1904-01-01 instead of 1900-01-00; serials are kept as read.
    bool date1904() const { return m_date1904; }
    void set_date1904(bool value);

    // --- styles -------------------------------------------------------------
    // The style with this id; the default style (id 0) for ids out of range.
    const Style& style(StyleId id) const;
    // The id of an equal style, added when there is none yet. O(1) on average.
    StyleId intern_style(const Style& style);
    std::size_t style_count() const { return m_styles.size(); }

private:
    Workbook();
    friend struct detail::WorkbookAccess;

    std::vector<std::unique_ptr<Worksheet>> m_sheets;
    std::vector<Style> m_styles;
    std::unordered_map<Style, StyleId> m_style_ids;
    bool m_date1904 = false;
    // Set when the sheet list, styles or workbook settings change.
    bool m_structure_modified = true;
    std::size_t m_original_style_count = 0;
    // The package the workbook was read from; null for a created workbook.
    std::unique_ptr<detail::WorkbookSource> m_source;
    std::vector<ReadWarning> m_warnings;
};

}  // namespace xlsx
