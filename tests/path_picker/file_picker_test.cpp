/*
 * Tests for FilePicker, which holds a path text and fills a save-file request from it. They cover
 * the start folder and extension filters it offers, how a dialog answer changes the path, and its
 * widget driven through ui_harness, with ScriptedDialogs answering the dialog calls.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <path_picker/file_picker.hpp>
#include <ui_harness/harness.hpp>

namespace {

namespace fs = std::filesystem;
using path_picker::dialogs::FileFilter;
using path_picker::dialogs::SaveFileRequest;
using path_picker::file_picker::FilePicker;

// The dialogs, scripted: each call takes the next prepared answer and keeps the request.
class ScriptedDialogs : public path_picker::dialogs::FileDialogs {
public:
    // Only save_file is scripted, and the other two calls always fail.
    std::expected<std::vector<fs::path>, std::string> pick_files(
        const path_picker::dialogs::OpenFilesRequest&) override {
        return std::unexpected(std::string("not scripted"));
    }
    std::expected<std::optional<fs::path>, std::string> save_file(const SaveFileRequest& request) override {
        requests.push_back(request);
        // The nth save_file call returns the nth prepared answer. at() throws std::out_of_range if
        // the picker asks more often than answers were prepared.
        auto answer = answers.at(requests.size() - 1);
        return answer;
    }
    std::expected<std::optional<fs::path>, std::string> pick_folder(const path_picker::dialogs::FolderRequest&) override {
        return std::unexpected(std::string("not scripted"));
    }

    std::vector<std::expected<std::optional<fs::path>, std::string>> answers;
    std::vector<SaveFileRequest> requests;
};

struct TempFolder {
    TempFolder() {
        // The folder name has non-ASCII text and a space. The destructor removes its parent, so
        // the whole tree goes.
        path = fs::temp_directory_path() / "talvor_file_picker" / "门店 1";
        fs::create_directories(path);
    }
    ~TempFolder() { fs::remove_all(path.parent_path()); }
    fs::path path;
};

TEST(FilePicker, gives_a_path_only_when_there_is_text) {
    // Empty text gives no path at all, rather than an empty path.
    EXPECT_FALSE(FilePicker("").get_path_buf());
    EXPECT_EQ(FilePicker("/data/门店 1/output.xlsx").get_path_buf(), fs::path(u8"/data/门店 1/output.xlsx"));
}

TEST(FilePicker, dialog_starts_in_the_folder_of_the_path_only_when_it_exists) {
    TempFolder folder;
    const std::u8string existing = (folder.path / "output.xlsx").u8string();
    struct Case {
        std::string path;
        std::optional<fs::path> start_folder;
    };
    const std::vector<Case> cases = {
        {std::string(existing.begin(), existing.end()), folder.path},
        {"/no/such/folder/output.xlsx", std::nullopt},
        {"", std::nullopt},
        {"output.xlsx", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FilePicker(c.path).save_request().start_folder, c.start_folder) << c.path;
    }
}

TEST(FilePicker, offers_the_extension_filter_only_when_extensions_are_set) {
    FilePicker plain("", "保存");
    EXPECT_TRUE(plain.save_request().filters.empty());
    EXPECT_EQ(plain.save_request().title, "保存");
    FilePicker excel("");
    excel.set_file_type({"xlsx"});
    EXPECT_EQ(excel.save_request().filters, (std::vector<FileFilter>{FileFilter{"Files", {"xlsx"}}}));
}

TEST(FilePicker, browsing_takes_the_chosen_file_and_cancel_or_failure_keep_the_text) {
    ScriptedDialogs dialogs;
    // The three answers, in order, are a chosen file, a cancel (an empty optional) and a failure.
    // browse returns true only for the first, and the other two leave the path as it was.
    dialogs.answers = {std::optional<fs::path>(fs::path(u8"/data/汇总 \"最终\".xlsx")), std::optional<fs::path>{},
                       std::unexpected(std::string("cannot open display"))};
    FilePicker picker("/data/old.xlsx");
    EXPECT_TRUE(picker.browse(dialogs));
    EXPECT_EQ(picker.path, "/data/汇总 \"最终\".xlsx");
    EXPECT_FALSE(picker.browse(dialogs));
    EXPECT_EQ(picker.path, "/data/汇总 \"最终\".xlsx");
    EXPECT_FALSE(picker.browse(dialogs));
    EXPECT_EQ(picker.path, "/data/汇总 \"最终\".xlsx");
}

TEST(FilePicker, the_browse_button_and_typing_both_change_the_path) {
    TempFolder folder;
    const fs::path chosen = folder.path / "chosen.xlsx";
    const std::u8string chosen_utf8 = chosen.u8string();
    const std::string chosen_text(chosen_utf8.begin(), chosen_utf8.end());
    ScriptedDialogs dialogs;
    dialogs.answers = {std::optional<fs::path>(chosen), std::optional<fs::path>{}};
    std::string output_file;  // what a step keeps in its context
    std::vector<bool> changed;
    ui_harness::Harness ui;
    ui.set_scene([&] {
        ui_harness::in_window([&] {
            // A new FilePicker is made on every frame from output_file and its path is written
            // back, so only output_file carries the text between frames.
            FilePicker picker(output_file);
            picker.set_file_type({"xlsx"});
            changed.push_back(picker.ui(dialogs, "输出文件路径:"));
            output_file = picker.path;
        });
    });
    ui.frame();
    ASSERT_TRUE(ui.click("📂 浏览"));
    EXPECT_EQ(output_file, chosen_text);
    EXPECT_TRUE(changed.back());
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_FALSE(dialogs.requests[0].start_folder) << "an empty path opens the default folder";

    ASSERT_TRUE(ui.click("📂 浏览"));  // cancelled
    EXPECT_EQ(output_file, chosen_text);
    EXPECT_FALSE(changed.back());
    // After the cancel, the text still names the chosen file, whose folder exists, so the second
    // request starts there.
    EXPECT_EQ(dialogs.requests[1].start_folder, folder.path);

    ASSERT_TRUE(ui.click("##file_picker_path"));
    ui.press_key(ImGuiKey_End);
    ui.type_text("x");
    // changed is cleared so that back() reads the frame after the typing. That frame reports a
    // change, and the next frame, with nothing typed, does not.
    changed.clear();
    ui.frame();
    EXPECT_EQ(output_file, chosen_text + "x");
    EXPECT_TRUE(changed.back());
    ui.frame();
    EXPECT_FALSE(changed.back());
}

}  // namespace
