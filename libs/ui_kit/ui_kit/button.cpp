/*
 * Draws ImGui buttons from a ButtonStyle. button_size measures the label in the style's font and
 * adds frame padding on both sides. styled_button pushes the rounding, border width and colours
 * (hover lighter and pressed darker than the fill), draws the button, and pops exactly what it
 * pushed. OptionalSize is a scoped font push, so the font is popped however the function ends.
 */
#include "ui_kit/button.hpp"

#include <algorithm>
#include <string>

#include "ui_kit/fonts.hpp"
#include "ui_kit/probe.hpp"
#include "ui_kit/scale.hpp"

namespace ui_kit::button {

namespace {

// A font scope that does nothing when the style keeps the current font.
struct OptionalSize {
    // The decision is stored, so the destructor pops only what the constructor pushed; a size of 0
    // or less keeps the current font.
    explicit OptionalSize(float size) : active(size > 0.0f) {
        if (active) {
            ImGui::PushFont(fonts::at_size(size));
        }
    }
    ~OptionalSize() {
        if (active) {
            ImGui::PopFont();
        }
    }
    // A copy would pop the font a second time.
    OptionalSize(const OptionalSize&) = delete;
    OptionalSize& operator=(const OptionalSize&) = delete;
    bool active;
};

ImVec4 lighter(ImU32 colour, float amount) {
    ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
    // Each channel moves toward 1 by amount, while alpha stays the same. For example, 0.4 with
    // 0.15 gives 0.4 + 0.6 × 0.15 = 0.49.
    c.x = c.x + (1.0f - c.x) * amount;
    c.y = c.y + (1.0f - c.y) * amount;
    c.z = c.z + (1.0f - c.z) * amount;
    return c;
}

ImVec4 darker(ImU32 colour, float amount) {
    ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
    // Each channel is scaled toward 0; for example, 0.5 with 0.1 gives 0.45.
    c.x *= 1.0f - amount;
    c.y *= 1.0f - amount;
    c.z *= 1.0f - amount;
    return c;
}

}  // namespace

ImVec2 button_size(std::string_view label, const ButtonStyle& style) {
    // The font is pushed while measuring, so the size matches the font the label is drawn in.
    OptionalSize size(style.text_size);
    const ImVec2 text = ImGui::CalcTextSize(label.data(), label.data() + label.size(), true);
    const ImVec2 padding = ImGui::GetStyle().FramePadding;
    // Only min_size is converted from points, because the text size and padding are already in
    // pixels.
    return ImVec2(std::max(scale::px(style.min_size.x), text.x + padding.x * 2.0f),
                  std::max(scale::px(style.min_size.y), text.y + padding.y * 2.0f));
}

bool styled_button(std::string_view label, const ButtonStyle& style, bool enabled) {
    const ImVec2 size = button_size(label, style);
    OptionalSize font(style.text_size);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, scale::px(style.rounding));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, style.border_width);
    ImGui::PushStyleColor(ImGuiCol_Button, style.fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, lighter(style.fill, 0.15f));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, darker(style.fill, 0.1f));
    ImGui::PushStyleColor(ImGuiCol_Border, style.border);
    // The pop count must match the pushes exactly, or ImGui's style stack is left unbalanced.
    const int colours = style.text != 0 ? 5 : 4;
    if (style.text != 0) {
        ImGui::PushStyleColor(ImGuiCol_Text, style.text);
    }
    ImGui::BeginDisabled(!enabled);
    // ImGui needs a terminated label; the view may not be.
    const std::string text(label);
    const bool clicked = ImGui::Button(text.c_str(), size);
    ImGui::EndDisabled();
    ImGui::PopStyleColor(colours);
    ImGui::PopStyleVar(2);
    probe::note(label);
    return clicked && enabled;
}

}  // namespace ui_kit::button
