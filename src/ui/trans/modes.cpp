/*
 * Holds the fixed table of six modes and turns a page into a wizard. find_mode looks a page up in
 * the table. build_pages takes the mode's own steps, appends the processing step and adds the
 * greeting and closing pages, or falls back to placeholder pages when the mode is missing or not
 * built. build_wizard first resets the config for the page, then assembles the wizard from those
 * pages with a new event handler. The table lives for the whole program, so pointers and spans
 * into it stay valid.
 */
#include "ui/trans/modes.hpp"

#include <array>

#include <core_utils/log.hpp>
#include <fmt/format.h>

#include "logic/multi_to_single_book/handle.hpp"
#include "logic/multi_to_single_sheet/handle.hpp"
#include "ui/trans/advanced_extract/steps.hpp"
#include "ui/trans/data_mask/steps.hpp"
#include "ui/trans/drop.hpp"
#include "ui/trans/stacking/steps.hpp"
#include "ui/trans/table_to_single_row/steps.hpp"
#include "ui/trans/text_to_table/steps.hpp"

namespace talvorlib::ui::trans::modes {

namespace {

using defs::config::PageID;
using logic::config::MultiToSingleBook;
using logic::config::MultiToSingleSheet;

// Designated initializers must name the fields in Mode's declaration order. Entries keep the mode
// list's order because modes() hands this array out as it stands. The two stacking modes share the
// stacking step template and drop handler, differing only in config type and engine job.
const std::array<Mode, 6> table{{
    {
        .page = PageID::MultiToSingleBook,
        .label = "多薄提取为单薄",
        .icon = "assets/multi_to_single_book/icon.png",
        .description = "every sheet of every workbook stacked into one sheet, optionally as one table under one header",
        .cli_command = "merge-book",
        .greeting = {"多薄提取为单薄", "将多文件数据堆叠/追加到一个工作表中。在“合并选项”里可以：表头只保留一次；按表头对齐列，"
                     "列的顺序不同也不会错位；添加来源文件列和工作表名称列；跳过空行；只取指定的工作表；"
                     "超过 1048576 行时续写到新工作表。",
                     "assets/multi_to_single_book/门店1.png",
                     "assets/multi_to_single_book/门店2.png", "assets/multi_to_single_book/output.png"},
        .steps = stacking::steps<MultiToSingleBook>,
        .process = stacking::book_process,
        .take_files = drop::take_stacking_files<MultiToSingleBook>,
    },
    {
        .page = PageID::MultiToSingleSheet,
        .label = "多薄提取为单表",
        .icon = "assets/multi_to_single_sheet/icon.png",
        .description = "every sheet of every workbook copied into a sheet of its own in one workbook",
        .cli_command = "merge-sheets",
        .greeting = {"多薄提取为单表", "一键合并多个 Excel 文件，自动生成包含多个 Sheet 的汇总表",
                     "assets/multi_to_single_sheet/门店1.png", "assets/multi_to_single_sheet/门店2.png",
                     "assets/multi_to_single_sheet/output.png"},
        .steps = stacking::steps<MultiToSingleSheet>,
        .process = stacking::sheets_process,
        .take_files = drop::take_stacking_files<MultiToSingleSheet>,
    },
    {
        .page = PageID::TableToSingleRow,
        .label = "表格提取为单行",
        .icon = "assets/table_to_single_row/icon.png",
        .description = "picked cells of each filled-in form become one row of a summary sheet",
        .cli_command = "table-to-row",
        .greeting = {"表格提取为单行", "将模板文件中的固定单元格填入汇总表的一行，支持多文件批量录入",
                     "assets/table_to_single_row/门店1.png", "assets/table_to_single_row/门店2.png",
                     "assets/table_to_single_row/output.png"},
        .steps = table_to_single_row::steps::build_steps,
        .process = table_to_single_row::steps::process,
        .take_files = drop::take_form_files,
    },
    {
        .page = PageID::AdvancedExtract,
        .label = "提取高级模式",
        .icon = "assets/advanced_extract/icon.png",
        .description = "one sheet per workbook joined on a key column, picked columns side by side",
        .cli_command = "extract",
        .greeting = {"提取高级模式", "能够将多个Sheet表中的指定列导出到一个新的Excel文档中",
                     "assets/advanced_extract/门店1-成本.png", "assets/advanced_extract/门店1-销售.png",
                     "assets/advanced_extract/output.png"},
        .steps = advanced_extract::steps::build_steps,
        .process = advanced_extract::steps::process,
        .take_files = drop::take_join_files,
    },
    {
        .page = PageID::ListToTable,
        .label = "文本转表格",
        .icon = "assets/text_to_table/icon.png",
        .description = "text and CSV exports into a workbook, a sheet per file or all in one, no ID number lost",
        .cli_command = "text-to-table",
        .greeting = {"文本转表格",
                     "把银行、支付平台、ERP 等系统导出的 CSV、TXT 文本转成 Excel 工作簿：身份证号、银行卡号和以 0 "
                     "开头的编号原样保留，自动识别 GBK、UTF-8、UTF-16 编码和分隔符",
                     "assets/text_to_table/账单1.png", "assets/text_to_table/账单2.png",
                     "assets/text_to_table/output.png"},
        .steps = text_to_table::build_steps,
        .process = text_to_table::process,
        .take_files = drop::take_text_files,
    },
    {
        .page = PageID::DataMask,
        .label = "数据脱敏",
        .icon = "assets/datamask/icon.png",
        .description = "a copy of each workbook with the chosen columns masked and nothing of their values left in the file",
        .cli_command = "mask",
        .greeting = {"数据脱敏",
                     "把身份证号、手机号、银行卡号、姓名、邮箱、地址等个人信息脱敏后再发给别人：每个文件另存一份副本，"
                     "选中的列按规则打码，批注、透视表缓存、文档属性等藏有原值的部分一并去掉，文件里不留任何原值；"
                     "原文件不会被改动",
                     "assets/datamask/客户1.png", "assets/datamask/客户2.png", "assets/datamask/output.png"},
        .steps = data_mask::build_steps,
        .process = data_mask::process,
        .take_files = drop::take_mask_files,
    },
}};

// Same shape as UnImplementedFactory builds: one placeholder step that lets the user on, and the
// placeholder page for greeting, finished and canceled, each a new object.
WizardPages placeholder_pages() {
    WizardPages pages;
    pages.steps.push_back(std::make_unique<UnImplementedSteps>());
    pages.greeting = std::make_unique<UnImplementedPage>();
    pages.finished = std::make_unique<UnImplementedPage>();
    pages.canceled = std::make_unique<UnImplementedPage>();
    return pages;
}

}  // namespace

// A view of the static array, so it never outlives what it points at.
std::span<const Mode> modes() { return table; }

// Linear scan of six entries; the first entry with the page wins, and the pointer refers into the
// static table.
const Mode* find_mode(PageID page) {
    for (const Mode& mode : table) {
        if (mode.page == page) return &mode;
    }
    // Pages without a table entry, such as information pages, end here.
    return nullptr;
}

WizardPages build_pages(PageID page, path_picker::dialogs::FileDialogs& dialogs) {
    const Mode* mode = find_mode(page);
    // A missing entry, or one lacking either steps or process, gets the placeholder, so a
    // half-filled entry never yields a wizard without a processing step.
    if (mode == nullptr || !mode->built()) return placeholder_pages();
    WizardPages pages;
    pages.steps = mode->steps(dialogs);
    // The processing step is numbered after the mode's own steps: a mode whose steps returns two
    // steps gets "步骤 3: 处理文件".
    pages.steps.push_back(
        std::make_unique<StepProcess>(fmt::format("步骤 {}: 处理文件", pages.steps.size() + 1), mode->process));
    pages.greeting = std::make_unique<StepGreeting>(mode->greeting);
    pages.finished = std::make_unique<StepFinished>();
    // Finished and canceled both use StepFinished, each as its own object, since the wizard takes
    // ownership of each page.
    pages.canceled = std::make_unique<StepFinished>();
    return pages;
}

AppWizard build_wizard(PageID page, logic::config::AppConfig& config, path_picker::dialogs::FileDialogs& dialogs) {
    TLOG_INFO("talvor", "select function: {}", defs::config::page_name(page));
    // Every entry into a mode starts from the page's fresh config, dropping whatever was chosen in
    // the previous mode.
    config = logic::config::AppConfig::from(page);
    // The stacking options stay as the user left them, for the session.
    if (auto* book = config.get_if<MultiToSingleBook>()) book->options = stacking::remembered_options();

    TLOG_DEBUG("talvor", "build wizard steps...");
    WizardPages pages = build_pages(page, dialogs);

    TLOG_DEBUG("talvor", "build wizard handler...");
    // A new handler per wizard, so lines from an earlier run never show in the new one.
    defs::event::AppEventHandler handler;

    // The config must be complete before this line, restored stacking options included, because
    // the wizard is built from it here; the pages are moved in and left empty.
    return AppWizard(std::move(pages.steps), std::move(handler), config)
        .with_greeting_step(std::move(pages.greeting))
        .with_finished_step(std::move(pages.finished))
        .with_canceled_step(std::move(pages.canceled));
}

}  // namespace talvorlib::ui::trans::modes
