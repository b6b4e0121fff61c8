/*
 * Fuzzes a spreadsheet layer through round trips. The input bytes are saved to a per-process
 * temporary file and read whole and through tiny windows; the reads must agree sheet by sheet and
 * with a row-by-row reader. An accepted workbook is then rendered and written four ways:
 * unchanged, with a sheet added and one removed, with every sheet touched, and with its carried
 * content vetted. write_and_check writes each case, parses every newly written XML part with
 * expat, reads the file back and compares the cells seen against an expected snapshot. Any
 * disagreement goes through violation, which prints and aborts.
 */
#include "round_trip.hpp"

#include <expat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <xlsx/detail/package.hpp>
#include <xlsx/carried.hpp>
#include <xlsx/number_format.hpp>
#include <xlsx/sheet_rows.hpp>
#include <xlsx/workbook.hpp>

namespace talvor_fuzz {

namespace {

// What a reader sees of a cell: its kind, its text and its formula. Rich text
// and plain text are one kind: a rich text without runs is written as "".
struct CellSeen {
    std::uint32_t col, row;
    int kind;
    std::string text;
    std::string formula;
    bool operator==(const CellSeen&) const = default;
};
using SheetSeen = std::pair<std::string, std::vector<CellSeen>>;

// Snapshots a workbook as a reader sees it: sheets in index order, each with its cells in row
// order and then in the order rows() holds them. compare pairs cells by position, so both
// snapshots must be taken this same way.
std::vector<SheetSeen> seen(const xlsx::Workbook& book) {
    std::vector<SheetSeen> all;
    for (std::size_t i = 0; i < book.sheet_count(); ++i) {
        const xlsx::Worksheet& sheet = *book.sheet(i);
        SheetSeen s{sheet.name(), {}};
        for (const auto& row : sheet.rows())
            for (const auto& cell : row.cells) {
                int kind = static_cast<int>(cell.kind());
                if (kind == 2) kind = 1;
                s.second.push_back(CellSeen{cell.col, row.number, kind, cell.text(),
                                            cell.formula().text()});
            }
        all.push_back(std::move(s));
    }
    return all;
}

// Aborts instead of returning, so the fuzzing engine treats the violation as a crash. The message
// goes to stderr first.
[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "\n*** round trip violated: %s\n", what.c_str());
    std::abort();
}

// Formats one cell for a violation message: the reference from cell_ref_text, then the kind, the
// quoted text and the quoted formula.
std::string describe(const CellSeen& c) {
    return xlsx::cell_ref_text(c.col, c.row) + " kind " + std::to_string(c.kind) + " \"" + c.text + "\" formula \"" +
           c.formula + "\"";
}

// Reports only the first difference it finds. It checks the sheet count first, then each sheet's
// name, then its cells pairwise up to the longer list; a missing side prints as nothing. For
// example, if three cells are written and two read back, k reaches 2 and the third written cell is
// reported against nothing.
void compare(const std::vector<SheetSeen>& want, const std::vector<SheetSeen>& got, const std::string& how) {
    if (want.size() != got.size())
        violation(how + ": " + std::to_string(want.size()) + " sheets written, " + std::to_string(got.size()) + " read back");
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (want[i].first != got[i].first)
            violation(how + ": sheet \"" + want[i].first + "\" reads back as \"" + got[i].first + "\"");
        const auto& a = want[i].second;
        const auto& b = got[i].second;
        for (std::size_t k = 0; k < std::max(a.size(), b.size()); ++k) {
            if (k < a.size() && k < b.size() && a[k] == b[k]) continue;
            violation(how + ": sheet \"" + want[i].first + "\": wrote " + (k < a.size() ? describe(a[k]) : "nothing") +
                      ", read back " + (k < b.size() ? describe(b[k]) : "nothing"));
        }
    }
}

// Unpacks a zip into a map from part name to bytes. Bytes that do not open as a zip give an empty
// map, and a part that fails to read is left out rather than failing the whole call.
std::map<std::string, std::string> parts_of(std::string bytes) {
    std::map<std::string, std::string> parts;
    auto zip = xlsx::detail::ZipReader::open(std::move(bytes), std::uint64_t{1} << 30);
    if (!zip) return parts;
    for (const auto& name : zip->names())
        if (auto data = zip->read(name)) parts[name] = std::move(*data);
    return parts;
}

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void expect_well_formed(const std::map<std::string, std::string>& input, const std::filesystem::path& output,
                        const std::string& how) {
    // Only parts the writer produced are parsed. A part whose name and bytes both match an input
    // part is a copy and is skipped, so a malformed input part carried through unchanged is not a
    // violation.
    for (const auto& [name, bytes] : parts_of(read_file(output))) {
        if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
        if (auto it = input.find(name); it != input.end() && it->second == bytes) continue;
        // Creates a namespace-aware parser, with a space separating namespace and local name; the
        // whole part is then parsed in one final call.
        XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
        bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
        // The error text and byte index are read before the parser is freed, since both come from
        // it.
        std::string error = ok ? "" : XML_ErrorString(XML_GetErrorCode(parser));
        auto at = XML_GetCurrentByteIndex(parser);
        XML_ParserFree(parser);
        // Only the first 2000 bytes of the part go into the message.
        if (!ok)
            violation(how + ": the written part \"" + name + "\" is not well-formed (" + error + " at byte " +
                      std::to_string(at) + "):\n" + bytes.substr(0, 2000));
    }
}

