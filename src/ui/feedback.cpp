/*
 * Draws the feedback card: a bordered, rounded child window showing the bug, feature and thanks
 * notes plus the two payment pictures. The card's height comes from the previous frame, kept in
 * ImGui's state storage. A click on the bug heading opens the "反馈问题" pop-up.
 */
#include "ui/feedback.hpp"

#include <algorithm>

#include <imgui.h>

#include <ui_kit/fonts.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scale.hpp>

#include "ui/sponsor.hpp"
#include "ui/view.hpp"

namespace talvorlib::ui::feedback {

namespace {

using ui_kit::scale::px;

// Sizes in points.
constexpr ImU32 k_border = IM_COL32(200, 200, 200, 255);
constexpr ImU32 k_note_grey = IM_COL32(160, 160, 160, 255);
constexpr float k_rounding = 10.0f;
constexpr float k_margin = 10.0f;
constexpr float k_min_height = 200.0f;
constexpr const char* k_bug_heading = "🐛 遇到 Bug？";

// Each note is 14-point grey text, centred.
void note(const char* text) { ui_kit::fonts::text_centered(14.0f, text, k_note_grey); }

void separator_with_spacing(float spacing) {
    // Half the spacing above the line and half below, so 6 gives 3 points on each side.
    ImGui::Dummy(ImVec2(0.0f, px(spacing * 0.5f)));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0.0f, px(spacing * 0.5f)));
}

// The card's content; true when "🐛 遇到 Bug？" was clicked.
bool card_content() {
    ui_kit::fonts::text_centered(16.0f, k_bug_heading);
    ui_kit::probe::note(k_bug_heading);
    // Checked right after the heading is drawn, so the click and hover tests refer to the heading.
    const bool bug_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    if (ImGui::IsItemHovered()) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    note("欢迎向作者反馈，帮助改进工具");
    ImGui::Dummy(ImVec2(0.0f, px(8.0f)));
    ui_kit::fonts::text_centered(16.0f, "💡 有新需求？");
    note("欢迎联系作者进行功能定制开发");
    ImGui::Dummy(ImVec2(0.0f, px(8.0f)));
    separator_with_spacing(6.0f);
    ui_kit::fonts::text_centered(16.0f, "☕ 觉得有用？");
    note("欢迎打赏支持作者持续维护");
    ImGui::Dummy(ImVec2(0.0f, px(8.0f)));
    // The two 160-point pictures, centred like the lines above.
    const float room = ImGui::GetContentRegionAvail().x;
    // The width of the two picture columns plus three item spacings. For example, at scale 1 with
    // 8-point spacing this is 320 + 24 = 344.
    const float grid = px(2.0f * 160.0f) + ImGui::GetStyle().ItemSpacing.x * 3.0f;
    // In a space narrower than the pictures there is no indent, and they start at the left edge.
    if (room > grid) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room - grid) * 0.5f);
    }
    sponsor::show_sponsor_image();
    return bug_clicked;
}

} // namespace

void show_feedback_card() {
    view::PopWindow popup("show_bug", "反馈问题");
    popup.size.x = 240.0f;
    popup.show();

    // A child window cannot fit its height to its content, so the card takes
    // the height its content needed in the previous frame (at least 200).
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID height_key = ImGui::GetID("feedback_card/height");
    // In the first frame nothing is stored yet, so the card is 200 points tall; a stored height
    // below that is raised to it.
    const float height = std::max(px(k_min_height), storage->GetFloat(height_key, px(k_min_height)));

    ImGui::PushStyleColor(ImGuiCol_Border, k_border);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, px(k_rounding));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(k_margin), px(k_margin)));
    bool bug_clicked = false;
    if (ImGui::BeginChild("##feedback_card", ImVec2(0.0f, height), true,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
        bug_clicked = card_content();
        // The cursor's Y inside the child is the height the content used; the bottom margin is
        // added so the content is not clipped against the border.
        storage->SetFloat(height_key, ImGui::GetCursorPosY() + px(k_margin));
    }
    ImGui::EndChild();
    // Pops the three style vars pushed above, in one call.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();

    if (bug_clicked) {
        // The request is made after the child window has ended and the style has been popped.
        popup.open(true);
    }
}

} // namespace talvorlib::ui::feedback
