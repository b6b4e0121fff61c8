/*
 * Holds one recorder pointer set by install(); both reporting functions return at once without
 * one, and note() must follow the widget it names, since it reads ImGui's last item.
 */
#include "ui_kit/probe.hpp"

#include <imgui_internal.h>

namespace ui_kit::probe {

namespace {
Recorder* g_recorder = nullptr;
}

void install(Recorder* recorder) { g_recorder = recorder; }

Recorder* installed() { return g_recorder; }

void note(std::string_view label) {
    if (g_recorder == nullptr) {
        return;
    }
    // A current ImGui context is required here; GImGui is dereferenced without a check.
    const ImGuiContext& g = *GImGui;
    const bool disabled = (g.LastItemData.InFlags & ImGuiItemFlags_Disabled) != 0;
    g_recorder->record(Item{label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), !disabled});
}

void note_rect(std::string_view label, ImVec2 min, ImVec2 max) {
    if (g_recorder == nullptr) {
        return;
    }
    g_recorder->record(Item{label, min, max, true});
}

}  // namespace ui_kit::probe
