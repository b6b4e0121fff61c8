// The remembered settings: written atomically and read back, a damaged file
// set aside, the configuration folder of the platform, and the file dialogs
// opening where the same dialog last chose.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <core_utils/log.hpp>
#include <path_picker/dialogs.hpp>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "talvor/settings.hpp"
#include "ui/trans/step_pages.hpp"
#include "ui/trans/text_to_table/steps.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using talvor::settings::RememberingDialogs;
using talvor::settings::Settings;

// Sorted so the comparison with an expected vector does not depend on the order the directory
// iterator yields entries; used to show that saving leaves nothing beside settings.ini.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Settings, entries_are_written_whole_and_read_back) {
    test_support::TempDir dir("talvor-settings");
    // The file sits one folder below the temporary directory, and `save` is still expected to
    // succeed there.
    const fs::path file = dir.path() / "talvor" / "settings.ini";
    Settings settings = Settings::load(file);
    // Loading a file that does not exist yet gives empty settings, so a lookup answers an empty
    // optional rather than failing.
    EXPECT_FALSE(settings.text("window.width"));
    settings.set_number("window.width", 1024);
    settings.set_number("window.x", -8);
    // Non-ASCII key and value, spaces and " = " inside the value: the read-back expects the value
    // whole, so an '=' in a value must not split the entry.
    settings.set("folder.选择多个文件", "/data/月报 汇总/2026 = 年");
    // A trailing blank must survive the round trip, so values are not trimmed when read.
    settings.set("folder.blank at the end", "/data/folder ");
    // An empty value is kept as a present entry: the read-back expects "" rather than nothing.
    settings.set("folder.empty", "");
    // What a line cannot hold is not kept, rather than breaking the file.
    settings.set("folder.broken", "one\nline = two");
    // A key holding " = " is dropped the same way as the value with a line break.
    settings.set("bad = key", "x");
    ASSERT_TRUE(settings.save());
    // Saved twice: the second replaces the first, no temporary file is left.
    settings.set_number("window.width", 1100);
    // The second save must replace the first in place; `names_in` then proves no temporary or
    // backup file remains.
    ASSERT_TRUE(settings.save());
    EXPECT_EQ(names_in(file.parent_path()), std::vector<std::string>{"settings.ini"});

    // A separate object loaded from disk, so every check below reads what was written rather than
    // what is in memory.
    const Settings again = Settings::load(file);
    EXPECT_EQ(again.number("window.width"), 1100);
    EXPECT_EQ(again.number("window.x"), -8);
    EXPECT_EQ(again.text("folder.选择多个文件"), "/data/月报 汇总/2026 = 年");
    EXPECT_EQ(again.text("folder.blank at the end"), "/data/folder ");
    EXPECT_EQ(again.text("folder.empty"), "");
    EXPECT_FALSE(again.text("folder.broken"));
    EXPECT_FALSE(again.text("bad = key"));
    // A text that is not a number answers nothing from `number`, not zero.
    EXPECT_FALSE(again.number("folder.选择多个文件"));
    // A file that loaded cleanly is not set aside.
    EXPECT_FALSE(again.set_aside());
}

TEST(Settings, a_damaged_file_is_set_aside_with_a_time_stamp_and_defaults_follow) {
    // Three kinds of damage: bytes after the last line including a NUL (the s suffix keeps the
    // embedded NUL a plain literal would cut off), a line that is no entry, and 2 << 20 =
    // 2,097,152 bytes of 'x' with no line break.
    const std::vector<std::string> damaged{
        "# Talvor settings\nwindow.width = 900\n\0\x01\x02"s,
        "# Talvor settings\nwindow.width = 900\nthis is no entry\n",
        std::string(2 << 20, 'x'),
    };
    for (const std::string& bytes : damaged) {
        // Only the first 40 bytes name the case, so the 2 MiB input does not flood a failure
        // message.
        SCOPED_TRACE(bytes.substr(0, 40));
        test_support::TempDir dir("talvor-settings");
        const fs::path file = dir.file("settings.ini");
        test_support::write_bytes(file, bytes);
        // Started before `load` so the one warning about setting the file aside is caught.
        const core_utils::log::Capture log;

        Settings settings = Settings::load(file);
        // Even the readable window.width line before the damage is dropped: a damaged file is
        // discarded as a whole.
        EXPECT_FALSE(settings.number("window.width"));
        ASSERT_TRUE(settings.set_aside());
        // The file is moved, not copied: the old path is gone and the new one holds the exact
        // original bytes.
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(settings.set_aside()->filename().string().starts_with("settings.ini.damaged-"))
            << settings.set_aside()->string();
        EXPECT_EQ(test_support::read_bytes(*settings.set_aside()), bytes);
        const auto warnings = log.messages(core_utils::log::Level::Warn, "talvor::settings");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("set aside as"), std::string::npos) << warnings[0];

        // The program goes on with defaults and writes a fresh file.
        settings.set_number("window.width", 800);
        ASSERT_TRUE(settings.save());
        // The fresh file at the original path loads without being set aside again.
        EXPECT_EQ(Settings::load(file).number("window.width"), 800);
    }
}

