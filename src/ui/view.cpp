/*
 * Keeps a pop-up's open flag in the ImGui state storage that is current at construction, under the
 * hashed id, so a PopWindow rebuilt every frame finds the flag again; show draws the help page
 * only while the flag is set.
 */
#include "ui/view.hpp"

#include <utility>

#include <ui_kit/scale.hpp>

#include "ui/help.hpp"

namespace talvorlib::ui::view {

PopWindow::PopWindow(std::string id_text, std::string title_text)
    : id(std::move(id_text)),
      title(std::move(title_text)),
      m_storage(ImGui::GetStateStorage()),
      m_key(ImGui::GetID(id.c_str())) {}

void PopWindow::open(bool open) const { m_storage->SetBool(m_key, open); }

bool PopWindow::is_open() const { return m_storage->GetBool(m_key, false); }

void PopWindow::show() const {
    bool open = is_open();
    if (!open) {
        return;
    }
    ImGui::SetNextWindowSize(ImVec2(ui_kit::scale::px(size.x), ui_kit::scale::px(size.y)), ImGuiCond_Always);
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    // Only the part after "###" names the window to ImGui, so the title can change without making
    // a new window.
    const std::string label = title + "###" + id;
    if (ImGui::Begin(label.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings)) {
        help::show_help();
    }
    ImGui::End();
    // The close button cleared `open`; keep that for the next frames.
    m_storage->SetBool(m_key, open);
}

} // namespace talvorlib::ui::view
