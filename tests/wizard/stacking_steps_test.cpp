// The stacking modes' wizards driven through real ImGui frames with scripted
// file dialogs and real workbooks: choosing files, the output path, a run on
// the worker thread with its progress and outcome, the closing page.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <core_utils/log.hpp>
#include <ui_harness/harness.hpp>
#include <ui_harness/scripted_dialogs.hpp>
#include <xlsx/workbook.hpp>

#include "ui/trans/modes.hpp"
#include "support/bad_inputs.hpp"
#include "support/openpyxl_view.hpp"
#ifndef _WIN32
#include "support/stand_in_opener.hpp"
#endif
#include "support/temp_dir.hpp"
#include "ui/trans/stacking/book_options.hpp"
#include "ui/trans/pages.hpp"
#include "ui/trans/step_pages.hpp"
#include "utils/xlsx/path.hpp"
#include "wizard/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using core_utils::log::Level;
using talvorlib::defs::config::PageID;
using talvorlib::logic::config::AppConfig;
using talvorlib::logic::config::MultiToSingleBook;
using talvorlib::logic::config::StackingFiles;
using test_support::TempDir;
using ui_harness::ScriptedDialogs;
using wizard_step::core::defs::WizardState;

// A workbook whose one sheet holds `rows` x `cols` texts "<tag>-r<row>c<col>".
fs::path write_book(const fs::path& path, const std::string& tag, std::uint32_t rows = 2, std::uint32_t cols = 2) {
    xlsx::Workbook book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);
    for (std::uint32_t r = 1; r <= rows; ++r) {
        for (std::uint32_t c = 1; c <= cols; ++c) {
            (*sheet.get_or_create_cell(c, r))->assign_text(tag + "-r" + std::to_string(r) + "c" + std::to_string(c));
        }
    }
    EXPECT_TRUE(book.write(path));
    return path;
}

class StackingWizard : public wizard_test::WizardFixture {
protected:


    StackingFiles& files() {
        auto& value = wizard.context().value();
        if (auto* book = std::get_if<MultiToSingleBook>(&value)) return *book;
        return std::get<talvorlib::logic::config::MultiToSingleSheet>(value);
    }

    std::vector<std::string> log_lines() const {
        std::vector<std::string> lines;
        for (const auto& event : wizard.handler()->logs()) {
            lines.push_back(std::get<talvorlib::defs::event::MyEvent::Log>(event.value).field.message);
        }
        return lines;
    }

    // Frames until the running conversion has ended; how many were drawn while it ran.
    int frames_until_done() {
        int frames = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (wizard.handler()->busy() && std::chrono::steady_clock::now() < deadline) {
            ui.frame();
            ++frames;
        }
        EXPECT_FALSE(wizard.handler()->busy()) << "the conversion did not end";
        ui.frame(2);
        return frames;
    }

    // From the greeting to the processing step with these inputs and output.
    void walk_to_processing(const std::vector<fs::path>& inputs, const fs::path& output) {
        ASSERT_TRUE(press("开始"));
        dialogs.picks.push_back(inputs);
        ASSERT_TRUE(press("选择源文件"));
        for (int i = 0; i < steps_to_output(); ++i) ASSERT_TRUE(press("下一步"));
        files().output_file = output;
        ui.frame();
        ASSERT_TRUE(press("下一步"));
        ASSERT_EQ(wizard.current_title(), book_mode() ? "步骤 4: 处理文件" : "步骤 3: 处理文件");
    }

    bool book_mode() { return std::holds_alternative<MultiToSingleBook>(wizard.context().value()); }
    // "下一步" presses from the file choice to the output: stacking into one sheet asks its options between.
    int steps_to_output() { return book_mode() ? 2 : 1; }

    void SetUp() override { talvorlib::ui::trans::stacking::remembered_options() = {}; }
    void TearDown() override { talvorlib::ui::trans::stacking::remembered_options() = {}; }

    TempDir dir{"talvor-stacking-ui"};
};

