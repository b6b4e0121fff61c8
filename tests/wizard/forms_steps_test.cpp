// The forms-to-rows wizard driven through real ImGui frames with scripted file
// dialogs and real form workbooks: picking cells on the preview, the preview
// of the first form and its failures, a run writing the summary.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <core_utils/log.hpp>
#include <ui_harness/harness.hpp>
#include <ui_harness/scripted_dialogs.hpp>
#include <xlsx/workbook.hpp>

#include "ui/trans/modes.hpp"
#include "wizard/fixture.hpp"
#include "support/openpyxl_view.hpp"
#include "support/temp_dir.hpp"
#include "ui/trans/table_to_single_row/steps.hpp"

namespace {

namespace fs = std::filesystem;
using core_utils::log::Level;
using talvorlib::defs::config::PageID;
using talvorlib::logic::config::AppConfig;
using talvorlib::logic::config::TableToSingleRow;
using test_support::TempDir;
using ui_harness::ScriptedDialogs;

// A filled-in form: "Sheet1" with labels in column A..F of rows 1..10 and the
// shop's own values at C5 (店长) and F9 (营业额).
fs::path write_form(const fs::path& path, const std::string& shop, const std::string& manager, double takings,
                    const std::string& sheet_name = "Sheet1") {
    // A fresh book's sheet 0 serves as Sheet1. For any other name, the new sheet is added before
    // sheet 0 is removed, so the book always has a sheet and the named one ends up at index 0.
    xlsx::Workbook book = xlsx::Workbook::create();
    if (sheet_name != "Sheet1") {
        EXPECT_TRUE(book.add_sheet(sheet_name));
        EXPECT_TRUE(book.remove_sheet(0));
    }
    xlsx::Worksheet& form = *book.sheet(0);
    // Every cell of A1:F10 first gets a placeholder, so the preview has a clickable cell at each
    // address. The real values then overwrite A1, C5 and F9. takings is formatted with {}, so 1200
    // becomes "1200" and 800.5 stays "800.5".
    for (std::uint32_t r = 1; r <= 10; ++r) {
        for (std::uint32_t c = 1; c <= 6; ++c) (*form.get_or_create_cell(c, r))->assign_text("·");
    }
    (*form.get_or_create_cell("A1"))->assign_text(shop);
    (*form.get_or_create_cell("C5"))->assign_text(manager);
    (*form.get_or_create_cell("F9"))->assign_text(fmt::format("{}", takings));
    // EXPECT rather than ASSERT because gtest's ASSERT macros only work in void functions; a
    // failed write still fails the test.
    EXPECT_TRUE(book.write(path));
    return path;
}

// Each test starts inside the forms-to-rows mode and reaches the rule step through to_rules.
class FormsWizard : public wizard_test::WizardFixture {
protected:
    FormsWizard() { enter(PageID::TableToSingleRow); }


    // Dereferenced unchecked: this relies on enter() having put a TableToSingleRow config into the
    // wizard context.
    TableToSingleRow& form() { return *wizard.context().get_if<TableToSingleRow>(); }
    // The rule step's preview of the first form.
    talvorlib::ui::trans::table_to_single_row::steps::FormScreen& screen() {
        // step(1) is the second step. The reference dynamic_cast throws std::bad_cast if that step
        // is another type, so the test fails instead of reading the wrong object.
        return dynamic_cast<talvorlib::ui::trans::table_to_single_row::steps::StepBuildRule&>(*wizard.step(1))
            .screen();
    }

    std::vector<std::string> rule_texts() {
        std::vector<std::string> texts;
        for (const auto& rule : form().record_rules) texts.push_back(rule.src.display());
        return texts;
    }

    // The pick is queued before "选择源文件" is pressed, because the scripted dialog answers that press
    // from its queue.
    void to_rules(const std::vector<fs::path>& inputs) {
        ASSERT_TRUE(press("开始"));
        dialogs.picks.push_back(inputs);
        ASSERT_TRUE(press("选择源文件"));
        ASSERT_TRUE(press("下一步"));
        ASSERT_EQ(wizard.current_title(), "步骤 2: 创建转换规则");
    }

    // Clicking the cell only selects it; the rule is created by the export button.
    void pick(const std::string& cell) {
        ASSERT_TRUE(press("cell " + cell)) << cell;
        ASSERT_TRUE(press("选择需要导出的数据"));
    }

    TempDir dir{"talvor-forms-ui"};
};

// Pages are built straight from the mode table, apart from the fixture's wizard, just to read
// their titles.
TEST_F(FormsWizard, the_steps_are_numbered_one_to_four) {
    std::vector<std::string> titles;
    for (const auto& step : talvorlib::ui::trans::modes::build_pages(PageID::TableToSingleRow, dialogs).steps) {
        titles.push_back(step->title());
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"步骤 1: 选择待处理的文件", "步骤 2: 创建转换规则",
                                                "步骤 3: 选择输出文件路径", "步骤 4: 处理文件"}));
}

