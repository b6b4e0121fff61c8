#pragma once
// Files and folders dropped on the window. While a mode's file step shows,
// they are that step's choice, as if picked in "选择源文件": files of the
// mode's types as they come, and of each folder the files of those types
// directly inside it, sorted by name (sub-folders are not entered). Anything
// else is left out and counted. Dropped elsewhere, the window says which step
// takes files.

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "ui/trans/app_wizard.hpp"
#include "ui/trans/modes.hpp"

namespace talvorlib::ui::trans::drop {

// The title of the step that takes files in every mode.
inline constexpr const char* file_step_title = "步骤 1: 选择待处理的文件";

struct DroppedFiles {
    std::vector<std::filesystem::path> files;
    // Files of other types, sub-folders and paths that no longer exist.
    std::size_t left_out = 0;
};

// The files a drop gives; `extensions` without dots, letter case ignored.
DroppedFiles expand(std::span<const std::filesystem::path> dropped, std::span<const std::string> extensions);

// What each mode's file step does with dropped files, as its "选择源文件" does
// with a dialog's answer (the table of modes names them).
template <class Alternative>
void take_stacking_files(logic::config::AppConfig& context, std::vector<std::filesystem::path> files,
                         const AppEventHandler* handler);
void take_form_files(logic::config::AppConfig& context, std::vector<std::filesystem::path> files,
                     const AppEventHandler* handler);
void take_join_files(logic::config::AppConfig& context, std::vector<std::filesystem::path> files,
                     const AppEventHandler* handler);
void take_mask_files(logic::config::AppConfig& context, std::vector<std::filesystem::path> files,
                     const AppEventHandler* handler);
void take_text_files(logic::config::AppConfig& context, std::vector<std::filesystem::path> files,
                     const AppEventHandler* handler);

// Hands a drop to the wizard of `mode`: taken when its file step shows and no
// run goes on. Returns the line to show the user (empty when the files were
// taken without a remark).
std::string drop_on(const modes::Mode* mode, AppWizard& wizard, std::span<const std::filesystem::path> dropped);

}  // namespace talvorlib::ui::trans::drop
