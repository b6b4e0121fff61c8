#pragma once
// The parts of a wizard that every mode shares: the header with its numbered
// step indicator, the navigation bar and the placeholder page. The choices
// behind them (which buttons, which colours, what a click does) are plain
// functions so they can be checked without a window.

#include <cstddef>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace wizard_step::core::chrome {

enum class NavAction : unsigned char { None, Back, Next, Cancel, Finish };

struct NavButton {
    std::string_view label;  // "上一步", "下一步", "完成", "取消"
    NavAction action;
    bool enabled;
};

// The navigation buttons of step `index` of `count`, in the order they are
// laid out from the right edge: before the last step "取消", "下一步" (enabled
// by can_next), "上一步" (enabled after the first step); on the last step
// "上一步" and then "完成" when the step can finish, "取消" when it cannot.
// While `locked` (a conversion running) every button is disabled.
std::vector<NavButton> navigation_buttons(std::size_t index, std::size_t count, bool can_next, bool locked = false);

enum class StepMark : unsigned char { Done, Current, Ahead };
StepMark step_mark(std::size_t step, std::size_t current);
ImU32 step_colour(StepMark mark);
// The line after `step`: green once the user has passed it.
ImU32 connector_colour(std::size_t step, std::size_t current);

// The current step's title as a heading, the step indicator, then 25 points.
void draw_header(std::string_view title, std::size_t index, std::size_t count);
// The numbered circles joined by lines, centred in the available width.
void draw_step_indicator(std::size_t index, std::size_t count);
// The navigation bar; what was clicked this frame.
NavAction draw_navigation(std::size_t index, std::size_t count, bool can_next, bool locked = false);
// Height the navigation bar takes, so the step area can leave room for it.
float navigation_height();

// "🚧 功能开发中" with its two lines, centred: the page of modes not built yet.
void draw_placeholder_page();
// Drawn instead of a step when the index is outside the step list.
void draw_index_error();

}  // namespace wizard_step::core::chrome
