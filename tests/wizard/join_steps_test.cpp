// The join mode's wizard driven through real ImGui frames with scripted file
// dialogs and real workbooks: files under "A".."Z", the rule step with its
// checklist heat map and preview, "清空", and a run on the worker thread whose
// output is read back by our reader and by openpyxl.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <imgui.h>

#include <checklist/ui.hpp>
#include <ui_harness/harness.hpp>
#include <xlsx/workbook.hpp>

#include "ui/trans/modes.hpp"
#include "support/files.hpp"
#include "support/openpyxl_view.hpp"
#include "support/temp_dir.hpp"
#include "ui/trans/advanced_extract/checklist.hpp"
#include "ui/trans/advanced_extract/steps.hpp"
#include "utils/xlsx/path.hpp"
#include "wizard/fixture.hpp"

namespace {

namespace fs = std::filesystem;
namespace steps = talvorlib::ui::trans::advanced_extract::steps;
using checklist::models::TaskStatus;
using talvorlib::defs::config::PageID;
using talvorlib::logic::advanced_extract::Config;
using talvorlib::logic::config::AppConfig;
using test_support::TempDir;
using wizard_step::core::defs::WizardState;

// A store's sheet: a title in row 1, the column headers in row 2 and one row
// per id from row 3; column C holds the id, column D the `measure`.
fs::path write_store(const fs::path& path, const std::string& measure, const std::map<std::string, std::string>& rows) {
    // Ids come from the map in key order, so {"2","200"},{"3","300"} fills rows 3 and 4 in that
    // order. Column A of each row holds text built from its row number.
    xlsx::Workbook book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);
    // put takes the column before the row, so put(3, 2, ...) writes C2.
    auto put = [&](std::uint32_t col, std::uint32_t row, const std::string& text) {
        (*sheet.get_or_create_cell(col, row))->assign_text(text);
    };
    put(1, 1, measure + "表");
    put(1, 2, "日期");
    put(2, 2, "备注");
    put(3, 2, "编号");
    put(4, 2, measure);
    std::uint32_t row = 3;
    for (const auto& [id, value] : rows) {
        put(1, row, "2026-12-0" + std::to_string(row));
        put(2, row, measure + "备注" + id);
        put(3, row, id);
        put(4, row, value);
        ++row;
    }
    // EXPECT rather than ASSERT, because this function returns a value.
    EXPECT_TRUE(book.write(path));
    return path;
}

// The window is 1100 by 900. Members are built in declaration order, so dir exists before costs
// and sales are written into it, and both files exist before SetUp enters the mode.
class JoinWizard : public wizard_test::WizardFixture {
protected:
    JoinWizard() : WizardFixture(1, ImVec2(1100.0f, 900.0f)) {}
    void SetUp() override { enter(PageID::AdvancedExtract); }


    // Unchecked: this relies on SetUp having entered AdvancedExtract.
    Config& join() { return *wizard.context().get_if<talvorlib::logic::config::AdvancedExtract>(); }
    // What the rule step shows: the checklist, the current sheet, its preview.
    steps::JoinScreen& screen() { return dynamic_cast<steps::StepBuildRule&>(*wizard.step(1)).screen(); }

    // handle_event runs first so that events still pending reach logs(). std::get throws if an
    // event holds anything but a Log.
    std::vector<std::string> log_lines() {
        wizard.handler()->handle_event();
        std::vector<std::string> lines;
        for (const auto& event : wizard.handler()->logs()) {
            lines.push_back(std::get<talvorlib::defs::event::MyEvent::Log>(event.value).field.message);
        }
        return lines;
    }

    // Whether the preview on screen is the sheet whose title (cell A1) is `title`.
    bool shows(std::string_view title) {
        // Checking "cell A1" makes sure a preview is drawn at all, not just left over in the table
        // model.
        const auto& rows = screen().table.display_rows;
        return ui.drawn("cell A1") && !rows.empty() && !rows[0].data.cells.empty() && rows[0].data.cells[0] == title;
    }

    void choose(const std::vector<fs::path>& files) {
        dialogs.picks.push_back(files);
        ASSERT_TRUE(press("选择源文件"));
    }

