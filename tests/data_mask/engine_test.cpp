// The masking engine on workbooks made by the tests: nothing of an original in
// any part of the output, masks in place, pseudonyms per run or key file, the
// report, the refusals, and outside readers opening what was written.

#include <mutex>

#include <algorithm>

#include <gtest/gtest.h>

#include <xlsx/workbook.hpp>

#include "data_mask/personal_book.hpp"
#include "defs/conversion.hpp"
#include "logic/data_mask/handle.hpp"
#include "support/files.hpp"
#include "support/libreoffice.hpp"
#include "support/openpyxl_view.hpp"
#include "support/temp_dir.hpp"
#include "utils/xlsx/path.hpp"

namespace {

namespace fs = std::filesystem;
using namespace talvorlib::logic::data_mask;
using data_mask_test::expect_no_original_in;
using talvorlib::utils::xlsx::path::from_utf8;
using talvorlib::utils::xlsx::path::to_utf8;
using data_mask_test::write_personal_book;

// Dereferences the parse result without a check, so it is called only with kind names the tests
// expect to parse.
Mask kind(const char* name) { return *parse_mask(name); }

// Four rules on sheet 客户 that mix column letters (A, C) with header texts (身份证号, 邮箱). Index 2 is
// the C phone rule, which the pseudonym test replaces.
handle::Input personal_rules(std::vector<fs::path> sources, fs::path output_folder) {
    handle::Input input;
    input.sources = std::move(sources);
    input.output_folder = std::move(output_folder);
    input.rules = {{"客户", "A", kind("name")},
                   {"客户", "身份证号", kind("id-card")},
                   {"客户", "C", kind("phone")},
                   {"客户", "邮箱", kind("email")}};
    return input;
}

std::string text_at(const xlsx::Workbook& book, const char* sheet, const char* a1) {
    const xlsx::Cell* cell = book.find_sheet(sheet)->find_cell(a1);
    return cell ? xlsx::render_value_text(cell->value()) : std::string("<none>");
}

TEST(DataMask, nothing_of_an_original_survives_in_any_part_and_the_input_is_untouched) {
    test_support::TempDir dir;
    const fs::path source = dir.path() / from_utf8("客户表.xlsx");
    write_personal_book(source);
    // Our own reader must find the originals where they were put, or the search below proves nothing.
    {
        auto before = xlsx::Workbook::read(source);
        ASSERT_TRUE(before) << before.error().text();
        ASSERT_EQ(text_at(*before, "客户", "A2"), "张三丰");
        ASSERT_EQ(text_at(*before, "客户", "C2"), "13812345678");
        ASSERT_EQ(text_at(*before, "透视", "B3"), "13987654321");
    }
    // Snapshot of the input bytes, compared after the run to show the source was not rewritten.
    const std::string input_bytes = test_support::read_bytes(source);

    auto outcome = handle::run(personal_rules({source}, dir.path()));
    ASSERT_TRUE(outcome) << outcome.error().chain();
    EXPECT_EQ(test_support::read_bytes(source), input_bytes);
    // One output per source, named stem plus "_脱敏" inside the output folder.
    ASSERT_EQ(outcome->outputs, std::vector<fs::path>{dir.path() / from_utf8("客户表_脱敏.xlsx")});
    expect_no_original_in(outcome->outputs[0]);
    // The report is searched as well, since it describes the masked columns.
    expect_no_original_in(outcome->report);
}

TEST(DataMask, masked_cells_become_text_and_copies_elsewhere_are_masked_alike) {
    test_support::TempDir dir;
    const fs::path source = dir.path() / from_utf8("客户表.xlsx");
    write_personal_book(source);
    auto outcome = handle::run(personal_rules({source}, dir.file("out")));
    ASSERT_TRUE(outcome) << outcome.error().chain();
    auto book = xlsx::Workbook::read(outcome->outputs[0]);
    ASSERT_TRUE(book) << book.error().text();

    // Each kind keeps a fixed head and tail: a name keeps its first and last character (张三丰 to
    // 张*丰). An 18-digit ID keeps 6 and 4 with 8 stars. An 11-digit phone keeps 3 and 4 with 4
    // stars. An e-mail keeps the first letter of the local part and the whole domain. E2 and F2,
    // and the 透视 sheet, held copies of originals and come out masked the same way.
    const std::pair<const char*, const char*> expected[] = {
        {"A1", "姓名"},          {"A2", "张*丰"},        {"B2", "110101********803X"}, {"C2", "138****5678"},
        {"D2", "z***@example.com"}, {"E2", "张*丰!"},     {"F2", "张*丰"},              {"A3", "欧*锋"},
        {"B3", "110101********1234"}, {"C3", "139****4321"}, {"D3", "o***@example.com"},
    };
    for (const auto& [a1, text] : expected) EXPECT_EQ(text_at(*book, "客户", a1), text) << a1;
    const xlsx::Cell* phone = book->find_sheet("客户")->find_cell("C2");
    EXPECT_TRUE(phone->kind() == xlsx::ValueKind::Text) << "a phone number stored as a number becomes text";
    // E2 keeps the masked result of its formula but loses the formula, which could otherwise
    // recompute the original.
    EXPECT_TRUE(book->find_sheet("客户")->find_cell("E2")->formula().empty());
    EXPECT_EQ(text_at(*book, "透视", "A2"), "张*丰");
    EXPECT_EQ(text_at(*book, "透视", "B3"), "139****4321");

    // The report: one row per masked column, then the other cells, per sheet and column.
    std::vector<std::tuple<std::string, std::string, std::string, std::size_t>> rows;
    // Masked columns are labelled "letter（header）" with the kind's display name. Other cells that
    // held originals are grouped per sheet and column as 其他单元格, counted by cells.
    for (const auto& c : outcome->columns) rows.emplace_back(c.sheet, c.column, c.kind, c.cells);
    const decltype(rows) expected_rows{
        {"客户", "A（姓名）", "姓名", 2},       {"客户", "B（身份证号）", "身份证号", 2},
        {"客户", "C（手机）", "手机号", 2},     {"客户", "D（邮箱）", "电子邮箱", 2},
        {"客户", "E", "其他单元格", 1},         {"客户", "F", "其他单元格", 1},
        {"透视", "A", "其他单元格", 2},         {"透视", "B", "其他单元格", 2},
    };
    EXPECT_EQ(rows, expected_rows);
    std::string left_out;
    // Left-out parts are joined line by line, so each expected part is found by substring.
    for (const auto& part : outcome->left_out) left_out += part.part + "\n";
    for (const char* expected_part : {"数据透视表缓存（xl/pivotCache/pivotCacheDefinition1.xml）",
                                      "数据透视表缓存（xl/pivotCache/pivotCacheRecords1.xml）",
                                      "数据透视表（xl/pivotTables/pivotTable1.xml）", "批注（xl/comments1.xml）",
                                      "文档属性（docProps/core.xml）", "自定义 XML（customXml/item1.xml）", "定义的名称"}) {
        EXPECT_NE(left_out.find(expected_part), std::string::npos) << expected_part << " missing from\n" << left_out;
    }

    auto report = xlsx::Workbook::read(outcome->report);
    ASSERT_TRUE(report) << report.error().text();
    // The report has the detail sheet and the left-out sheet, in that order.
    EXPECT_EQ(report->sheet_names(), (std::vector<std::string>{"脱敏明细", "未保留的部分"}));
    EXPECT_EQ(text_at(*report, "脱敏明细", "E1"), "脱敏单元格数");
    EXPECT_EQ(text_at(*report, "脱敏明细", "A2"), "客户表.xlsx");
    // E2 counts the first report row's masked cells, column A's two data rows.
    EXPECT_EQ(text_at(*report, "脱敏明细", "E2"), "2");
    EXPECT_EQ(text_at(*report, "未保留的部分", "C1"), "原因");
}

// With auto_detect and no rules, the test only asks that no original remains.
TEST(DataMask, detection_finds_the_personal_columns_of_the_book) {
    test_support::TempDir dir;
    const fs::path source = dir.path() / from_utf8("客户表.xlsx");
    write_personal_book(source);
    handle::Input input;
    input.sources = {source};
    input.output_folder = dir.file("out");
    input.auto_detect = true;
    auto outcome = handle::run(input);
    ASSERT_TRUE(outcome) << outcome.error().chain();
    expect_no_original_in(outcome->outputs[0]);
}

TEST(DataMask, sheets_the_reader_left_out_of_an_xls_are_named_in_the_warnings) {
    test_support::TempDir dir;
    handle::Input input;
    input.sources = {test_support::copy_fixture("xls_chart_and_macro_sheets.xls", dir.path(), "charts.xls")};
    input.output_folder = dir.file("out");
    input.auto_detect = true;
    auto outcome = handle::run(input);
    ASSERT_TRUE(outcome) << outcome.error().chain();
    // The .xls reader skipped a chart sheet and a macro sheet. Each must be reported as a separate
    // warning, with the file's name, and matched exactly.
    const std::vector<std::string> told{"已跳过图表工作表 Chart1（charts.xls）", "已跳过宏表 Macro1（charts.xls）"};
    for (const std::string& line : told)
        EXPECT_NE(std::find(outcome->warnings.begin(), outcome->warnings.end(), line), outcome->warnings.end()) << line;
}

// Reads the pseudonym in 客户!C2. After a failed read it records the failure and returns an empty
// string, so callers fail on the comparison rather than crash.
std::string first_pseudonym(const fs::path& output) {
    auto book = xlsx::Workbook::read(output);
    EXPECT_TRUE(book);
    return book ? text_at(*book, "客户", "C2") : std::string();
}

TEST(DataMask, pseudonyms_agree_across_the_files_of_a_run_and_only_a_key_file_carries_them_to_the_next) {
    test_support::TempDir dir;
    const fs::path a = dir.file("a.xlsx"), b = dir.file("b.xlsx");
    write_personal_book(a);
    write_personal_book(b);
    auto pseudonymous = [&](std::string out, std::optional<fs::path> key_file) {
        handle::Input input = personal_rules({a, b}, dir.file(out));
        // Rule 2 (column C, the phones) becomes a pseudonym, so C2 holds a token.
        input.rules[2].mask = kind("pseudonym");
        input.key_file = std::move(key_file);
        auto outcome = handle::run(input);
        EXPECT_TRUE(outcome) << outcome.error().chain();
        return std::pair{first_pseudonym(outcome->outputs[0]), first_pseudonym(outcome->outputs[1])};
    };
    const auto [run1_a, run1_b] = pseudonymous("run1", std::nullopt);
    EXPECT_EQ(run1_a.size(), 11u);
    // Both files hold the same phone number in C2, so within one run they must get the same token.
    EXPECT_EQ(run1_a, run1_b) << "equal values, equal tokens within one run";
    // Without a key file each run takes a fresh key, so the same value gets a different token.
    EXPECT_NE(pseudonymous("run2", std::nullopt).first, run1_a) << "a new run, a new key";

    const fs::path key_file = dir.file("masking.key");
    // run3 creates the key file and run4 reads it back, so their tokens agree. They differ from
    // run1, whose key was not kept.
    const auto [kept_1, _] = pseudonymous("run3", key_file);
    EXPECT_EQ(pseudonymous("run4", key_file).first, kept_1);
    EXPECT_NE(kept_1, run1_a);
}

TEST(DataMask, a_run_that_would_overwrite_an_input_writes_nothing) {
    test_support::TempDir dir;
    const fs::path a = dir.file("a.xlsx");
    write_personal_book(a);
    fs::create_directories(dir.file("other"));
    write_personal_book(dir.file("other") / "a.xlsx");
    const std::string before = test_support::read_bytes(a);
    // Counts every entry under the temp folder, directories included, so a refusal that created
    // even an empty folder would show.
    auto count_files = [&] { return std::distance(fs::recursive_directory_iterator(dir.path()), {}); };
    const auto files_before = count_files();

    struct Refusal {
        std::vector<fs::path> sources;
        std::string suffix;
        std::string says;
    };
    // An empty suffix with the output folder equal to the source folder names each output after
    // its input. In the second case b.xlsx was never written, so the refusal cannot depend on
    // reading it. The third case sends two a.xlsx from different folders to one a_x.xlsx. The last
    // suffix holds a path separator.
    const Refusal refusals[] = {
        {{a}, "", "would overwrite the input"},
        {{dir.file("b.xlsx"), a}, "", "would overwrite the input"},
        {{a, dir.file("other") / "a.xlsx"}, "_x", "would both be written"},
        {{a}, "/..", "cannot be part of a file name"},
    };
    for (const Refusal& refusal : refusals) {
        handle::Input input = personal_rules(refusal.sources, dir.path());
        input.suffix = refusal.suffix;
        auto outcome = handle::run(input);
        ASSERT_FALSE(outcome) << refusal.says;
        EXPECT_NE(outcome.error().chain().find(refusal.says), std::string::npos) << outcome.error().chain();
    }
    // After all four refusals, no entry was added and a.xlsx is unchanged.
    EXPECT_EQ(count_files(), files_before);
    EXPECT_EQ(test_support::read_bytes(a), before);
}

TEST(DataMask, a_rule_whose_sheet_or_header_a_file_lacks_fails_naming_the_file) {
    test_support::TempDir dir;
    const fs::path source = dir.path() / from_utf8("客户表.xlsx");
    write_personal_book(source);
    // A sheet the file lacks, then a header no column of 客户 carries. Either fails the run, naming
    // the file, before the masked copy is written.
    for (const auto& [rule, says] : {std::pair{handle::ColumnRule{"员工", "A", kind("name")}, "no sheet \"员工\""},
                                     std::pair{handle::ColumnRule{"客户", "住址", kind("address")}, "no column headed \"住址\""}}) {
        handle::Input input = personal_rules({source}, dir.file("out"));
        input.rules.push_back(rule);
        auto outcome = handle::run(input);
        ASSERT_FALSE(outcome);
        EXPECT_NE(outcome.error().chain().find(says), std::string::npos) << outcome.error().chain();
        EXPECT_NE(outcome.error().chain().find("客户表.xlsx"), std::string::npos) << outcome.error().chain();
        EXPECT_FALSE(fs::exists(dir.path() / from_utf8("out/客户表_脱敏.xlsx")));
    }
}

TEST(DataMask, outside_readers_open_the_masked_copy_and_see_the_masks) {
    test_support::TempDir dir;
    const fs::path source = dir.path() / from_utf8("客户表.xlsx");
    write_personal_book(source);
    auto outcome = handle::run(personal_rules({source}, dir.file("out")));
    ASSERT_TRUE(outcome) << outcome.error().chain();

    auto seen = test_support::openpyxl_read(outcome->outputs[0]);
    ASSERT_TRUE(seen) << seen.error();
    const test_support::OpenpyxlSheet* sheet = seen->sheet("客户");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->text("A2"), "张*丰");
    // Kind "s" is openpyxl's string cell type, so the phone stored as a number reads back as text.
    EXPECT_EQ(sheet->cell("C2")->kind, "s");
    EXPECT_EQ(sheet->text("C2"), "138****5678");
    EXPECT_FALSE(sheet->cell("E2")->formula.has_value());
    ASSERT_TRUE(test_support::openpyxl_read(outcome->report));

