#pragma once
// Buttons with their own fill, border and rounding, as the wizard pages draw
// them ("下一步" in blue, "取消" in pale red, ...).

#include <string_view>

#include <imgui.h>

namespace ui_kit::button {

// Sizes are in points; the display's scale makes them pixels.
struct ButtonStyle {
    ImU32 fill = IM_COL32(240, 240, 240, 255);
    ImU32 border = IM_COL32(200, 200, 200, 255);
    // Label colour; 0 keeps the style's text colour.
    ImU32 text = 0;
    float rounding = 4.0f;
    float border_width = 1.0f;
    // The button grows to its label when the label needs more room.
    ImVec2 min_size{0.0f, 0.0f};
    // Label size in points; 0 keeps the current font.
    float text_size = 0.0f;
};

// The size the button will take for this label.
ImVec2 button_size(std::string_view label, const ButtonStyle& style);

// Draws the button at the cursor; true on the frame it is clicked. A disabled
// button is drawn faded and never reports a click. The label is reported to
// the test probe.
bool styled_button(std::string_view label, const ButtonStyle& style, bool enabled = true);

}  // namespace ui_kit::button