    // Clicks a cell of the preview, then "选择列".
    void pick_column(std::string_view cell) {
        ASSERT_TRUE(press(cell)) << cell;
        ASSERT_TRUE(press("选择列"));
    }

    // Opens the header-row list, then picks the entry for count.
    void choose_header_rows(int count) {
        ASSERT_TRUE(press("header_count"));
        ASSERT_TRUE(press("header_count " + std::to_string(count)));
    }

    // Key column C and data column D on every sheet in turn.
    void walk_all_sheets(std::size_t sheets) {
        choose_header_rows(1);
        for (std::size_t s = 0; s < sheets; ++s) {
            pick_column("cell C3");
            pick_column("cell D3");
            if (s + 1 < sheets) {
                ASSERT_TRUE(press("下一个表单"));
            }
        }
    }

    // The output path is set directly in the config instead of through a dialog. One frame lets
    // the step see it before "下一步" is checked.
    void run_to_end() {
        ASSERT_TRUE(press("下一步"));
        ASSERT_EQ(wizard.current_title(), "步骤 3: 选择输出文件路径");
        join().output_file = output;
        ui.frame();
        ASSERT_TRUE(press("下一步"));
        ASSERT_EQ(wizard.current_title(), "步骤 4: 处理文件");
        ASSERT_TRUE(press("开始处理"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (wizard.handler()->busy() && std::chrono::steady_clock::now() < deadline) ui.frame();
        // Fails the test if the job outlived the 60-second deadline.
        ASSERT_FALSE(wizard.handler()->busy());
        ui.frame(2);
    }

    TempDir dir{"talvor-join-ui"};
    fs::path costs = write_store(dir.file("门店1-成本.xlsx"), "成本", {{"1", "10"}, {"2", "20"}});
    fs::path sales = write_store(dir.file("门店1-销售.xlsx"), "销售", {{"2", "200"}, {"3", "300"}});
    fs::path output = dir.file("合并.xlsx");
};

// No fixture: the pages are built alone and fed another mode's config to show they refuse it.
TEST(JoinPages, builds_four_steps_numbered_one_to_four_that_accept_only_the_join_context) {
    ui_harness::ScriptedDialogs dialogs;
    const auto* mode = talvorlib::ui::trans::modes::find_mode(PageID::AdvancedExtract);
    ASSERT_NE(mode, nullptr);
    ASSERT_TRUE(mode->built());
    auto pages = talvorlib::ui::trans::modes::build_pages(PageID::AdvancedExtract, dialogs);
    const auto& built = pages.steps;
    std::vector<std::string> titles;
    for (const auto& step : built) titles.push_back(step->title());
    EXPECT_EQ(titles, (std::vector<std::string>{"步骤 1: 选择待处理的文件", "步骤 2: 创建转换规则",
                                                "步骤 3: 选择输出文件路径", "步骤 4: 处理文件"}));
    EXPECT_TRUE(pages.greeting && pages.finished && pages.canceled);

    // Another mode's AppConfig: none of the first three steps may let the user move on with it.
    AppConfig other = AppConfig::from(PageID::MultiToSingleBook);
    EXPECT_FALSE(built[0]->can_next(other));
    EXPECT_FALSE(built[1]->can_next(other));
    EXPECT_FALSE(built[2]->can_next(other));
    ui_harness::Harness ui;
    std::optional<wizard_step::core::defs::StepResult> rule_page;
    // content draws ImGui widgets, so it is called inside a window during a harness frame, and its
    // result is kept in an optional read after the frame.
    ui.set_scene([&] { ui_harness::in_window([&] { rule_page = built[1]->content(nullptr, other); }); });
    ui.frame();
    ASSERT_TRUE(rule_page && rule_page->has_value());
    EXPECT_EQ(**rule_page, wizard_step::core::defs::WizardStatusCode::failed("invalid config"));
}

TEST_F(JoinWizard, files_go_under_A_to_Z_and_a_new_choice_replaces_the_old_one_and_its_rules) {
    EXPECT_TRUE(ui.drawn("提取高级模式"));
    ASSERT_TRUE(press("开始"));

    // Thirty files: the first 26 under A..Z, and the log says how many were left out.
    std::vector<fs::path> thirty;
    // These paths are never opened here: the file step only takes their names.
    for (int i = 1; i <= 30; ++i) thirty.push_back("/data/store" + std::to_string(i) + ".xlsx");
    choose(thirty);
    ASSERT_EQ(join().input_files.size(), 26u);
    EXPECT_EQ(join().input_files.begin()->first, "A");
    EXPECT_EQ(join().input_files.at("Z"), fs::path("/data/store26.xlsx"));
    EXPECT_FALSE(join().input_files.contains("AA"));
    EXPECT_TRUE(ui.drawn("已选择 26 个文件"));
    EXPECT_TRUE(ui.drawn("/data/store26.xlsx"));
    EXPECT_FALSE(ui.drawn("/data/store27.xlsx"));
    // 30 chosen minus 26 kept leaves the 4 the second line reports.
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"已选择 26 个源文件",
                                                     "最多 26 个文件：只取了前 26 个，其余 4 个文件没有加入"}));

    // Three real files, a rule on the first, then two files: exactly two stay,
    // and nothing built for the first choice survives.
    const fs::path third = write_store(dir.file("门店3.xlsx"), "库存", {{"9", "1"}});
    // Three files and one rule, so the later choice of two can be checked for anything that
    // survived.
    choose({costs, sales, third});
    ASSERT_TRUE(press("下一步"));
    choose_header_rows(1);
    pick_column("cell C3");
    ASSERT_EQ(join().record_rules.size(), 1u);
    ASSERT_EQ(screen().checklist.items.size(), 3u);
    ASSERT_TRUE(press("上一步"));

    // The new order puts sales under A and costs under B; letters follow the order of the choice,
    // not the earlier one.
    choose({sales, costs});
    EXPECT_EQ(join().input_files.size(), 2u);
    EXPECT_EQ(join().input_files.at("A"), sales);
    EXPECT_EQ(join().input_files.at("B"), costs);
    EXPECT_FALSE(join().input_files.contains("C"));
    EXPECT_TRUE(ui.drawn("已选择 2 个文件"));
    EXPECT_TRUE(join().record_rules.empty());
    EXPECT_TRUE(join().sheet_params.empty());
    EXPECT_EQ(log_lines().back(), "已选择 2 个源文件");

    // The rule step starts over on the new files: two items, the first file shown.
    ASSERT_TRUE(press("下一步"));
    ui.frame();
    EXPECT_EQ(screen().checklist.items.size(), 2u);
    // Checklist items are named by each file's path in UTF-8.
    EXPECT_EQ(screen().checklist.items[0].name, talvorlib::utils::xlsx::path::to_utf8(sales));
    EXPECT_TRUE(shows("销售表"));
    EXPECT_FALSE(shows("库存表"));
}