    // LibreOffice converts each sheet to CSV, a second outside reader that also covers the 透视
    // copies.
    auto csv = test_support::libreoffice_csv_sheets(outcome->outputs[0]);
    ASSERT_TRUE(csv) << csv.error();
    EXPECT_NE((*csv)["客户"].find("138****5678"), std::string::npos) << (*csv)["客户"];
    EXPECT_NE((*csv)["透视"].find("欧*锋"), std::string::npos) << (*csv)["透视"];
}

TEST(DataMask, a_stop_between_files_keeps_the_copies_written_whole_and_the_log_says_which) {
    using talvorlib::defs::conversion::ConversionRunner;
    using talvorlib::defs::conversion::ProgressSink;
    test_support::TempDir dir;
    std::vector<fs::path> sources;
    for (const char* name : {"a.xlsx", "b.xlsx", "c.xlsx"}) {
        sources.push_back(dir.file(name));
        write_personal_book(sources.back());
    }
    struct Case {
        std::size_t stop_after;  // files done when the stop is asked for
        std::string line;
        std::vector<std::string> written;
    };
    // With stop_after 0 the stop is asked for before any file is done, and nothing is written.
    // With 2 it comes after a and b, so c and the report are never written.
    const Case cases[] = {
        {0, "已停止，未写入输出文件", {}},
        {2, "已停止：已写入 2 个文件，其余未处理，也未写入脱敏报告", {"a_脱敏.xlsx", "b_脱敏.xlsx"}},
    };
    for (const Case& c : cases) {
        const fs::path out = dir.file("out" + std::to_string(c.stop_after));
        const handle::Input input = personal_rules(sources, out);
        ConversionRunner runner;
        std::mutex posted_lock;
        std::vector<std::string> posted;
        // The task, the line sink and the text for a normal finish. A stopped run must post its
        // stop line instead of "处理完成".
        runner.start(
            [&](ProgressSink& sink) -> talvorlib::defs::error::Result<void> {
                handle::Progress progress(
                    [&](std::size_t done, std::size_t) {
                        // The total is ignored. The stop goes through the runner, and handle::run
                        // sees it through the sink's stop flag passed below.
                        if (done == c.stop_after) runner.request_stop();
                    },
                    sink.stop_flag());
                auto outcome = handle::run(input, progress);
                if (!outcome) return std::unexpected(outcome.error());
                return {};
            },
            [&](std::string line) {
                // The lock guards the pushes from the runner's callback. posted is read only after
                // runner.wait().
                std::lock_guard lock(posted_lock);
                posted.push_back(std::move(line));
            },
            "处理完成");
        runner.wait();
        EXPECT_EQ(posted, std::vector<std::string>{c.line});
        std::vector<std::string> written;
        // The output folder may not exist when the stop came before the first file.
        if (fs::exists(out))
            for (const auto& entry : fs::directory_iterator(out)) written.push_back(to_utf8(entry.path().filename()));
        // Directory order is unspecified, so names are sorted before the comparison.
        std::sort(written.begin(), written.end());
        EXPECT_EQ(written, c.written) << "stop after " << c.stop_after;
        for (const std::string& name : written) {
            // Each copy left behind must read back as a whole workbook and hold no original.
            EXPECT_TRUE(xlsx::Workbook::read(out / from_utf8(name))) << name << " is whole";
            expect_no_original_in(out / from_utf8(name));
        }
    }
}

}  // namespace