TEST_F(StackingWizard, choosing_files_again_replaces_the_first_choice) {
    enter(PageID::MultiToSingleBook);
    EXPECT_TRUE(ui.drawn("多薄提取为单薄"));
    ASSERT_TRUE(press("开始"));
    EXPECT_FALSE(ui.find("下一步")->enabled);

    dialogs.picks.push_back({"/data/a.xlsx", "/data/b.xlsx", "/data/c.xlsx"});
    dialogs.picks.push_back({"/data/d.xlsx", "/data/e.xlsx"});
    ASSERT_TRUE(press("选择源文件"));
    EXPECT_TRUE(ui.drawn("已选择 3 个文件"));
    ASSERT_TRUE(press("选择源文件"));
    EXPECT_TRUE(ui.drawn("已选择 2 个文件"));
    EXPECT_FALSE(ui.drawn("已选择 3 个文件"));
    EXPECT_EQ(files().input_files, (std::vector<fs::path>{"/data/d.xlsx", "/data/e.xlsx"}));
    EXPECT_TRUE(ui.drawn("/data/e.xlsx"));
    EXPECT_FALSE(ui.drawn("/data/c.xlsx"));
    EXPECT_TRUE(ui.find("下一步")->enabled);

    ASSERT_EQ(dialogs.pick_requests.size(), 2u);
    EXPECT_EQ(dialogs.pick_requests[0].title, "选择多个文件");
    EXPECT_EQ(dialogs.pick_requests[0].key, "input_files");
    EXPECT_EQ(dialogs.pick_requests[0].filters,
              (std::vector<path_picker::dialogs::FileFilter>{{"Excel and text files", {"xls", "xlsx", "et", "csv", "txt", "tsv"}},
                                                             {"Excel files", {"xls", "xlsx", "et"}},
                                                             {"Text files", {"csv", "txt", "tsv"}}}));

    // A cancelled dialog keeps the choice.
    ASSERT_TRUE(press("选择源文件"));
    EXPECT_EQ(files().input_files.size(), 2u);
    wizard.handler()->handle_event();
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"已选择 3 个源文件", "已选择 2 个源文件"}));
}

TEST_F(StackingWizard, the_output_path_defaults_beside_the_first_input_until_the_user_gives_one) {
    enter(PageID::MultiToSingleSheet);
    ASSERT_TRUE(press("开始"));
    dialogs.picks.push_back({fs::path(u8"/数据/门店/门店1.xlsx"), "/other/y.xlsx"});
    ASSERT_TRUE(press("选择源文件"));
    ASSERT_TRUE(press("下一步"));
    EXPECT_EQ(wizard.current_title(), "步骤 2: 选择输出文件路径");
    EXPECT_EQ(files().output_file, fs::path(u8"/数据/门店/output.xlsx"));
    EXPECT_TRUE(ui.drawn(reinterpret_cast<const char*>(u8"/数据/门店/output.xlsx")));
    EXPECT_TRUE(ui.find("下一步")->enabled);

    // Typing into the box changes the path, and the typed path stays.
    ASSERT_TRUE(press("##file_picker_path"));
    ui.type_text("x");
    ui.frame(3);
    EXPECT_EQ(files().output_file, fs::path(u8"/数据/门店/output.xlsxx"));

    // Cleared once the box is left, the default comes back at the next frame
    // and the step can be left. (While the box has the focus it shows what
    // the user is typing, empty or not.)
    ui.move_mouse(ImVec2(400.0f, 590.0f));
    ui.set_mouse_button(true);
    ui.frame();
    ui.set_mouse_button(false);
    ui.frame();
    EXPECT_EQ(files().output_file, fs::path(u8"/数据/门店/output.xlsxx"));
    files().output_file.clear();
    ui.frame();
    EXPECT_EQ(files().output_file, fs::path(u8"/数据/门店/output.xlsx"));
    EXPECT_TRUE(ui.find("下一步")->enabled);
}

