// "保存规则" and "载入规则" on the rule steps of the two rule modes, driven
// through real ImGui frames with scripted dialogs and real workbooks: rules
// made in the window and saved run from talvor-cli as the window runs them,
// rules files written by hand for talvor-cli load as the rules the window
// makes, and a file that does not fit the chosen files is refused whole.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <imgui.h>

#include <ui_harness/harness.hpp>
#include <ui_harness/scripted_dialogs.hpp>

#include "logic/config.hpp"
#include "logic/rule.hpp"
#include "rule_engines/books.hpp"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "ui/trans/advanced_extract/steps.hpp"
#include "ui/trans/modes.hpp"
#include "wizard/fixture.hpp"
#include "utils/xlsx/path.hpp"

namespace {

namespace fs = std::filesystem;
using rule_engines_test::Cells;
using rule_engines_test::read_sheet;
using rule_engines_test::write_sheet1;
using talvorlib::defs::config::PageID;
using talvorlib::logic::config::AppConfig;
using talvorlib::utils::xlsx::path::to_utf8;

// The rules as the engines key them, whatever text they were written in.
std::vector<std::string> rule_keys(const std::vector<talvorlib::logic::rule::Rule>& rules) {
    // A rule without `dest.source` also gets "-" and its destination's key. Rules with a source
    // give only the source key, such as "A.Sheet1.C1".
    std::vector<std::string> keys;
    for (const auto& rule : rules) {
        keys.push_back(talvorlib::logic::rule::mapping_key(rule.src) +
                       (rule.dest.source ? std::string() : "-" + talvorlib::logic::rule::mapping_key(rule.dest)));
    }
    return keys;
}

// A wizard of one rule mode on a page with room for the preview.
class PresetWizard : public wizard_test::WizardFixture {
protected:
    // The window is 1100×900 pixels, so the rule step's preview table fits.
    PresetWizard() : WizardFixture(1, ImVec2(1100.0f, 900.0f)) {}

    // Goes from the greeting to step 2. The file list is queued for the scripted picker before
    // "选择源文件" is pressed, because the dialog answers from `picks` when the button asks.
    void to_rules(const std::vector<fs::path>& inputs) {
        ASSERT_TRUE(press("开始"));
        dialogs.picks.push_back(inputs);
        ASSERT_TRUE(press("选择源文件"));
        ASSERT_TRUE(press("下一步"));
        ui.frame();
        ASSERT_EQ(wizard.current_title(), "步骤 2: 创建转换规则");
    }

    // The line drawn in the last frame that holds `part`.
    std::optional<std::string> shown_line(std::string_view part) const {
        // Only labels from the most recent frame are searched; the first match wins.
        for (const std::string& label : ui.labels()) {
            if (label.find(part) != std::string::npos) return label;
        }
        return std::nullopt;
    }

    // The file `name` holding `bytes` loaded: refused with a line holding `line`.
    void expect_refused(const std::string& name, const std::string& bytes, const std::string& line) {
        test_support::write_bytes(dir.file(name), bytes);
        load_rules_from(dir.file(name));
        const auto shown = shown_line(line);
        ASSERT_TRUE(shown) << line;
        EXPECT_NE(shown->find("未载入"), std::string::npos) << *shown;
    }

    // The path is queued for the save dialog before pressing. The saved path is then checked in
    // the confirmation line, converted with `to_utf8`.
    void save_rules_as(const fs::path& file) {
        dialogs.saves.push_back(file);
        ASSERT_TRUE(press("保存规则"));
        ASSERT_TRUE(ui.drawn("规则已保存: " + to_utf8(file)));
    }

    // "载入规则" answered with `file`; the line the page shows after it.
    void load_rules_from(const fs::path& file) {
        // Queues a one-file answer for the next open dialog, then presses the button; the caller
        // reads the result from the page.
        dialogs.picks.push_back({file});
        ASSERT_TRUE(press("载入规则"));
    }