#ifndef _WIN32
TEST(Settings, the_folder_is_xdg_config_home_then_dot_config_in_home) {
    // Both variables are saved so later cases see the environment unchanged; the optional keeps
    // "unset" apart from "empty" for XDG_CONFIG_HOME.
    const char* old_xdg = std::getenv("XDG_CONFIG_HOME");
    const std::optional<std::string> saved_xdg = old_xdg ? std::optional<std::string>(old_xdg) : std::nullopt;
    const std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";

    ::setenv("XDG_CONFIG_HOME", "/tmp/xdg 配置", 1);
    ::setenv("HOME", "/home/用户", 1);
    // An absolute XDG_CONFIG_HOME is used as it stands, with "talvor" appended.
    EXPECT_EQ(talvor::settings::config_folder(), fs::path("/tmp/xdg 配置/talvor"));
    // A relative XDG_CONFIG_HOME is to be ignored.
    ::setenv("XDG_CONFIG_HOME", "relative", 1);
    EXPECT_EQ(talvor::settings::config_folder(), fs::path("/home/用户/.config/talvor"));
    ::unsetenv("XDG_CONFIG_HOME");
    // With the variable unset the result is the same fallback under HOME.
    EXPECT_EQ(talvor::settings::config_folder(), fs::path("/home/用户/.config/talvor"));

    ::setenv("HOME", saved_home.c_str(), 1);
    // When the variable was unset before the test it stays unset, since it was removed above.
    if (saved_xdg) ::setenv("XDG_CONFIG_HOME", saved_xdg->c_str(), 1);
}
#endif

// Answers each dialog with a prepared path and keeps the requests.
class RecordingDialogs final : public path_picker::dialogs::FileDialogs {
public:
    // Records the start folder asked for; an empty `answer` stands for a cancelled dialog and
    // gives an empty list.
    std::expected<std::vector<fs::path>, std::string> pick_files(
        const path_picker::dialogs::OpenFilesRequest& request) override {
        opened.push_back(request.start_folder);
        if (answer.empty()) return std::vector<fs::path>{};
        return std::vector<fs::path>{answer};
    }
    std::expected<std::optional<fs::path>, std::string> save_file(
        const path_picker::dialogs::SaveFileRequest& request) override {
        saved.push_back(request.start_folder);
        // A cancelled save dialog answers an empty optional, which still counts as success in
        // `std::expected`.
        if (answer.empty()) return std::optional<fs::path>{};
        return std::optional<fs::path>(answer);
    }
    std::expected<std::optional<fs::path>, std::string> pick_folder(
        const path_picker::dialogs::FolderRequest& request) override {
        folders.push_back(request.start_folder);
        if (answer.empty()) return std::optional<fs::path>{};
        return std::optional<fs::path>(answer);
    }
    // The path each dialog returns; clear it to make the next dialog cancel.
    fs::path answer;
    // The start folder of each open-files request in call order; nullopt where none was given.
    std::vector<std::optional<fs::path>> opened;
    std::vector<std::optional<fs::path>> saved;
    std::vector<std::optional<fs::path>> folders;
};