// The output is always an .xlsx workbook: a name of the legacy formats would
// give a file that does not open as what it claims, so the step says so and
// stays shut until the name is changed.
TEST_F(StackingWizard, an_output_named_xls_or_et_is_refused_with_a_hint) {
    enter(PageID::MultiToSingleBook);
    ASSERT_TRUE(press("开始"));
    dialogs.picks.push_back({fs::path("/data/a.xls")});
    ASSERT_TRUE(press("选择源文件"));
    ASSERT_TRUE(press("下一步"));
    ASSERT_TRUE(press("下一步"));
    const std::vector<std::pair<const char*, const char*>> cases{
        {"/data/out.xls", "输出文件“out.xls”的扩展名是 .xls：输出文件总是 .xlsx 格式，请把扩展名改为 .xlsx"},
        {"/data/out.ET", "输出文件“out.ET”的扩展名是 .ET：输出文件总是 .xlsx 格式，请把扩展名改为 .xlsx"},
        {"/data/out.xlsx", ""},
    };
    for (const auto& [name, hint] : cases) {
        SCOPED_TRACE(name);
        files().output_file = name;
        ui.frame(2);
        const bool refused = *hint != '\0';
        if (refused) {
            EXPECT_TRUE(ui.drawn(hint));
        }
        const std::vector<std::string> labels = ui.labels();
        EXPECT_EQ(std::ranges::any_of(labels, [](const std::string& label) { return label.starts_with("输出文件“"); }),
                  refused);
        EXPECT_EQ(ui.find("下一步")->enabled, !refused);
    }
}

TEST_F(StackingWizard, a_run_over_two_workbooks_posts_the_start_and_completion_lines_and_writes_the_output) {
    for (PageID page : {PageID::MultiToSingleBook, PageID::MultiToSingleSheet}) {
        SCOPED_TRACE(talvorlib::defs::config::page_name(page));
        enter(page);
        const fs::path folder = dir.path() / fs::path(u8"门店数据") / talvorlib::defs::config::page_name(page);
        fs::create_directories(folder);
        const std::vector<fs::path> inputs{write_book(folder / fs::path(u8"门店1.xlsx"), "one"),
                                           write_book(folder / fs::path(u8"门店2.xlsx"), "two")};
        const fs::path output = folder / "output.xlsx";
        walk_to_processing(inputs, output);

        ASSERT_TRUE(press("开始处理"));
        frames_until_done();
        EXPECT_EQ(log_lines(),
                  (std::vector<std::string>{"已选择 2 个源文件", "开始处理 2 个文件...",
                                            talvorlib::ui::trans::completion_line(output)}));
        EXPECT_TRUE(ui.drawn(talvorlib::ui::trans::completion_line(output)));

        auto book = xlsx::Workbook::read(output);
        ASSERT_TRUE(book) << book.error().text();
        auto seen = test_support::openpyxl_read(output);
        ASSERT_TRUE(seen) << seen.error();
        if (page == PageID::MultiToSingleBook) {
            ASSERT_EQ(book->sheet_names(), std::vector<std::string>{"Sheet1"});
            EXPECT_EQ(book->sheet(0)->find_cell(1, 1)->text(), "one-r1c1");
            EXPECT_EQ(book->sheet(0)->find_cell(2, 5)->text(), "two-r2c2");
            EXPECT_EQ(seen->sheets.at(0).text("B5"), "two-r2c2");
        } else {
            const std::vector<std::string> names{"门店1_Sheet1", "门店2_Sheet1"};
            ASSERT_EQ(book->sheet_names(), names);
            EXPECT_EQ(seen->sheet_names(), names);
            EXPECT_EQ(seen->sheet(names[1])->text("B2"), "two-r2c2");
        }

        // Pressing again runs again and overwrites the output.
        fs::remove(output);
        ASSERT_TRUE(press("开始处理"));
        frames_until_done();
        EXPECT_TRUE(fs::exists(output));
        EXPECT_EQ(log_lines().size(), 5u);

        // Other files chosen after a run are run without leaving the mode.
        for (int i = 0; i <= steps_to_output(); ++i) ASSERT_TRUE(press("上一步"));
        dialogs.picks.push_back({inputs[1]});
        ASSERT_TRUE(press("选择源文件"));
        for (int i = 0; i <= steps_to_output(); ++i) ASSERT_TRUE(press("下一步"));
        ASSERT_TRUE(press("开始处理"));
        frames_until_done();
        EXPECT_EQ(log_lines().back(), talvorlib::ui::trans::completion_line(output));
        auto again = xlsx::Workbook::read(output);
        ASSERT_TRUE(again);
        EXPECT_EQ(again->sheet(0)->find_cell(1, 1)->text(), "two-r1c1");

        ASSERT_TRUE(press("完成"));
        EXPECT_EQ(wizard.state(), WizardState::Finished);
        EXPECT_TRUE(ui.drawn("🎉 转换完成！"));
    }
}

