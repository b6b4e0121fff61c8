/*
 * Chooses the step factory for a page and builds the app wizard from that factory's steps and its
 * greeting, finished and canceled pages. Before that, it resets the caller's config for the page.
 */
#include "factory/factory.hpp"

#include <core_utils/log.hpp>

#include "ui/trans/multi_to_single_book/steps.hpp"
#include "ui/trans/multi_to_single_sheet/steps.hpp"
#include "ui/trans/table_to_single_row/steps.hpp"

namespace talvorlib::factory {

using defs::config::PageID;

std::unique_ptr<ui::trans::WizardStepFactory> create_factory(PageID page,
                                                             path_picker::dialogs::FileDialogs& dialogs) {
    // Pages not listed here get the placeholder factory, which takes no dialogs.
    switch (page) {
    case PageID::MultiToSingleBook:
        return std::make_unique<ui::trans::multi_to_single_book::steps::MultiToSingleBookFactory>(dialogs);
    case PageID::MultiToSingleSheet:
        return std::make_unique<ui::trans::multi_to_single_sheet::steps::MultiToSingleSheetFactory>(dialogs);
    case PageID::TableToSingleRow:
        return std::make_unique<ui::trans::table_to_single_row::steps::TableToSingleRowFactory>(dialogs);
    default:
        // A mode is wired here only once its steps really work.
        return std::make_unique<ui::trans::UnImplementedFactory>();
    }
}

std::unique_ptr<ui::trans::WizardStepFactory> create_factory(PageID page) {
    return create_factory(page, path_picker::dialogs::native_dialogs());
}

ui::trans::AppWizard build_wizard(PageID page, logic::config::AppConfig& config,
                                  path_picker::dialogs::FileDialogs& dialogs) {
    TLOG_INFO("talvor", "select function: {}", defs::config::page_name(page));
    // The config is replaced before the wizard is built, because the wizard is constructed from
    // it.
    config = logic::config::AppConfig::from(page);

    TLOG_DEBUG("talvor", "build wizard steps...");
    // The factory is local, so every step and page is built from it and moved out before it goes
    // away at return.
    const auto factory = create_factory(page, dialogs);
    ui::trans::AppSteps steps = factory->build_steps();
    auto greeting = factory->build_greeting();
    auto finished = factory->build_finished();
    auto canceled = factory->build_canceled();

    TLOG_DEBUG("talvor", "build wizard handler...");
    // The handler is default-constructed and moved into the wizard.
    defs::event::AppEventHandler handler;

    return ui::trans::AppWizard(std::move(steps), std::move(handler), config)
        .with_greeting_step(std::move(greeting))
        .with_finished_step(std::move(finished))
        .with_canceled_step(std::move(canceled));
}

}  // namespace talvorlib::factory
