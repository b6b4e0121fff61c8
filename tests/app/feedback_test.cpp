// The feedback card's pop-up: opened by "🐛 遇到 Bug？", closed by its close
// button, and remembered across frames and page changes.

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <ui_harness/harness.hpp>

#include "ui/about.hpp"
#include "ui/feedback.hpp"

namespace {

// ImGui derives the window's ID from the text after "###" alone, so looking up this full name
// finds the pop-up whatever its visible title shows.
constexpr const char* k_popup_window = "反馈问题###show_bug";

bool popup_shown() {
    // A closed window stays registered with ImGui, so finding it is not enough: Active holds only
    // while the window is submitted in the current frame.
    const ImGuiWindow* window = ImGui::FindWindowByName(k_popup_window);
    return window != nullptr && window->Active;
}

// Presses the title-bar close button of the pop-up the way a user does.
void click_close_button(ui_harness::Harness& ui) {
    ImGuiWindow* window = ImGui::FindWindowByName(k_popup_window);
    ASSERT_NE(window, nullptr);
    const ImGuiStyle& style = ImGui::GetStyle();
    const float button = ImGui::GetFontSize();
    const ImRect title_bar = window->TitleBarRect();
    // Aims at the middle of a square one font size wide, one frame padding in from the title bar's
    // right and top edges. With font size 13 and padding 4, that is 10.5 pixels left of the right
    // edge and 10.5 below the top.
    const ImVec2 centre(title_bar.Max.x - 2.0f * style.FramePadding.x - button + button * 0.5f + style.FramePadding.x,
                        title_bar.Min.y + button * 0.5f + style.FramePadding.y);
    ui.move_mouse(centre);
    // Hover, press and release each get their own frame, because ImGui needs the item hovered
    // before the press and counts the click when the button is released over it.
    ui.frame();
    ui.set_mouse_button(true);
    ui.frame();
    ui.set_mouse_button(false);
    ui.frame();
}

TEST(FeedbackCard, the_bug_heading_opens_the_popup_and_its_close_button_keeps_it_closed) {
    ui_harness::Harness ui;
    bool on_card_page = true;
    ui.set_scene([&] {
        ui_harness::in_window([&] {
            if (on_card_page) talvorlib::ui::feedback::show_feedback_card();
            else talvorlib::ui::about::show_about();
        });
    });
    // Two frames before the first check let the scene lay itself out. Until the heading is clicked
    // the pop-up must not appear.
    ui.frame(2);
    EXPECT_FALSE(popup_shown());

    ASSERT_TRUE(ui.click("🐛 遇到 Bug？"));
    ui.frame();
    ASSERT_TRUE(popup_shown());
    ui.frame(3);
    EXPECT_TRUE(popup_shown()) << "the open flag outlives the frame that set it";

    click_close_button(ui);
    ui.frame();
    EXPECT_FALSE(popup_shown());

    // Drawing the about page for a few frames stops the card from being submitted. Coming back to
    // the card must not reopen the pop-up, so the closed state lives outside any single frame.
    on_card_page = false;
    ui.frame(2);
    on_card_page = true;
    ui.frame(2);
    EXPECT_FALSE(popup_shown()) << "closed stays closed when the page is shown again";

    // After a close, clicking the heading again must still open the pop-up.
    ASSERT_TRUE(ui.click("🐛 遇到 Bug？"));
    ui.frame();
    EXPECT_TRUE(popup_shown());
}

} // namespace
