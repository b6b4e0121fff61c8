#pragma once
// The pages of "数据脱敏": choose the workbooks, choose which columns are
// masked and how on a preview of the first one (the detection's suggestions
// ticked), choose the output folder, run. The context is the engine's input
// itself; the preview and the choices it holds are the rules page's own, and
// the page writes the rules they make into the input.

#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include <path_picker/dialogs.hpp>

#include "logic/config.hpp"
#include "logic/data_mask/pseudonym_key.hpp"
#include "ui/trans/app_wizard.hpp"
#include "ui/trans/background_read.hpp"
#include "ui/trans/data_mask/preview.hpp"
#include "ui/trans/step_pages.hpp"

namespace talvorlib::ui::trans::data_mask {

using logic::config::DataMask;

using StepInputFiles = InputFilesStep<DataMask, SourcesList>;

// The preview's reading, keyed by the first file and the header rows.
using PreviewRead = BackgroundRead<std::pair<std::filesystem::path, std::uint32_t>, MaskPreview>;

// The user goes on once at least one column is chosen.
class StepRules final : public AppStep {
public:
    StepRules();
    std::string title() const override { return "步骤 2: 选择脱敏规则"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& context) const override;

    // The preview as last drawn; none before it was read.
    const MaskPreview* preview() const { return m_preview.latest(); }

private:
    PreviewRead m_preview;
    std::size_t m_sheet = 0;
    // Pseudonyms in the samples only: the run makes its own key.
    logic::data_mask::PseudonymKey m_sample_key;
};

// The folder the masked copies and the report go to: the first workbook's
// own folder until the user types or browses to another (the suffix keeps
// the names apart).
class StepOutputFolder final : public AppStep {
public:
    explicit StepOutputFolder(path_picker::dialogs::FileDialogs& dialogs) : m_dialogs(dialogs) {}
    std::string title() const override { return "步骤 3: 选择输出文件夹"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& context) const override;

private:
    path_picker::dialogs::FileDialogs& m_dialogs;
    // Why the folder dialog did not open, shown until it opens.
    std::string m_dialog_failure;
};

// The preview of the first file under the chosen header rows, read on
// `read`'s thread again only when either changed (the choices are then the
// suggestions again); nullptr while no file is chosen or while it is read.
// The input's rules follow the preview's choices.
MaskPreview* current_preview(PreviewRead& read, DataMask& input);

AppSteps build_steps(path_picker::dialogs::FileDialogs& dialogs);
// The engine's run over a copy of the input; the report's path and each
// masked copy go into the processing log.
std::optional<ProcessOrder> process(const AppConfig& context);

}  // namespace talvorlib::ui::trans::data_mask