TEST_F(StackingWizard, a_failed_run_shows_the_readers_message_and_writes_nothing) {
    const fs::path good = write_book(dir.file("good.xlsx"), "good");
    const fs::path xls = dir.file("old.xls");
    std::ofstream(xls, std::ios::binary) << "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 not a zip archive";
    const fs::path corrupt = dir.file("corrupt.xlsx");
    std::ofstream(corrupt, std::ios::binary) << "PK\x03\x04 cut short";

    for (const fs::path& bad : {xls, corrupt}) {
        SCOPED_TRACE(bad.filename().string());
        enter(PageID::MultiToSingleBook);
        const fs::path output = dir.file("out.xlsx");
        walk_to_processing({good, bad}, output);
        const core_utils::log::Capture log;
        ASSERT_TRUE(press("开始处理"));
        frames_until_done();

        const std::vector<std::string> lines = log_lines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], "开始处理 2 个文件...");
        EXPECT_TRUE(lines[2].starts_with("处理失败: ")) << lines[2];
        EXPECT_NE(lines[2].find(bad.filename().string()), std::string::npos) << lines[2];
        EXPECT_TRUE(log.contains(Level::Error, "talvorlib::defs::conversion", lines[2]));
        EXPECT_FALSE(fs::exists(output));
        // The page shows it, not only the log file.
        EXPECT_TRUE(ui.drawn(lines[2]));
    }
}

// Every failure a user meets is one Chinese line naming the file and what to
// do; the technical chain below it holds the full path, so the folder shows.
TEST_F(StackingWizard, every_failure_is_a_chinese_line_naming_the_file_then_the_technical_chain) {
    const fs::path good = write_book(dir.file("good.xlsx"), "good");
    struct Case {
        std::string name;
        fs::path bad;  // an input after `good`; none when the output is at fault
        fs::path output;
        std::string line_start;
    };
    std::vector<Case> cases;
    for (const auto& input : test_support::bad_inputs(dir.path())) {
        cases.push_back({input.name, input.path, dir.file("out.xlsx"), input.line_start});
    }
    cases.push_back({"the output is an input", {}, good, "输出文件“good.xlsx”就是一个源文件：请另选一个输出文件"});
    cases.push_back({"the output's folder is missing", {}, dir.path() / u8"没有的文件夹" / "out.xlsx",
                     "输出文件“out.xlsx”所在的文件夹不存在：请另选输出文件的位置"});

    for (PageID page : {PageID::MultiToSingleBook, PageID::MultiToSingleSheet}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            enter(page);
            std::vector<fs::path> inputs{good};
            if (!c.bad.empty()) inputs.push_back(c.bad);
            walk_to_processing(inputs, c.output);
            ASSERT_TRUE(press("开始处理"));
            frames_until_done();

            const std::string line = log_lines().back();
            EXPECT_TRUE(line.starts_with("处理失败: " + c.line_start)) << line;
            const auto technical = line.find("（技术信息: ");
            ASSERT_NE(technical, std::string::npos) << line;
            const fs::path named = c.bad.empty() ? c.output : c.bad;
            EXPECT_NE(line.find(talvorlib::utils::xlsx::path::to_utf8(named), technical), std::string::npos) << line;
            EXPECT_TRUE(ui.drawn(line));
            if (c.output != good) {
                EXPECT_FALSE(fs::exists(c.output));
            }
        }
    }
}

