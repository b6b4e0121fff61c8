/*
 * Draws the wizard's shared chrome with ImGui: a header of title and step indicator, and a bottom
 * bar of navigation buttons laid out from the right edge. The decisions (which buttons, whether
 * enabled, step colours) sit in plain functions that the drawing functions call each frame.
 * draw_navigation returns the action clicked in this frame, or None. Sizes are points turned into
 * pixels through scale::px, so they follow the current display scale, and titles and fixed texts
 * are reported to the probe.
 */
#include "wizard_step/core/chrome.hpp"

#include <string>

#include <ui_kit/button.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>

namespace wizard_step::core::chrome {

namespace {

constexpr ImU32 blue = IM_COL32(60, 130, 220, 255);
constexpr ImU32 green = IM_COL32(40, 180, 100, 255);
constexpr ImU32 grey = IM_COL32(200, 200, 200, 255);
constexpr ImU32 red = IM_COL32(220, 80, 80, 255);

using ui_kit::scale::px;

// Sizes in points.

constexpr float circle_radius = 10.0f;
// The circle's diameter: the x step from a circle's left edge to where its connector starts.
constexpr float circle_advance = 20.0f;
constexpr float connector_length = 40.0f;
// Five points more than the connector, leaving a 5-point gap before the next circle.
constexpr float connector_advance = 45.0f;

constexpr float nav_gap = 15.0f;
constexpr float nav_margin = 10.0f;
const ImVec2 nav_button_min{100.0f, 36.0f};

constexpr const char* back_label = "上一步";
constexpr const char* next_label = "下一步";
constexpr const char* finish_label = "完成";
constexpr const char* cancel_label = "取消";

// Next and Finish are filled blue, Cancel is red on pale red, Back and None blue on pale blue;
// every button shares the rounding, border width and minimum size.
ui_kit::button::ButtonStyle nav_style(NavAction action) {
    ui_kit::button::ButtonStyle style;
    style.rounding = 8.0f;
    style.border_width = 2.0f;
    style.min_size = nav_button_min;
    switch (action) {
    case NavAction::Cancel:
        style.fill = IM_COL32(255, 240, 240, 255);
        style.border = red;
        style.text = red;
        break;
    case NavAction::Next:
    case NavAction::Finish:
        style.fill = blue;
        style.border = blue;
        style.text = IM_COL32(255, 255, 255, 255);
        break;
    case NavAction::Back:
    case NavAction::None:
        style.fill = IM_COL32(240, 245, 255, 255);
        style.border = blue;
        style.text = blue;
        break;
    }
    return style;
}

float indicator_width(std::size_t count) {
    if (count == 0) return 0.0f;
    // Example for 4 steps: 4 × 20 + 3 × 45 = 215 points, times the scale; the early return for 0
    // keeps count - 1 from wrapping.
    return px(static_cast<float>(count) * circle_advance + static_cast<float>(count - 1) * connector_advance);
}

}  // namespace

std::vector<NavButton> navigation_buttons(std::size_t index, std::size_t count, bool can_next, bool locked) {
    const NavButton back{back_label, NavAction::Back, index > 0 && !locked};
    const NavButton cancel{cancel_label, NavAction::Cancel, !locked};
    // Any index that is not before the last step, including every index when count is 0, falls
    // through to the last-step buttons.
    if (index + 1 < count) {
        return {cancel, NavButton{next_label, NavAction::Next, can_next && !locked}, back};
    }
    if (can_next) {
        return {back, NavButton{finish_label, NavAction::Finish, !locked}};
    }
    return {back, cancel};
}

StepMark step_mark(std::size_t step, std::size_t current) {
    if (step == current) return StepMark::Current;
    return step < current ? StepMark::Done : StepMark::Ahead;
}

ImU32 step_colour(StepMark mark) {
    switch (mark) {
    case StepMark::Current: return blue;
    case StepMark::Done: return green;
    case StepMark::Ahead: return grey;
    }
    return grey;
}

ImU32 connector_colour(std::size_t step, std::size_t current) { return step < current ? green : grey; }

void draw_step_indicator(std::size_t index, std::size_t count) {
    const float width = indicator_width(count);
    const float room = ImGui::GetContentRegionAvail().x;
    // When the indicator is wider than the room, it starts at the cursor and overflows to the
    // right rather than shifting left.
    if (room > width) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room - width) * 0.5f);
    }
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* number_font = ui_kit::fonts::at_size(14.0f);
    const float number_size = number_font->FontSize;
    const float radius = px(circle_radius);
    const float centre_y = origin.y + radius;
    float x = origin.x;
    for (std::size_t i = 0; i < count; ++i) {
        const ImVec2 centre(x + radius, centre_y);
        // A faint shadow offset by one point, drawn first so the coloured circle covers all but
        // its lower-right rim.
        draw->AddCircleFilled(ImVec2(centre.x + px(1.0f), centre.y + px(1.0f)), radius, IM_COL32(0, 0, 0, 20));
        draw->AddCircleFilled(centre, radius, step_colour(step_mark(i, index)));
        const std::string number = std::to_string(i + 1);
        // Centres the number from its measured size; the huge width limit keeps it on one line.
        const ImVec2 text = number_font->CalcTextSizeA(number_size, 1e9f, 0.0f, number.c_str());
        draw->AddText(number_font, number_size, ImVec2(centre.x - text.x * 0.5f, centre.y - text.y * 0.5f),
                      IM_COL32(255, 255, 255, 255), number.c_str());
        x += px(circle_advance);
        if (i + 1 < count) {
            draw->AddLine(ImVec2(x, centre_y), ImVec2(x + px(connector_length), centre_y), connector_colour(i, index),
                          px(3.0f));
            x += px(connector_advance);
        }
    }
    // Everything above went onto the draw list without layout; this Dummy claims the indicator's
    // area so the next item lands below it.
    ImGui::Dummy(ImVec2(width, radius * 2.0f + px(1.0f)));
}

