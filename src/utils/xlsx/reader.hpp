#pragma once
// SheetReader: the top-left block of one sheet as rows of text cells, each as
// a spreadsheet program shows it (through its number format), for the preview
// table in which the user picks cells and columns. It never writes.
//
//   auto reader = SheetReader::open(path, SheetID::name("Sheet1"));
//   if (!reader) { return Report(reader.error()); }
//   reader->max_cols = std::numeric_limits<std::uint64_t>::max();
//   if (auto read = reader->read_data(); !read) { ... }
//   use(reader->rows);

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include <xlsx/error.hpp>
#include <xlsx/workbook.hpp>

#include "defs/error.hpp"
#include "defs/header.hpp"
#include "defs/table/table.hpp"

namespace talvorlib::utils::xlsx::reader {

using defs::error::Errorx;
using defs::header::SheetParam;
using defs::table::table::Row;
using defs::table::table::SheetID;

struct SheetReader {
    // The workbook's path as given.
    std::string path;
    // Carried for the caller; the reading does not use it.
    SheetParam sheet_param;
    // read_data appends here.
    std::vector<Row> rows;
    SheetID sheet_id;
    ::xlsx::Workbook book;
    // The largest number of rows and columns read_data takes; only the low 32
    // bits count. Callers set them directly.
    std::uint64_t max_rows = 5;
    std::uint64_t max_cols = 5;

    // Reads the whole workbook (every sheet); the sheet is looked up by read_data.
    // A file that is missing or cannot be read as a workbook gives the reader's error.
    static std::expected<SheetReader, ::xlsx::Error> open(std::string path, SheetID sheet_id);

    // Replaces sheet_param and hands the reader back.
    SheetReader& with_sheet_param(const SheetParam& param) & {
        sheet_param = param;
        return *this;
    }
    SheetReader&& with_sheet_param(const SheetParam& param) && {
        sheet_param = param;
        return std::move(*this);
    }

    // Appends the block from A1 of the smaller of the used rows and max_rows by
    // the smaller of the used columns and max_cols: a full rectangle, with ""
    // where the sheet has no cell. Errorx::SheetNotFound (rows unchanged) when
    // the sheet is not in the workbook.
    std::expected<void, Errorx> read_data();

    // How far a preview may reach: a stray cell at XFD1048576 must not make
    // it build billions of empty cells.
    struct Limits {
        std::uint32_t rows = 100'000;
        std::uint32_t cols = 1'000;
        std::uint64_t cells = 2'000'000;
    };
    // The block read_bounded took, and whether cells of the sheet lie outside it.
    struct Extent {
        std::uint32_t rows = 0;
        std::uint32_t cols = 0;
        bool cut = false;
        bool operator==(const Extent&) const = default;
    };
    // Like read_data, with the block from A1 to the highest row and column
    // that hold a cell within the row and column limits, and fewer rows when
    // the block would exceed the cell limit. Sets max_rows and max_cols to
    // the block read.
    std::expected<Extent, Errorx> read_bounded(const Limits& limits);
};

}  // namespace talvorlib::utils::xlsx::reader
