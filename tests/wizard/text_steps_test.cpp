// "文本转表格" driven through real ImGui frames with scripted file dialogs
// and real text files: the settings page's preview follows the settings, a
// file that cannot be read under them shows its error and stops the user,
// and what the page chose is what the engine runs with.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include <ui_harness/harness.hpp>
#include <ui_harness/scripted_dialogs.hpp>
#include <xlsx/workbook.hpp>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "ui/trans/modes.hpp"
#include "ui/trans/text_to_table/preview.hpp"
#include "ui/trans/text_to_table/steps.hpp"
#include "utils/xlsx/path.hpp"
#include "wizard/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using talvorlib::defs::config::PageID;
using talvorlib::logic::config::AppConfig;
using talvorlib::logic::config::TextToTable;
using talvorlib::ui::trans::text_to_table::read_preview;
using talvorlib::utils::xlsx::path::from_utf8;
using test_support::TempDir;
using test_support::write_bytes;
using xlsx::TextFieldKind;

// Semicolon rows whose last field holds two commas: by the count of agreeing
// lines, and then of fields, commas win, so detection gets this file wrong.
// GBK: "110101199003071234;8200.5;北京市,朝阳区,建国路" and a second row.
const std::string gbk_rows =
    "110101199003071234;8200.5;\xB1\xB1\xBE\xA9\xCA\xD0,\xB3\xAF\xD1\xF4\xC7\xF8,\xBD\xA8\xB9\xFA\xC2\xB7\r\n"
    "11010119851122002X;7600;\xB1\xB1\xBE\xA9\xCA\xD0,\xB3\xAF\xD1\xF4\xC7\xF8,\xBD\xA8\xB9\xFA\xC2\xB7\r\n";

class TextWizard : public wizard_test::WizardFixture {
protected:
    TextWizard() : WizardFixture(2) {}
    void SetUp() override {
        gbk_file = dir.path() / from_utf8("工资.csv");
        write_bytes(gbk_file, gbk_rows);
        enter(PageID::ListToTable);
    }


    // Opens a drop-down and picks one of its entries.
    void pick(std::string_view list, std::string_view entry) {
        ASSERT_TRUE(press(list)) << list;
        ASSERT_TRUE(press(entry)) << entry;
    }

    void to_settings(const std::vector<fs::path>& files) {
        ASSERT_TRUE(press("开始"));
        dialogs.picks.push_back(files);
        ASSERT_TRUE(press("选择源文件"));
        ASSERT_TRUE(press("下一步"));
        ASSERT_EQ(wizard.current_title(), "步骤 2: 识别设置");
    }

    TextToTable& input() { return *wizard.context().get_if<TextToTable>(); }

    bool next_enabled() const { return ui.find("下一步").has_value() && ui.find("下一步")->enabled; }

    TempDir dir{"talvor-text-ui"};
    fs::path gbk_file;
};

TEST_F(TextWizard, the_preview_follows_the_delimiter_and_header_rows_chosen) {
    EXPECT_TRUE(ui.drawn("文本转表格"));
    to_settings({gbk_file});
    ASSERT_EQ(dialogs.pick_requests.size(), 1u);
    EXPECT_EQ(dialogs.pick_requests[0].filters.front(),
              (path_picker::dialogs::FileFilter{"Text files", {"csv", "txt", "tsv", "xls", "et"}}));

    // Detected: GBK, commas (wrongly), the first row taken as the header.
    EXPECT_TRUE(ui.drawn("自动 (识别为 GBK / GB18030)"));
    EXPECT_TRUE(ui.drawn("自动 (识别为 逗号 ,)"));
    EXPECT_TRUE(ui.drawn("自动 (识别为 1)"));
    EXPECT_TRUE(ui.drawn("cell B1 text 朝阳区"));
    EXPECT_TRUE(next_enabled());

    pick("delimiter", "delimiter 分号 ;");
    EXPECT_EQ(input().options.delimiter, xlsx::TextDelimiter::Semicolon);
    // A number in the first row: no header row any more, and the row is typed.
    EXPECT_TRUE(ui.drawn("自动 (识别为 0)"));
    EXPECT_TRUE(ui.drawn("cell A1 text 110101199003071234"));
    EXPECT_TRUE(ui.drawn("cell B1 number 8200.5"));
    EXPECT_TRUE(ui.drawn("cell C1 text 北京市,朝阳区,建国路"));
    EXPECT_TRUE(ui.drawn("cell A2 text 11010119851122002X"));
    EXPECT_FALSE(ui.drawn("cell B1 text 朝阳区"));

    pick("header_rows", "header_rows 1");
    EXPECT_EQ(input().options.header_rows, std::size_t{1});
    EXPECT_TRUE(ui.drawn("cell B1 text 8200.5"));
    EXPECT_TRUE(ui.drawn("cell B2 number 7600"));

    pick("delimiter", "delimiter 自动");
    EXPECT_FALSE(input().options.delimiter.has_value());
    EXPECT_TRUE(ui.drawn("cell B1 text 朝阳区"));

    // One sheet: the source column's title needs a header row to go into.
    const std::string no_title = "第一个文件没有表头行，来源列不写标题；需要标题时请把表头行数设为 1";
    ASSERT_TRUE(press("合并到一个工作表"));
    EXPECT_TRUE(ui.drawn("source_column"));
    EXPECT_FALSE(ui.drawn(no_title));
    pick("header_rows", "header_rows 0");
    EXPECT_TRUE(ui.drawn(no_title));
}

