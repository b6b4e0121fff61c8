#pragma once
// The pages of "表格提取为单行": choose the filled-in forms, pick the cells to
// collect on a preview of the first one, choose the output, run.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <path_picker/dialogs.hpp>

#include "defs/error.hpp"
#include "logic/config.hpp"
#include "ui/trans/app_wizard.hpp"
#include "ui/trans/rule_presets.hpp"
#include "ui/trans/step_pages.hpp"
#include "ui/trans/table_to_single_row/screen.hpp"

namespace talvorlib::ui::trans::table_to_single_row::steps {

using logic::config::TableToSingleRow;

// Posts a line to the processing log when there is a handler.
void dis_log(const AppEventHandler* handler, std::string_view text);

// --- What the pages' buttons do; callable without a window. ---

// Loads "Sheet1" of the first input into the preview, once per choice of
// files (the screen notes the files it was read under). A failure is kept in
// preview_problem (so the file is not read again every frame) and returned
// the first time only.
defs::error::Result<void> ensure_preview(const TableToSingleRow& config, FormScreen& screen);
// Files were chosen again: the preview showed a file that may no longer be
// first, or that the user has since mended, so it is read again. The rules
// stay: they name cells by address, which holds for every form.
void forget_preview(FormScreen& screen);
// "选择需要导出的数据": a record rule for the first selected cell of the
// preview (in.Sheet1.<address>) with a placeholder destination. False, and
// nothing added, when no cell is selected.
bool add_selected_cell_rule(TableToSingleRow& config, FormScreen& screen);
// The line the page shows when the preview could not be loaded.
std::string preview_failure_text(const TableToSingleRow& config, const FormScreen& screen);

// The first two steps share the preview: a choice of files forgets it.
using StepInputFiles = InputFilesStep<TableToSingleRow>;

class StepBuildRule final : public AppStep {
public:
    StepBuildRule(std::shared_ptr<FormScreen> screen, path_picker::dialogs::FileDialogs& dialogs)
        : m_dialogs(dialogs), m_screen(std::move(screen)) {}
    std::string title() const override { return "步骤 2: 创建转换规则"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& context) const override;

    // The preview of the first form, kept across frames.
    FormScreen& screen() { return *m_screen; }

private:
    path_picker::dialogs::FileDialogs& m_dialogs;
    rule_presets::Notice m_preset_notice;
    std::shared_ptr<FormScreen> m_screen;
};

using StepOutputFile = OutputFileStep<TableToSingleRow>;

// The steps before processing: the forms, the cells to collect, the output.
AppSteps build_steps(path_picker::dialogs::FileDialogs& dialogs);
// The engine's run over the chosen forms and rules, file by file.
std::optional<ProcessOrder> process(const AppConfig& context);

}  // namespace talvorlib::ui::trans::table_to_single_row::steps