// Expected start folders, traced: the first open, save and folder dialogs find nothing remembered
// (nullopt); the cancelled open after that still gets `sources`; after the restart each gets its
// own folder; an explicit start folder overrides; and once `results` is deleted the save gets
// nullopt again.
TEST(RememberingDialogs, each_dialog_opens_where_it_last_chose_even_after_a_restart) {
    test_support::TempDir dir("talvor-settings");
    // The settings file lies in a "config" subfolder of the temporary directory.
    const fs::path file = dir.file("config") / "settings.ini";
    const fs::path sources = dir.path() / fs::path(u8"门店 数据");
    const fs::path results = dir.path() / fs::path(u8"结果");
    fs::create_directories(sources);
    fs::create_directories(results);
    // Each request has its own key, and the three keys are what keep their remembered folders
    // apart.
    const path_picker::dialogs::OpenFilesRequest open{.title = "选择多个文件", .key = "input_files"};
    const path_picker::dialogs::SaveFileRequest save{.title = "选择文件", .key = "output_file"};
    const path_picker::dialogs::FolderRequest folder{.title = "选择输出文件夹", .key = "mask_output_folder"};

    RecordingDialogs inner;
    {
        // The block ends this Settings object before the file is loaded again, so the second half
        // sees only what reached the file.
        Settings settings = Settings::load(file);
        RememberingDialogs dialogs(inner, settings);
        // A file dialog remembers the chosen file's folder, `sources`, not the file itself.
        inner.answer = sources / "a.xlsx";
        ASSERT_TRUE(dialogs.pick_files(open));
        inner.answer = results / "out.xlsx";
        ASSERT_TRUE(dialogs.save_file(save));
        // A folder dialog remembers the folder chosen itself.
        inner.answer = results;
        ASSERT_TRUE(dialogs.pick_folder(folder));
        // Cancelled: the folder stays what it was.
        inner.answer.clear();
        // A cancelled dialog must not overwrite the folder remembered from the first pick.
        ASSERT_TRUE(dialogs.pick_files(open));
    }
    // A new Settings and a new wrapper, standing for the program started again.
    Settings restarted = Settings::load(file);
    RememberingDialogs dialogs(inner, restarted);
    ASSERT_TRUE(dialogs.pick_files(open));
    ASSERT_TRUE(dialogs.save_file(save));
    ASSERT_TRUE(dialogs.pick_folder(folder));
    // A start folder the page asks for wins.
    path_picker::dialogs::SaveFileRequest beside = save;
    beside.start_folder = sources;
    // The request's own start folder `sources` is passed on even though `results` is remembered
    // for this key.
    ASSERT_TRUE(dialogs.save_file(beside));
    // A remembered folder that is gone since leaves the system's default.
    fs::remove_all(results);
    // `results` no longer exists, so the wrapper passes no start folder and leaves the choice to
    // the system.
    ASSERT_TRUE(dialogs.save_file(save));

    EXPECT_EQ(inner.opened, (std::vector<std::optional<fs::path>>{std::nullopt, sources, sources}));
    EXPECT_EQ(inner.saved, (std::vector<std::optional<fs::path>>{std::nullopt, results, sources, std::nullopt}));
    EXPECT_EQ(inner.folders, (std::vector<std::optional<fs::path>>{std::nullopt, results}));
}

// Traced: all three first saves get nullopt because nothing is remembered yet. After the cancels,
// output gets `reports` and other gets `masked`, while the keyless save gets nullopt again even
// though it chose a file in `masked`, so a dialog without a key remembers nothing.
TEST(RememberingDialogs, dialogs_keep_their_folders_apart_by_key_whatever_their_titles) {
    test_support::TempDir dir("talvor-settings");
    const fs::path file = dir.file("config") / "settings.ini";
    const fs::path reports = dir.path() / fs::path(u8"报表");
    const fs::path masked = dir.path() / fs::path(u8"脱敏");
    fs::create_directories(reports);
    fs::create_directories(masked);
    // Two save dialogs without a title (the output pickers' own) and one
    // without a key.
    const path_picker::dialogs::SaveFileRequest output{.key = "output_file"};
    const path_picker::dialogs::SaveFileRequest other{.key = "other_output"};
    // Has a title but no key: titles are not used in place of keys.
    const path_picker::dialogs::SaveFileRequest keyless{.title = "选择文件"};

    RecordingDialogs inner;
    Settings settings = Settings::load(file);
    RememberingDialogs dialogs(inner, settings);
    inner.answer = reports / "out.xlsx";
    ASSERT_TRUE(dialogs.save_file(output));
    inner.answer = masked / "out.xlsx";
    ASSERT_TRUE(dialogs.save_file(other));
    ASSERT_TRUE(dialogs.save_file(keyless));
    inner.answer.clear();
    ASSERT_TRUE(dialogs.save_file(output));
    ASSERT_TRUE(dialogs.save_file(other));
    ASSERT_TRUE(dialogs.save_file(keyless));

    EXPECT_EQ(inner.saved, (std::vector<std::optional<fs::path>>{std::nullopt, std::nullopt, std::nullopt, reports,
                                                                 masked, std::nullopt}));
    // Reads the raw file to check which entries were stored.
    const std::string written = test_support::read_bytes(file);
    EXPECT_NE(written.find("folder.output_file = "), std::string::npos) << written;
    EXPECT_NE(written.find("folder.other_output = "), std::string::npos) << written;
    // No entry is written under an empty key.
    EXPECT_EQ(written.find("folder. "), std::string::npos) << written;
    // The title is never used as a key.
    EXPECT_EQ(written.find("folder.选择文件"), std::string::npos) << written;
}

// The two page request builders must give distinct, non-empty keys, otherwise their dialogs would
// share one remembered folder.
TEST(RememberingDialogs, every_dialog_of_the_pages_has_a_key_of_its_own) {
    const std::string input = talvorlib::ui::trans::input_files_request().key;
    const std::string text = talvorlib::ui::trans::text_to_table::text_files_request().key;
    EXPECT_FALSE(input.empty());
    EXPECT_FALSE(text.empty());
    EXPECT_NE(input, text);
}

}  // namespace
