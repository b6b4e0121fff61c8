#pragma once
// "保存规则" and "载入规则" on the rule steps of "表格提取为单行" and
// "提取高级模式": the rules as a rules file `talvor-cli` reads with -r, and
// such a file applied to the files now chosen, all of it or nothing. The
// click handlers are plain functions, so tests call them without a window.

#include <filesystem>
#include <string>

#include <path_picker/dialogs.hpp>

#include "logic/config.hpp"
#include "ui/trans/advanced_extract/screen.hpp"

namespace talvorlib::ui::trans::rule_presets {

using logic::config::AdvancedExtract;
using logic::config::TableToSingleRow;
using advanced_extract::steps::JoinScreen;

// The line under the two buttons: what the last save or load did.
struct Notice {
    std::string line;
    bool failure = false;
};

// The dialogs: "规则文件 (*.txt)", proposing "规则.txt".
path_picker::dialogs::SaveFileRequest save_request();
path_picker::dialogs::OpenFilesRequest load_request();

// "保存规则": asks where and writes the rules there atomically ("规则已保存:
// <file>"). A cancelled dialog changes nothing.
void save_rules(path_picker::dialogs::FileDialogs& dialogs, const TableToSingleRow& config, Notice& notice);
void save_rules(path_picker::dialogs::FileDialogs& dialogs, const AdvancedExtract& config, Notice& notice);

// "载入规则": asks for a rules file and applies it. A cancelled dialog changes nothing.
void load_rules(path_picker::dialogs::FileDialogs& dialogs, TableToSingleRow& config, Notice& notice);
void load_rules(path_picker::dialogs::FileDialogs& dialogs, AdvancedExtract& config, JoinScreen& screen,
                Notice& notice);

// The rules file applied to the chosen files: the forms' settings and rules
// replace the page's ("规则已载入: <file>"); or the line why not, the
// configuration untouched.
Notice apply_rules_file(const std::filesystem::path& rules_file, TableToSingleRow& config);
// The same for the join, which also marks the checklist's tasks the rules
// settle as done and moves to the first book still to be done (or the last).
Notice apply_rules_file(const std::filesystem::path& rules_file, AdvancedExtract& config, JoinScreen& screen);

// The two buttons side by side ("保存规则" only once there are rules), and the
// notice below them.
void show_buttons(path_picker::dialogs::FileDialogs& dialogs, TableToSingleRow& config, Notice& notice);
void show_buttons(path_picker::dialogs::FileDialogs& dialogs, AdvancedExtract& config, JoinScreen& screen,
                  Notice& notice);

}  // namespace talvorlib::ui::trans::rule_presets
