// "数据脱敏" driven through real ImGui frames with scripted file dialogs and
// a workbook the test writes: the rules page ticks what the detection
// suggests, a kind changed or a column unticked changes the engine's rules,
// the samples show the masked values, and without a ticked column the user
// cannot go on.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <ui_harness/harness.hpp>
#include <ui_harness/scripted_dialogs.hpp>
#include <xlsx/workbook.hpp>

#include "logic/data_mask/mask.hpp"
#include "support/temp_dir.hpp"
#include "ui/trans/modes.hpp"
#include "utils/xlsx/path.hpp"
#include "wizard/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using talvorlib::defs::config::PageID;
using talvorlib::logic::config::AppConfig;
using talvorlib::logic::config::DataMask;
using talvorlib::logic::data_mask::handle::ColumnRule;
using talvorlib::logic::data_mask::Mask;
using talvorlib::logic::data_mask::MaskKind;
using talvorlib::utils::xlsx::path::from_utf8;
using test_support::TempDir;

Mask mask_of(MaskKind kind) {
    Mask mask;
    mask.kind = kind;
    return mask;
}

void put(xlsx::Worksheet& sheet, std::string_view a1, xlsx::CellValue value) {
    (*sheet.get_or_create_cell(a1))->set_value(std::move(value));
}

// 客户: a name column by its header, mobiles (one stored as a number) by
// their values, amounts left alone. 联系人: e-mail addresses under a plain header.
fs::path write_customers(const fs::path& path) {
    auto book = xlsx::Workbook::create();
    xlsx::Worksheet& customers = **book.add_sheet("客户");
    put(customers, "A1", std::string("姓名"));
    put(customers, "B1", std::string("联络"));
    put(customers, "C1", std::string("金额"));
    put(customers, "A2", std::string("王芳"));
    put(customers, "B2", std::string("13812345678"));
    put(customers, "C2", 8200.0);
    put(customers, "A3", std::string("欧阳锋"));
    put(customers, "B3", 13987654321.0);
    put(customers, "C3", 7600.0);
    xlsx::Worksheet& contacts = **book.add_sheet("联系人");
    put(contacts, "A1", std::string("备注"));
    put(contacts, "A2", std::string("wangfang@example.com"));
    book.remove_sheet(0);
    EXPECT_TRUE(book.write(path));
    return path;
}

class MaskWizard : public wizard_test::WizardFixture {
protected:
    MaskWizard() : WizardFixture(2) {}
    void SetUp() override {
        file = write_customers(dir.path() / from_utf8("客户.xlsx"));
        enter(PageID::DataMask);
        ASSERT_TRUE(press("开始"));
        dialogs.picks.push_back({file});
        ASSERT_TRUE(press("选择源文件"));
        ASSERT_TRUE(press("下一步"));
        ASSERT_EQ(wizard.current_title(), "步骤 2: 选择脱敏规则");
        ASSERT_TRUE(wait_drawn("sheet"));
    }


    void pick(std::string_view list, std::string_view entry) {
        ASSERT_TRUE(press(list)) << list;
        ASSERT_TRUE(press(entry)) << entry;
    }

    DataMask& input() { return *wizard.context().get_if<DataMask>(); }
    bool next_enabled() const { return ui.find("下一步").has_value() && ui.find("下一步")->enabled; }

    TempDir dir{"talvor-mask-ui"};
    fs::path file;
};

TEST_F(MaskWizard, the_suggestions_of_every_sheet_are_ticked_and_sampled) {
    EXPECT_TRUE(ui.drawn("kind A 姓名"));
    EXPECT_TRUE(ui.drawn("kind B 手机号"));
    EXPECT_FALSE(ui.drawn("kind C"));
    EXPECT_TRUE(ui.drawn("sample A2 王*"));
    EXPECT_TRUE(ui.drawn("sample A3 欧*锋"));
    // The mobile stored as a number is masked as its digits.
    EXPECT_TRUE(ui.drawn("sample B3 139****4321"));
    EXPECT_EQ(input().rules, (std::vector<ColumnRule>{{"客户", "A", mask_of(MaskKind::Name)},
                                                      {"客户", "B", mask_of(MaskKind::Phone)},
                                                      {"联系人", "A", mask_of(MaskKind::Email)}}));
    pick("sheet", "sheet 联系人");
    EXPECT_TRUE(ui.drawn("kind A 电子邮箱"));
    EXPECT_TRUE(ui.drawn("sample A2 w***@example.com"));
    EXPECT_TRUE(next_enabled());
}

TEST_F(MaskWizard, a_changed_kind_or_an_unticked_column_is_what_the_engine_gets) {
    pick("kind A", "kind A 假名");
    EXPECT_FALSE(ui.drawn("sample A2 王*"));
    pick("kind B", "kind B 银行卡号");
    EXPECT_TRUE(ui.drawn("sample B2 138123*5678"));
    // A column the detection left alone is emptied unless another kind is chosen.
    ASSERT_TRUE(press("mask C"));
    EXPECT_TRUE(ui.drawn("kind C 清空"));
    EXPECT_TRUE(ui.drawn("sample C2 "));
    EXPECT_EQ(input().rules, (std::vector<ColumnRule>{{"客户", "A", mask_of(MaskKind::Pseudonym)},
                                                      {"客户", "B", mask_of(MaskKind::BankCard)},
                                                      {"客户", "C", mask_of(MaskKind::Drop)},
                                                      {"联系人", "A", mask_of(MaskKind::Email)}}));

    for (const char* column : {"mask A", "mask B", "mask C"}) ASSERT_TRUE(press(column)) << column;
    pick("sheet", "sheet 联系人");
    ASSERT_TRUE(press("mask A"));
    EXPECT_TRUE(input().rules.empty());
    EXPECT_TRUE(ui.drawn("还没有勾选任何列，请至少勾选一列"));
    EXPECT_FALSE(next_enabled());
}

