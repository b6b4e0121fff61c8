#pragma once
// Scrolling by itself while a drag selection reaches the top or bottom of the
// table's view: the settings and the arithmetic, free of ImGui so the numbers
// are tested without a window.
//
// Only a band at each edge scrolls, a share of the visible height with a
// small cap: a preview only 180 points tall keeps a wide middle in which a
// press or a slow drag never moves the rows under the pointer. Inside the
// band the view moves slowly; the further the pointer goes towards the edge
// and beyond it, the faster.

#include <algorithm>

namespace selectable_table {

// In points; `offset` is the body's vertical scroll offset.
struct EdgeScroll {
    float offset = 0.0f;
    // The band at each edge: this share of the visible height, at most margin_cap.
    float margin_share = 0.2f;
    float margin_cap = 40.0f;
    // The step per frame with the pointer on the edge itself.
    float edge_step = 30.0f;
    // Past the edge the step keeps growing up to this many edge steps.
    float max_factor = 3.0f;
    bool enabled = false;
};

// The height of the band at each edge of a view `visible` points tall.
inline float edge_margin(const EdgeScroll& settings, float visible) {
    return std::clamp(visible * settings.margin_share, 0.0f, settings.margin_cap);
}

// How far to scroll in this frame for a pointer at `pointer_y` over the view
// [top, bottom): negative up, positive down, 0 between the bands. The depth
// counts from the inner line of the band, so the step is a tenth of
// edge_step just inside it, edge_step on the edge, and grows on past it.
inline float edge_scroll_step(const EdgeScroll& settings, float pointer_y, float top, float bottom) {
    const float margin = edge_margin(settings, bottom - top);
    if (margin <= 0.0f) {
        return 0.0f;
    }
    float depth = 0.0f;
    float direction = 0.0f;
    if (pointer_y < top + margin) {
        depth = top + margin - pointer_y;
        direction = -1.0f;
    } else if (pointer_y > bottom - margin) {
        depth = pointer_y - (bottom - margin);
        direction = 1.0f;
    } else {
        return 0.0f;
    }
    const float factor = std::clamp(depth / margin, 0.1f, settings.max_factor);
    return direction * settings.edge_step * factor;
}

}  // namespace selectable_table