    // From the rule step through the output step to a finished run into `output`.
    template <class Config>
    void run_window_into(const fs::path& output) {
        ASSERT_TRUE(press("下一步"));
        ASSERT_EQ(wizard.current_title(), "步骤 3: 选择输出文件路径");
        wizard.context().get_if<Config>()->output_file = output;
        ui.frame();
        ASSERT_TRUE(press("下一步"));
        ASSERT_TRUE(press("开始处理"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (wizard.handler()->busy() && std::chrono::steady_clock::now() < deadline) ui.frame();
        ASSERT_FALSE(wizard.handler()->busy());
        ui.frame(2);
        ASSERT_TRUE(ui.drawn(talvorlib::ui::trans::quoted_completion_line(output)));
    }

    // Arguments are the CLI path, the subcommand, "-r" rules, "-o" output, then inputs in the
    // window's order, all passed as UTF-8 text. Failure to start and a non-ok exit are reported
    // separately.
    void run_cli(std::string command, const fs::path& rules, const fs::path& output, const std::vector<fs::path>& inputs) {
        std::vector<std::string> args{to_utf8(test_support::talvor_cli_path()), std::move(command), "-r", to_utf8(rules),
                                      "-o", to_utf8(output)};
        for (const auto& input : inputs) args.push_back(to_utf8(input));
        auto run = test_support::run_process(args);
        ASSERT_TRUE(run) << run.error();
        ASSERT_TRUE(run->ok()) << run->describe();
    }

    // Every workbook, rules file and output of a test lives under this directory.
    test_support::TempDir dir{"talvor-presets"};
};

// --- 表格提取为单行 ---

using talvorlib::logic::config::TableToSingleRow;

class FormPresets : public PresetWizard {
protected:
    // Three forms 门店1..3 share one layout: labels at B5 and E9, the manager name in C5 and
    // turnover in F9. Only the values differ between forms.
    void SetUp() override {
        enter(PageID::TableToSingleRow);
        const std::vector<std::pair<std::string, std::string>> shops{{"张三", "1200"}, {"李四", "800.5"}, {"王五", "990"}};
        for (std::size_t i = 0; i < shops.size(); ++i) {
            forms.push_back(dir.file("门店" + std::to_string(i + 1) + ".xlsx"));
            write_sheet1(forms.back(), {{"A1", "门店" + std::to_string(i + 1)},
                                        {"B5", "店长"},
                                        {"C5", shops[i].first},
                                        {"E9", "营业额"},
                                        {"F9", shops[i].second}});
        }
    }

    // Valid only after `enter(TableToSingleRow)` in `SetUp`; otherwise `get_if` gives null.
    TableToSingleRow& form() { return *wizard.context().get_if<TableToSingleRow>(); }

    // Selects the preview cell, then adds it as a record rule.
    void pick(const std::string& cell) {
        ASSERT_TRUE(press("cell " + cell)) << cell;
        ASSERT_TRUE(press("选择需要导出的数据"));
    }

    std::vector<fs::path> forms;
};

TEST_F(FormPresets, rules_saved_from_the_window_run_from_the_cli_as_the_window_runs_them) {
    to_rules(forms);
    // Nothing to save before a cell is picked.
    EXPECT_FALSE(ui.find("保存规则")->enabled);
    pick("C5");
    pick("F9");
    const fs::path rules = dir.file("每月规则.txt");
    save_rules_as(rules);
    ASSERT_EQ(dialogs.save_requests.size(), 1u);
    EXPECT_EQ(dialogs.save_requests[0].title, "保存规则");
    // The dialog proposes "规则.txt"; the test saves under another name.
    EXPECT_EQ(dialogs.save_requests[0].file_name, "规则.txt");
    const std::string text = test_support::read_bytes(rules);
    // Rules are written under `[record]` in pick order, with the sheet named.
    EXPECT_NE(text.find("[record]\nin.Sheet1.C5\nin.Sheet1.F9\n"), std::string::npos) << text;
    // Written under a temporary name and renamed: nothing else is left beside it.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        EXPECT_EQ(to_utf8(entry.path().filename()).find(".tmp"), std::string::npos) << to_utf8(entry.path());
    }

    run_window_into<TableToSingleRow>(dir.file("窗口.xlsx"));
    run_cli("table-to-row", rules, dir.file("命令行.xlsx"), forms);
    const Cells window = read_sheet(dir.file("窗口.xlsx"));
    // Each form adds a row under a header row, and each rule a column. C5 of 门店1 lands at A2, and
    // F9 of 门店3 (990) lands at B4.
    EXPECT_EQ(window.at("A2"), "张三");
    EXPECT_EQ(window.at("B4"), "990");
    EXPECT_EQ(read_sheet(dir.file("命令行.xlsx")), window);
}

TEST_F(FormPresets, a_rules_file_written_for_the_cli_loads_as_the_rules_the_window_makes) {
    to_rules(forms);
    pick("C5");
    pick("F9");
    // Keys from the clicked rules are kept before "清空", so the loaded rules can be compared with
    // them.
    const std::vector<std::string> made = rule_keys(form().record_rules);
    ASSERT_TRUE(press("清空"));

    // A byte order mark, comments, a sheet by position, and a first setting.
    const fs::path rules = dir.file("手写.txt");
    // `in.0` names the first sheet by position and must load as `in.Sheet1`. The comment after the
    // spaces on that line is dropped.
    test_support::write_bytes(rules, "\xEF\xBB\xBF# 每月的门店表\n[setting]\nx.begin = 3\n[record]\n"
                                     "in.0.C5   # 店长\nin.Sheet1.F9\n");
    load_rules_from(rules);
    EXPECT_TRUE(ui.drawn("规则已载入: " + to_utf8(rules)));
    EXPECT_EQ(rule_keys(form().record_rules), made);
    // The `x.begin = 3` setting ends up as the sheet's `begin_index`.
    EXPECT_EQ(form().sheet_param.begin_index, 3u);
    // Shown as the window writes them.
    EXPECT_TRUE(ui.drawn("in.Sheet1.C5"));
    EXPECT_TRUE(ui.find("下一步")->enabled);

    run_window_into<TableToSingleRow>(dir.file("窗口.xlsx"));
    run_cli("table-to-row", rules, dir.file("命令行.xlsx"), forms);
    EXPECT_EQ(read_sheet(dir.file("窗口.xlsx")), read_sheet(dir.file("命令行.xlsx")));
}

TEST_F(FormPresets, a_rules_file_that_does_not_fit_is_refused_whole_with_one_line) {
    to_rules(forms);
    pick("C5");
    // Baseline after one pick; every refused file must leave these rules and settings exactly as
    // they are.
    const auto before = rule_keys(form().record_rules);
    const auto param_before = form().sheet_param;

    struct Case {
        std::string name;
        std::string bytes;
        std::string line;  // part of the line shown
    };
    const std::vector<Case> cases{
        {"sheet.txt", "[record]\nin.Sheet2.C5\n", "规则与所选文件不符: 门店1.xlsx 中没有工作表 Sheet2，未载入"},
        // The setting before the bad line is not applied either.
        {"line.txt", "[setting]\nsheet.begin = 7\n[record]\nin.Sheet1.F9\nin.Sheet1\n", "第 5 行: “in.Sheet1”不是规则"},
        {"column.txt", "[record]\nin.Sheet1.XFE1\n", "第 2 行: 单元格 XFE1 超出工作表范围"},
        {"row.txt", "[record]\nin.Sheet1.C1048577\n", "单元格 C1048577 超出工作表范围"},
        {"number.txt", "[setting]\nsheet.begin = two\n[record]\nin.Sheet1.C5\n", "sheet.begin 的值“two”不是非负整数"},
        {"two_sheets.txt", "[record]\nin.Sheet1.C5\nin.Data.D2\n", "读取了不同的工作表"},
        {"no_rules.txt", "[setting]\nsheet.begin = 3\n", "的 [record] 下没有规则"},
        {"no_section.txt", "in.Sheet1.C5\n", "之前要有 [setting]、[header] 或 [record] 行"},
        {"binary.txt", std::string("PK\x03\x04\0\0[record]\n", 14), "“binary.txt”不是文本文件"},
        {"gbk.txt", "[record]\nin.\xB1\xED\xB8\xF1.C5\n", "不是 UTF-8 编码"},
        {"utf16.txt", std::string("\xFF\xFE[\0r\0", 6), "不是 UTF-8 编码"},
        {"big.txt", std::string((std::size_t{1} << 20) + 1, '#'), "超过 1 MB"},
    };
    // Each case is loaded in turn over the same baseline. A refusal must change neither the rules
    // nor `sheet_param`, even when a setting came before the bad line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.name, c.bytes, c.line);
        EXPECT_EQ(rule_keys(form().record_rules), before);
        EXPECT_EQ(form().sheet_param, param_before);
    }

