// Behaviour both stacking engines share: what they refuse, and how they write.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <core_utils/log.hpp>
#include <xlsx/workbook.hpp>

#include "logic/common/failure.hpp"
#include "logic/common/progress.hpp"
#include "logic/multi_to_single_book/handle.hpp"
#include "stacking/sources.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using stacking_test::both_engines;
using stacking_test::labelled_grid;
using stacking_test::merges_of;
using stacking_test::read_back;
using stacking_test::write_book;
using talvorlib::logic::common::Failure;
using talvorlib::logic::common::FailureKind;
using test_support::TempDir;

// Lists only the bare file names of the folder's direct entries, sorted, so two listings compare
// equal whatever order the directory iterator yields. The tests compare a listing taken before a
// run with one taken after it, to show that neither an output nor a temporary file was left
// behind.
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

// For each engine and each kind of bad second source, the run must fail. The folder must then hold
// exactly what it held before the run, even though the good first source had already been copied.
TEST(StackingSources, bad_sources_end_the_run_with_a_message_and_nothing_is_written) {
    struct Case {
        std::string name;
        std::function<fs::path(const TempDir&)> make;
        std::string message;  // the outermost message, or a part of the chain when `in_chain`
        // When true, `message` only has to appear somewhere in the error's chain. When false, the
        // outermost message must equal it exactly and the chain must also name the bad file.
        bool in_chain;
    };
    // The cases are: a workbook under a .xlsm name, bytes that are no zip archive, a path that
    // does not exist, and a folder named like a workbook. The last three expect the file's name in
    // the chain.
    const std::vector<Case> cases{
        {"other ending", [](const TempDir& d) { return write_book(d.file("data.xlsm"), {{.grid = {{"x"}}}}); },
         "file is not a xlsx", true},
        {"not a zip",
         [](const TempDir& d) {
             // Plain text under a .xlsx name passes any check of the ending, so the failure has to
             // come from opening the file.
             test_support::write_bytes(d.file("broken.xlsx"), "just text");
             return d.file("broken.xlsx");
         },
         "broken.xlsx", true},
        {"missing file", [](const TempDir& d) { return d.file("absent.xlsx"); }, "absent.xlsx", true},
        {"a folder", [](const TempDir& d) { fs::create_directory(d.file("folder.xlsx")); return d.file("folder.xlsx"); },
         "folder.xlsx", true},
    };
    for (const auto& engine : both_engines()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(engine.name + ": " + c.name);
            // A fresh folder per case keeps the listing in `before` down to this case's own files.
            TempDir dir;
            // A good source first: its sheets are copied before the bad one stops the run.
            const fs::path good = write_book(dir.file("good.xlsx"), {{.grid = {{"ok"}}}});
            const fs::path bad = c.make(dir);
            const fs::path out = dir.file("out.xlsx");
            // Taken after both sources exist, so the good source (and the bad one, where it
            // exists) are part of the listing the run must leave unchanged.
            const auto before = files_in(dir.path());

            auto result = engine.run(std::vector{good, bad}, out, {});
            ASSERT_FALSE(result);
            if (c.in_chain) {
                EXPECT_NE(result.error().chain().find(c.message), std::string::npos) << result.error().chain();
            } else {
                EXPECT_EQ(result.error().message(), c.message);
                EXPECT_NE(result.error().chain().find(bad.filename().string()), std::string::npos);
            }
            EXPECT_EQ(files_in(dir.path()), before);
        }
    }
}

