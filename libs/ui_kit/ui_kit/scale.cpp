/*
 * Keeps the process-wide draw scale in an atomic read with relaxed order, plus the helpers that
 * turn reported scales into font pixel sizes and rescaled style sizes; Watch folds repeated
 * reports into one change.
 */
#include "ui_kit/scale.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iterator>

namespace ui_kit::scale {

namespace {

std::atomic<float> g_current{1.0f};

// Reports that differ by less than this are the same scale (a monitor at
// 120 DPI may come back as 1.2499999).
constexpr float k_same = 0.01f;

} // namespace

float usable(float x, float y) {
    const auto valid = [](float v) { return std::isfinite(v) && v > 0.0f; };
    if (!valid(x) && !valid(y)) return 1.0f;
    // A value that is not finite or not above 0 is ignored: (1.5, 1.25) gives 1.5, (NaN, 1.25)
    // gives 1.25, 6 clamps to 4.
    const float wanted = !valid(x) ? y : !valid(y) ? x : std::max(x, y);
    return std::clamp(wanted, smallest, largest);
}

float font_pixels(float points, float scale) { return std::max(1.0f, std::round(points * scale)); }

void apply_sizes(ImGuiStyle& style, const ImGuiStyle& unscaled, float scale) {
    ImGuiStyle sized = unscaled;
    sized.ScaleAllSizes(scale);
    // The live colours are carried over, so only sizes come from the unscaled copy.
    std::copy(std::begin(style.Colors), std::end(style.Colors), std::begin(sized.Colors));
    style = sized;
}

float current() { return g_current.load(std::memory_order_relaxed); }

void set_current(float scale) { g_current.store(scale, std::memory_order_relaxed); }

std::optional<float> Watch::take_change() {
    // Example: applied 1.25, reported 1.2499999 differ by under 0.01, so nothing is returned and
    // applied stays.
    if (std::fabs(m_reported - m_applied) < k_same) return std::nullopt;
    m_applied = m_reported;
    return m_applied;
}

} // namespace ui_kit::scale