// Makes one directory per process on first use, and every later call reuses it. The process id in
// its name keeps parallel fuzzing processes from overwriting each other's in.xlsx and out.xlsx.
const std::filesystem::path& work_dir() {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("talvor-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Every case overwrites the same out.xlsx, so the cases must run one after another. The steps are
// ordered: the write must succeed, the written parts must be well-formed and the file must read
// back before the cells and the date system are compared.
void write_and_check(xlsx::Workbook& book, const std::map<std::string, std::string>& input,
                     const std::vector<SheetSeen>& want, bool date1904, const std::string& how) {
    const auto out = work_dir() / "out.xlsx";
    auto written = book.write(out);
    if (!written) violation(how + ": a workbook we read could not be written: " + written.error().text());
    expect_well_formed(input, out, how);
    auto back = xlsx::Workbook::read(out);
    if (!back) violation(how + ": our own output does not read back: " + back.error().text());
    compare(want, seen(*back), how);
    if (back->date1904() != date1904) violation(how + ": the date system changed");
}

// Each sheet read row by row gives the rows the whole read holds. A file that
// does not read whole may still give a sheet's rows (the other sheets are
// never looked at), or fails naming the file.
void check_sheet_rows(const std::filesystem::path& in, const xlsx::ReadOptions& limits,
                      const std::expected<xlsx::Workbook, xlsx::Error>& book) {
    struct Kept : xlsx::RowVisitor {
        bool row(const xlsx::Row& row, std::size_t) override {
            rows.push_back(row);
            return true;
        }
        // Dropping what was kept on restart means only the rows delivered after the last restart
        // are compared.
        void restart() override { rows.clear(); }
        std::vector<xlsx::Row> rows;
    };
    // When the whole read failed there is no sheet count, so only sheet 0 is tried.
    const std::size_t sheets = book ? book->sheet_count() : 1;
    for (std::size_t i = 0; i < sheets; ++i) {
        Kept kept;
        auto read = xlsx::read_sheet_rows(in, xlsx::SheetChoice{i}, kept, limits);
        const std::string which = "sheet " + std::to_string(i) + " read row by row";
        if (!book) {
            // A file that fails whole may still read this sheet, so only a failure is checked
            // here, and it must name both the file and a message.
            if (!read && (read.error().path.empty() || read.error().message.empty()))
                violation(which + ": an error without file or message");
            continue;
        }
        if (!read) violation(which + " fails: " + read.error().text());
        // A successful read whose value is false counts as the sheet not being found.
        if (!*read) violation(which + " is not found");
        // The rows are compared whole against the rows the full read holds for the same sheet
        // index.
        if (kept.rows != book->sheet(i)->rows()) violation(which + " differs from the whole read");
    }
}

}  // namespace

void check_built_workbook(xlsx::Workbook& book, const std::string& how) {
    write_and_check(book, {}, seen(book), book.date1904(), how);
}

void check_workbook_bytes(std::string_view bytes) {
    const auto in = work_dir() / "in.xlsx";
    {
        // The stream lives in its own block so it is closed, and its bytes written out, before the
        // file is read.
        std::ofstream out(in, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Lowered limits, so the fuzzer spends its time on structure, not size.
    const xlsx::ReadOptions limits{std::uint64_t{8} << 20, 100'000};
    auto book = xlsx::Workbook::read(in, limits);
    // Big sheets are read a window at a time, or whole with the pages of
    // what has been read let go of: with small windows either must give what
    // reading each sheet whole gives.
    for (std::size_t whole : {std::size_t{0}, std::size_t{1} << 30}) {
        // The window sizes are process-wide settings. They are saved here and put back after the
        // windowed reads, so the reads below and the next fuzz input use the defaults.
        const std::size_t window_before = xlsx::detail::sheet_window_bytes, whole_before = xlsx::detail::sheet_whole_bytes;
        // A 5-byte window drives even tiny sheets through many windows. The first pass sets the
        // whole-read threshold to 0 and the second to 1 << 30.
        xlsx::detail::sheet_window_bytes = 5;
        xlsx::detail::sheet_whole_bytes = whole;
        auto windowed = xlsx::Workbook::read(in, limits);
        check_sheet_rows(in, limits, windowed);
        xlsx::detail::sheet_window_bytes = window_before;
        xlsx::detail::sheet_whole_bytes = whole_before;
        // Both reads must agree on success, and a disagreement is reported only after the settings
        // are restored.
        if (bool(windowed) != bool(book))
            violation(std::string("read through a small window, the file ") + (windowed ? "reads" : "fails") +
                      "; read whole, it " + (book ? "reads" : "fails: " + book.error().text()));
        if (book) {
            // Sheets are compared index by index with the worksheet's own operator==.
            if (windowed->sheet_count() != book->sheet_count()) violation("a small window changed the sheet count");
            for (std::size_t i = 0; i < book->sheet_count(); ++i)
                if (!(*windowed->sheet(i) == *book->sheet(i)))
                    violation("sheet " + std::to_string(i) + " reads differently through a small window");
        }
    }
    // The row-by-row reader is checked once more, this time with the default window settings.
    check_sheet_rows(in, limits, book);
    if (!book) {
        // Even a rejected input must fail with both a file and a message.
        if (book.error().path.empty() || book.error().message.empty()) violation("an error without file or message");
        return;
    }

    // What a caller does with a workbook read: every cell rendered, merges walked.
    std::size_t rendered = 0;
    for (std::size_t i = 0; i < book->sheet_count(); ++i) {
        const xlsx::Worksheet& sheet = *book->sheet(i);
        for (const auto& row : sheet.rows())
            for (const auto& cell : row.cells) {
                rendered += cell.text().size();
                // As the preview shows it, through the cell's number format.
                rendered += xlsx::shown_text(cell.value(), book->style(cell.style).number_format, book->date1904()).size();
            }
        for (const auto& range : sheet.merged_ranges()) rendered += range.text().size();
        // At most the first 64 columns are looked up, so a sheet claiming a huge highest column
        // costs no more than 64 lookups.
        for (std::uint32_t c = 1; c <= sheet.highest_col() && c <= 64; ++c) rendered += sheet.find_column(c) != nullptr;
    }
    if (rendered == SIZE_MAX) violation("unreachable");  // keeps the rendering from being optimised away

    // Keeps the input's parts so that write_and_check can skip parts copied unchanged.
    const auto input = parts_of(std::string(bytes));
    // The snapshot is taken before any write, so every later case is checked against the cells as
    // first read.
    const auto want = seen(*book);
    const bool date1904 = book->date1904();
    write_and_check(*book, input, want, date1904, "written unchanged");

    // Each case rereads the input to get a fresh workbook, since each case changes the workbook it
    // writes.
    auto changed = xlsx::Workbook::read(in, limits);
    if (!changed) violation("the same file read twice gave different answers");
    auto want_changed = want;
    // If the sheet cannot be added, this case is skipped.
    if (auto added = changed->add_sheet("Fuzz added")) {
        (*added)->get_or_create_cell("A1").value()->assign_text("added _x0041_ text");
        (*added)->get_or_create_cell("B2").value()->set_value(2.5);
        // Sheet 0 is removed only when another sheet remains, and the expected list drops its
        // first entry to match. For example, with sheets S1 and S2, adding gives S1, S2, Fuzz
        // added, and removing gives S2, Fuzz added.
        if (changed->sheet_count() >= 2) {
            changed->remove_sheet(0);
            want_changed.erase(want_changed.begin());
        }
        // The new sheet's expected cells come from the workbook in memory, so its text and number
        // must survive the write unchanged.
        want_changed.push_back(seen(*changed).back());
        write_and_check(*changed, input, want_changed, date1904, "written with a sheet added and one removed");
    }

    auto rewritten = xlsx::Workbook::read(in, limits);
    if (!rewritten) violation("the same file read twice gave different answers");
    // find_row(1) is called on every sheet and its result dropped. The expected cells stay those
    // of the first read.
    for (std::size_t i = 0; i < rewritten->sheet_count(); ++i) rewritten->sheet(i)->find_row(1);
    write_and_check(*rewritten, input, want, date1904, "written with every sheet rewritten");

    // What masking does: everything carried goes through a vet, here one that
    // refuses whatever holds a 'q' (and so, now and then, a part others point
    // at, a relationship or an element); the rest must still write and read back.
    auto vetted = xlsx::Workbook::read(in, limits);
    if (!vetted) violation("the same file read twice gave different answers");
    xlsx::keep_vetted_content(*vetted, [](const xlsx::CarriedItem& item) -> std::optional<std::string> {
        if (item.text.find('q') != std::string_view::npos) return "holds a q";
        return std::nullopt;
    });
    // Vetting may drop content, so the expected cells are taken after it, from the vetted
    // workbook.
    write_and_check(*vetted, input, seen(*vetted), date1904, "written with its carried content vetted");
}

}  // namespace talvor_fuzz
