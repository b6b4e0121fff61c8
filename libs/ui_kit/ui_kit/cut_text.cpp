/*
 * Shortens a text to a width by cutting at a UTF-8 character boundary and appending an ellipsis.
 * fit uses a caller's measure function and a binary search, and show measures with ImGui, draws
 * the result, and shows the full text in a tooltip when it was cut.
 */
#include "ui_kit/cut_text.hpp"

#include <imgui.h>

#include "ui_kit/probe.hpp"

namespace ui_kit::cut_text {

namespace {

constexpr std::string_view ellipsis = "…";

// UTF-8 continuation bytes have the form 10xxxxxx.
bool continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string fit(std::string_view text, float width, const std::function<float(std::string_view)>& measure) {
    // A text that already fits is returned unchanged, without an ellipsis.
    if (measure(text) <= width) return std::string(text);
    // The widths grow with the start, so the longest start that fits is found by halving.
    std::size_t fits = 0;
    std::size_t too_long = text.size();
    // Invariant: a prefix of length fits is accepted (0 at the start), while too_long is known not
    // to fit.
    while (too_long - fits > 1) {
        std::size_t middle = fits + (too_long - fits) / 2;
        while (middle > fits && continuation_byte(text[middle])) --middle;
        if (middle == fits) {
            // No character boundary between the two: step to the next one up.
            middle = fits + 1;
            while (middle < too_long && continuation_byte(text[middle])) ++middle;
            // No boundary lies strictly between the two, so fits is final.
            if (middle == too_long) break;
        }
        std::string candidate(text.substr(0, middle));
        candidate += ellipsis;
        if (measure(candidate) <= width) {
            fits = middle;
        } else {
            too_long = middle;
        }
    }
    // If even the ellipsis alone is too wide, the result is just the ellipsis.
    std::string shown(text.substr(0, fits));
    shown += ellipsis;
    return shown;
}

bool show(std::string_view text, float width, std::string_view probe_label) {
    const std::string shown = fit(text, width, [](std::string_view part) {
        return ImGui::CalcTextSize(part.data(), part.data() + part.size()).x;
    });
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    probe::note(probe_label);
    const bool cut = shown != text;
    if (cut && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::TextUnformatted(text.data(), text.data() + text.size());
        probe::note(text);
        ImGui::EndTooltip();
    }
    return cut;
}

}  // namespace ui_kit::cut_text