TEST_F(JoinWizard, the_rule_step_leads_through_each_sheet_with_hint_heat_map_summary_and_preview) {
    ASSERT_TRUE(press("开始"));
    choose({costs, sales});
    ASSERT_TRUE(press("下一步"));
    ui.frame();
    EXPECT_EQ(wizard.current_title(), "步骤 2: 创建转换规则");
    EXPECT_FALSE(ui.find("下一步")->enabled);
    EXPECT_TRUE(ui.drawn("需要执行的步骤:"));
    EXPECT_TRUE(ui.drawn("请选择当前表单的关联列"));
    EXPECT_TRUE(shows("成本表")) << "the preview shows file A";
    EXPECT_TRUE(ui.drawn("header_count"));
    // "下一个表单" stays disabled until the current sheet's tasks are done.
    EXPECT_FALSE(ui.find("下一个表单")->enabled);

    // The checklist: numbered 1 (item), 2 and 3 (tasks), 4, 5 and 6; the first
    // pending task outlined in the heat map, grey squares for pending tasks.
    const auto& items = screen().checklist.items;
    // Ids run across items and tasks in one sequence: item 0 is 1 with tasks 2 and 3, item 1 is 4
    // with tasks 5 and 6.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].id, 4u);
    EXPECT_EQ(items[1].tasks[1].id, 6u);
    EXPECT_EQ(items[1].tasks[1].item_id, 4u);
    EXPECT_EQ(items[0].tasks[0].desc, "当前表单的关联列");
    EXPECT_EQ(items[0].tasks[1].desc, "当前表单需要导出的数据列");

    // Collects the colour of every vertex of the last frame inside the square's rectangle plus one
    // pixel. It returns whether the highlight outline is among them and whether the completed
    // colour is.
    auto outlined = [&](std::string_view square) {
        const auto drawn = ui.find(square);
        EXPECT_TRUE(drawn) << square;
        std::set<ImU32> colours;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int l = 0; l < data->CmdListsCount; ++l) {
            for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
                if (v.pos.x >= drawn->min.x - 1 && v.pos.x <= drawn->max.x + 1 && v.pos.y >= drawn->min.y - 1 &&
                    v.pos.y <= drawn->max.y + 1) {
                    colours.insert(v.col);
                }
            }
        }
        return std::pair{colours.contains(checklist::ui::highlight_outline),
                         colours.contains(checklist::ui::status_color(TaskStatus::Completed))};
    };
    // The first pending task is outlined, and nothing is completed yet.
    EXPECT_EQ(outlined("task 0.0"), (std::pair{true, false}));
    EXPECT_EQ(outlined("task 0.1"), (std::pair{false, false}));

    choose_header_rows(1);
    // With one header row, clicking C3, a data cell, stores the key as C1. Likewise D4 below
    // becomes D1: the clicked row does not matter.
    pick_column("cell C3");
    EXPECT_TRUE(ui.drawn("关联列: C1"));
    // The header-row list disappears once the first rule exists, so the header count cannot change
    // under rules already made.
    EXPECT_FALSE(ui.drawn("header_count")) << "the header rows are chosen before the first rule only";
    EXPECT_TRUE(ui.drawn("请选择当前表单需要导出的数据列"));
    EXPECT_EQ(outlined("task 0.0"), (std::pair{false, true}));
    EXPECT_EQ(outlined("task 0.1"), (std::pair{true, false}));
    const auto& param = join().sheet_params.at("A.Sheet1");
    // Checked values for header count 1: begin_index 2, count 1, key "C1". JoinCheck's keyed
    // config uses the same values.
    EXPECT_EQ(param.primary_key, "C1");
    EXPECT_EQ(param.begin_index, 2u);
    EXPECT_EQ(param.count, 1u);

    pick_column("cell D4");
    EXPECT_TRUE(ui.drawn("请为下一个表单选择输出列"));
    EXPECT_TRUE(ui.drawn("已选择的数据列: A.Sheet1.C1,A.Sheet1.D1,"));
    EXPECT_TRUE(ui.find("下一步")->enabled);
    ASSERT_TRUE(ui.find("下一个表单")->enabled);
    // Both tasks of item 0 are done, so the outline moves to item 1's first task.
    EXPECT_EQ(outlined("task 1.0"), (std::pair{true, false}));

    // The tooltip of a square, written by RuleOpOperation: the task, then its status.
    ui.move_mouse(ui.find("task 0.1")->centre());
    ui.frame(3);
    EXPECT_TRUE(ui.drawn("当前表单需要导出的数据列"));
    EXPECT_TRUE(ui.drawn("Completed"));
    ui.move_mouse(ImVec2(1.0f, 1.0f));

    ASSERT_TRUE(press("下一个表单"));
    ui.frame();
    EXPECT_TRUE(ui.drawn("请选择当前表单的关联列"));
    EXPECT_FALSE(ui.drawn("关联列: C1"));
    EXPECT_TRUE(shows("销售表")) << "the preview shows file B";
    EXPECT_FALSE(shows("成本表"));
    // Disabled again until sheet B's tasks are done.
    EXPECT_FALSE(ui.find("下一个表单")->enabled);

    pick_column("cell C3");
    pick_column("cell D3");
    EXPECT_TRUE(ui.drawn("已选择的数据列: A.Sheet1.C1,A.Sheet1.D1,B.Sheet1.C1,B.Sheet1.D1,"));
    // With every task done, the button is not drawn at all.
    EXPECT_FALSE(ui.drawn("下一个表单")) << "every task is done";
    EXPECT_TRUE(screen().checklist.is_all_completed());
    // With every task done a further column still goes to the current sheet.
    pick_column("cell B3");
    // B3 becomes B.Sheet1.B1: the column of sheet B, which is still the current sheet.
    EXPECT_EQ(join().record_rules.back().src.raw_rule, "B.Sheet1.B1");
}

