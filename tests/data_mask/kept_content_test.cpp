// What the masked copy keeps of a workbook written by another program
// (openpyxl): views, page setup, conditional formats, charts, links and names
// that hold no original survive, read back by openpyxl; what holds one (a
// mailto: link, a list of names in a validation, a name with a literal) is
// left out, listed in the report, and the file still opens in LibreOffice.

#include <set>

#include <gtest/gtest.h>

#include <xlsx/carried.hpp>
#include <xlsx/workbook.hpp>

#include "data_mask/personal_book.hpp"
#include "logic/data_mask/handle.hpp"
#include "support/files.hpp"
#include "support/libreoffice.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "utils/xlsx/path.hpp"

namespace {

namespace fs = std::filesystem;
using namespace talvorlib::logic::data_mask;
using talvorlib::utils::xlsx::path::from_utf8;

constexpr const char* make_book = R"(
import sys
from openpyxl import Workbook
from openpyxl.chart import BarChart, Reference
from openpyxl.formatting.rule import CellIsRule
from openpyxl.styles import PatternFill
from openpyxl.workbook.defined_name import DefinedName
from openpyxl.worksheet.datavalidation import DataValidation
wb = Workbook()
ws = wb.active
ws.title = "客户"
ws.append(["姓名", "手机", "邮箱", "金额"])
ws.append(["张三丰", 13812345678, "zhangsan@example.com", 120])
ws.append(["欧阳锋", 13987654321, "ouyang.feng@example.com", 80])
ws["C2"].hyperlink = "mailto:zhangsan@example.com"
ws["D3"].hyperlink = "https://example.org/orders"
ws.freeze_panes = "B2"
ws.page_setup.orientation = "landscape"
ws.print_area = "A1:D3"
fill = PatternFill("solid", start_color="FFC7CE", end_color="FFC7CE")
ws.conditional_formatting.add("D2:D3", CellIsRule(operator="greaterThan", formula=["100"], fill=fill))
names = DataValidation(type="list", formula1='"张三丰,欧阳锋"')
ws.add_data_validation(names)
names.add("A2:A3")
chart = BarChart()
chart.add_data(Reference(ws, min_col=4, min_row=1, max_row=3), titles_from_data=True)
ws.add_chart(chart, "F2")
wb.defined_names.append(DefinedName("税率", attr_text="0.17"))
wb.defined_names.append(DefinedName("金额列", attr_text="'客户'!$D$2:$D$3"))
wb.save(sys.argv[1])
)";

constexpr const char* look_at_book = R"(
import sys
from openpyxl import load_workbook
wb = load_workbook(sys.argv[1])
ws = wb["客户"]
print("freeze", ws.freeze_panes)
print("orientation", ws.page_setup.orientation)
print("print area", ws.print_area)
for cf in ws.conditional_formatting:
    print("format", cf.sqref, cf.rules[0].operator)
for row in ws.iter_rows():
    for cell in row:
        if cell.hyperlink is not None:
            print("link", cell.coordinate, cell.hyperlink.target)
print("charts", len(ws._charts))
print("validations", len(ws.data_validations.dataValidation))
print("names", ",".join(sorted(n.name for n in wb.defined_names.definedName)))
)";

// Runs the script with the build machine's python3 (a file, so that wine
// hands it over unchanged in the Windows build) on the workbook.
std::string python(const char* script, const fs::path& book) {
    const fs::path file = book.parent_path() / "script.py";
    test_support::write_bytes(file, script);
    auto result = test_support::run_process(
        {"/usr/bin/python3", test_support::outside_path(file), test_support::outside_path(book)});
    EXPECT_TRUE(result) << result.error();
    if (!result) return {};
    EXPECT_TRUE(result->ok()) << result->describe();
    return result->out;
}

