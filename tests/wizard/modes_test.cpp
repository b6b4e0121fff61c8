/*
 * Tests the table of conversion modes and the pages and wizards built from it, plus the shared log
 * view, default output path and closing page. The mode tests walk `modes()` and check lookups with
 * `find_mode` and the pages `build_pages` returns for each kind of page. Wizard tests build
 * through `build_wizard` and draw through `ui_harness` frames, sometimes capturing log lines while
 * doing so. `NoDialogs` counts every dialog request, so a test can assert that a page opened none.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <core_utils/log.hpp>
#include <ui_harness/harness.hpp>

#include "ui/trans/advanced_extract/steps.hpp"
#include "ui/trans/modes.hpp"
#include "ui/trans/pages.hpp"
#include "ui/trans/table_to_single_row/steps.hpp"

namespace {

namespace fs = std::filesystem;
using core_utils::log::Level;
using talvorlib::defs::config::PageID;
using talvorlib::defs::event::AppEventHandler;
using talvorlib::defs::event::LogField;
using talvorlib::defs::event::MyEvent;
using talvorlib::logic::config::AppConfig;
using talvorlib::logic::config::MultiToSingleBook;
using wizard_step::core::defs::WizardState;

// Dialogs no placeholder page may open.
class NoDialogs : public path_picker::dialogs::FileDialogs {
public:
    // Each override adds one to `opened` and answers with an empty result: no files, or no path
    // chosen. A page that asks for a dialog can go on, and the test still sees the request.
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
    // Read by the construction-page test, which expects it to stay 0 across five drawn frames.
    int opened = 0;
};

// Walks `modes()` once, collecting the page order and the labels seen so far. `find_mode` must
// return the address of the entry inside `modes()`, not an equal copy, because pointers are
// compared.
TEST(Modes, every_mode_page_has_one_entry_in_the_order_of_the_mode_list) {
    std::vector<PageID> listed;
    std::vector<std::string_view> labels;
    for (const auto& mode : talvorlib::ui::trans::modes::modes()) {
        listed.push_back(mode.page);
        EXPECT_TRUE(talvorlib::defs::config::is_mode_page(mode.page)) << mode.label;
        // Counted before the `push_back`, so a label fails only if an earlier mode already used
        // it.
        EXPECT_EQ(std::ranges::count(labels, mode.label), 0) << mode.label;
        labels.push_back(mode.label);
        EXPECT_EQ(talvorlib::ui::trans::modes::find_mode(mode.page), &mode);
        // A built mode greets with its own name and has a command-line twin.
        if (mode.built()) {
            EXPECT_EQ(mode.greeting.heading, mode.label);
            EXPECT_FALSE(mode.cli_command.empty()) << mode.label;
        }
    }
    // Six mode pages in a fixed order: any reordering or added mode changes this list.
    EXPECT_EQ(listed, (std::vector<PageID>{PageID::MultiToSingleBook, PageID::MultiToSingleSheet,
                                           PageID::TableToSingleRow, PageID::AdvancedExtract, PageID::ListToTable,
                                           PageID::DataMask}));
    // Pages that are not conversions have no mode entry at all.
    for (PageID page : {PageID::Welcome, PageID::Setting, PageID::Sponsor, PageID::Help, PageID::About}) {
        EXPECT_EQ(talvorlib::ui::trans::modes::find_mode(page), nullptr);
    }
}

// Welcome and Setting either have no mode or an unbuilt one. Either way, `build_pages` must give
// exactly one "UnImplemented" step, and placeholder pages for greeting, finished and canceled.
TEST(Modes, pages_without_a_built_wizard_get_the_placeholder) {
    NoDialogs dialogs;
    for (PageID page : {PageID::Welcome, PageID::Setting}) {
        const auto* mode = talvorlib::ui::trans::modes::find_mode(page);
        EXPECT_TRUE(mode == nullptr || !mode->built()) << talvorlib::defs::config::page_name(page);
        auto pages = talvorlib::ui::trans::modes::build_pages(page, dialogs);
        const auto& steps = pages.steps;
        ASSERT_EQ(steps.size(), 1u);
        EXPECT_EQ(steps[0]->title(), "UnImplemented");
        // A default, empty `AppConfig` is accepted, so the placeholder never blocks on missing
        // input.
        EXPECT_TRUE(steps[0]->can_next(AppConfig{}));
        EXPECT_NE(dynamic_cast<const talvorlib::ui::trans::UnImplementedPage*>(pages.greeting.get()), nullptr);
        EXPECT_NE(dynamic_cast<const talvorlib::ui::trans::UnImplementedPage*>(pages.finished.get()), nullptr);
        EXPECT_NE(dynamic_cast<const talvorlib::ui::trans::UnImplementedPage*>(pages.canceled.get()), nullptr);
    }
}

// The book merge has four steps, with merge options as step 2; the sheet merge has three and no
// options step.
TEST(Modes, stacking_modes_get_their_steps_and_pages) {
    NoDialogs dialogs;
    for (PageID page : {PageID::MultiToSingleBook, PageID::MultiToSingleSheet}) {
        const auto* mode = talvorlib::ui::trans::modes::find_mode(page);
        ASSERT_NE(mode, nullptr);
        EXPECT_TRUE(mode->built());
        auto pages = talvorlib::ui::trans::modes::build_pages(page, dialogs);
        const auto& steps = pages.steps;
        std::vector<std::string> titles;
        for (const auto& step : steps) titles.push_back(step->title());
        const std::vector<std::string> expected =
            page == PageID::MultiToSingleBook
                ? std::vector<std::string>{"步骤 1: 选择待处理的文件", "步骤 2: 合并选项", "步骤 3: 选择输出文件路径",
                                           "步骤 4: 处理文件"}
                : std::vector<std::string>{"步骤 1: 选择待处理的文件", "步骤 2: 选择输出文件路径", "步骤 3: 处理文件"};
        EXPECT_EQ(titles, expected);
        EXPECT_TRUE(pages.greeting && pages.finished && pages.canceled);
        EXPECT_EQ(dynamic_cast<const talvorlib::ui::trans::UnImplementedPage*>(pages.greeting.get()), nullptr);
        // A step of one stacking mode accepts only its own context.
        AppConfig other = AppConfig::from(page == PageID::MultiToSingleBook ? PageID::MultiToSingleSheet
                                                                            : PageID::MultiToSingleBook);
        other.value() = [&]() -> AppConfig::Variant {
            // The braces give the input list, then the output file.
            talvorlib::logic::config::StackingFiles files{{"/data/a.xlsx"}, "/data/out.xlsx"};
            if (page == PageID::MultiToSingleBook) return talvorlib::logic::config::MultiToSingleSheet{files};
            return talvorlib::logic::config::MultiToSingleBook{files};
        }();
        EXPECT_FALSE(steps[0]->can_next(other));
        EXPECT_FALSE(steps[1]->can_next(other));
    }
}

// The preview is screen state: the rule step of each rule mode keeps it, set
// up for picking cells from the start.
TEST(Modes, rule_modes_start_with_a_preview_table_set_up_for_picking_cells) {
    NoDialogs dialogs;
    auto row_pages = talvorlib::ui::trans::modes::build_pages(PageID::TableToSingleRow, dialogs);
    auto join_pages = talvorlib::ui::trans::modes::build_pages(PageID::AdvancedExtract, dialogs);
    // Sizes are checked before `steps[1]` is indexed; index 1 is the rule step in both modes.
    ASSERT_GE(row_pages.steps.size(), 2u);
    ASSERT_GE(join_pages.steps.size(), 2u);
    // The two `StepBuildRule` classes live in different namespaces, so each cast checks the
    // concrete type of that mode's rule step.
    auto* row_rules = dynamic_cast<talvorlib::ui::trans::table_to_single_row::steps::StepBuildRule*>(
        row_pages.steps[1].get());
    auto* join_rules =
        dynamic_cast<talvorlib::ui::trans::advanced_extract::steps::StepBuildRule*>(join_pages.steps[1].get());
    ASSERT_NE(row_rules, nullptr);
    ASSERT_NE(join_rules, nullptr);
    // Both preview tables must start with scrolling, row numbers, Ctrl+A turned off and edge
    // scrolling on.
    for (const auto* table : {&row_rules->screen().table, &join_rules->screen().table}) {
        EXPECT_TRUE(table->scroll_area);
        EXPECT_TRUE(table->row_numbers);
        EXPECT_TRUE(table->ctrl_a_disabled);
        EXPECT_TRUE(table->edge_scroll.enabled);
    }
}

// The config starts as a book merge, but building the Setting page must reset it to `None`. The
// wizard must then stay on the greeting, showing only the construction text, with no navigation
// buttons and no dialogs.
TEST(Modes, pages_without_a_conversion_show_the_construction_page_and_no_navigation) {
    for (PageID page : {PageID::Setting}) {
        NoDialogs dialogs;
        AppConfig config = AppConfig::from(PageID::MultiToSingleBook);
        // Created before `build_wizard`, so the lines logged while building are captured.
        const core_utils::log::Capture log;
        auto wizard = talvorlib::ui::trans::modes::build_wizard(page, config, dialogs);

        const std::string name(talvorlib::defs::config::page_name(page));
        EXPECT_TRUE(log.contains(Level::Info, "talvor", "select function: " + name));
        EXPECT_TRUE(log.contains(Level::Debug, "talvor", "build wizard steps..."));
        EXPECT_TRUE(log.contains(Level::Debug, "talvor", "build wizard handler..."));
        EXPECT_TRUE(config.is<AppConfig::None>()) << name;

        ui_harness::Harness ui;
        std::expected<void, wizard_step::core::defs::Report> shown;
        ui.set_scene([&] { ui_harness::in_window([&] { shown = wizard.show(); }); });
        // After five frames the wizard must still be on the greeting, so nothing moves it on by
        // itself.
        ui.frame(5);
        EXPECT_TRUE(shown.has_value());
        EXPECT_EQ(wizard.state(), WizardState::Greeting) << name;
        EXPECT_TRUE(ui.drawn("🚧 功能开发中"));
        EXPECT_TRUE(ui.drawn("我们正在努力打磨更好的体验"));
        EXPECT_TRUE(ui.drawn("敬请期待正式版本发布"));
        for (const char* button : {"上一步", "下一步", "完成", "取消"}) EXPECT_FALSE(ui.drawn(button)) << button;
        EXPECT_EQ(dialogs.opened, 0);
    }
}

// Dirties the first wizard's context and log, then rebuilds over it with the same `config`. Both
// the stored config and the new wizard must come back empty.
TEST(Modes, entering_a_mode_again_starts_from_an_empty_context_and_log) {
    NoDialogs dialogs;
    AppConfig config = AppConfig::from(PageID::MultiToSingleBook);
    auto wizard = talvorlib::ui::trans::modes::build_wizard(PageID::MultiToSingleBook, config, dialogs);
    wizard.context().get_if<MultiToSingleBook>()->input_files = {"/data/a.xlsx", "/data/b.xlsx"};
    // `send_event_log` only queues the line; `handle_event` moves it into `logs()`.
    ASSERT_TRUE(wizard.handler()->send_event_log("已选择 2 个源文件"));
    wizard.handler()->handle_event();

    // "帮助", then the same mode again
    wizard = talvorlib::ui::trans::modes::build_wizard(PageID::MultiToSingleBook, config, dialogs);
    ASSERT_TRUE(config.is<MultiToSingleBook>());
    EXPECT_TRUE(config.get_if<MultiToSingleBook>()->input_files.empty());
    EXPECT_TRUE(wizard.context().get_if<MultiToSingleBook>()->input_files.empty());
    ASSERT_NE(wizard.handler(), nullptr);
    // Pending events are drained first, so an empty `logs()` proves the earlier line did not carry
    // over.
    wizard.handler()->handle_event();
    EXPECT_TRUE(wizard.handler()->logs().empty());
    EXPECT_EQ(wizard.state(), WizardState::Greeting);
    EXPECT_EQ(wizard.index(), 0u);

    // The wizard's copy is its own: the pristine value stays untouched.
    wizard.context().get_if<MultiToSingleBook>()->output_file = "/data/output.xlsx";
    EXPECT_TRUE(config.get_if<MultiToSingleBook>()->output_file.empty());
}

// An empty output becomes `output.xlsx` in the first input's folder: "/data/a/x.xlsx" gives
// "/data/a/output.xlsx". A bare "x.xlsx" has an empty parent, so the result is plain
// "output.xlsx". A non-empty output is kept as given, even "typed" with no folder or extension.
TEST(DefaultOutputPath, proposes_output_xlsx_beside_the_first_input_until_one_is_given) {
    struct Case {
        fs::path output, first_input, expected;
    };
    const std::vector<Case> cases = {
        {"", "/data/a/x.xlsx", "/data/a/output.xlsx"},
        {"", fs::path(u8"/数据/门店 1/门店1.xlsx"), fs::path(u8"/数据/门店 1/output.xlsx")},
        {"", "x.xlsx", "output.xlsx"},
        {"/data/typed.xlsx", "/data/a/x.xlsx", "/data/typed.xlsx"},
        {"typed", "/data/a/x.xlsx", "typed"},
    };
    for (const Case& c : cases) {
        fs::path output = c.output;
        talvorlib::ui::trans::set_default_path(output, c.first_input);
        EXPECT_EQ(output, c.expected) << c.first_input;
    }
}

// Two events are handled, then drawn for two frames. Labels show only the messages, in the order
// sent. Each frame logs every line at debug level as "event: <time>: <message>", so the capture
// holds the pair twice.
TEST(LogView, draws_the_lines_oldest_first_and_writes_each_to_the_file_log_every_frame) {
    AppEventHandler handler;
    ASSERT_TRUE(handler.send_event(MyEvent::log(LogField{"2025-03-01 14:05:09", "开始处理 2 个文件..."})));
    ASSERT_TRUE(handler.send_event(MyEvent::log(LogField{"2025-03-01 14:05:10", "处理完成，输出文件: /data/output.xlsx"})));
    handler.handle_event();

    ui_harness::Harness ui;
    ui.set_scene([&] { ui_harness::in_window([&] { talvorlib::ui::trans::show_logs(handler.logs()); }); });
    // Capture starts after the scene is set and before any frame, so it holds exactly the two
    // frames' lines.
    const core_utils::log::Capture log;
    ui.frame(2);
    EXPECT_EQ(ui.labels(), (std::vector<std::string>{"开始处理 2 个文件...", "处理完成，输出文件: /data/output.xlsx"}));
    EXPECT_EQ(log.messages(Level::Debug, "talvorlib::ui::trans"),
              (std::vector<std::string>{"event: 2025-03-01 14:05:09: 开始处理 2 个文件...",
                                        "event: 2025-03-01 14:05:10: 处理完成，输出文件: /data/output.xlsx",
                                        "event: 2025-03-01 14:05:09: 开始处理 2 个文件...",
                                        "event: 2025-03-01 14:05:10: 处理完成，输出文件: /data/output.xlsx"}));
}

TEST(LogView, stays_within_its_height_however_many_lines_there_are) {
    AppEventHandler handler;
    for (int i = 1; i <= 150; ++i) ASSERT_TRUE(handler.send_event_log("line " + std::to_string(i)));
    handler.handle_event();
    ui_harness::Harness ui;
    ui.set_scene([&] { ui_harness::in_window([&] { talvorlib::ui::trans::show_logs(handler.logs()); }); });
    ui.frame(2);
    const auto first_shown = ui.find("line 51");
    ASSERT_TRUE(first_shown);
    EXPECT_FALSE(ui.drawn("line 50"));
    EXPECT_LT(first_shown->min.y, 300.0f);
}

// With a handler, a "处理日志:" heading is drawn above its lines. Once the pointer becomes nullptr,
// the next frame draws nothing at all.
TEST(LogView, the_processing_log_appears_only_with_a_handler) {
    AppEventHandler handler;
    ASSERT_TRUE(handler.send_event_log("开始处理 1 个文件..."));
    handler.handle_event();
    const AppEventHandler* shown = &handler;
    ui_harness::Harness ui;
    ui.set_scene([&] { ui_harness::in_window([&] { talvorlib::ui::trans::show_processing_log(shown); }); });
    ui.frame();
    EXPECT_EQ(ui.labels(), (std::vector<std::string>{"处理日志:", "开始处理 1 个文件..."}));
    shown = nullptr;
    ui.frame();
    EXPECT_TRUE(ui.labels().empty());
}

// ImGui's y grows downward, so the heading's bottom edge must lie above the feedback card's top
// edge.
TEST(ClosingPage, announces_the_finished_conversion_above_the_feedback_card) {
    ui_harness::Harness ui;
    ui.set_scene([&] { ui_harness::in_window([&] { talvorlib::ui::trans::show_trans_finished(); }); });
    ui.frame();
    const auto done = ui.find("🎉 转换完成！");
    const auto feedback = ui.find("🐛 遇到 Bug？");
    ASSERT_TRUE(done && feedback);
    EXPECT_LT(done->max.y, feedback->min.y);
}

}  // namespace
