// MyApp driven through real ImGui frames: page switching through the page
// channel, wizard rebuilds, the light theme, the menu.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <expected>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include <core_utils/log.hpp>
#include <path_picker/dialogs.hpp>
#include <ui_harness/harness.hpp>

#include "support/temp_dir.hpp"
#include "talvor/my_app.hpp"
#include "ui/menu.hpp"
#include "ui/trans/modes.hpp"
#include "ui/trans/stacking/book_options.hpp"

namespace {

namespace fs = std::filesystem;
using core_utils::log::Level;
using talvor::MyApp;
using talvorlib::defs::config::PageID;
using wizard_step::core::defs::WizardState;

// No test here opens a file dialog; should one try, it is counted.
class UnusedDialogs final : public path_picker::dialogs::FileDialogs {
public:
    // Each override counts the call and reports success with nothing chosen: no files, no save
    // path, no folder.
    std::expected<std::vector<fs::path>, std::string> pick_files(const path_picker::dialogs::OpenFilesRequest&) override {
        ++opened;
        return std::vector<fs::path>{};
    }
    std::expected<std::optional<fs::path>, std::string> save_file(const path_picker::dialogs::SaveFileRequest&) override {
        ++opened;
        return std::optional<fs::path>{};
    }
    std::expected<std::optional<fs::path>, std::string> pick_folder(const path_picker::dialogs::FolderRequest&) override {
        ++opened;
        return std::optional<fs::path>{};
    }
    int opened = 0;
};

// Members are built in declaration order. The log capture comes first so lines logged while the
// app is built are caught. The dialogs and the channel must exist before the app that takes them.
class MyAppFrames : public ::testing::Test {
protected:
    // The receiver is moved into the app, leaving channel.second emptied. Tests still use
    // channel.first to send pages directly.
    MyAppFrames() : channel(talvorlib::ui::menu::page_channel()), app(channel.first, std::move(channel.second), dialogs) {
        // Every harness frame runs one app.update().
        ui.set_scene([this] { app.update(); });
    }

    // One "select function: " line is logged each time a mode's wizard is built, so counting these
    // lines counts rebuilds.
    std::vector<std::string> select_lines() const {
        std::vector<std::string> lines;
        for (const std::string& line : log->messages(Level::Info)) {
            if (line.starts_with("select function: ")) lines.push_back(line);
        }
        return lines;
    }

    // Clicks a mode entry and runs the two frames after it: the one that takes
    // the page message and the one that rebuilds.
    void enter(const char* label) {
        // An ASSERT inside a helper returns only from the helper; the calling test carries on
        // after a failed click.
        ASSERT_TRUE(ui.click(label)) << label;
        ui.frame(2);
    }

