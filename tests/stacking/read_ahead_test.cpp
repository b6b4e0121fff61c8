// The stacking engines read their sources on worker threads, a few ahead of
// the one being copied: the bytes written, the warnings, the progress and the
// failure reported must be those of the one-thread run.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "logic/multi_to_single_book/handle.hpp"
#include "logic/multi_to_single_sheet/handle.hpp"
#include "logic/stacking/read_ahead.hpp"
#include "stacking/sources.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
namespace book = talvorlib::logic::multi_to_single_book::handle;
namespace sheets = talvorlib::logic::multi_to_single_sheet::handle;
using stacking_test::labelled_grid;
using stacking_test::marked_style;
using stacking_test::write_book;
using talvorlib::logic::common::Progress;
using talvorlib::logic::stacking::SheetChoice;
using test_support::TempDir;

// Reading threads for one scope; back to one per core after it.
struct ReadingThreads {
    explicit ReadingThreads(std::size_t threads) { talvorlib::logic::stacking::set_reading_threads(threads); }
    ~ReadingThreads() { talvorlib::logic::stacking::set_reading_threads(0); }
};

// What one run left behind: the output's bytes (empty when it failed), its
// warnings, the progress it reported and its failure's text.
struct Stacked {
    std::string bytes;
    std::vector<std::string> warnings;
    std::vector<std::size_t> done;
    std::string failure;
    bool operator==(const Stacked&) const = default;
};

using Job = std::function<Stacked(const std::vector<fs::path>& sources, const fs::path& out)>;

template <class Result>
void finish(Stacked& run, const Result& result, const fs::path& out) {
    if (result) run.bytes = test_support::read_bytes(out);
    else run.failure = result.error().chain();
}

Stacked merge_book(const std::vector<fs::path>& sources, const fs::path& out, const book::Options& options) {
    Stacked run;
    const Progress progress([&](std::size_t done, std::size_t) { run.done.push_back(done); });
    auto outcome = book::run(book::Input{.sources = sources, .output = out, .options = options}, progress);
    if (outcome) run.warnings = outcome->warnings;
    finish(run, outcome, out);
    return run;
}

Stacked merge_sheets(const std::vector<fs::path>& sources, const fs::path& out, const SheetChoice& choice) {
    Stacked run;
    const Progress progress([&](std::size_t done, std::size_t) { run.done.push_back(done); });
    auto skipped = [&](std::string_view address) { run.warnings.push_back(fmt::format("skip {}", address)); };
    auto warn = [&](std::string line) { run.warnings.push_back(std::move(line)); };
    finish(run, sheets::run(sources, out, choice, progress, skipped, warn), out);
    return run;
}

std::vector<std::pair<std::string, Job>> jobs() {
    book::Options reshaped;
    reshaped.header_rows = 1;
    reshaped.source_column = "文件";
    reshaped.sheet_column = "工作表";
    reshaped.skip_blank_rows = true;
    // A sheet some sources lack: each lack is a warning, in source order.
    book::Options named;
    named.sheets = *SheetChoice::parse("Notes,Sheet1");
    return {
        {"merge-book", [](const auto& s, const auto& o) { return merge_book(s, o, {}); }},
        {"merge-book with options", [=](const auto& s, const auto& o) { return merge_book(s, o, reshaped); }},
        {"merge-book of named sheets", [=](const auto& s, const auto& o) { return merge_book(s, o, named); }},
        {"merge-sheets", [](const auto& s, const auto& o) { return merge_sheets(s, o, {}); }},
        {"merge-sheets of named sheets",
         [](const auto& s, const auto& o) { return merge_sheets(s, o, *SheetChoice::parse("Notes,Sheet1")); }},
    };
}