TEST(DataMaskKeeps, what_holds_no_original_survives_and_what_holds_one_is_left_out_and_listed) {
    test_support::TempDir dir;
    const fs::path source = dir.path() / from_utf8("客户.xlsx");
    python(make_book, source);
    ASSERT_TRUE(fs::exists(source));

    handle::Input input;
    input.sources = {source};
    input.output_folder = dir.file("out");
    input.rules = {{"客户", "A", *parse_mask("name")}, {"客户", "B", *parse_mask("phone")},
                   {"客户", "C", *parse_mask("email")}};
    auto outcome = handle::run(input);
    ASSERT_TRUE(outcome) << outcome.error().chain();
    const fs::path output = outcome->outputs.at(0);
    data_mask_test::expect_no_original_in(
        output, {"张三丰", "欧阳锋", "13812345678", "13987654321", "zhangsan@example.com", "ouyang.feng@example.com"});

    EXPECT_EQ(python(look_at_book, output),
              "freeze B2\n"
              "orientation landscape\n"
              "print area ['$A$1:$D$3']\n"
              "format D2:D3 greaterThan\n"
              "link D3 https://example.org/orders\n"
              "charts 1\n"
              "validations 0\n"
              "names 金额列\n");

    std::multiset<std::pair<std::string, std::string>> left_out;
    for (const auto& entry : outcome->left_out) left_out.emplace(entry.part, entry.reason);
    for (const std::pair<std::string, std::string>& expected : {
             std::pair<std::string, std::string>{"工作表“客户”的链接", "含有已脱敏的原始值"},
             {"工作表“客户”的数据验证", "含有已脱敏的原始值"},
             {"定义的名称", "名称的公式含有常量值"},
             {"文档属性（docProps/core.xml）", "作者、最后修改者、公司等信息已清空"},
         }) {
        EXPECT_TRUE(left_out.contains(expected)) << expected.first << ": " << expected.second;
    }

    auto csv = test_support::libreoffice_csv_sheets(output);
    ASSERT_TRUE(csv) << csv.error();
    EXPECT_NE((*csv)["客户"].find("z***@example.com"), std::string::npos) << (*csv)["客户"];
}

// The workbook layer's part of it: a part refused takes with it what would
// point at nothing (the drawing holding the chart, the sheet's <drawing>), and
// the copy still opens.
TEST(DataMaskKeeps, a_part_left_out_takes_what_points_at_it_and_the_copy_opens) {
    test_support::TempDir dir;
    const fs::path source = dir.path() / from_utf8("客户.xlsx");
    python(make_book, source);
    auto book = xlsx::Workbook::read(source);
    ASSERT_TRUE(book) << book.error().text();
    std::vector<std::string> vetted;
    const auto left_out = xlsx::keep_vetted_content(*book, [&](const xlsx::CarriedItem& item) -> std::optional<std::string> {
        if (item.kind == xlsx::CarriedItem::Kind::Part) vetted.emplace_back(item.name);
        if (std::string_view(item.name).starts_with("xl/charts/")) return "a chart";
        return std::nullopt;
    });
    EXPECT_NE(std::find(vetted.begin(), vetted.end(), "xl/theme/theme1.xml"), vetted.end()) << "every kept part is vetted";

    std::vector<std::tuple<std::string, xlsx::LeftOutItem::Why, std::string>> seen;
    // An element names the relationship it lost by its id, which is openpyxl's choice.
    for (const auto& item : left_out)
        seen.emplace_back(item.name, item.why, item.kind == xlsx::CarriedItem::Kind::Part ? item.reason : "");
    const decltype(seen) expected{
        {"xl/charts/chart1.xml", xlsx::LeftOutItem::Why::Refused, "a chart"},
        {"xl/drawings/drawing1.xml", xlsx::LeftOutItem::Why::Depends, "xl/charts/chart1.xml"},
        {"drawing", xlsx::LeftOutItem::Why::Depends, ""},
    };
    EXPECT_EQ(seen, expected);

    const fs::path copy = dir.file("copy.xlsx");
    ASSERT_TRUE(book->write(copy));
    const std::string seen_by_openpyxl = python(look_at_book, copy);
    EXPECT_NE(seen_by_openpyxl.find("charts 0\n"), std::string::npos) << seen_by_openpyxl;
    EXPECT_NE(seen_by_openpyxl.find("freeze B2\n"), std::string::npos) << seen_by_openpyxl;
    auto csv = test_support::libreoffice_csv_sheets(copy);
    ASSERT_TRUE(csv) << csv.error();
    EXPECT_NE((*csv)["客户"].find("张三丰"), std::string::npos) << (*csv)["客户"];
}

}  // namespace
