#pragma once
// The table of modes: everything the program knows of a mode beside its
// engine (logic/<mode>/) and its pages (ui/trans/<mode>/). The mode list, the
// wizard built on entering a mode and the documentation's table of modes all
// read it; adding a mode is one entry here.

#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <path_picker/dialogs.hpp>

#include "defs/config.hpp"
#include "logic/config.hpp"
#include "ui/trans/app_wizard.hpp"
#include "ui/trans/step_pages.hpp"

namespace talvorlib::ui::trans::modes {

// The steps of a mode before its processing step; `dialogs` is what its file
// steps open.
using BuildSteps = AppSteps (*)(path_picker::dialogs::FileDialogs& dialogs);

using TakeFiles = void (*)(logic::config::AppConfig& context, std::vector<std::filesystem::path> files,
                           const AppEventHandler* handler);

struct Mode {
    defs::config::PageID page;
    std::string_view label;        // the mode list's entry and the greeting's heading
    std::string_view icon;         // the mode list's icon, under assets/
    // What the engine does, in one line: the engines keep their historical
    // names, and one of them misleads (multi_to_single_book makes one sheet).
    std::string_view description;
    std::string_view cli_command;  // the talvor-cli command running the same engine
    Greeting greeting{};
    // Null while the mode's pages are not built: the wizard is the placeholder.
    BuildSteps steps = nullptr;
    // The engine job the processing step hands to the runner; it follows the
    // steps above as "步骤 N: 处理文件".
    ProcessOf process = nullptr;
    // Files dropped on the window while the first step shows become its
    // choice, as "选择源文件" would make it; null when the mode takes no drop.
    TakeFiles take_files = nullptr;

    bool built() const { return steps != nullptr && process != nullptr; }
};

// Every mode, in the order of the mode list.
std::span<const Mode> modes();
// The entry of a mode page; nullptr for an information page.
const Mode* find_mode(defs::config::PageID page);

// A wizard's steps and pages, before they are put together.
struct WizardPages {
    AppSteps steps;
    std::unique_ptr<AppPage> greeting;
    std::unique_ptr<AppPage> finished;
    std::unique_ptr<AppPage> canceled;
};
// The steps and pages of a page's wizard: the mode's, or the placeholder's
// (one step that lets the user on, "🚧 功能开发中" for every page) for a mode
// not built yet and for a page without a conversion.
WizardPages build_pages(defs::config::PageID page, path_picker::dialogs::FileDialogs& dialogs);

// Entering mode page `page`: `config` becomes AppConfig::from(page) and the
// returned wizard starts at its greeting with a copy of it, a fresh event
// handler (so an empty log) and the mode's steps and pages. Logs
// "select function: <page>", "build wizard steps..." and "build wizard handler...".
AppWizard build_wizard(defs::config::PageID page, logic::config::AppConfig& config,
                       path_picker::dialogs::FileDialogs& dialogs);

}  // namespace talvorlib::ui::trans::modes