// Workbooks that differ in everything the engines carry, more of them than
// there are reading threads, so that reading ahead waits for room.
std::vector<fs::path> generated_sources(const TempDir& dir, std::size_t count) {
    std::vector<fs::path> sources;
    for (std::size_t i = 0; i < count; ++i) {
        const auto rows = static_cast<std::uint32_t>(30 + 17 * i);
        stacking_test::SheetDef data{.name = "Data", .grid = labelled_grid(rows, 4 + i % 3)};
        data.merges = {"A2:B3", fmt::format("C{}:D{}", rows - 1, rows)};
        data.row_heights = {{1, 20.0 + static_cast<double>(i)}, {rows, 30.0}};
        data.col_widths = {{1, 9.0 + static_cast<double>(i)}, {3, 25.5}};
        data.styles = {{"A1", marked_style(fmt::format("FF{:02X}CC00", 16 * i))}, {"D5", marked_style()}};
        std::vector<stacking_test::SheetDef> book_sheets{data};
        // Every other workbook has a second sheet "Notes".
        if (i % 2 == 0) book_sheets.push_back({.name = "Notes", .grid = {{fmt::format("note {}", i), "", "x"}}});
        sources.push_back(write_book(dir.file(fmt::format("book_{}.xlsx", i)), book_sheets));
    }
    return sources;
}

// Workbooks of other programs (Excel-like, LibreOffice, openpyxl, xlsxwriter).
std::vector<fs::path> fixture_sources(const TempDir& dir) {
    std::vector<fs::path> sources;
    for (const char* name : {"grid_10x10.xlsx", "hidden_sheets.xlsx", "inline_strings.xlsx", "libreoffice.xlsx",
                             "merges_openpyxl.xlsx", "date1904.xlsx", "shared_formulas.xlsx",
                             "rich_text_xlsxwriter.xlsx", "empty_sheet.xlsx"}) {
        sources.push_back(test_support::copy_fixture(name, dir.path()));
    }
    return sources;
}

TEST(StackingReadAhead, many_reading_threads_write_the_bytes_warnings_and_progress_of_the_one_thread_run) {
    TempDir dir;
    const std::vector<std::pair<std::string, std::vector<fs::path>>> source_sets{
        {"generated", generated_sources(dir, 9)},
        {"fixtures", fixture_sources(dir)},
        {"one source", generated_sources(dir, 1)},
    };
    for (const auto& [set_name, sources] : source_sets) {
        for (const auto& [job_name, job] : jobs()) {
            SCOPED_TRACE(set_name + ", " + job_name);
            Stacked one_thread;
            {
                ReadingThreads threads(1);
                one_thread = job(sources, dir.file("one.xlsx"));
            }
            ASSERT_TRUE(one_thread.failure.empty()) << one_thread.failure;
            ASSERT_FALSE(one_thread.bytes.empty());
            for (std::size_t count : {2, 4}) {
                SCOPED_TRACE(fmt::format("{} threads", count));
                ReadingThreads threads(count);
                const Stacked many = job(sources, dir.file(fmt::format("many_{}.xlsx", count)));
                EXPECT_EQ(many.failure, one_thread.failure);
                EXPECT_EQ(many.warnings, one_thread.warnings);
                EXPECT_EQ(many.done, one_thread.done);
                EXPECT_TRUE(many.bytes == one_thread.bytes) << "the outputs differ";
            }
        }
    }
}

TEST(StackingReadAhead, the_failure_reported_is_the_first_in_source_order_whichever_thread_reads_first) {
    TempDir dir;
    std::vector<fs::path> sources = generated_sources(dir, 6);
    // A broken file third and a missing one fifth: the broken one is reported,
    // after the progress of the two before it, however far the threads read ahead.
    test_support::write_bytes(dir.file("broken.xlsx"), "not a workbook at all");
    sources[2] = dir.file("broken.xlsx");
    sources[4] = dir.file("absent.xlsx");
    for (const auto& [job_name, job] : jobs()) {
        SCOPED_TRACE(job_name);
        Stacked one_thread;
        {
            ReadingThreads threads(1);
            one_thread = job(sources, dir.file("out.xlsx"));
        }
        EXPECT_NE(one_thread.failure.find("broken.xlsx"), std::string::npos) << one_thread.failure;
        EXPECT_EQ(one_thread.done, (std::vector<std::size_t>{0, 1, 2}));
        for (std::size_t count : {2, 4}) {
            SCOPED_TRACE(fmt::format("{} threads", count));
            ReadingThreads threads(count);
            EXPECT_EQ(job(sources, dir.file("out.xlsx")), one_thread);
        }
        EXPECT_FALSE(fs::exists(dir.file("out.xlsx")));
    }
}

}  // namespace