TEST_F(FormsWizard, cells_picked_on_the_preview_become_rules_and_clearing_closes_the_step) {
    to_rules({write_form(dir.file("门店1.xlsx"), "门店1", "张三", 1200)});
    EXPECT_TRUE(ui.drawn("cell C5"));
    EXPECT_FALSE(ui.find("下一步")->enabled);

    // Nothing selected: nothing added.
    ASSERT_TRUE(press("选择需要导出的数据"));
    EXPECT_TRUE(form().record_rules.empty());

    // Rules keep pick order, so C5 comes before F9.
    pick("C5");
    pick("F9");
    EXPECT_EQ(rule_texts(), (std::vector<std::string>{"in.Sheet1.C5", "in.Sheet1.F9"}));
    EXPECT_TRUE(ui.drawn("in.Sheet1.C5"));
    EXPECT_TRUE(ui.drawn("in.Sheet1.F9"));
    EXPECT_TRUE(ui.find("下一步")->enabled);
    // Each destination waits for the engine to give it a column.
    for (const auto& rule : form().record_rules) EXPECT_TRUE(rule.dest.source);

    // Clearing removes every rule and its drawn line, and disables "下一步" again.
    ASSERT_TRUE(press("清空"));
    EXPECT_TRUE(form().record_rules.empty());
    EXPECT_FALSE(ui.drawn("in.Sheet1.C5"));
    EXPECT_FALSE(ui.find("下一步")->enabled);
}

TEST_F(FormsWizard, a_first_form_without_sheet1_shows_why_once_and_keeps_the_step_closed) {
    // The capture starts before the step is entered, so the error logged when the first form is
    // read is counted.
    const core_utils::log::Capture log;
    to_rules({write_form(dir.file("表单.xlsx"), "门店1", "张三", 1, "数据")});
    // If the preview were read every frame, these five extra frames would log five more errors.
    ui.frame(5);
    EXPECT_TRUE(screen().table.rows_by_id.empty());
    EXPECT_FALSE(screen().loaded);
    const std::string failure = talvorlib::ui::trans::table_to_single_row::steps::preview_failure_text(form(), screen());
    EXPECT_NE(failure.find("表单.xlsx"), std::string::npos) << failure;
    EXPECT_TRUE(ui.drawn(failure));
    EXPECT_FALSE(ui.find("下一步")->enabled);
    // The file is read once, not at every frame.
    EXPECT_EQ(log.messages(Level::Error, "wizard_step::core::wizard").size(), 1u);
}

TEST_F(FormsWizard, choosing_other_files_shows_the_new_first_form) {
    to_rules({write_form(dir.file("a.xlsx"), "门店A", "张三", 1)});
    EXPECT_EQ(screen().table.rows_by_id.at(0).data.cells.at(0), "门店A");
    pick("C5");
    // Back on step 1, a new choice replaces the files while the rule picked on a.xlsx stays.
    ASSERT_TRUE(press("上一步"));
    dialogs.picks.push_back({write_form(dir.file("b.xlsx"), "门店B", "李四", 2)});
    ASSERT_TRUE(press("选择源文件"));
    ASSERT_TRUE(press("下一步"));
    EXPECT_EQ(screen().table.rows_by_id.at(0).data.cells.at(0), "门店B");
    // The rules name cells by address and hold for the new files too.
    EXPECT_EQ(rule_texts(), std::vector<std::string>{"in.Sheet1.C5"});
}

// Three forms give summary rows 2 to 4 in input order: column A from C5, column B from F9.
TEST_F(FormsWizard, a_run_over_three_forms_writes_one_summary_row_per_form) {
    const std::vector<fs::path> inputs{write_form(dir.file("门店1.xlsx"), "门店1", "张三", 1200),
                                       write_form(dir.file("门店2.xlsx"), "门店2", "李四", 800.5),
                                       write_form(dir.file("门店3.xlsx"), "门店3", "王五", 990)};
    to_rules(inputs);
    pick("C5");
    pick("F9");
    ASSERT_TRUE(press("下一步"));
    EXPECT_EQ(form().output_file, dir.file("output.xlsx"));
    ASSERT_TRUE(press("下一步"));
    EXPECT_EQ(wizard.current_title(), "步骤 4: 处理文件");
    ASSERT_TRUE(press("开始处理"));
    // The run happens on a worker. Frames are drawn while it is busy, for at most 60 seconds, then
    // two more so the completion line is drawn.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (wizard.handler()->busy() && std::chrono::steady_clock::now() < deadline) ui.frame();
    ui.frame(2);

    const std::string done = "处理完成，输出文件: \"" + dir.file("output.xlsx").string() + "\"";
    EXPECT_TRUE(ui.drawn(done));
    // The output is read by the project's reader and by openpyxl, so both readers must accept it.
    auto book = xlsx::Workbook::read(dir.file("output.xlsx"));
    ASSERT_TRUE(book) << book.error().text();
    const xlsx::Worksheet& sheet = *book->find_sheet("Sheet1");
    EXPECT_EQ(sheet.find_cell("A2")->text(), "张三");
    EXPECT_EQ(sheet.find_cell("B4")->text(), "990");
    auto seen = test_support::openpyxl_read(dir.file("output.xlsx"));
    ASSERT_TRUE(seen) << seen.error();
    const auto* summary = seen->sheet("Sheet1");
    ASSERT_NE(summary, nullptr);
    EXPECT_EQ(summary->text("A3"), "李四");
    EXPECT_EQ(summary->text("B3"), "800.5");
    EXPECT_EQ(summary->text("A4"), "王五");
    // No fifth row: one row per form, nothing more.
    EXPECT_EQ(summary->text("A5"), std::nullopt);
    // The inputs are read, never written.
    auto first = xlsx::Workbook::read(inputs[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->sheet_names(), std::vector<std::string>{"Sheet1"});
}

}  // namespace
