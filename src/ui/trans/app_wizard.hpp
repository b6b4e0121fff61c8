#pragma once
// The wizard of a mode, over the conversion context, and the placeholder a
// mode whose pages are not built yet shows ("🚧 功能开发中") instead of
// pretending to work.

#include <memory>
#include <string>

#include <wizard_step/core/wizard.hpp>

#include "defs/event.hpp"
#include "logic/config.hpp"

namespace talvorlib::ui::trans {

using defs::event::AppEventHandler;
using logic::config::AppConfig;

using AppWizard = wizard_step::core::wizard::WizardFramework<AppEventHandler, AppConfig>;
using AppStep = wizard_step::core::wizard::WizardStep<AppEventHandler, AppConfig>;
using AppPage = wizard_step::core::wizard::WizardNormal<AppEventHandler, AppConfig>;
using AppSteps = AppWizard::Steps;

// The one step of a mode not built yet: draws nothing, lets the user on.
class UnImplementedSteps final : public AppStep {
public:
    std::string title() const override { return "UnImplemented"; }
    wizard_step::core::defs::StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& context) const override;
};

// The placeholder page ("🚧 功能开发中"), the default content of a page; its
// "Stay" keeps the wizard on it for good.
class UnImplementedPage final : public AppPage {};

}  // namespace talvorlib::ui::trans
