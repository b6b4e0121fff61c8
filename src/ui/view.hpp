#pragma once
// A pop-up window whose open flag lives in ImGui's per-window storage, so the
// PopWindow value itself can be rebuilt every frame.

#include <string>

#include <imgui.h>

namespace talvorlib::ui::view {

class PopWindow {
public:
    // Build it inside the area that owns the pop-up: the flag is kept under
    // `id` in that area's storage.
    PopWindow(std::string id, std::string title);

    std::string id;
    std::string title;
    ImVec2 size{340.0f, 420.0f};  // points

    // Stores the open flag.
    void open(bool open) const;
    bool is_open() const;
    // Draws the window while its flag is set: the help page, with a close
    // button that clears the flag.
    void show() const;

private:
    ImGuiStorage* m_storage;
    ImGuiID m_key;
};

} // namespace talvorlib::ui::view