// A failure's line wraps within the log, and a line can be copied whole to
// send it to whoever helps: Ctrl+C on the selected line, or its menu's "复制".
TEST_F(StackingWizard, a_log_line_wraps_and_is_copied_by_ctrl_c_or_its_menu) {
    const fs::path good = write_book(dir.file("good.xlsx"), "good");
    enter(PageID::MultiToSingleBook);
    walk_to_processing({good, dir.file("absent.xlsx")}, dir.file("out.xlsx"));
    ASSERT_TRUE(press("开始处理"));
    frames_until_done();
    const auto& logs = wizard.handler()->logs();
    ASSERT_GE(logs.size(), 2u);
    auto field = [&](std::size_t i) { return std::get<talvorlib::defs::event::MyEvent::Log>(logs[i].value).field; };
    const std::string failure = field(logs.size() - 1).message;
    const std::string start = field(logs.size() - 2).message;

    const auto shown = ui.find(failure);
    ASSERT_TRUE(shown);
    ImGui::SetCurrentContext(ui.context());
    EXPECT_LE(shown->max.x, ImGui::GetIO().DisplaySize.x);
    EXPECT_GT(shown->max.y - shown->min.y, 2.0f * ImGui::GetFontSize()) << "a long line takes several lines";

    auto ctrl_c = [&] {
        ImGui::GetIO().KeyCtrl = true;
        ui.press_key(ImGuiKey_C);
        ImGui::GetIO().KeyCtrl = false;
        return std::string(ImGui::GetClipboardText());
    };
    ImGui::SetClipboardText("before");
    EXPECT_EQ(ctrl_c(), "before") << "no line is selected yet";
    ASSERT_TRUE(ui.click(failure));
    EXPECT_EQ(ctrl_c(), talvorlib::ui::trans::copied_text(field(logs.size() - 1)));

    // The right button on another line opens its menu.
    ui.move_mouse(ui.find(start)->centre());
    ui.frame();
    ui.set_mouse_button(true, 1);
    ui.frame();
    ui.set_mouse_button(false, 1);
    ui.frame(2);
    ASSERT_TRUE(ui.click("复制"));
    EXPECT_EQ(std::string(ImGui::GetClipboardText()), talvorlib::ui::trans::copied_text(field(logs.size() - 2)));
    EXPECT_TRUE(std::string(ImGui::GetClipboardText()).ends_with(": " + start));
}

TEST_F(StackingWizard, a_long_run_keeps_frames_coming_with_progress_and_the_controls_shut) {
    enter(PageID::MultiToSingleBook);
    std::vector<fs::path> inputs;
    for (int i = 1; i <= 3; ++i) {
        inputs.push_back(write_book(dir.file("big" + std::to_string(i) + ".xlsx"), "b", 20000, 10));
    }
    walk_to_processing(inputs, dir.file("big-out.xlsx"));

    ASSERT_TRUE(press("开始处理"));
    ASSERT_TRUE(wizard.handler()->busy()) << "the run ended within the click's frame: it ran on the GUI thread";
    ui.frame();
    // While it runs: the start button and every navigation button are shut, the progress shows.
    EXPECT_FALSE(ui.find("开始处理")->enabled);
    EXPECT_FALSE(ui.find("上一步")->enabled);
    EXPECT_FALSE(press("上一步"));
    EXPECT_TRUE(ui.drawn("##conversion_progress"));
    // A second press does not start a second run.
    EXPECT_FALSE(talvorlib::ui::trans::start_processing(wizard.handler(), 3, {}, "never"));

    const int frames = frames_until_done();
    EXPECT_GE(frames, 5) << "frames stopped while the engine ran";
    const auto progress = wizard.handler()->conversion().progress();
    EXPECT_EQ(progress.done, 3u);
    EXPECT_EQ(progress.total, 3u);
    EXPECT_EQ(log_lines().back(), talvorlib::ui::trans::completion_line(dir.file("big-out.xlsx")));
    EXPECT_TRUE(ui.find("开始处理")->enabled);
    EXPECT_TRUE(ui.find("上一步")->enabled);
}

// A sheet whose rows are the given texts from A1.
fs::path write_table(const fs::path& path, const std::vector<std::vector<std::string>>& rows) {
    xlsx::Workbook book = xlsx::Workbook::create();
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            (*book.sheet(0)->get_or_create_cell(c + 1, r + 1))->set_value(rows[r][c]);
        }
    }
    EXPECT_TRUE(book.write(path));
    return path;
}

