#pragma once
// The display's content scale: 1 on a 96-DPI screen, 1.5 at Windows' 150 %
// setting. Text and sizes are drawn for it rather than the window's bitmap
// being stretched, so text stays sharp: the font atlas is rebuilt with fonts
// of the scaled pixel size, and ImGui's style sizes are scaled from a copy
// kept at scale 1 (scaling the live style again and again would round its
// sizes a little further each time).
//
// The frame loop owns the changes: the window system reports a new scale
// (the window moved to another monitor, the user changed the setting) in a
// callback, the loop applies it between two frames, never inside one.

#include <optional>

#include <imgui.h>

namespace ui_kit::scale {

// Scales beyond these are a misreport; the nearest bound is used.
inline constexpr float smallest = 0.5f;
inline constexpr float largest = 4.0f;

// The scale to use from the two the window system reports for its axes: the
// larger one, within the bounds above; 1 when neither is a usable number.
float usable(float x, float y);

// The pixel size of a font of `points` at `scale`, in whole pixels so that
// glyphs are rasterised for the pixel grid they are drawn on.
float font_pixels(float points, float scale);

// `style` with the sizes of `unscaled` times `scale`; its colours stay.
void apply_sizes(ImGuiStyle& style, const ImGuiStyle& unscaled, float scale);

// The scale the interface is drawn at now (1 until the frame loop sets one),
// and `logical` (a size in points, as the pages write them) in pixels at it.
float current();
void set_current(float scale);
inline float px(float logical) { return logical * current(); }
inline ImVec2 px(ImVec2 logical) { return ImVec2(px(logical.x), px(logical.y)); }

// What the window system reported against what is applied: reports may come
// several times between frames (a window dragged across two monitors), and
// the loop rebuilds once, for the last one.
class Watch {
public:
    explicit Watch(float applied) : m_applied(applied), m_reported(applied) {}
    void report(float scale) { m_reported = scale; }
    // The scale to apply now, once, when it differs from the applied one.
    std::optional<float> take_change();
    float applied() const { return m_applied; }

private:
    float m_applied;
    float m_reported;
};

} // namespace ui_kit::scale
