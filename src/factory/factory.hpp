#pragma once
// Which wizard a page gets, and the rebuild MyApp runs when a mode page is
// entered.

#include <memory>

#include <path_picker/dialogs.hpp>

#include "defs/config.hpp"
#include "logic/config.hpp"
#include "ui/trans/factories.hpp"

namespace talvorlib::factory {

// The step factory of a page. Each mode plugs its own factory in here once
// its pages exist; until then, and for every page without a wizard of its
// own, the placeholder factory. `dialogs` is what the mode's file steps open.
std::unique_ptr<ui::trans::WizardStepFactory> create_factory(defs::config::PageID page,
                                                             path_picker::dialogs::FileDialogs& dialogs);
// The same with the platform's native dialogs.
std::unique_ptr<ui::trans::WizardStepFactory> create_factory(defs::config::PageID page);

// Entering mode page `page`: `config` becomes AppConfig::from(page) and the
// returned wizard starts at its greeting with a copy of it, a fresh event
// handler (so an empty log) and the mode's steps and pages. Logs
// "select function: <page>", "build wizard steps..." and "build wizard handler...".
ui::trans::AppWizard build_wizard(defs::config::PageID page, logic::config::AppConfig& config,
                                  path_picker::dialogs::FileDialogs& dialogs);

}  // namespace talvorlib::factory