// The output is made to name the second input in five ways. Each must be refused with
// OutputAmongInputs, and the input's bytes must still be the ones read before the run.
TEST(StackingSources, an_output_that_is_one_of_the_inputs_is_refused_before_anything_is_read) {
    struct Case {
        std::string name;
        std::function<fs::path(const TempDir&, const fs::path& input)> output;
    };
    const std::vector<Case> cases{
        {"same path", [](const TempDir&, const fs::path& input) { return input; }},
        {"through a detour",
         [](const TempDir& d, const fs::path&) {
             fs::create_directory(d.file("sub"));
             // The path differs from the input's path as text but leads to the same file. The
             // "sub" folder has to exist, since a path through a folder that is not there does not
             // resolve.
             return d.path() / "sub" / ".." / "in.xlsx";
         }},
#if !defined(_WIN32)
        // Windows (the tests under wine) has no relative path from the working
        // folder on Z: to the temporary folder on C:, and makes symbolic links
        // for administrators only.
        {"relative path",
         [](const TempDir&, const fs::path& input) { return fs::relative(input); }},
        {"symbolic link",
         [](const TempDir& d, const fs::path& input) {
             // The link has its own name and folder entry, so spotting it means following the link
             // to the file it points at.
             fs::create_symlink(input, d.file("link.xlsx"));
             return d.file("link.xlsx");
         }},
#endif
        {"hard link",
         [](const TempDir& d, const fs::path& input) {
             // A hard link is a second name for the same file, with no link to follow. Only
             // comparing the files themselves, not their paths, tells the two apart.
             fs::create_hard_link(input, d.file("hard.xlsx"));
             return d.file("hard.xlsx");
         }},
    };
    for (const auto& engine : both_engines()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(engine.name + ": " + c.name);
            TempDir dir;
            const fs::path input = write_book(dir.file("in.xlsx"), {{.grid = labelled_grid(2, 2)}});
            const fs::path other = write_book(dir.file("other.xlsx"), {{.grid = {{"x"}}}});
            // Kept so the test can show that the refused run did not write over its input.
            const std::string bytes = test_support::read_bytes(input);
            const fs::path out = c.output(dir, input);

            auto result = engine.run(std::vector{other, input}, out, {});
            ASSERT_FALSE(result);
            // Asserted first because the next line dereferences the Failure found in the chain.
            ASSERT_TRUE(result.error().cause<Failure>());
            EXPECT_EQ(result.error().cause<Failure>()->kind, FailureKind::OutputAmongInputs);
            EXPECT_EQ(test_support::read_bytes(input), bytes);
        }
    }
}

// The output's folder does not exist, so writing fails. The error must carry the
// OutputFolderMissing kind and name the folder, and no output may appear.
TEST(StackingOutput, a_failed_write_is_an_error_carrying_the_writers_message) {
    for (const auto& engine : both_engines()) {
        SCOPED_TRACE(engine.name);
        TempDir dir;
        const fs::path source = write_book(dir.file("a.xlsx"), {{.grid = {{"x"}}}});
        const fs::path out = dir.path() / "missing-folder" / "out.xlsx";

        // Captures log messages for the rest of the scope, so the book engine's logging can be
        // checked below.
        auto log = core_utils::log::capture();
        auto result = engine.run(std::vector{source}, out, {});
        ASSERT_FALSE(result);
        ASSERT_TRUE(result.error().cause<Failure>());
        EXPECT_EQ(result.error().cause<Failure>()->kind, FailureKind::OutputFolderMissing);
        EXPECT_NE(result.error().chain().find("missing-folder"), std::string::npos) << result.error().chain();
        EXPECT_FALSE(fs::exists(out));
        // The engines word the write failure differently. The book engine's chain holds "write to
        // book failed", and it logs that line exactly once as an error under its log target. Its
        // last info message must not be the success line.
        if (engine.name == "multi_to_single_book") {
            EXPECT_NE(result.error().chain().find("write to book failed"), std::string::npos);
            auto errors = log->messages(core_utils::log::Level::Error,
                                        talvorlib::logic::multi_to_single_book::handle::log_target);
            ASSERT_EQ(errors.size(), 1u);
            EXPECT_TRUE(errors[0].starts_with("write to book failed: ")) << errors[0];
            EXPECT_TRUE(log->messages(core_utils::log::Level::Info,
                                      talvorlib::logic::multi_to_single_book::handle::log_target)
                            .back()
                            .find("write to book successful") == std::string::npos);
        } else {
            EXPECT_NE(result.error().chain().find("Failed to write Excel file"), std::string::npos);
        }
    }
}

// The output name is used as given. No ".xlsx" is added, and no temporary file stays beside it, so
// the folder ends up holding only the source and "result".
TEST(StackingOutput, an_output_path_without_an_extension_is_written_whole) {
    for (const auto& engine : both_engines()) {
        SCOPED_TRACE(engine.name);
        TempDir dir;
        const fs::path source = write_book(dir.file("a.xlsx"), {{.grid = labelled_grid(2, 2)}});
        const fs::path out = dir.file("result");

        auto result = engine.run(std::vector{source}, out, {});
        ASSERT_TRUE(result) << result.error().chain();
        // labelled_grid puts "r<row>c<column>" in each cell, so B2 of the source reads "r2c2".
        EXPECT_EQ(stacking_test::values_of(*read_back(out).sheet(0)).at("B2"), "r2c2");
        EXPECT_EQ(files_in(dir.path()), (std::vector<fs::path>{"a.xlsx", "result"}));
    }
}