    // Not a file at all.
    load_rules_from(dir.path());
    EXPECT_TRUE(shown_line("是文件夹，不是规则文件"));
    load_rules_from(dir.file("没有这个文件.txt"));
    EXPECT_TRUE(shown_line("无法读取规则文件“没有这个文件.txt”"));
    EXPECT_EQ(rule_keys(form().record_rules), before);

    // A cancelled dialog leaves the last line and the rules as they were.
    ASSERT_TRUE(press("载入规则"));
    EXPECT_TRUE(shown_line("无法读取规则文件“没有这个文件.txt”"));
    EXPECT_EQ(rule_keys(form().record_rules), before);
}

// --- 提取高级模式 ---

using talvorlib::logic::config::AdvancedExtract;

class JoinPresets : public PresetWizard {
protected:
    // Both books have a header in row 2 and keys in column C. Costs hold keys 1 and 2, sales hold
    // 2 and 3, so only key 2 appears in both.
    void SetUp() override {
        enter(PageID::AdvancedExtract);
        write_sheet1(costs, {{"A1", "成本表"}, {"C2", "编号"}, {"D2", "成本"}, {"C3", "1"}, {"D3", "10"}, {"C4", "2"},
                             {"D4", "20"}});
        write_sheet1(sales, {{"A1", "销售表"}, {"C2", "编号"}, {"D2", "销售"}, {"C3", "2"}, {"D3", "200"}, {"C4", "3"},
                             {"D4", "300"}});
    }

