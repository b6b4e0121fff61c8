#pragma once
// "步骤 2: 合并选项" of "多薄提取为单薄": how the sheets are stacked (header
// rows, columns matched by header, name columns, blank rows, which sheets,
// separator, rows past the last one), a preview of the first file's first
// rows with its header rows shaded, and with matching on, a table of files
// against output columns (✓ the file has the column, ✗ it has not).
//
// What the user sets is kept for the session: entering the mode again starts
// from the options last used (remembered_options).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "logic/config.hpp"
#include "logic/multi_to_single_book/preview.hpp"
#include "ui/trans/app_wizard.hpp"
#include "ui/trans/step_pages.hpp"

namespace talvorlib::ui::trans::stacking {

using logic::multi_to_single_book::handle::Options;

// The options of the session's last "多薄提取为单薄" wizard.
Options& remembered_options();

class StepBookOptions final : public AppStep {
public:
    std::string title() const override { return "步骤 2: 合并选项"; }
    StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& context) const override;

private:
    // The preview of the files and options it was made for: reading the files
    // again each frame would stall the window.
    struct Cached {
        std::vector<std::filesystem::path> files;
        Options options;
        defs::error::Result<logic::multi_to_single_book::preview::StackPreview> preview;
    };
    std::optional<Cached> m_preview;
};

}  // namespace talvorlib::ui::trans::stacking