// The source's merge list is rewritten to hold B2, A1:B1 and C2:C2. Both engines must keep A1:B1
// first and drop the two ranges covering a single cell. They must also keep the values at B2 and
// C2 instead of treating those cells as covered by a merge.
TEST(StackingSources, a_merged_range_of_a_single_cell_is_left_out) {
    for (const auto& engine : both_engines()) {
        SCOPED_TRACE(engine.name);
        TempDir dir;
        const fs::path source = write_book(dir.file("a.xlsx"), {{.grid = labelled_grid(2, 3), .merges = {"A1:B1"}}});
        // Our writer leaves one-cell ranges out of files, as Excel does; other writers put them in.
        const auto put_in = test_support::run_process(
            {"/usr/bin/python3", "-c",
             "import sys, zipfile\n"
             "parts = [(i, zipfile.ZipFile(sys.argv[1]).read(i)) for i in zipfile.ZipFile(sys.argv[1]).infolist()]\n"
             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "    for info, data in parts:\n"
             "        z.writestr(info, data.replace(b'<mergeCells count=\"1\"><mergeCell ref=\"A1:B1\"/>',"
             " b'<mergeCells count=\"3\"><mergeCell ref=\"B2\"/><mergeCell ref=\"A1:B1\"/><mergeCell ref=\"C2:C2\"/>'))\n",
             test_support::outside_path(source)});
        // Needs both a started process and a successful exit. The message is the process's own
        // description, or the reason it could not start.
        ASSERT_TRUE(put_in && put_in->ok()) << (put_in ? put_in->describe() : put_in.error());
        // Confirms the rewrite took effect and that the three ranges read back in the order they
        // were written.
        ASSERT_EQ(merges_of(*read_back(source).sheet(0)), (std::vector<std::string>{"B2", "A1:B1", "C2:C2"}));
        const fs::path out = dir.file("out.xlsx");

        auto result = engine.run(std::vector{source}, out, {});
        ASSERT_TRUE(result) << result.error().chain();
        const auto merges = merges_of(*read_back(out).sheet(0));
        EXPECT_EQ(merges.front(), "A1:B1");
        EXPECT_EQ(std::count(merges.begin(), merges.end(), "B2"), 0);
        EXPECT_EQ(std::count(merges.begin(), merges.end(), "C2:C2"), 0);
        EXPECT_EQ(stacking_test::values_of(*read_back(out).sheet(0)).at("B2"), "r2c2");
        EXPECT_EQ(stacking_test::values_of(*read_back(out).sheet(0)).at("C2"), "r2c3");
    }
}

