/*
 * Writes the outcome of a masking run to a new workbook with two sheets: one row per masked
 * column, and one row per part left out with its reason. titled_sheet adds a sheet with a title
 * row and column widths. A RowWriter then fills the rows below it, one value per column from the
 * left. The sheet at index 0 is removed before the rows are written, and the first cell or write
 * that fails ends the run with an error.
 */
#include "logic/data_mask/report.hpp"

#include <initializer_list>
#include <string>

#include <xlsx/workbook.hpp>

namespace talvorlib::logic::data_mask {

using defs::error::Report;
using defs::error::Result;

namespace {

// Each value into the next row of the sheet: texts as text, counts as numbers.
class RowWriter {
public:
    explicit RowWriter(xlsx::Worksheet& sheet) : m_sheet(sheet) {}

    // Each call first moves to the next row, starting at row 1, and puts the values in columns 1,
    // 2, and so on in the order given.
    Result<void> put(std::initializer_list<xlsx::CellValue> values) {
        ++m_row;
        std::uint32_t column = 0;
        for (const auto& value : values) {
            auto cell = m_sheet.get_or_create_cell(++column, m_row);
            if (!cell) return std::unexpected(Report(cell.error()));
            (*cell)->set_value(value);
        }
        return {};
    }

private:
    xlsx::Worksheet& m_sheet;
    std::uint32_t m_row = 0;
};

Result<xlsx::Worksheet*> titled_sheet(xlsx::Workbook& book, const char* name,
                                      std::initializer_list<std::pair<const char*, double>> columns) {
    auto sheet = book.add_sheet(name);
    if (!sheet) return std::unexpected(Report(sheet.error()));
    std::uint32_t column = 0;
    for (const auto& [title, width] : columns) {
        auto cell = (*sheet)->get_or_create_cell(++column, 1);
        if (!cell) return std::unexpected(Report(cell.error()));
        (*cell)->set_text_value(title);
        // A column entry that cannot be made keeps its default width; this is not treated as an
        // error.
        if (auto entry = (*sheet)->get_or_create_column(column)) (*entry)->set_width(width);
    }
    return *sheet;
}

}  // namespace

Result<void> write_report(const handle::Outcome& outcome, const std::filesystem::path& path) {
    xlsx::Workbook book = xlsx::Workbook::create();
    auto details = titled_sheet(book, "脱敏明细", {{"文件", 30}, {"工作表", 16}, {"列", 24}, {"类型", 16}, {"脱敏单元格数", 14}});
    if (!details) return std::unexpected(details.error());
    auto left_out = titled_sheet(book, "未保留的部分", {{"文件", 30}, {"部分", 48}, {"原因", 48}});
    if (!left_out) return std::unexpected(left_out.error());
    book.remove_sheet(0);

    RowWriter detail_rows(**details);
    (void)detail_rows.put({});  // the title row
    for (const auto& column : outcome.columns) {
        auto put = detail_rows.put({column.file, column.sheet, column.column, column.kind,
                                    static_cast<double>(column.cells)});
        if (!put) return put;
    }
    RowWriter left_out_rows(**left_out);
    (void)left_out_rows.put({});
    for (const auto& part : outcome.left_out) {
        auto put = left_out_rows.put({part.file, part.part, part.reason});
        if (!put) return put;
    }
    if (auto written = book.write(path); !written) {
        // The workbook's own error is kept, with context naming the report write.
        return std::unexpected(Report(written.error()).context("write the masking report failed"));
    }
    return {};
}

}  // namespace talvorlib::logic::data_mask