TEST(JoinTooltip, rule_op_operation_writes_the_task_then_its_status_name) {
    // Lines records each label call, so the test sees exactly what hovered_ui writes.
    struct Lines {
        std::vector<std::string> lines;
        void label(std::string_view text) { lines.emplace_back(text); }
    };
    const talvorlib::ui::trans::advanced_extract::checklist::RuleOpOperation operation;
    for (const auto& [status, name] : std::vector<std::pair<TaskStatus, std::string>>{
             {TaskStatus::Pending, "Pending"},
             {TaskStatus::InProgress, "InProgress"},
             {TaskStatus::Completed, "Completed"},
             {TaskStatus::Skipped, "Skipped"},
             {TaskStatus::Error, "Error"}}) {
        Lines region;
        // Only the status changes between cases; the task text and the other fields stay the same.
        operation.hovered_ui(region, {"当前表单的关联列", 2, 1, false, status});
        EXPECT_EQ(region.lines, (std::vector<std::string>{"当前表单的关联列", name}));
    }
}

TEST_F(JoinWizard, clearing_mid_way_starts_over_and_a_fresh_walk_joins_both_books) {
    ASSERT_TRUE(press("开始"));
    choose({costs, sales});
    ASSERT_TRUE(press("下一步"));
    ui.frame();
    choose_header_rows(1);
    pick_column("cell C3");
    // B3 is picked here as the data column, unlike the walk that follows, which picks D3.
    pick_column("cell B3");
    ASSERT_TRUE(press("下一个表单"));
    pick_column("cell C3");
    // The clear below happens on sheet B, mid-walk, with sheet A done and B half done.
    ASSERT_EQ(screen().current_sheet, 1u);

    // "清空" on the second sheet: back to the first sheet, every task pending,
    // no rules or parameters, the header-row list back.
    ASSERT_TRUE(press("清空"));
    ui.frame();
    EXPECT_EQ(screen().current_sheet, 0u);
    EXPECT_TRUE(join().record_rules.empty());
    EXPECT_TRUE(join().sheet_params.empty());
    // Every task is pending again after the clear, so the completion rate is exactly zero.
    EXPECT_EQ(screen().checklist.completion_rate(), 0.0f);
    EXPECT_TRUE(ui.drawn("header_count"));
    EXPECT_TRUE(ui.drawn("请选择当前表单的关联列"));
    EXPECT_TRUE(shows("成本表"));
    EXPECT_TRUE(ui.drawn("已选择的数据列: "));
    EXPECT_FALSE(ui.find("下一步")->enabled);

    // A fresh walk after the clear has to work as if nothing had been picked before.
    walk_all_sheets(2);
    run_to_end();

    const std::vector<std::string> lines = log_lines();
    ASSERT_GE(lines.size(), 2u);
    // The line before the completion line counts both files.
    EXPECT_EQ(lines[lines.size() - 2], "开始处理 2 个文件...");
    EXPECT_EQ(lines.back(), talvorlib::ui::trans::quoted_completion_line(output));

    // Full outer join on the id: 1 only in costs, 2 in both, 3 only in sales.
    auto book = xlsx::Workbook::read(output);
    ASSERT_TRUE(book) << book.error().text();
    ASSERT_EQ(book->sheet_names(), std::vector<std::string>{"Sheet1"});
    auto seen = test_support::openpyxl_read(output);
    ASSERT_TRUE(seen) << seen.error();
    const auto& sheet = seen->sheets.at(0);
    std::map<std::string, std::pair<std::string, std::string>> joined;
    // Rows are keyed by the id in column A, so the check does not depend on the order the join
    // writes them. Each row's column A must also read the same in both readers.
    for (std::uint32_t row = 2; row <= 4; ++row) {
        const std::string r = std::to_string(row);
        joined[sheet.text("A" + r).value_or("")] = {sheet.text("B" + r).value_or(""), sheet.text("C" + r).value_or("")};
        ASSERT_NE(book->sheet(0)->find_cell(1, row), nullptr);
        EXPECT_EQ(book->sheet(0)->find_cell(1, row)->text(), sheet.text("A" + r));
    }
    // The header row holds the key column's header, then each file's measure in letter order: A is
    // costs, B is sales.
    EXPECT_EQ(sheet.text("A1"), "编号");
    EXPECT_EQ(sheet.text("B1"), "成本");
    EXPECT_EQ(sheet.text("C1"), "销售");
    // Id 1 has no sales value, id 3 no cost value; each missing side stays empty.
    EXPECT_EQ(joined, (std::map<std::string, std::pair<std::string, std::string>>{
                          {"1", {"10", ""}}, {"2", {"20", "200"}}, {"3", {"", "300"}}}));
    // Exactly three ids, so no fifth row.
    EXPECT_FALSE(sheet.text("A5"));

    ASSERT_TRUE(press("完成"));
    EXPECT_EQ(wizard.state(), WizardState::Finished);
    EXPECT_TRUE(ui.drawn("🎉 转换完成！"));
}

