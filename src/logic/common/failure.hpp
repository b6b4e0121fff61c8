#pragma once
// Every failure a user can meet, in one table: what kind it is, the file it
// is about, and the one Chinese line that names the file, says what is wrong
// and what to do. The technical chain (the engine's and the reader's own
// words, with the full path) follows it for whoever helps.
//
// A failure is made where it is known, from the workbook layer's typed error
// or the engine's own check; made into a report it keeps itself as the
// report's cause, its line as the message and its detail as the chain's end:
//
//     if (!book) return std::unexpected(Report(reading_failure(path, book.error())));
//     report.chain();                  // "文件“a.xlsx”不是有效的 Excel 文件…: /data/a.xlsx: not a zip archive"
//     report.cause<Failure>()->kind;   // FailureKind::NotWorkbook

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include <xlsx/error.hpp>

#include "defs/error.hpp"
#include "defs/table/table.hpp"

namespace talvorlib::logic::common {

enum class FailureKind {
    // An input that cannot be read.
    NotWorkbook,  // damaged, or not a workbook of a format we read
    Encrypted,
    Missing,
    Locked,        // held by another program
    AccessDenied,  // this user may not read it
    TooLarge,      // more cells than the reader takes, or than memory holds
    WebPage,       // a web page saved under a workbook's name
    TextFile,      // text saved under a workbook's name
    InvalidText,   // a text table that cannot be read as text
    SheetMissing,
    KeyColumnMissing,  // the join: some sheets have a key column, others not
    SameSheetName,     // a sheet would take the name of an earlier one (a file chosen twice)
    // The output that cannot be written.
    OutputFolderMissing,
    OutputNotWritable,
    OutputLocked,
    NoSpace,
    OutputAmongInputs,
    OutputLegacyName,  // an .xls or .et name for what is always an .xlsx workbook
    RowLimit,          // the stacked rows pass the last row of a sheet
    // A page's own check refused the run before the engine started; the page
    // words the line itself (it knows the steps to go back to), held in `detail`.
    Explained,
    // Anything else: the technical chain is all there is to say.
    Unexpected,
};

struct Failure {
    FailureKind kind = FailureKind::Unexpected;
    // The file concerned, an input or the output; named by its name alone in
    // the line, in full in the detail. Empty when no file is concerned.
    std::filesystem::path file;
    // SheetMissing: the sheet as the user named it ("Sheet1", or "第 2 个").
    std::string sheet;
    // The technical chain, in the engine's and the reader's words; for
    // Explained, the page's line.
    std::string detail;

    // The Chinese line.
    std::string display() const;
    std::optional<std::string> source_text() const;
    bool operator==(const Failure&) const = default;
};

// Reading the input `file` failed in the workbook layer. `context` (English,
// for the technical chain) says what was being read.
Failure reading_failure(const std::filesystem::path& file, const xlsx::Error& error, std::string_view context = {});
// Writing the output failed in the workbook layer.
Failure writing_failure(const std::filesystem::path& output, const xlsx::Error& error, std::string_view context = {});
// Opening the sheet `sheet` of the input `file` through the rule modes'
// accessor failed: the sheet is missing, or the book cannot be read.
Failure sheet_failure(const std::filesystem::path& file, const defs::table::table::SheetID& sheet,
                      const defs::error::Errorx& error, std::string_view context = {});

// The same as reports, for an engine's early return.
template <class T>
std::unexpected<defs::error::Report> read_failed(const std::filesystem::path& file,
                                                 const std::expected<T, xlsx::Error>& result,
                                                 std::string_view context = {}) {
    return std::unexpected(defs::error::Report(reading_failure(file, result.error(), context)));
}
template <class T>
std::unexpected<defs::error::Report> write_failed(const std::filesystem::path& output,
                                                  const std::expected<T, xlsx::Error>& result,
                                                  std::string_view context = {}) {
    return std::unexpected(defs::error::Report(writing_failure(output, result.error(), context)));
}

// A workbook-layer call on the output's model failed (a merge, a row): no
// file of the user's is at fault, so the failure is Unexpected.
template <class T>
std::unexpected<defs::error::Report> failure(const std::expected<T, xlsx::Error>& result) {
    return std::unexpected(defs::error::Report(Failure{FailureKind::Unexpected, {}, {}, result.error().text()}));
}

// The report of a step that worked on `file`, with `context` (English) at the
// head of its technical chain; its line stays first. A failure that names no
// file yet is given `file`; a report without a Failure becomes Unexpected.
defs::error::Report within(const defs::error::Report& report, const std::filesystem::path& file,
                           std::string_view context);

// A report whose cause is a Failure, as it is; any other becomes an
// Unexpected failure carrying its chain, so that nothing reaches a user
// without a Chinese line.
defs::error::Report for_user(const defs::error::Report& report);

// The two parts of a failed run as a user sees them: the line (a page's own
// explanation, or the failure's line) and the technical chain beneath it.
struct FailureText {
    std::string line;
    std::string technical;
};
FailureText failure_text(const defs::error::Report& report);

}  // namespace talvorlib::logic::common
