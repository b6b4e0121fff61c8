#pragma once
// What every mode's wizard test sets up: the mode's wizard built as entering
// it builds it, drawn in headless ImGui frames, with file dialogs answered
// from a script, and a click that waits for the frames showing its effect.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include <imgui.h>
#include <ui_harness/harness.hpp>
#include <ui_harness/scripted_dialogs.hpp>

#include "logic/config.hpp"
#include "ui/trans/app_wizard.hpp"
#include "ui/trans/modes.hpp"

namespace wizard_test {

class WizardFixture : public ::testing::Test {
protected:
    // `frames_per_press`: frames drawn after each click; a page whose drop-down
    // lists open a frame late needs two. `display`: the window's size, larger
    // for a page that shows a wide preview.
    explicit WizardFixture(int frames_per_press = 1, ImVec2 display = ImVec2(860.0f, 600.0f))
        : ui(display), m_frames_per_press(frames_per_press) {}

    // Builds the wizard of `page` and draws its greeting.
    void enter(talvorlib::defs::config::PageID page) {
        wizard = talvorlib::ui::trans::modes::build_wizard(page, config, dialogs);
        ui.set_scene([this] { ui_harness::in_window([this] { (void)wizard.show(); }); });
        ui.frame(2);
    }

    // Clicks and draws the frames after it, so what the click changed is on
    // screen. False when nothing of that label was drawn.
    bool press(std::string_view label) {
        if (!ui.click(label)) return false;
        ui.frame(m_frames_per_press);
        return true;
    }

    // Draws frames until `label` is drawn, for what a page reads on a thread
    // of its own; false when it is still not drawn after `seconds`, a bound
    // that keeps a broken page from hanging the test, not a timing.
    bool wait_drawn(std::string_view label, double seconds = 120.0) {
        return !wait_drawn_starting(label, seconds, true).empty();
    }

    // The same for the first label that starts with `prefix`: that label, or
    // nothing when none was drawn in time.
    std::string wait_drawn_starting(std::string_view prefix, double seconds = 120.0, bool whole = false) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            for (const std::string& label : ui.labels()) {
                if (whole ? label == prefix : label.starts_with(prefix)) return label;
            }
            if (std::chrono::steady_clock::now() > deadline) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ui.frame();
        }
    }

    ui_harness::ScriptedDialogs dialogs;
    talvorlib::logic::config::AppConfig config;
    talvorlib::ui::trans::AppWizard wizard;
    ui_harness::Harness ui;

private:
    int m_frames_per_press;
};

}  // namespace wizard_test