    // Valid only after `enter(AdvancedExtract)` in `SetUp`.
    AdvancedExtract& join() { return *wizard.context().get_if<AdvancedExtract>(); }
    // The rule step's checklist and current sheet.
    talvorlib::ui::trans::advanced_extract::steps::JoinScreen& screen() {
        // A reference cast, so it throws `std::bad_cast` if step 1 is not the join rule step.
        return dynamic_cast<talvorlib::ui::trans::advanced_extract::steps::StepBuildRule&>(*wizard.step(1)).screen();
    }

    void pick_column(std::string_view cell) {
        ASSERT_TRUE(press(cell)) << cell;
        ASSERT_TRUE(press("选择列"));
    }

    // One header row, then key column C and data column D on both books.
    void walk_both_books() {
        ASSERT_TRUE(press("header_count"));
        ASSERT_TRUE(press("header_count 1"));
        pick_column("cell C3");
        pick_column("cell D3");
        ASSERT_TRUE(press("下一个表单"));
        pick_column("cell C3");
        pick_column("cell D3");
        ASSERT_EQ(screen().checklist.completion_rate(), 1.0f);
    }

    // What the loaded rules must equal: the rules, each sheet's settings, the checklist.
    struct Made {
        std::vector<std::string> rules;
        std::vector<std::pair<std::string, talvorlib::defs::header::SheetParam>> params;
        float completion = 0.0f;
        // The defaulted comparison checks rules, per-sheet settings and checklist completion
        // together.
        bool operator==(const Made&) const = default;
    };
    Made made() {
        Made state{rule_keys(join().record_rules), {}, screen().checklist.completion_rate()};
        // Copies the map's pairs in iteration order, so two states compare equal only if they hold
        // the same keys and settings.
        for (const auto& [key, param] : join().sheet_params) state.params.emplace_back(key, param);
        return state;
    }