void draw_header(std::string_view title, std::size_t index, std::size_t count) {
    // The title is submitted with no vertical item spacing, so the indicator follows it directly.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
    ui_kit::fonts::text(20.0f, title);
    ui_kit::probe::note(title);
    ImGui::PopStyleVar();
    draw_step_indicator(index, count);
    ImGui::Dummy(ImVec2(0.0f, px(25.0f)));
    ImGui::Separator();
}

float navigation_height() {
    // Two margins, the button height, three item spacings and one pixel; keep it in step with the
    // layout of draw_navigation.
    return px(nav_margin * 2.0f + nav_button_min.y) + ImGui::GetStyle().ItemSpacing.y * 3.0f + 1.0f;
}

NavAction draw_navigation(std::size_t index, std::size_t count, bool can_next, bool locked) {
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, px(nav_margin)));
    NavAction clicked = NavAction::None;
    // Every button shares this row's y; each one moves the right edge left by its own width, then
    // by the gap.
    const float row_y = ImGui::GetCursorPosY();
    float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    for (const NavButton& button : navigation_buttons(index, count, can_next, locked)) {
        const ui_kit::button::ButtonStyle style = nav_style(button.action);
        const ImVec2 size = ui_kit::button::button_size(button.label, style);
        right -= size.x;
        ImGui::SetCursorPos(ImVec2(right, row_y));
        if (ui_kit::button::styled_button(button.label, style, button.enabled)) {
            clicked = button.action;
        }
        right -= px(nav_gap);
    }
    ImGui::Dummy(ImVec2(0.0f, px(nav_margin)));
    return clicked;
}

void draw_placeholder_page() {
    ImGui::Dummy(ImVec2(0.0f, px(60.0f)));
    ui_kit::fonts::text_centered(28.0f, "🚧 功能开发中", IM_COL32(33, 150, 243, 255));
    ui_kit::probe::note("🚧 功能开发中");
    ImGui::Dummy(ImVec2(0.0f, px(16.0f)));
    ui_kit::fonts::text_centered(16.0f, "我们正在努力打磨更好的体验", IM_COL32(100, 110, 120, 255));
    ui_kit::probe::note("我们正在努力打磨更好的体验");
    ui_kit::fonts::text_centered(14.0f, "敬请期待正式版本发布", IM_COL32(150, 160, 170, 255));
    ui_kit::probe::note("敬请期待正式版本发布");
}

void draw_index_error() {
    const ImU32 red_text = red;
    // The border colour is pushed before BeginChild so the frame takes it, and popped after
    // EndChild.
    ImGui::PushStyleColor(ImGuiCol_Border, red);
    ImGui::BeginChild("##wizard_index_error", ImVec2(0.0f, px(90.0f)), true);
    ui_kit::fonts::text(20.0f, "⚠️");
    ui_kit::fonts::text(16.0f, "错误：步骤索引越界", red_text);
    ui_kit::probe::note("错误：步骤索引越界");
    ui_kit::fonts::text(14.0f, "当前步骤索引无效，请检查向导配置");
    ImGui::EndChild();
    ImGui::PopStyleColor();
}

}  // namespace wizard_step::core::chrome