// Progress is reported once before each file and once at the end, always with the same total.
// Three sources give (0,3), (1,3), (2,3) and (3,3).
TEST(StackingProgress, progress_counts_files_done_out_of_all) {
    for (const auto& engine : both_engines()) {
        SCOPED_TRACE(engine.name);
        TempDir dir;
        std::vector<fs::path> sources;
        for (const char* name : {"s0.xlsx", "s1.xlsx", "s2.xlsx"}) {
            sources.push_back(write_book(dir.file(name), {{.grid = {{"x"}}}}));
        }
        std::vector<std::pair<std::size_t, std::size_t>> calls;
        auto result = engine.run(sources, dir.file("out.xlsx"),
                                 [&calls](std::size_t done, std::size_t total) { calls.emplace_back(done, total); });
        ASSERT_TRUE(result) << result.error().chain();
        EXPECT_EQ(calls, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    }
}

// The callback raises the stop flag when told one file is done. The engine must notice it before
// the second file, so only 0 and 1 are reported. The run fails as a stop, and the output that
// existed before is left exactly as it was.
TEST(StackingStop, a_stop_asked_for_after_the_first_file_ends_the_run_before_the_next_and_writes_nothing) {
    for (const auto& engine : both_engines()) {
        SCOPED_TRACE(engine.name);
        TempDir dir;
        std::vector<fs::path> sources;
        for (const char* name : {"s0.xlsx", "s1.xlsx", "s2.xlsx"}) {
            sources.push_back(write_book(dir.file(name), {{.grid = labelled_grid(3, 3)}}));
        }
        const fs::path out = dir.file("out.xlsx");
        // An output from before the run, so the test can show that a stopped run does not replace
        // it.
        test_support::write_bytes(out, "an older output");
        std::atomic<bool> stop{false};
        std::vector<std::size_t> done_counts;
        // The Progress holds both the callback and the flag the engine looks at.
        const talvorlib::logic::common::Progress progress(
            [&](std::size_t done, std::size_t) {
                done_counts.push_back(done);
                if (done == 1) stop = true;
            },
            &stop);

        auto result = engine.run(sources, out, progress);
        ASSERT_FALSE(result);
        EXPECT_TRUE(talvorlib::logic::common::is_stopped(result.error())) << result.error().chain();
        EXPECT_EQ(done_counts, (std::vector<std::size_t>{0, 1}));
        // The older output as it was, and no temporary file beside it.
        EXPECT_EQ(test_support::read_bytes(out), "an older output");
        EXPECT_EQ(files_in(dir.path()), (std::vector<fs::path>{"out.xlsx", "s0.xlsx", "s1.xlsx", "s2.xlsx"}));
    }
}

// StopCheck counts cells and looks at the flag only when the count reaches or crosses a multiple
// of stop_check_cells. Traced with the flag raised from the start: call 10,000 of cell() is the
// first to stop. Adding 9,999 to reach 19,999 does not stop; adding 1 to reach 20,000 does; adding
// 25,000 to reach 45,000 crosses two multiples and stops. Once the flag is lowered, nothing stops,
// and a Progress without a flag never stops.
TEST(StackingStop, the_cell_count_looks_at_the_flag_every_ten_thousand_cells_and_a_stop_before_the_run_reads_nothing) {
    std::atomic<bool> stop{true};
    const talvorlib::logic::common::Progress progress({}, &stop);
    talvorlib::logic::common::StopCheck check(progress);
    for (std::size_t i = 1; i < talvorlib::logic::common::stop_check_cells; ++i) ASSERT_FALSE(check.cell()) << i;
    EXPECT_TRUE(check.cell());
    EXPECT_FALSE(check.cells(9'999));
    EXPECT_TRUE(check.cells(1));
    // A row of many cells that crosses a multiple looks too.
    EXPECT_TRUE(check.cells(25'000));
    stop = false;
    EXPECT_FALSE(check.cells(50'000));
    EXPECT_FALSE(talvorlib::logic::common::StopCheck(talvorlib::logic::common::Progress{}).cells(50'000));

    // With the flag already raised, a run over one source must fail as a stop and leave only the
    // source in the folder.
    for (const auto& engine : both_engines()) {
        SCOPED_TRACE(engine.name);
        TempDir dir;
        const std::vector<fs::path> sources{write_book(dir.file("s0.xlsx"), {{.grid = labelled_grid(3, 3)}})};
        stop = true;
        auto result = engine.run(sources, dir.file("out.xlsx"), progress);
        ASSERT_FALSE(result);
        EXPECT_TRUE(talvorlib::logic::common::is_stopped(result.error()));
        EXPECT_EQ(files_in(dir.path()), std::vector<fs::path>{"s0.xlsx"});
    }
}

TEST(StackingStop, a_stop_met_inside_a_sheet_still_reads_as_a_stop_when_a_file_is_named_around_it) {
    // Engines wrap a sheet's failure with its file; a stop met among the cells
    // must come out of that as a stop, not as an unexpected failure.
    namespace common = talvorlib::logic::common;
    // within wraps an error with a file and a context line, as the engines do for a sheet.
    // is_stopped must still find the stop inside it, and also through for_user. An ordinary error
    // wrapped the same way must not count as a stop.
    const auto wrapped = common::within(common::stopped(), fs::path("/data/a.xlsx"), "copying sheet \"x\" failed");
    EXPECT_TRUE(common::is_stopped(wrapped)) << wrapped.chain();
    EXPECT_TRUE(common::is_stopped(common::for_user(common::stopped())));
    EXPECT_FALSE(common::is_stopped(common::within(talvorlib::defs::error::Report("bad"), fs::path("/data/a.xlsx"), "reading")));
}

}  // namespace
