/*
 * Gives the placeholder step of an unbuilt mode its behaviour: each frame it draws nothing and
 * stays, and can_next always lets the user go on.
 */
#include "ui/trans/app_wizard.hpp"

namespace talvorlib::ui::trans {

wizard_step::core::defs::StepResult UnImplementedSteps::content(AppEventHandler* /*handler*/,
                                                               AppConfig& /*context*/) {
    return wizard_step::core::defs::WizardStatusCode::stay();
}

bool UnImplementedSteps::can_next(const AppConfig& /*context*/) const { return true; }

}  // namespace talvorlib::ui::trans
