#pragma once
// A clickable row with an icon and a text: the entries of the mode list and
// the "开始" buttons of the greeting pages.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <imgui.h>

namespace ui_kit::icon_label {

// What the row did this frame.
struct Response {
    bool clicked = false;
    bool hovered = false;
};

struct IconLabel {
    std::optional<std::string> icon_path;
    // In points; the full available width when absent.
    std::optional<float> width;
    // The style's frame background and selection colour when absent.
    std::optional<ImU32> normal_fill;
    std::optional<ImU32> highlight_fill;
    // Sizes in points, drawn at the display's scale.
    float icon_size = 12.0f;
    float text_size = 12.0f;
    float spacing = 10.0f;
    bool border = false;
    bool selected = false;

    IconLabel& icon(std::string path) & {
        icon_path = std::move(path);
        return *this;
    }
    IconLabel&& icon(std::string path) && {
        icon_path = std::move(path);
        return std::move(*this);
    }

    // Draws the row at the cursor. The icon is left out when its file cannot
    // be read; the row still shows its text and reacts to clicks. The row is
    // reported to the test probe under `text`.
    Response show(std::string_view text) const;
};

} // namespace ui_kit::icon_label
