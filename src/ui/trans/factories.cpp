/*
 * Placeholder wizard parts for a mode without pages: one step that draws nothing and lets the user
 * on, and one placeholder page each for greeting, finished and canceled. Each build call makes new
 * objects, so each wizard owns its own.
 */
#include "ui/trans/factories.hpp"

namespace talvorlib::ui::trans {

wizard_step::core::defs::StepResult UnImplementedSteps::content(AppEventHandler* /*handler*/,
                                                               AppConfig& /*context*/) {
    // Stay keeps the wizard on this step; can_next below still lets the user move on.
    return wizard_step::core::defs::WizardStatusCode::stay();
}

bool UnImplementedSteps::can_next(const AppConfig& /*context*/) const { return true; }

AppSteps UnImplementedFactory::build_steps() const {
    AppSteps steps;
    steps.push_back(std::make_unique<UnImplementedSteps>());
    return steps;
}

std::unique_ptr<AppPage> UnImplementedFactory::build_greeting() const { return std::make_unique<UnImplementedPage>(); }

std::unique_ptr<AppPage> UnImplementedFactory::build_finished() const { return std::make_unique<UnImplementedPage>(); }

std::unique_ptr<AppPage> UnImplementedFactory::build_canceled() const { return std::make_unique<UnImplementedPage>(); }

}  // namespace talvorlib::ui::trans
