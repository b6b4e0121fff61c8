#pragma once
// The step factories: each mode builds its wizard's steps and pages through
// one of these. A mode whose pages are not built yet gets the placeholder
// factory, so it shows "🚧 功能开发中" instead of pretending to work.

#include <memory>
#include <string>
#include <vector>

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

// Builds the steps and pages of one mode's wizard. Factories and pages carry
// no data: everything a step remembers lives in the AppConfig.
class WizardStepFactory {
public:
    virtual ~WizardStepFactory() = default;
    virtual AppSteps build_steps() const = 0;
    virtual std::unique_ptr<AppPage> build_greeting() const = 0;
    virtual std::unique_ptr<AppPage> build_finished() const = 0;
    virtual std::unique_ptr<AppPage> build_canceled() const = 0;
};

// The one step of a mode not built yet: draws nothing, lets the user on.
class UnImplementedSteps final : public AppStep {
public:
    std::string title() const override { return "UnImplemented"; }
    wizard_step::core::defs::StepResult content(AppEventHandler* handler, AppConfig& context) override;
    bool can_next(const AppConfig& context) const override;
};

// The placeholder page ("🚧 功能开发中"), the default content of a page.
class UnImplementedPage final : public AppPage {};

class UnImplementedFactory final : public WizardStepFactory {
public:
    AppSteps build_steps() const override;
    // The placeholder page; its "Stay" keeps the wizard on it for good.
    std::unique_ptr<AppPage> build_greeting() const override;
    std::unique_ptr<AppPage> build_finished() const override;
    std::unique_ptr<AppPage> build_canceled() const override;
};

}  // namespace talvorlib::ui::trans
