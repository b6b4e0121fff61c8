/*
 * Draws one clickable row as an invisible button, then paints on the window draw list a fill, an
 * optional border, an optional icon from image::texture_for and the text clipped to the row. The
 * fill uses hover from the previous frame, kept in ImGui's state storage, while the text colour
 * uses this frame's hover and press. Rows are identified by their text, so two rows with the same
 * text in one ID scope share an ID and a hover flag.
 */
#include "ui_kit/icon_label.hpp"

#include <algorithm>
#include <string>

#include "ui_kit/fonts.hpp"
#include "ui_kit/image.hpp"
#include "ui_kit/probe.hpp"
#include "ui_kit/scale.hpp"

namespace ui_kit::icon_label {

namespace {

// Border colour when the row is neither lit nor selected; a lit row uses the style's active-button
// colour instead.
constexpr ImU32 k_idle_border = IM_COL32(230, 230, 230, 255);
constexpr float k_left_padding = 5.0f;
// The app's hover and pressed text colours; ImGui's style has no such slots.
constexpr ImU32 k_hovered_text = IM_COL32(70, 140, 230, 255);
constexpr ImU32 k_pressed_text = IM_COL32(60, 130, 220, 255);

} // namespace

Response IconLabel::show(std::string_view text) const {
    const std::string key(text);
    ImGui::PushID(key.c_str());
    // Hover is read from the previous frame so the fill is known before the
    // row's widget exists in this one.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID hover_key = ImGui::GetID((key + "/hovered").c_str());
    const bool was_hovered = storage->GetBool(hover_key, false);

    ImFont* font = fonts::at_size(text_size);
    // The sizes are in points; the display's scale makes them pixels.
    const float icon_side = scale::px(icon_size);
    // At least a frame's height; otherwise the taller of icon and font plus 6 points, e.g. a
    // 12-pixel icon and font at scale 1 give 18 pixels.
    const float row_height = std::max(ImGui::GetFrameHeight(), std::max(icon_side, font->FontSize) + scale::px(6.0f));
    const float row_width = width ? scale::px(*width) : ImGui::GetContentRegionAvail().x;
    const ImVec2 top_left = ImGui::GetCursorScreenPos();
    // Kept at least one pixel wide because ImGui's invisible button needs a non-zero size.
    const ImVec2 size(std::max(row_width, 1.0f), row_height);

    const bool clicked = ImGui::InvisibleButton("##icon_label", size);
    const bool hovered = ImGui::IsItemHovered();
    probe::note(text);

    const ImVec2 bottom_right(top_left.x + size.x, top_left.y + size.y);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const bool lit = was_hovered || selected;
    const ImU32 fill = lit ? highlight_fill.value_or(ImGui::GetColorU32(ImGuiCol_Header))
                           : normal_fill.value_or(ImGui::GetColorU32(ImGuiCol_FrameBg));
    draw->AddRectFilled(top_left, bottom_right, fill, scale::px(2.0f));
    if (border) {
        draw->AddRect(top_left, bottom_right, lit ? ImGui::GetColorU32(ImGuiCol_ButtonActive) : k_idle_border, scale::px(2.0f),
                      0, 1.0f);
    }

    float x = top_left.x + scale::px(k_left_padding);
    if (icon_path) {
        if (auto texture = image::texture_for(*icon_path)) {
            // Without a backend the texture has no id: nothing is painted but the icon's space is
            // still kept, so the text sits where it would.
            if (texture->id != nullptr) {
                const ImVec2 icon_min(x, top_left.y + (size.y - icon_side) * 0.5f);
                draw->AddImage(texture->id, icon_min, ImVec2(icon_min.x + icon_side, icon_min.y + icon_side));
            }
            x += icon_side + scale::px(spacing);
        }
    }
    const ImVec2 text_at(x, top_left.y + (size.y - font->FontSize) * 0.5f);
    draw->PushClipRect(top_left, bottom_right, true);
    // Pressed takes precedence over hovered.
    const ImU32 text_color = ImGui::IsItemActive() ? k_pressed_text
                             : hovered             ? k_hovered_text
                                                   : ImGui::GetColorU32(ImGuiCol_Text);
    draw->AddText(font, font->FontSize, text_at, text_color, text.data(), text.data() + text.size());
    draw->PopClipRect();

    // Stored after drawing, so the next frame's fill follows this frame's hover.
    storage->SetBool(hover_key, hovered);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    ImGui::PopID();
    return {clicked, hovered};
}

} // namespace ui_kit::icon_label