    fs::path costs = dir.file("门店1-成本.xlsx");
    fs::path sales = dir.file("门店1-销售.xlsx");
};

TEST_F(JoinPresets, rules_saved_from_the_window_run_from_the_cli_as_the_window_runs_them) {
    to_rules({costs, sales});
    walk_both_books();
    const fs::path rules = dir.file("合并规则.txt");
    save_rules_as(rules);
    const std::string text = test_support::read_bytes(rules);
    // The cells picked at C3 and D3 are saved as C1 and D1, both for the key setting and for the
    // rules.
    EXPECT_NE(text.find("A.Sheet1.key = C1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[record]\nA.Sheet1.C1\nA.Sheet1.D1\nB.Sheet1.C1\nB.Sheet1.D1\n"), std::string::npos) << text;

    run_window_into<AdvancedExtract>(dir.file("窗口.xlsx"));
    run_cli("extract", rules, dir.file("命令行.xlsx"), {costs, sales});
    const Cells window = read_sheet(dir.file("窗口.xlsx"));
    EXPECT_EQ(window.at("A1"), "编号");
    EXPECT_EQ(window.at("C1"), "销售");
    EXPECT_EQ(read_sheet(dir.file("命令行.xlsx")), window);
}

TEST_F(JoinPresets, a_rules_file_written_for_the_cli_loads_as_the_rules_the_window_makes_and_runs_alike) {
    to_rules({costs, sales});
    walk_both_books();
    const Made by_clicks = made();
    ASSERT_TRUE(press("清空"));
    // Guards the later equality: clearing must really change the state.
    ASSERT_TRUE(made() != by_clicks);

    const fs::path rules = dir.file("手写合并.txt");
    // Uses `A.key` with no sheet, `A.0.D1` by position and `B.0` for the settings. All must load
    // as the `Sheet1` rules made by clicking.
    test_support::write_bytes(rules, "[setting]\nA.key = C1\nA.count = 1\nB.0.key = C1\nB.0.count = 1\n"
                                     "[record]\nA.Sheet1.C1\nA.0.D1\nB.Sheet1.C1\nB.Sheet1.D1\n");
    load_rules_from(rules);
    EXPECT_TRUE(ui.drawn("规则已载入: " + to_utf8(rules)));
    EXPECT_EQ(made(), by_clicks);
    // After loading both books, the step points at the second one (index 1).
    EXPECT_EQ(screen().current_sheet, 1u);
    EXPECT_TRUE(ui.find("下一步")->enabled);

    run_window_into<AdvancedExtract>(dir.file("窗口.xlsx"));
    run_cli("extract", rules, dir.file("命令行.xlsx"), {costs, sales});
    EXPECT_EQ(read_sheet(dir.file("窗口.xlsx")), read_sheet(dir.file("命令行.xlsx")));
}

// Rules for book A only: after loading, the step moves to book B and asks for its key column.
// Picking there completes the checklist, with A's rules first and B's after.
TEST_F(JoinPresets, a_rules_file_for_part_of_the_books_leaves_the_rest_to_pick) {
    to_rules({costs, sales});
    const fs::path rules = dir.file("只有A.txt");
    test_support::write_bytes(rules, "[setting]\nA.key = C1\nA.count = 1\n[record]\nA.Sheet1.C1\nA.Sheet1.D1\n");
    load_rules_from(rules);
    EXPECT_EQ(screen().current_sheet, 1u);
    EXPECT_TRUE(ui.drawn("请选择当前表单的关联列"));
    pick_column("cell C3");
    pick_column("cell D3");
    EXPECT_EQ(screen().checklist.completion_rate(), 1.0f);
    EXPECT_EQ(rule_keys(join().record_rules),
              (std::vector<std::string>{"A.Sheet1.C1", "A.Sheet1.D1", "B.Sheet1.C1", "B.Sheet1.D1"}));
}

TEST_F(JoinPresets, a_rules_file_that_does_not_fit_is_refused_whole_with_one_line) {
    // A third workbook whose only sheet is named 数据, with no Sheet1.
    const fs::path other = dir.file("数据.xlsx");
    rule_engines_test::write_book(other, {{"数据", {{"C3", "1"}}}});
    to_rules({costs, sales, other});
    ASSERT_TRUE(press("header_count"));
    ASSERT_TRUE(press("header_count 1"));
    pick_column("cell C3");
    // Baseline with one header row and one key column on the first book only; `current_sheet`
    // stays 0.
    const Made before = made();

    struct Case {
        std::string name;
        std::string text;
        std::string line;
    };
    // The three chosen files are A, B and C in pick order, so D names no file. C exists but has no
    // Sheet1.
    const std::vector<Case> cases{
        {"slug.txt", "[setting]\nA.key = C1\nD.key = C1\n[record]\nA.Sheet1.C1\nD.Sheet1.C1\n",
         "规则与所选文件不符: “slug.txt”用到文件 D，所选的 3 个文件中没有它"},
        {"sheet.txt", "[setting]\nA.key = C1\nB.Data.key = C1\n[record]\nA.Sheet1.C1\nB.Data.C1\n",
         "用到 B 的工作表 Data，本窗口只读取每个文件的 Sheet1"},
        {"no_key.txt", "[setting]\nA.key = C1\n[record]\nA.Sheet1.C1\nB.Sheet1.D1\n", "没有给文件 B 设关联列"},
        {"bad_key.txt", "[setting]\nA.key = 编号\n[record]\nA.Sheet1.C1\n", "第 2 行: 关联列“编号”不是单元格地址"},
        {"missing_sheet.txt", "[setting]\nC.key = C1\n[record]\nC.Sheet1.C1\n",
         "规则与所选文件不符: 数据.xlsx 中没有工作表 Sheet1，未载入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_refused(c.name, c.text, c.line);
        EXPECT_EQ(made(), before);
        EXPECT_EQ(screen().current_sheet, 0u);
    }
}

}  // namespace