TEST_F(JoinWizard, a_sheet_that_cannot_be_previewed_says_so_once_and_is_read_again_on_request) {
    const fs::path broken = dir.file("坏文件.xlsx");
    // A few bytes, cut short, so the workbook reader refuses this file.
    std::ofstream(broken, std::ios::binary) << "PK\x03\x04 cut short";
    ASSERT_TRUE(press("开始"));
    choose({broken, sales});
    ASSERT_TRUE(press("下一步"));
    ui.frame(3);

    const std::string& notice = screen().preview_notice;
    EXPECT_TRUE(notice.starts_with("无法读取文件 A（坏文件.xlsx）的表单 “Sheet1”")) << notice;
    EXPECT_NE(notice.find("重新读取"), std::string::npos);
    EXPECT_TRUE(ui.drawn(notice));
    // The failed preview leaves no cells to click, not even those of another sheet.
    EXPECT_FALSE(press("cell C3")) << "no rows of another sheet are shown";

    // Mended on disk: still the message (the file is not read every frame) until asked.
    write_store(broken, "成本", {{"1", "10"}});
    ui.frame(3);
    EXPECT_TRUE(ui.drawn(notice));
    EXPECT_FALSE(shows("成本表"));
    ASSERT_TRUE(press("重新读取"));
    ui.frame();
    EXPECT_TRUE(screen().preview_notice.empty());
    EXPECT_TRUE(shows("成本表"));

    // A workbook without "Sheet1" names the file and the sheet.
    const fs::path no_sheet1 = test_support::copy_fixture("no_sheet1.xlsx", dir.path(), "没有Sheet1.xlsx");
    ASSERT_TRUE(press("上一步"));
    // no_sheet1 is chosen second, so its notice names it as file B.
    choose({sales, no_sheet1});
    ASSERT_TRUE(press("下一步"));
    // One sheet walked, then "下一个表单" moves to B, whose preview fails.
    walk_all_sheets(1);
    ASSERT_TRUE(press("下一个表单"));
    ui.frame();
    EXPECT_TRUE(screen().preview_notice.starts_with("无法读取文件 B（没有Sheet1.xlsx）的表单 “Sheet1”"))
        << screen().preview_notice;
}

