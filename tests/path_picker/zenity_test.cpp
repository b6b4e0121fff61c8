/*
 * Tests the zenity dialogs in two ways. The argument lists built from open, save and folder
 * requests are compared directly. ZenityDialogs is also run against a shell script that records
 * its arguments and replays a prepared output, error text and exit status. Each test builds a
 * FakeZenity, whose constructor writes that script into a folder of its own; answer() must be
 * called before the dialog call it prepares, and arguments() is read after it. The cases cover
 * splitting a multi-file answer on the separator, mapping exit statuses to cancel or error, and
 * passing titles and names through without any shell reading them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <path_picker/zenity.hpp>

namespace {

namespace fs = std::filesystem;
using path_picker::dialogs::FileFilter;
using path_picker::dialogs::FolderRequest;
using path_picker::dialogs::OpenFilesRequest;
using path_picker::dialogs::SaveFileRequest;
using path_picker::zenity::ZenityDialogs;

// A one-character string of the zenity file separator. It joins the prepared multi-file answers
// and builds the expected --separator= argument.
const std::string separator(1, path_picker::zenity::file_separator);

// A stand-in for zenity: a real program that writes the arguments it got
// (NUL-terminated) to a file, prints a prepared answer on its standard
// output and standard error, and exits with a prepared status.
class FakeZenity {
public:
    FakeZenity() {
        // The folder name carries the current test's name, so tests in separate processes never
        // share script or answer files. remove_all first clears anything left by an earlier run
        // that was cut short.
        folder = fs::temp_directory_path() /
                 ("talvor_fake_zenity_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        program = folder / "zenity";
        std::ofstream script(program);
        script << "#!/bin/sh\n"
               << "dir=\"$(dirname \"$0\")\"\n"
               << "printf '%s\\0' \"$@\" > \"$dir/arguments\"\n"
               << "cat \"$dir/answer\"\n"
               << "cat \"$dir/complaint\" >&2\n"
               << "exit \"$(cat \"$dir/status\")\"\n";
        script.close();
        // owner_all includes the owner's execute bit; without it the dialogs could not start the
        // script.
        fs::permissions(program, fs::perms::owner_all);
        // This makes sure the answer, status and complaint files exist before any dialog runs,
        // because the script reads all three on every start.
        answer("", 0);
    }
    ~FakeZenity() { fs::remove_all(folder); }

    // All three files are rewritten on every call, so an empty complaint clears an earlier one.
    // Output and complaint are written in binary mode so separator bytes and newlines reach the
    // script unchanged.
    void answer(const std::string& output, int status, const std::string& complaint = "") {
        std::ofstream(folder / "answer", std::ios::binary) << output;
        std::ofstream(folder / "status") << status;
        std::ofstream(folder / "complaint", std::ios::binary) << complaint;
    }

    std::vector<std::string> arguments() const {
        std::ifstream in(folder / "arguments", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::vector<std::string> out;
        std::string all = text.str();
        std::size_t start = 0;
        // Splits at each NUL. Since every argument ends in a NUL, the text after the last one is
        // empty and is not kept: the bytes a\0b\0 give {"a", "b"}. If the script never ran, the
        // file is missing and the result is empty.
        for (std::size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1) {
            out.push_back(all.substr(start, end - start));
        }
        return out;
    }

    fs::path folder;
    fs::path program;
};

// Shared open-files request: a non-ASCII title, one filter with two extensions, and no start
// folder.
const OpenFilesRequest excel_request{"选择多个文件", {FileFilter{"Excel files", {"xls", "xlsx"}}}, std::nullopt};

TEST(ZenityArguments, ask_for_several_files_with_the_named_filter) {
    // Each extension becomes a glob with one bracket pair per letter, so xls also matches XLS. The
    // filter's name comes before " | ", and a multiple pick adds --multiple and the separator.
    EXPECT_EQ(path_picker::zenity::open_files_arguments(excel_request),
              (std::vector<std::string>{"--file-selection", "--title=选择多个文件",
                                        "--file-filter=Excel files | *.[xX][lL][sS] *.[xX][lL][sS][xX]", "--multiple",
                                        "--separator=" + separator}));
    // An empty title adds no --title argument, and the default file name is joined onto the start
    // folder to form --filename.
    const SaveFileRequest save{"", {FileFilter{"Files", {"xlsx"}}}, fs::path("/data/门店 1"), "output.xlsx"};
    EXPECT_EQ(path_picker::zenity::save_file_arguments(save),
              (std::vector<std::string>{"--file-selection", "--file-filter=Files | *.[xX][lL][sS][xX]", "--save",
                                        "--confirm-overwrite", "--filename=/data/门店 1/output.xlsx"}));
    // A default request gives only the three fixed arguments of a save: no filter, title or
    // filename.
    const SaveFileRequest bare{};
    EXPECT_EQ(path_picker::zenity::save_file_arguments(bare),
              (std::vector<std::string>{"--file-selection", "--save", "--confirm-overwrite"}));
}

TEST(ZenityDialogs, passes_titles_and_returns_names_untouched_by_any_shell) {
    FakeZenity fake;
    const std::vector<std::string> chosen = {
        "/data/门店 1.xlsx",
        "/data/it's \"quoted\" $(touch pwned).xlsx",
        "/data/line\nbreak.xlsx",
        "/data/`back` ticks; and | pipes.xlsx",
    };
    std::string output;
    // The names are joined with the separator rather than a newline, so the name holding a line
    // break still comes back as one entry.
    for (const std::string& name : chosen) output += (output.empty() ? "" : separator) + name;
    // The trailing newline is dropped when the answer is split; otherwise the last name would end
    // in it and fail the comparison below.
    fake.answer(output + "\n", 0);

    ZenityDialogs dialogs(fake.program.string());
    OpenFilesRequest request = excel_request;
    request.title = "选择 \"多个\" 文件; $(touch pwned) `id`";
    request.start_folder = fs::path("/data/门店 1");
    const auto picked = dialogs.pick_files(request);
    ASSERT_TRUE(picked) << picked.error();
    ASSERT_EQ(picked->size(), chosen.size());
    for (std::size_t i = 0; i < chosen.size(); ++i) EXPECT_EQ((*picked)[i].string(), chosen[i]);

    const auto arguments = fake.arguments();
    // Index 1 follows --file-selection. The title arrives as one argument with its quotes,
    // semicolon, backticks and $( ) intact.
    EXPECT_EQ(arguments.at(1), "--title=选择 \"多个\" 文件; $(touch pwned) `id`");
    // For an open request the start folder is passed as the last argument, --filename with a
    // trailing slash.
    EXPECT_EQ(arguments.back(), "--filename=/data/门店 1/");
    // Both the script folder and the current directory are checked, since a shell running the $( )
    // text would create the marker file in one of them.
    EXPECT_FALSE(fs::exists(fake.folder / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(ZenityDialogs, a_folder_is_asked_for_as_a_directory_from_the_start_folder) {
    FakeZenity fake;
    ZenityDialogs dialogs(fake.program.string());
    fake.answer("/data/发 送\n", 0);
    const auto chosen = dialogs.pick_folder(FolderRequest{"选择输出文件夹", fs::path("/data/门店 1")});
    ASSERT_TRUE(chosen) << chosen.error();
    ASSERT_TRUE(chosen->has_value());
    EXPECT_EQ((*chosen)->string(), "/data/发 送");
    const auto arguments = fake.arguments();
    // Counting, rather than finding, catches --directory being passed twice.
    EXPECT_EQ(std::count(arguments.begin(), arguments.end(), "--directory"), 1);
    EXPECT_EQ(arguments.back(), "--filename=/data/门店 1/");

    // Exit status 1 with no error text is a cancel: the result succeeds but holds no folder.
    fake.answer("", 1);
    const auto cancelled = dialogs.pick_folder(FolderRequest{});
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->has_value());
}

TEST(ZenityDialogs, cancel_means_nothing_chosen_and_failures_are_errors) {
    FakeZenity fake;
    ZenityDialogs dialogs(fake.program.string());

    fake.answer("", 1);
    const auto cancelled = dialogs.pick_files(excel_request);
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->empty());
    const auto cancelled_save = dialogs.save_file(SaveFileRequest{});
    ASSERT_TRUE(cancelled_save);
    EXPECT_FALSE(cancelled_save->has_value());

    // zenity answers 1 also when it cannot open a window at all
    fake.answer("", 1, "(zenity:1): Gtk-WARNING **: cannot open display: :0\n");
    // Here status 1 comes with error text, and the result is an error whose message includes that
    // text. So status 1 on its own does not mean cancel.
    const auto no_display = dialogs.pick_files(excel_request);
    ASSERT_FALSE(no_display);
    EXPECT_NE(no_display.error().find("cannot open display"), std::string::npos);

    // Any other non-zero status is an error, even with empty output.
    fake.answer("", 5);
    EXPECT_FALSE(dialogs.save_file(SaveFileRequest{}));

    fake.answer("/data/out put.xlsx\n", 0);
    const auto saved = dialogs.save_file(SaveFileRequest{});
    ASSERT_TRUE(saved && saved->has_value());
    EXPECT_EQ(saved->value(), fs::path("/data/out put.xlsx"));

    // No program exists at this path, so the failure comes from starting the process, and its
    // message contains "cannot start".
    ZenityDialogs missing((fake.folder / "no-such-zenity").string());
    const auto not_started = missing.pick_files(excel_request);
    ASSERT_FALSE(not_started);
    EXPECT_NE(not_started.error().find("cannot start"), std::string::npos) << not_started.error();
}

TEST(ZenityDialogs, large_answers_on_both_streams_do_not_stall) {
    FakeZenity fake;
    std::string output;
    // 3,000 names make about 60 KB of output, and the 200,000 bytes of error text exceed a Linux
    // pipe's default 64 KiB. Reading one stream to its end before the other would leave the script
    // blocked while writing.
    for (int i = 0; i < 3000; ++i) output += (i == 0 ? "" : separator) + "/data/file " + std::to_string(i) + ".xlsx";
    // Error text alongside status 0 does not make the result an error.
    fake.answer(output + "\n", 0, std::string(200000, 'w'));
    ZenityDialogs dialogs(fake.program.string());
    const auto picked = dialogs.pick_files(excel_request);
    ASSERT_TRUE(picked) << picked.error();
    ASSERT_EQ(picked->size(), 3000u);
    EXPECT_EQ(picked->back(), fs::path("/data/file 2999.xlsx"));
}

}  // namespace