TEST_F(TextWizard, a_file_unreadable_under_the_settings_shows_its_error_and_stops_the_user) {
    to_settings({gbk_file});
    pick("encoding", "encoding UTF-8");
    const std::vector<std::string> labels = ui.labels();
    const auto failure = std::ranges::find_if(
        labels, [](const std::string& label) { return label.starts_with("按当前设置无法读取: "); });
    ASSERT_NE(failure, labels.end());
    // The reader's error: the file, the line and the byte offset.
    EXPECT_NE(failure->find("工资.csv"), std::string::npos) << *failure;
    EXPECT_NE(failure->find("line 1, byte offset 26"), std::string::npos) << *failure;
    for (const std::string& label : ui.labels()) EXPECT_FALSE(label.starts_with("cell ")) << label;
    EXPECT_FALSE(next_enabled());

    pick("encoding", "encoding 自动");
    EXPECT_TRUE(ui.drawn("cell B1 text 朝阳区"));
    EXPECT_TRUE(next_enabled());
}

TEST_F(TextWizard, the_run_gets_what_the_settings_page_chose) {
    // Column titles this time ("身份证号;金额;地址"); the second file has none.
    write_bytes(gbk_file, "\xC9\xED\xB7\xDD\xD6\xA4\xBA\xC5;\xBD\xF0\xB6\xEE;\xB5\xD8\xD6\xB7\r\n" + gbk_rows);
    const fs::path utf8_file = dir.path() / from_utf8("名单.txt");
    write_bytes(utf8_file, "0012;3.5;上海市,浦东新区,世纪大道\n");
    // An empty export adds no rows, and the log says so.
    const fs::path empty_file = dir.path() / from_utf8("空表.csv");
    write_bytes(empty_file, "");
    to_settings({gbk_file, utf8_file, empty_file});
    pick("delimiter", "delimiter 分号 ;");
    ASSERT_TRUE(press("合并到一个工作表"));
    EXPECT_TRUE(input().one_sheet);
    input().source_column.clear();
    ui.frame(2);
    EXPECT_TRUE(ui.drawn("请填写来源列的标题"));
    EXPECT_FALSE(next_enabled());
    input().source_column = "文件";
    ui.frame(2);
    ASSERT_TRUE(press("下一步"));
    EXPECT_EQ(wizard.current_title(), "步骤 3: 选择输出文件路径");
    EXPECT_EQ(input().output, dir.file("output.xlsx"));
    ASSERT_TRUE(press("下一步"));
    ASSERT_EQ(wizard.current_title(), "步骤 4: 处理文件");

    ASSERT_TRUE(press("开始处理"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (wizard.handler()->busy() && std::chrono::steady_clock::now() < deadline) ui.frame();
    ui.frame(2);
    EXPECT_TRUE(ui.drawn("处理完成，输出文件: " + talvorlib::utils::xlsx::path::to_utf8(dir.file("output.xlsx"))));
    EXPECT_TRUE(ui.drawn("注意: " + talvorlib::utils::xlsx::path::to_utf8(empty_file) + " is empty: no rows came from it"));

    auto book = xlsx::Workbook::read(dir.file("output.xlsx"));
    ASSERT_TRUE(book) << book.error().text();
    ASSERT_EQ(book->sheet_names(), std::vector<std::string>{"Sheet1"});
    const xlsx::Worksheet& sheet = *book->sheet(0);
    const auto value = [&](std::string_view a1) -> xlsx::CellValue {
        const xlsx::Cell* cell = sheet.find_cell(a1);
        return cell == nullptr ? xlsx::CellValue{} : cell->value();
    };
    EXPECT_EQ(value("A1"), xlsx::CellValue{std::string("文件")});
    EXPECT_EQ(value("B1"), xlsx::CellValue{std::string("身份证号")});
    EXPECT_EQ(value("A2"), xlsx::CellValue{std::string("工资.csv")});
    EXPECT_EQ(value("B2"), xlsx::CellValue{std::string("110101199003071234")});
    EXPECT_EQ(value("C2"), xlsx::CellValue{8200.5});
    EXPECT_EQ(value("D3"), xlsx::CellValue{std::string("北京市,朝阳区,建国路")});
    EXPECT_EQ(value("A4"), xlsx::CellValue{std::string("名单.txt")});
    EXPECT_EQ(value("B4"), xlsx::CellValue{std::string("0012")});
    EXPECT_EQ(value("C4"), xlsx::CellValue{3.5});
}

// --- the preview itself -------------------------------------------------------

TEST(TextPreview, shows_each_cell_as_written_and_the_header_rows_as_text) {
    TempDir dir{"talvor-text-preview"};
    const fs::path file = dir.file("a.csv");
    write_bytes(file, "日期,比例,金额,编号\n2024/1/5,12.5%,\"1,234\",007\n2024-01-05 08:30,=cmd|x,-3,\n");
    const auto preview = read_preview(file, {});
    ASSERT_FALSE(preview.failed()) << preview.failure;
    EXPECT_EQ(preview.settings.header_rows, 1u);
    EXPECT_EQ(preview.columns, 4u);
    using Cells = std::vector<talvorlib::ui::trans::text_to_table::PreviewCell>;
    ASSERT_EQ(preview.rows.size(), 3u);
    EXPECT_EQ(preview.rows[0][0], (talvorlib::ui::trans::text_to_table::PreviewCell{"日期", TextFieldKind::Text}));
    EXPECT_EQ(preview.rows[1], (Cells{{"2024-01-05", TextFieldKind::Date},
                                      {"12.50%", TextFieldKind::Percent},
                                      {"1,234", TextFieldKind::Text},
                                      {"007", TextFieldKind::Text}}));
    EXPECT_EQ(preview.rows[2], (Cells{{"2024-01-05 08:30:00", TextFieldKind::DateTime},
                                      {"=cmd|x", TextFieldKind::Text},
                                      {"-3", TextFieldKind::Number},
                                      {"", TextFieldKind::Empty}}));
    EXPECT_FALSE(preview.cut);
}

TEST(TextPreview, stops_at_its_rows_and_reads_a_big_file_from_its_start) {
    TempDir dir{"talvor-text-preview"};
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t max_bytes;
        std::size_t rows;  // shown
        bool cut;
    };
    std::string many;
    for (int i = 0; i < 300; ++i) many += std::to_string(i) + ",x\n";
    std::string utf16 = "\xFF\xFE";
    // "1,一\n" in UTF-16 LE: the line feed is 0A 00 at an even offset.
    for (int i = 0; i < 40; ++i) utf16 += std::string("1\0,\0\x00\x4E\n\0", 8);
    const std::vector<Case> cases = {
        {"more rows than shown", many, std::size_t{1} << 20, 200, true},
        {"as many rows as shown", many.substr(0, many.find("200,")), std::size_t{1} << 20, 200, false},
        // Ten whole lines, the last of which may have been cut: nine shown.
        {"a big file read from its start", many, 40, 9, true},
        // Four whole lines of four units after the mark in the first 35 bytes.
        {"UTF-16 cut after a whole unit", utf16, 35, 3, true},
        {"no line end early enough: read whole", "1,2,3,4,5,6,7,8,9\n", 4, 1, false},
    };
    for (const Case& c : cases) {
        const fs::path file = dir.file("t.csv");
        write_bytes(file, c.bytes);
        const auto preview = read_preview(file, {}, 200, c.max_bytes);
        EXPECT_FALSE(preview.failed()) << c.name << ": " << preview.failure;
        EXPECT_EQ(preview.rows.size(), c.rows) << c.name;
        EXPECT_EQ(preview.cut, c.cut) << c.name;
    }
}

TEST(TextPreview, a_quote_split_by_the_cut_is_judged_on_the_whole_file) {
    TempDir dir{"talvor-text-preview"};
    const fs::path file = dir.file("q.csv");
    // The line break inside quotes is where a 10-byte start would end.
    write_bytes(file, "a,\"one\ntwo\"\nb,c\n");
    const auto preview = read_preview(file, {}, 200, 10);
    ASSERT_FALSE(preview.failed()) << preview.failure;
    ASSERT_EQ(preview.rows.size(), 2u);
    EXPECT_EQ(preview.rows[0][1].shown, "one\ntwo");
}

}  // namespace