    std::unique_ptr<core_utils::log::Capture> log = core_utils::log::capture();
    ui_harness::Harness ui;
    UnusedDialogs dialogs;
    std::pair<talvorlib::ui::menu::PageSender, talvorlib::ui::menu::PageReceiver> channel;
    MyApp app;
};

TEST_F(MyAppFrames, starts_on_the_welcome_page_with_every_mode_listed_and_none_entered) {
    // Three idle frames. The app must not ask for more frames when nothing is pending.
    ui.frame(3);
    EXPECT_EQ(app.page(), PageID::Welcome);
    EXPECT_EQ(app.wizard().step_count(), 0u);
    EXPECT_TRUE(select_lines().empty());
    for (const auto& entry : talvorlib::ui::trans::modes::modes()) {
        EXPECT_TRUE(ui.drawn(entry.label)) << entry.label;
    }
    EXPECT_FALSE(app.wants_another_frame());
}

TEST_F(MyAppFrames, a_click_selects_the_page_one_frame_later_and_builds_the_wizard_one_frame_after_that) {
    ui.frame();
    // The click is reported during the frame, after the app has already read the page channel that
    // frame, so the page is still Welcome.
    ASSERT_TRUE(ui.click("多薄提取为单薄"));
    // The click was reported in the last frame, after the page input was read.
    EXPECT_EQ(app.page(), PageID::Welcome);
    EXPECT_TRUE(app.wants_another_frame());

    // The next frame takes the page message and switches the page, but no wizard has been built
    // yet.
    ui.frame();
    EXPECT_EQ(app.page(), PageID::MultiToSingleBook);
    EXPECT_EQ(app.last_page(), PageID::Welcome);
    EXPECT_TRUE(select_lines().empty());
    EXPECT_TRUE(log->contains(Level::Debug, "talvor", "switch page to MultiToSingleBook..."));
    EXPECT_TRUE(app.wants_another_frame());

    // The frame after that builds the wizard and logs its select line. With nothing left pending,
    // the app stops asking for frames.
    ui.frame();
    EXPECT_EQ(app.last_page(), PageID::MultiToSingleBook);
    EXPECT_EQ(select_lines(), std::vector<std::string>{"select function: MultiToSingleBook"});
    EXPECT_EQ(app.wizard().state(), WizardState::Greeting);
    EXPECT_TRUE(app.wizard().has_greeting());
    EXPECT_FALSE(app.wants_another_frame());
}

TEST_F(MyAppFrames, choosing_the_shown_mode_again_keeps_its_wizard) {
    ui.frame();
    enter("表格提取为单行");
    // Leave a mark on the wizard that a rebuild would wipe.
    app.wizard().apply_navigation(wizard_step::core::chrome::NavAction::Cancel);
    ASSERT_EQ(app.wizard().state(), WizardState::Canceled);

    // Choosing the page already shown must keep the wizard: its state stays Canceled and only one
    // select line is logged.
    enter("表格提取为单行");
    ui.frame(2);
    EXPECT_EQ(app.page(), PageID::TableToSingleRow);
    EXPECT_EQ(app.wizard().state(), WizardState::Canceled);
    EXPECT_EQ(select_lines(), std::vector<std::string>{"select function: TableToSingleRow"});
}

TEST_F(MyAppFrames, an_information_page_leaves_the_wizard_alone_and_coming_back_restarts_the_mode) {
    ui.frame();
    enter("多薄提取为单表");
    app.wizard().apply_navigation(wizard_step::core::chrome::NavAction::Cancel);

    // Opens the help menu, then picks the entry in the next frame.
    ASSERT_TRUE(ui.click("帮助"));
    ui.frame();
    ASSERT_TRUE(ui.click("获得帮助"));
    ui.frame(2);
    EXPECT_EQ(app.page(), PageID::Help);
    EXPECT_FALSE(ui.drawn("获得帮助")) << "choosing an entry closes the menu";
    EXPECT_EQ(app.wizard().state(), WizardState::Canceled) << "the mode's wizard waits in the background";

    // Coming back from an information page builds a new wizard in Greeting and logs a second
    // select line for the same mode.
    enter("多薄提取为单表");
    EXPECT_EQ(app.page(), PageID::MultiToSingleSheet);
    EXPECT_EQ(app.wizard().state(), WizardState::Greeting);
    EXPECT_EQ(select_lines(), (std::vector<std::string>{"select function: MultiToSingleSheet",
                                                        "select function: MultiToSingleSheet"}));
}

TEST_F(MyAppFrames, menu_entries_and_the_sponsor_control_send_their_pages) {
    struct Case {
        std::vector<const char*> clicks;
        PageID page;
    };
    // Sponsor appears twice, so sending the page that is already shown must still land on it.
    const Case cases[] = {
        {{"帮助", "关于助手"}, PageID::About},
        {{"帮助", "获得帮助"}, PageID::Help},
        {{"赞助"}, PageID::Sponsor},
        {{"赞助"}, PageID::Sponsor},
        {{"欢迎", "欢迎界面"}, PageID::Welcome},
    };
    ui.frame();
    for (const Case& c : cases) {
        for (const char* label : c.clicks) {
            ASSERT_TRUE(ui.click(label)) << label;
            // One frame per click, so a menu opened by the first click is drawn before its entry
            // is clicked.
            ui.frame();
        }
        // An extra frame for the app to take the page message.
        ui.frame();
        EXPECT_EQ(app.page(), c.page) << c.clicks.back();
    }
    EXPECT_TRUE(select_lines().empty()) << "information pages build no wizard";
}

TEST_F(MyAppFrames, pages_queued_in_one_frame_apply_on_consecutive_frames_in_order) {
    ui.frame();
    const talvorlib::ui::menu::PageSender& sender = channel.first;
    // Three pages queued before a single frame. The app takes one message per frame, in the order
    // sent.
    ASSERT_TRUE(sender.send(PageID::Help));
    ASSERT_TRUE(sender.send(PageID::DataMask));
    ASSERT_TRUE(sender.send(PageID::About));

    ui.frame();
    EXPECT_EQ(app.page(), PageID::Help);
    ui.frame();
    EXPECT_EQ(app.page(), PageID::DataMask);
    ui.frame();
    EXPECT_EQ(app.page(), PageID::About);
    // DataMask was shown for one frame: its reaction came with the About frame.
    EXPECT_EQ(select_lines(), std::vector<std::string>{"select function: DataMask"});
    ui.frame();
    EXPECT_EQ(select_lines().size(), 1u);
}

TEST_F(MyAppFrames, a_dark_theme_is_switched_to_light_once) {
    // The dark style is set before any frame. The app switches it to light and logs this exactly
    // once.
    ImGui::StyleColorsDark();
    ui.frame(4);
    EXPECT_EQ(log->messages(Level::Info, "talvor"), std::vector<std::string>{"set theme to light mode"});
    EXPECT_FALSE(talvor::is_dark(ImGui::GetStyle()));

    // Setting the light style by hand logs nothing more.
    ImGui::StyleColorsLight();
    ui.frame(2);
    EXPECT_EQ(log->messages(Level::Info, "talvor").size(), 1u);
}

TEST_F(MyAppFrames, every_mode_greets_with_its_own_page) {
    ui.frame();
    for (const auto& mode : talvorlib::ui::trans::modes::modes()) {
        const std::string label(mode.label);
        enter(label.c_str());
        EXPECT_EQ(app.wizard().state(), WizardState::Greeting) << label;
        ui.frame();
        // The frame after entering draws the greeting's start button and not the
        // under-construction notice.
        EXPECT_TRUE(ui.drawn("开始")) << label;
        EXPECT_FALSE(ui.drawn("🚧 功能开发中")) << label;
    }
}

TEST_F(MyAppFrames, a_mode_left_during_a_run_finishes_the_run_in_the_background) {
    ui.frame();
    enter("多薄提取为单薄");
    std::promise<void> release;
    // The job captures the shared future by value, so the worker thread holds its own copy.
    // finished is captured by reference and outlives the run because the test waits for the run
    // below.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished = false;
    ASSERT_TRUE(app.wizard().handler()->start_conversion(
        [released, &finished](talvorlib::defs::conversion::ProgressSink&) -> talvorlib::defs::error::Result<void> {
            released.wait();
            finished = true;
            return {};
        },
        "done"));
    EXPECT_TRUE(app.busy());

    // The user goes to another mode while the run is under way.
    enter("多薄提取为单表");
    EXPECT_EQ(app.page(), PageID::MultiToSingleSheet);
    // The newly shown mode's wizard is not locked by the other mode's run, yet the app stays busy
    // while that run goes on.
    EXPECT_FALSE(app.wizard().navigation_locked());
    EXPECT_TRUE(app.busy()) << "the run of the left mode was dropped";
    EXPECT_FALSE(finished);

    release.set_value();
    // Polls for up to 200 frames, about 5 ms apart, until the background run ends and the app is
    // no longer busy.
    for (int i = 0; i < 200 && app.busy(); ++i) {
        ui.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(finished);
    EXPECT_FALSE(app.busy());
}

TEST_F(MyAppFrames, closing_during_a_run_asks_first_and_stop_and_close_stops_every_run) {
    ui.frame();
    // With no run going, request_close agrees to close at once.
    EXPECT_TRUE(app.request_close()) << "nothing runs: the window closes at once";
    enter("多薄提取为单薄");
    // A job that runs until it is asked to stop, as the engines do.
    const auto job = [](talvorlib::defs::conversion::ProgressSink& sink) -> talvorlib::defs::error::Result<void> {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
        while (!sink.stop_flag()->load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::unexpected(talvorlib::defs::error::Report(talvorlib::defs::conversion::Stopped{}));
    };
    ASSERT_TRUE(app.wizard().handler()->start_conversion(job, "done"));
    // One run left in the background, one in the mode now shown.
    enter("多薄提取为单表");
    ASSERT_TRUE(app.wizard().handler()->start_conversion(job, "done"));

    constexpr const char* question = "处理还没有完成。停止处理并关闭窗口吗？停止后不会写入输出文件。";
    // While runs are going, request_close refuses. The question appears after the following
    // frames.
    EXPECT_FALSE(app.request_close());
    ui.frame(2);
    EXPECT_TRUE(ui.drawn(question));
    // Continuing closes the question without confirming the close or touching either run.
    ASSERT_TRUE(ui.click("继续处理"));
    ui.frame(2);
    EXPECT_FALSE(ui.drawn(question));
    EXPECT_FALSE(app.close_confirmed());
    EXPECT_TRUE(app.busy()) << "continuing must leave the runs alone";

    EXPECT_FALSE(app.request_close());
    ui.frame(2);
    // Stop-and-close confirms the close and must stop both runs, including the one left in the
    // background.
    ASSERT_TRUE(ui.click("停止并关闭"));
    EXPECT_TRUE(app.close_confirmed());
    // Up to 2000 frames, about 5 ms apart, for both jobs to see the stop flag and end.
    for (int i = 0; i < 2000 && app.busy(); ++i) {
        ui.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_FALSE(app.busy()) << "a run was not asked to stop";
    EXPECT_TRUE(log->contains(Level::Info, "talvor", "window closed during a conversion; stopping it"));
}

TEST_F(MyAppFrames, files_dropped_on_the_file_step_become_its_choice_and_elsewhere_the_status_bar_says_where) {
    test_support::TempDir dir("talvor-drop");
    const fs::path folder = dir.path() / fs::path(u8"门店 数据");
    fs::create_directories(folder / "子文件夹");
    // The folder holds two supported workbooks with differently cased extensions, a CSV, an
    // unsupported document and a subfolder with a workbook of its own.
    for (const char* name : {"b.xlsx", "A.XLSX", "c.csv", "notes.docx", "子文件夹/d.xlsx"}) {
        // The cast makes fs::path read the bytes as UTF-8, whatever the locale.
        std::ofstream(folder / fs::path(reinterpret_cast<const char8_t*>(name))) << "x";
    }
    const fs::path single = dir.path() / fs::path(u8"单独.xls");
    const fs::path other = dir.path() / "picture.png";
    std::ofstream(single) << "x";
    std::ofstream(other) << "x";

    ui.frame();
    const std::string choose_first = "请先在左侧选择一个功能，再把文件拖到“步骤 1: 选择待处理的文件”这一步";
    // Dropping before any mode is chosen only sets a notice, which the status bar draws in the
    // next frame.
    app.drop_files({single});
    ui.frame();
    EXPECT_EQ(app.drop_notice(), choose_first);
    EXPECT_TRUE(ui.drawn(choose_first));

    enter("多薄提取为单薄");
    EXPECT_EQ(app.drop_notice(), "") << "a new page starts without the old line";
    app.drop_files({single});
    // The greeting step takes no files and says where to drop them.
    EXPECT_EQ(app.drop_notice(), "拖入的文件请放到“步骤 1: 选择待处理的文件”这一步") << "the greeting takes no files";

    ASSERT_TRUE(ui.click("开始"));
    // Start, then two frames to reach the file step.
    ui.frame(2);
    app.drop_files({folder, single, other});
    ui.frame(2);
    const auto& files = std::get<talvorlib::logic::config::MultiToSingleBook>(app.wizard().context().value()).input_files;
    // From the folder, only its own supported files are taken; the subfolder is not entered. They
    // come before the separately dropped file. The three left out are the document, the subfolder
    // and the picture.
    EXPECT_EQ(files, (std::vector<fs::path>{folder / "A.XLSX", folder / "b.xlsx", folder / "c.csv", single}));
    const std::string left_out = "已略过 3 个不支持的文件或文件夹（只接受 .xlsx .xls .et .csv .txt .tsv 文件）";
    EXPECT_EQ(app.drop_notice(), left_out);
    EXPECT_TRUE(ui.drawn("已选择 4 个文件"));
    // The log counts the three dropped paths, the four files taken and the three left out.
    EXPECT_TRUE(log->contains(Level::Info, "talvorlib::ui::trans::drop", "3 paths dropped: 4 files taken, 3 left out"));

    // Nothing usable: the choice stays as it was.
    app.drop_files({other});
    // files refers into the live context, so this reads the state after the drop that had nothing
    // usable.
    EXPECT_EQ(files.size(), 4u);
    EXPECT_EQ(app.drop_notice(), "拖入的内容里没有可处理的文件，请拖入 Excel 或文本文件，或含有它们的文件夹");
}

TEST_F(MyAppFrames, modes_start_from_the_remembered_options_and_each_run_start_hands_them_on) {
    namespace modes = talvor::mode_options;
    using talvorlib::logic::config::DataMask;
    modes::ModeOptions remembered;
    remembered.book.header_rows = 2;
    remembered.text.one_sheet = true;
    remembered.mask.header_rows = 3;
    std::vector<modes::ModeOptions> written;
    // Hands the app starting options and a writer callback. Each call is recorded so the test can
    // count writes.
    app.remember_mode_options(remembered, [&written](const modes::ModeOptions& options) { written.push_back(options); });
    ui.frame();

    enter("数据脱敏");
    DataMask* mask = app.wizard().context().get_if<DataMask>();
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->header_rows, 3u);
    // The user picks another header row count, then starts a run.
    mask->header_rows = 4;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(app.wizard().handler()->start_conversion(
        [released](talvorlib::defs::conversion::ProgressSink&) -> talvorlib::defs::error::Result<void> {
            released.wait();
            return {};
        },
        "done"));
    ui.frame(3);
    // Three frames while the run is going still give a single write, made when the run started,
    // carrying the header row count the user changed.
    ASSERT_EQ(written.size(), 1u) << "written once when the run starts, not every frame it runs";
    EXPECT_EQ(written[0].mask.header_rows, 4u);
    EXPECT_TRUE(written[0].text.one_sheet) << "the other modes' options go along";
    EXPECT_EQ(written[0].book.header_rows, 2u);
    release.set_value();
    for (int i = 0; i < 200 && app.busy(); ++i) {
        ui.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app.busy());
    ui.frame(2);
    // The frames after the run ends add no write.
    EXPECT_EQ(written.size(), 1u) << "the end of a run writes nothing";

    // A second run of the same wizard, however short, is noticed too.
    ASSERT_TRUE(app.wizard().handler()->start_conversion(
        [](talvorlib::defs::conversion::ProgressSink&) -> talvorlib::defs::error::Result<void> { return {}; }, "done"));
    // Waiting for the run means it has finished before the frame, yet that frame must still notice
    // the run and write.
    app.wizard().handler()->conversion().wait();
    ui.frame();
    EXPECT_EQ(written.size(), 2u);

    enter("文本转表格");
    ASSERT_NE(app.wizard().context().get_if<talvorlib::logic::config::TextToTable>(), nullptr);
    EXPECT_TRUE(app.wizard().context().get_if<talvorlib::logic::config::TextToTable>()->one_sheet);
    enter("数据脱敏");
    // Re-entering a mode starts it from the options written at the last run's start.
    EXPECT_EQ(app.wizard().context().get_if<DataMask>()->header_rows, 4u) << "the options of the last run";
    enter("多薄提取为单薄");
    EXPECT_EQ(app.wizard().context().get_if<talvorlib::logic::config::MultiToSingleBook>()->options.header_rows, 2u);
    // The stacking options are kept for the session in one place; leave it as found.
    talvorlib::ui::trans::stacking::remembered_options() = {};
}

TEST(PageChannel, a_sender_outliving_its_receiver_reports_the_failure) {
    auto [sender, receiver] = talvorlib::ui::menu::page_channel();
    {
        // The receiver is moved into this scope and dies at its end.
        auto kept = std::move(receiver);
        EXPECT_TRUE(sender.send(PageID::About));
        // try_recv gives each queued page once, then nullopt when the queue is empty.
        EXPECT_EQ(kept.try_recv(), PageID::About);
        EXPECT_EQ(kept.try_recv(), std::nullopt);
    }
    // Once the receiver is gone, send reports failure by returning false.
    EXPECT_FALSE(sender.send(PageID::About));
}

} // namespace