TEST_F(StackingWizard, the_options_step_shows_which_file_lacks_a_column_and_the_run_matches_columns) {
    const fs::path a = write_table(dir.file("a.xlsx"), {{"客户名称", "数量"}, {"甲", "1"}});
    const fs::path b = write_table(dir.file("b.xlsx"), {{"数量", "客户名"}, {"2", "乙"}});
    const fs::path output = dir.file("out.xlsx");
    enter(PageID::MultiToSingleBook);
    ASSERT_TRUE(press("开始"));
    dialogs.picks.push_back({a, b});
    ASSERT_TRUE(press("选择源文件"));
    ASSERT_TRUE(press("下一步"));
    ASSERT_EQ(wizard.current_title(), "步骤 2: 合并选项");
    EXPECT_TRUE(ui.drawn("按表头对齐列 (列的顺序不同也能放到同名列下)"));
    EXPECT_FALSE(ui.find("按表头对齐列 (列的顺序不同也能放到同名列下)")->enabled) << "no header rows yet";

    auto& options = std::get<MultiToSingleBook>(wizard.context().value()).options;
    options.header_rows = 1;
    ui.frame();
    ASSERT_TRUE(press("按表头对齐列 (列的顺序不同也能放到同名列下)"));
    ASSERT_TRUE(press("添加来源文件列"));
    ui.frame();
    EXPECT_TRUE(options.align_columns);
    EXPECT_EQ(options.source_column, "来源文件");
    // "客户名称" in one file is "客户名" in the other: each lacks the other's column.
    EXPECT_TRUE(wait_drawn("✗ b.xlsx 客户名称"));
    EXPECT_TRUE(ui.drawn("✗ a.xlsx 客户名"));
    EXPECT_FALSE(ui.drawn("✗ b.xlsx 数量"));

    ASSERT_TRUE(press("下一步"));
    files().output_file = output;
    ui.frame();
    ASSERT_TRUE(press("下一步"));
    ASSERT_TRUE(press("开始处理"));
    frames_until_done();
    EXPECT_EQ(log_lines().back(), talvorlib::ui::trans::completion_line(output));
    auto seen = test_support::openpyxl_read(output);
    ASSERT_TRUE(seen) << seen.error();
    const auto& sheet = seen->sheets.at(0);
    for (auto [address, text] : std::vector<std::pair<const char*, const char*>>{
             {"A1", "来源文件"}, {"B1", "客户名称"}, {"C1", "数量"}, {"D1", "客户名"}, {"A2", "a.xlsx"}, {"B2", "甲"},
             {"C2", "1"}, {"A4", "b.xlsx"}, {"C4", "2"}, {"D4", "乙"}}) {
        EXPECT_EQ(sheet.text(address), text) << address;
    }

    // Entering the mode again starts from the options last used.
    enter(PageID::MultiToSingleBook);
    const auto& again = std::get<MultiToSingleBook>(wizard.context().value()).options;
    EXPECT_EQ(again.header_rows, 1u);
    EXPECT_TRUE(again.align_columns);
    EXPECT_EQ(again.source_column, "来源文件");
}
std::vector<fs::path> files_in(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path().filename());
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(StackingWizard, the_options_step_reads_off_the_frame_and_names_a_file_it_cannot_read) {
    // Big enough that reading it outlasts the frame that asks for it.
    const fs::path good = write_book(dir.file("好.xlsx"), "good", 3000, 5);
    const fs::path bad = dir.file("坏的 表.xlsx");
    std::ofstream(bad, std::ios::binary) << "not a workbook";
    enter(PageID::MultiToSingleBook);
    ASSERT_TRUE(press("开始"));
    dialogs.picks.push_back({good, bad});
    ASSERT_TRUE(press("选择源文件"));
    // Columns matched by header: the preview reads every file, not only the first.
    auto& options = std::get<MultiToSingleBook>(wizard.context().value()).options;
    options.header_rows = 1;
    options.align_columns = true;
    ASSERT_TRUE(press("下一步"));
    // The frame that asked for the preview does not wait for it.
    EXPECT_TRUE(ui.drawn("正在读取…"));
    EXPECT_TRUE(ui.drawn("##header_rows"));
    // The line names the file and what is wrong with it (text saved as .xlsx), not an unexpected problem.
    const std::string failure = wait_drawn_starting("无法预览: 文件“坏的 表.xlsx”其实是文本（如 CSV），不是表格文件");
    ASSERT_FALSE(failure.empty()) << testing::PrintToString(ui.labels());
    // The technical part names the file by its whole path.
    EXPECT_NE(failure.find(talvorlib::utils::xlsx::path::to_utf8(bad)), std::string::npos) << failure;
    EXPECT_FALSE(ui.drawn("正在读取…"));
}

