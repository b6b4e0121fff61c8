#pragma once
// A line of text in a fixed room: cut with "…" when it is wider, the whole
// text shown beside the pointer while it rests on it. For names the user
// gave (column headers) that must not run into the control beside them.

#include <functional>
#include <string>
#include <string_view>

namespace ui_kit::cut_text {

// `text` when `measure(text)` is at most `width`; otherwise its longest start
// that, with "…" after it, is, never cut inside a character ("…" alone when
// no start fits).
std::string fit(std::string_view text, float width, const std::function<float(std::string_view)>& measure);

// Draws `text` fitted to `width` pixels in the current font, the whole text
// in a tooltip while the pointer is on a cut one; the line drawn is reported
// to the probe under `probe_label` (the tooltip under the whole text). True
// when it was cut.
bool show(std::string_view text, float width, std::string_view probe_label);

}  // namespace ui_kit::cut_text
