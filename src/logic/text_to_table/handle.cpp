/*
 * Converts delimited text files into an xlsx workbook, either one sheet per file or all files
 * stacked in one sheet. In the per-file path, each file becomes a FileRows source that opens its
 * file only when the writer reaches its sheet. Errors raised inside the writer are kept in a
 * shared Report, so that run returns them instead of the writer's generic error. In the one-sheet
 * path, the files fill sheet 0 in order and the book is written at the end. Both paths share a
 * StopCheck fed by cell counts, report progress per file, and add empty-file warnings to the
 * Outcome.
 */
#include "logic/text_to_table/handle.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include <fmt/format.h>
#include <xlsx/row_source.hpp>
#include <xlsx/workbook.hpp>

#include "logic/common/failure.hpp"
#include "logic/common/output_guard.hpp"
#include "utils/xlsx/path.hpp"

namespace talvorlib::logic::text_to_table::handle {

namespace fs = std::filesystem;
using defs::error::Report;
using defs::error::Result;
using utils::xlsx::path::to_utf8;

namespace {

// Only ASCII letters are lowercased. Other bytes, including UTF-8 sequences, stay as they are, so
// only ASCII letters compare without regard to case.
std::string folded(std::string_view name) {
    std::string out(name);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Hands out one sheet name per file. Spreadsheet applications do not tell
// letter case apart, so neither do we when names meet.
class SheetNames {
public:
    std::string next(std::string_view stem) {
        std::string name = xlsx::sheet_name_for_stem(stem);
        // Suffixes "~2", "~3" and so on are tried until the name is free under folding. Files with
        // the stems "Data" and "data" therefore get distinct sheets.
        for (unsigned n = 2; taken(name); ++n) name = xlsx::sheet_name_for_stem(stem, fmt::format("~{}", n));
        // The returned name keeps its case; only the stored copy is folded.
        m_given.push_back(folded(name));
        return name;
    }

private:
    bool taken(const std::string& name) const {
        return std::find(m_given.begin(), m_given.end(), folded(name)) != m_given.end();
    }
    std::vector<std::string> m_given;  // folded
};

std::unexpected<Report> failure(const fs::path& source, const xlsx::Error& error) {
    return std::unexpected(Report(common::reading_failure(source, error)));
}


// The wording follows the mode: stacked mode takes no rows from the file, while per-file mode
// keeps the file's sheet empty.
std::string empty_file_warning(const fs::path& source, bool one_sheet) {
    return one_sheet ? fmt::format("{} is empty: no rows came from it", to_utf8(source))
                     : fmt::format("{} is empty: its sheet is left empty", to_utf8(source));
}

// One file's rows, streamed into its sheet while the workbook is written: the
// file is read when the writer comes to its sheet, so one file is held at a
// time and never a sheet of cells. What stops the writing is kept as the
// run's failure (the file named), since the writer only passes it on.
class FileRows : public xlsx::RowSource {
public:
    // The object keeps references to input, progress and failure, so all of them must outlive the
    // writing; write_sheet_per_file holds them on its stack.
    FileRows(const Input& input, std::size_t index, const xlsx::TextFieldStyles& styles, Outcome& outcome,
             common::StopCheck& stop_check, const Progress& progress, std::optional<Report>& failure)
        : m_source(input.sources[index]), m_index(index), m_count(input.sources.size()), m_progress(progress),
          m_failure(failure),
          m_rows([this, &input, &outcome]() -> std::expected<xlsx::TextTableFile, xlsx::Error> {
              // Runs when the writer reaches this sheet, so a stop request here fails before the
              // file is opened.
              if (m_progress.stop_requested()) return stop();
              auto file = xlsx::TextTableFile::open(m_source, input.options);
              // An empty file still gets its sheet, along with a warning.
              if (file && file->empty()) outcome.warnings.push_back(empty_file_warning(m_source, false));
              return file;
          },
                 styles,
                 [this, &stop_check](std::size_t fields) -> std::expected<void, std::string> {
                     // Each row's fields count toward the shared stop check. A stop becomes a row
                     // error whose message the writer passes on, while m_failure keeps the stop
                     // itself.
                     if (stop_check.cells(fields)) return std::unexpected(stop().error().message);
                     return {};
                 }) {}

    std::expected<std::optional<xlsx::UsedRange>, xlsx::Error> used_range() override {
        return kept(m_rows.used_range());
    }
    std::expected<bool, xlsx::Error> next_row(xlsx::Row& row) override {
        auto more = kept(m_rows.next_row(row));
        // Progress is reported once the rows run out, which is when this file's sheet is complete;
        // m_index + 1 is the number of files done.
        if (more && !*more && m_progress) m_progress(m_index + 1, m_count);
        return more;
    }

private:
    std::unexpected<xlsx::Error> stop() {
        // Set unconditionally, so a stop replaces any failure kept earlier.
        m_failure = common::stopped();
        return std::unexpected(xlsx::Error("stopped"));
    }
    template <class T>
    T kept(T result) {
        // Only the first failure is kept. The error that stop() returns arrives after m_failure is
        // already set, so it does not replace the stop.
        if (!result && !m_failure) m_failure = Report(common::reading_failure(m_source, result.error()));
        return result;
    }

    const fs::path& m_source;
    std::size_t m_index, m_count;
    const Progress& m_progress;
    std::optional<Report>& m_failure;
    // Declared last, so the members its callbacks read are set before it is built.
    xlsx::TextTableRows m_rows;
};

// Every file stacked into "Sheet1": the first file's header rows once, then
// each file's rows by position, the file's name in the first column.
Result<void> one_sheet(const Input& input, xlsx::Workbook& book, Outcome& outcome, const Progress& progress) {
    // Uses the sheet that a new workbook comes with; run passes a book straight from create.
    xlsx::Worksheet& sheet = *book.sheet(0);
    const xlsx::TextFieldStyles styles = xlsx::TextFieldStyles::intern(book);
    // A 1-based row cursor shared across files, so each file continues below the previous one.
    std::uint32_t next_row = 1;
    bool header_written = false;
    bool rows_run_out = false;
    common::StopCheck stop_check(progress);
    for (std::size_t i = 0; i < input.sources.size(); ++i) {
        if (progress.stop_requested()) return std::unexpected(common::stopped());
        const fs::path& source = input.sources[i];
        auto file = xlsx::TextTableFile::open(source, input.options);
        if (!file) return failure(source, file.error());
        // An empty file is skipped entirely, so header_written stays unchanged and a later file
        // can still supply the header rows.
        if (file->empty()) {
            outcome.warnings.push_back(empty_file_warning(source, true));
            if (progress) progress(i + 1, input.sources.size());
            continue;
        }
        const xlsx::TextTableSettings settings = file->settings();
        const std::string file_name = to_utf8(source.filename());
        const std::string_view source_cell[] = {file_name};
        const std::string_view title_cell[] = {input.source_column};
        bool stop_hit = false;
        auto rows = file->read_rows([&](std::size_t row_index, std::span<const std::string_view> fields)
                                        -> std::expected<void, std::string> {
            if (stop_check.cells(fields.size())) {
                stop_hit = true;
                return std::unexpected(std::string("stopped"));
            }
            // A file's first settings.header_rows rows are its header. Once a file has been read
            // in full, the header rows of later files are dropped.
            const bool header = row_index < settings.header_rows;
            if (header && header_written) return {};
            // Checked before each write, so the sheet holds at most max_text_rows rows.
            if (next_row > xlsx::max_text_rows) {
                rows_run_out = true;
                return std::unexpected(fmt::format("the sheet would hold more than {} rows", xlsx::max_text_rows));
            }
            // Column 1 gets input.source_column on the first header row only, nothing on later
            // header rows, and the file name on each data row. The fields start at column 2.
            auto first = header ? (row_index == 0 ? xlsx::put_text_row(sheet, next_row, 1, title_cell, true,
                                                                        settings.delimiter, styles)
                                                  : std::expected<void, xlsx::Error>{})
                                : xlsx::put_text_row(sheet, next_row, 1, source_cell, true, settings.delimiter, styles);
            if (!first) return std::unexpected(first.error().message);
            auto put = xlsx::put_text_row(sheet, next_row, 2, fields, header, settings.delimiter, styles);
            if (!put) return std::unexpected(put.error().message);
            ++next_row;
            return {};
        });
        // A stop is reported as the stop itself, not as a read error.
        if (stop_hit) return std::unexpected(common::stopped());
        // rows_run_out is set only on the overflow path, so this reports a RowLimit failure
        // carrying the reader's text.
        if (!rows && rows_run_out) {
            return std::unexpected(
                Report(common::Failure{common::FailureKind::RowLimit, source, {}, rows.error().text()}));
        }
        if (!rows) return failure(source, rows.error());
        // Set only after a non-empty file has been read in full.
        header_written = true;
        if (progress) progress(i + 1, input.sources.size());
    }
    return {};
}

// Each file into a sheet of its own, its rows streamed into the workbook as it is written.
Result<void> write_sheet_per_file(const Input& input, Outcome& outcome, const Progress& progress) {
    xlsx::Workbook book = xlsx::Workbook::create();
    // The default sheet is dropped, so the workbook holds only the per-file sheets.
    if (!book.remove_sheet(0)) return std::unexpected(Report("remove default sheet failed"));
    const xlsx::TextFieldStyles styles = xlsx::TextFieldStyles::intern(book);
    SheetNames names;
    for (const fs::path& source : input.sources) {
        // All sheets are named and added before any file is read.
        if (auto sheet = book.add_sheet(names.next(to_utf8(source.stem()))); !sheet) return common::failure(sheet);
    }
    common::StopCheck stop_check(progress);
    std::optional<Report> failure;
    std::vector<std::unique_ptr<FileRows>> files;
    std::vector<xlsx::RowSource*> row_sources;
    for (std::size_t i = 0; i < input.sources.size(); ++i) {
        // Each FileRows sits behind a unique_ptr, so its address stays fixed while the vector
        // grows. This matters because its callbacks capture this and row_sources holds raw
        // pointers.
        files.push_back(std::make_unique<FileRows>(input, i, styles, outcome, stop_check, progress, failure));
        row_sources.push_back(files.back().get());
    }
    // The files are opened and streamed during this call.
    if (auto written = xlsx::write_with_row_sources(book, input.output, row_sources); !written) {
        // A kept failure names the file or the stop, and it takes precedence over the writer's own
        // error.
        if (failure) return std::unexpected(std::move(*failure));
        return common::write_failed(input.output, written, "Failed to write Excel file");
    }
    return {};
}

}  // namespace

Result<Outcome> run(const Input& input, const Progress& progress) {
    // Checked before anything is created.
    if (auto refused = common::refuse_output_among_sources(input.sources, input.output);
        !refused) {
        return std::unexpected(refused.error());
    }
    // No inputs is an error here, rather than an empty workbook.
    if (input.sources.empty()) return std::unexpected(Report("no text files given, so there is no sheet to write"));

    Outcome outcome;
    // Reports 0 of n before any file is read.
    if (progress) progress(0, input.sources.size());
    if (!input.one_sheet) {
        if (auto written = write_sheet_per_file(input, outcome, progress); !written) {
            return std::unexpected(written.error());
        }
        return outcome;
    }
    xlsx::Workbook book = xlsx::Workbook::create();
    if (auto filled = one_sheet(input, book, outcome, progress); !filled) return std::unexpected(filled.error());
    // The one-sheet book is built in memory and written only after every file has filled it, so an
    // earlier failure writes nothing.
    if (auto written = book.write(input.output); !written) {
        return common::write_failed(input.output, written, "Failed to write Excel file");
    }
    return outcome;
}

}  // namespace talvorlib::logic::text_to_table::handle