TEST_F(StackingWizard, stop_ends_a_long_run_with_no_output_and_an_older_one_untouched) {
    enter(PageID::MultiToSingleBook);
    const fs::path folder = dir.file("stop");
    fs::create_directories(folder);
    std::vector<fs::path> inputs;
    for (int i = 1; i <= 3; ++i) {
        inputs.push_back(write_book(folder / ("big" + std::to_string(i) + ".xlsx"), "b", 20000, 10));
    }
    const fs::path output = folder / "out.xlsx";
    std::ofstream(output, std::ios::binary) << "an older output";
    walk_to_processing(inputs, output);
    EXPECT_FALSE(ui.drawn("停止"));

    ASSERT_TRUE(press("开始处理"));
    ASSERT_TRUE(wizard.handler()->busy());
    ASSERT_TRUE(ui.find("停止"));
    EXPECT_TRUE(ui.find("停止")->enabled);
    ASSERT_TRUE(press("停止"));
    frames_until_done();

    EXPECT_EQ(log_lines().back(), "已停止，未写入输出文件");
    EXPECT_TRUE(ui.drawn("已停止，未写入输出文件"));
    std::ifstream in(output, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "an older output");
    EXPECT_EQ(files_in(folder), (std::vector<fs::path>{"big1.xlsx", "big2.xlsx", "big3.xlsx", "out.xlsx"}));
    // Nothing was written, so nothing is offered to open; the next run starts afresh.
    EXPECT_FALSE(ui.drawn("停止"));
    EXPECT_FALSE(ui.drawn("打开文件"));
    EXPECT_TRUE(ui.find("开始处理")->enabled);
}

// Windows opens through the shell, which no stand-in can take the place of.
#ifndef _WIN32
TEST_F(StackingWizard, after_a_run_the_output_and_its_folder_go_to_the_desktops_opener) {
    const test_support::StandInOpener opener(dir.file("opener"));
    enter(PageID::MultiToSingleSheet);
    const fs::path folder = dir.path() / fs::path(u8"月报 汇总");
    fs::create_directories(folder);
    const std::vector<fs::path> inputs{write_book(folder / fs::path(u8"门店 1.xlsx"), "one")};
    const fs::path output = folder / fs::path(u8"汇总 结果.xlsx");
    walk_to_processing(inputs, output);
    EXPECT_FALSE(ui.drawn("打开文件"));

    ASSERT_TRUE(press("开始处理"));
    frames_until_done();
    ASSERT_TRUE(fs::exists(output));
    ASSERT_TRUE(press("打开文件"));
    EXPECT_EQ(opener.call(0), std::vector<std::string>{output.string()});
    ASSERT_TRUE(press("打开所在文件夹"));
    EXPECT_EQ(opener.call(1), std::vector<std::string>{folder.string()});

    // An output removed since is not offered.
    fs::remove(output);
    ui.frame();
    EXPECT_FALSE(ui.drawn("打开文件"));
    EXPECT_FALSE(ui.drawn("打开所在文件夹"));
}
#endif

TEST(FileProgress, names_the_file_read_next_until_every_file_is_done) {
    const std::vector<fs::path> files{"/a/one.xlsx", fs::path(u8"/b/门店2.xlsx")};
    EXPECT_EQ(talvorlib::ui::trans::file_progress(files, 0, 2).current, "one.xlsx");
    EXPECT_EQ(talvorlib::ui::trans::file_progress(files, 1, 2).current, "门店2.xlsx");
    EXPECT_EQ(talvorlib::ui::trans::file_progress(files, 2, 2).current, "");
}

}  // namespace
