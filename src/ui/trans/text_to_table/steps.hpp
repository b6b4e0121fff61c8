#pragma once
// The pages of "文本转表格": choose the text exports, check how they are read
// (encoding, delimiter, header rows, one sheet or a sheet each) on a preview
// of the first file, choose the output, run. The context is the engine's
// input itself; the preview is the settings page's own screen state.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <path_picker/dialogs.hpp>
#include <xlsx/text_table.hpp>

#include "logic/config.hpp"
#include "ui/trans/app_wizard.hpp"
#include "ui/trans/step_pages.hpp"
#include "ui/trans/text_to_table/preview.hpp"

namespace talvorlib::ui::trans::text_to_table {

using logic::config::TextToTable;

// The file dialog of this mode: text files first (a text export often
// carries an .xls or .et name too), then every kind the program reads.
path_picker::dialogs::OpenFilesRequest text_files_request();

// What the drop-downs show for a setting: its name, or "自动" and what the
// reader detected ("自动 (识别为 GBK / GB18030)") when it is left to the reader.
std::string_view encoding_label(xlsx::TextEncoding encoding);
std::string_view delimiter_label(xlsx::TextDelimiter delimiter);
std::string automatic_label(std::string_view detected);

// The red line shown instead of the preview when the first file cannot be
// read under the chosen settings.
std::string preview_failure_line(const TextPreview& preview);

using StepInputFiles = InputFilesStep<TextToTable, SourcesList>;

// The settings and the preview they give. The user goes on once the first
// file reads under the settings (another file failing still fails the run,
// naming the file and line).
class StepSettings final : public AppStep {
public:
    std::string title() const override { return "步骤 2: 识别设置"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& context) const override;

    // The preview as last drawn; nothing before the page was drawn.
    const std::optional<TextPreview>& preview() const { return m_preview; }

private:
    std::optional<TextPreview> m_preview;
};

// The chosen files and the output, under the engine input's names.
struct SourcesMember {
    const std::vector<std::filesystem::path>& operator()(const TextToTable& input) const { return input.sources; }
};
struct OutputMember {
    template <class Input>
    auto& operator()(Input& input) const {
        return input.output;
    }
};
using StepOutputFile = OutputFileStep<TextToTable, SourcesMember, OutputMember>;

// The steps before processing: the files, the settings, the output.
AppSteps build_steps(path_picker::dialogs::FileDialogs& dialogs);
// The engine's run over a copy of the input, file by file.
std::optional<ProcessOrder> process(const AppConfig& context);

}  // namespace talvorlib::ui::trans::text_to_table