TEST_F(JoinWizard, a_failed_join_says_in_chinese_which_file_is_wrong_and_what_to_do) {
    ASSERT_TRUE(press("开始"));
    choose({costs, sales});
    ASSERT_TRUE(press("下一步"));
    ui.frame();
    walk_all_sheets(2);
    // The second book goes bad after its preview was read.
    std::ofstream(sales, std::ios::binary | std::ios::trunc) << "PK\x03\x04 a damaged package";
    run_to_end();
    const std::string line = log_lines().back();
    EXPECT_TRUE(line.starts_with("处理失败: 文件“门店1-销售.xlsx”不是有效的 Excel 文件，可能已损坏或不是 .xlsx 格式"))
        << line;
    EXPECT_TRUE(ui.drawn(line));
    // A failed join leaves no output file behind.
    EXPECT_FALSE(fs::exists(output));
}

// What the check before a join says for configurations the engine refuses.
TEST(JoinCheck, names_the_file_and_what_to_do_before_the_engine_runs) {
    TempDir dir{"talvor-join-check"};
    const fs::path a = write_store(dir.file("a.xlsx"), "成本", {{"1", "1"}});
    const fs::path b = write_store(dir.file("b.xlsx"), "销售", {{"1", "1"}});
    // Builds a rule for column address on Sheet1 of the file under letter slug. Coordinate::from
    // is dereferenced unchecked, so address must parse.
    auto rule = [](std::string slug, std::string address) {
        return talvorlib::logic::rule::Rule::from(
            talvorlib::logic::rule::RuleItem(slug, talvorlib::defs::table::table::SheetID::name("Sheet1"),
                                             *talvorlib::defs::table::coordinate::Coordinate::from(address)),
            {});
    };
    // The baseline passes the check: both files keyed on C1, A exporting C1 and D1, B exporting
    // C1. Each case then breaks one part of it.
    auto keyed = [&](Config config) {
        config.input_files = {{"A", a}, {"B", b}};
        config.record_rules = {rule("A", "C1"), rule("A", "D1"), rule("B", "C1")};
        config.sheet_params["A.Sheet1"] = {2, 1, "C1"};
        config.sheet_params["B.Sheet1"] = {2, 1, "C1"};
        config.output_file = dir.file("out.xlsx");
        return config;
    };

    // An empty starts means the case expects no problem at all; otherwise the message must begin
    // with it.
    struct Case {
        const char* name;
        std::function<void(Config&)> change;
        std::string starts;
    };
    const std::vector<Case> cases = {
        {"fine", [](Config&) {}, ""},
        {"no key column for B (the engine's 'must specify primary key')",
         [](Config& c) { c.sheet_params.erase("B.Sheet1"); },
         "文件 B（b.xlsx）的表单 “Sheet1” 没有选择关联列：请回到“步骤 2: 创建转换规则”，点“清空”后"},
        {"no rules", [](Config& c) { c.record_rules.clear(); }, "还没有选择要导出的列：请回到“步骤 2"},
        {"input gone", [&](Config& c) { c.input_files["B"] = dir.file("gone.xlsx"); },
         "找不到文件 B（gone.xlsx）："},
        {"output is an input", [&](Config& c) { c.output_file = a; },
         "输出文件就是源文件 A（a.xlsx）：请回到“步骤 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from a fresh baseline, so one case's change cannot leak into the next.
        Config config = keyed(Config{});
        c.change(config);
        const auto problem = steps::check_before_join(config);
        if (c.starts.empty()) {
            EXPECT_FALSE(problem) << *problem;
        } else {
            ASSERT_TRUE(problem);
            EXPECT_TRUE(problem->starts_with(c.starts)) << *problem;
        }
    }

    // The same refusal reaches the processing log through the runner.
    Config config = keyed(Config{});
    config.sheet_params.erase("B.Sheet1");
    // Discards progress; only the job's result is checked.
    struct Sink : talvorlib::defs::conversion::ProgressSink {
        void report(talvorlib::defs::conversion::Progress) override {}
    } sink;
    // join_job returns the job; calling it with the sink runs the check and then the join.
    const auto result = steps::join_job(config)(sink);
    ASSERT_FALSE(result);
    EXPECT_TRUE(talvorlib::defs::conversion::failure_line(result.error())
                    .starts_with("处理失败: 文件 B（b.xlsx）的表单 “Sheet1” 没有选择关联列"));
    EXPECT_FALSE(fs::exists(config.output_file));

    // An output that cannot be written is named, with what to do about it.
    Config unwritable = keyed(Config{});
    // The folder does not exist, so writing the output fails after the check passes.
    unwritable.output_file = dir.path() / "没有的文件夹" / "out.xlsx";
    const auto written = steps::join_job(unwritable)(sink);
    ASSERT_FALSE(written);
    const std::string line = talvorlib::defs::conversion::failure_line(written.error());
    EXPECT_TRUE(line.starts_with("处理失败: 输出文件“out.xlsx”所在的文件夹不存在：请另选输出文件的位置")) << line;
    // The folder shows in the technical chain below, for the log file and whoever helps.
    EXPECT_NE(line.find("（技术信息: "), std::string::npos) << line;
    EXPECT_NE(line.find("没有的文件夹"), std::string::npos) << line;
}

}  // namespace
