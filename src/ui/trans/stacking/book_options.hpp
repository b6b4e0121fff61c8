#pragma once
// "步骤 2: 合并选项" of "多薄提取为单薄": how the sheets are stacked (header
// rows, columns matched by header, name columns, blank rows, which sheets,
// separator, rows past the last one), a preview of the first file's first
// rows with its header rows shaded, and with matching on, a table of files
// against output columns (✓ the file has the column, ✗ it has not).
//
// What the user sets is kept for the session: entering the mode again starts
// from the options last used (remembered_options).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "logic/config.hpp"
#include "logic/multi_to_single_book/preview.hpp"
#include "ui/trans/app_wizard.hpp"
#include "ui/trans/background_read.hpp"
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
    // What the preview depends on: it is read again, off the window's
    // thread, only when one of them changed.
    struct PreviewKey {
        std::vector<std::filesystem::path> files;
        std::uint32_t header_rows = 0;
        bool align_columns = false;
        logic::stacking::SheetChoice sheets;
        bool operator==(const PreviewKey&) const = default;
    };
    BackgroundRead<PreviewKey, defs::error::Result<logic::multi_to_single_book::preview::StackPreview>> m_preview;
};

}  // namespace talvorlib::ui::trans::stacking