TEST_F(MaskWizard, other_header_rows_read_the_sheets_again_with_fresh_suggestions) {
    ASSERT_TRUE(press("mask A"));
    EXPECT_FALSE(ui.drawn("kind A 姓名"));
    pick("header_rows", "header_rows 2");
    EXPECT_EQ(input().header_rows, 2u);
    // Row 2 is a header row now: 王芳 is no sample, and 联系人 has no values left.
    EXPECT_TRUE(wait_drawn("kind A 姓名"));
    EXPECT_FALSE(ui.drawn("sample A2 王*"));
    EXPECT_TRUE(ui.drawn("sample A3 欧*锋"));
    EXPECT_EQ(input().rules, (std::vector<ColumnRule>{{"客户", "A", mask_of(MaskKind::Name)},
                                                      {"客户", "B", mask_of(MaskKind::Phone)}}));
}

class MaskRulesPage : public wizard_test::WizardFixture {
protected:
    MaskRulesPage() : WizardFixture(2) {}
    TempDir dir{"talvor-mask-rules"};
};

// The rules page words a file it cannot read as the other pages do: the file
// by its name, what is wrong and what to do, then the technical chain.
TEST_F(MaskRulesPage, the_rules_page_names_the_file_it_cannot_read_and_what_is_wrong) {
    struct Case {
        const char* name;
        std::string bytes;  // none: the file is gone by the time it is read
        bool exists;
        const char* line;
    };
    const Case cases[] = {
        {"客户 导出.xlsx", "姓名,手机号\n王芳,13812345678\n", true,
         "无法预览: 文件“客户 导出.xlsx”其实是文本（如 CSV），不是表格文件"},
        {"损坏.xlsx", std::string("PK\x03\x04", 4) + "not the rest of a zip archive", true,
         "无法预览: 文件“损坏.xlsx”不是有效的 Excel 文件"},
        {"已删除.xlsx", "", false, "无法预览: 找不到文件“已删除.xlsx”"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / from_utf8(c.name);
        if (c.exists) std::ofstream(file, std::ios::binary) << c.bytes;
        enter(PageID::DataMask);
        ASSERT_TRUE(press("开始"));
        dialogs.picks.push_back({file});
        ASSERT_TRUE(press("选择源文件"));
        // Files chosen in a dialog exist; this one is removed after the choice.
        auto& sources = wizard.context().get_if<DataMask>()->sources;
        if (sources.empty()) sources.push_back(file);
        ASSERT_TRUE(press("下一步"));
        const std::string shown = wait_drawn_starting(c.line);
        ASSERT_FALSE(shown.empty()) << testing::PrintToString(ui.labels());
        // The technical part names the file by its whole path, for whoever helps.
        EXPECT_NE(shown.find("（技术信息: "), std::string::npos) << shown;
        EXPECT_NE(shown.find(talvorlib::utils::xlsx::path::to_utf8(file)), std::string::npos) << shown;
        EXPECT_FALSE(ui.find("下一步")->enabled);
    }
}

// A long header stops short of the kind's list beside it and shows whole
// while the pointer rests on it; a short one is drawn as it is.
TEST_F(MaskRulesPage, a_long_column_name_is_cut_before_the_kind_list_and_shown_whole_on_hover) {
    const std::string long_name =
        "客户手机号码（仅限本季度回访使用，请勿外传） mobile of the customer, for the quarterly call-back only";
    auto book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = **book.add_sheet("客户");
    put(sheet, "A1", std::string("姓名"));
    put(sheet, "B1", long_name);
    put(sheet, "A2", std::string("王芳"));
    put(sheet, "B2", std::string("13812345678"));
    book.remove_sheet(0);
    const fs::path file = dir.path() / from_utf8("客户.xlsx");
    ASSERT_TRUE(book.write(file));
    enter(PageID::DataMask);
    ASSERT_TRUE(press("开始"));
    dialogs.picks.push_back({file});
    ASSERT_TRUE(press("选择源文件"));
    ASSERT_TRUE(press("下一步"));
    ASSERT_TRUE(wait_drawn("kind B 手机号")) << testing::PrintToString(ui.labels());

    const auto name = ui.find("name B");
    const auto kind = ui.find("kind B");
    ASSERT_TRUE(name && kind);
    EXPECT_LE(name->max.x, kind->min.x) << "the name runs into the kind's list";
    EXPECT_GT(name->max.x - name->min.x, 100.0f) << "the name keeps what fits";
    EXPECT_FALSE(ui.drawn("B " + long_name));
    EXPECT_LE(ui.find("name A")->max.x, ui.find("kind A")->min.x);

    ui.move_mouse(name->centre());
    ui.frame(2);
    EXPECT_TRUE(ui.drawn("B " + long_name)) << "the whole name beside the pointer";
    ui.move_mouse(ui.find("name A")->centre());
    ui.frame(2);
    EXPECT_FALSE(ui.drawn("B " + long_name));
    EXPECT_FALSE(ui.drawn("A 姓名")) << "a name that fits has no tooltip";
}

}  // namespace
