#pragma once
// Runs real Dear ImGui frames without a window or renderer, for tests.
//
//     ui_harness::Harness ui;                       // 860 x 600, default font
//     ui.set_scene([&] { ui_harness::in_window([&] { wizard.show(); }); });
//     ui.frame();                                   // draws once
//     ASSERT_TRUE(ui.click("下一步"));              // hover, press, release
//     EXPECT_TRUE(ui.drawn("步骤 2: 选择输出文件路径"));
//
// Widgets are found by the label they report to ui_kit::probe in the most
// recent frame. One Harness owns one ImGui context and makes it current; it
// installs itself as the probe recorder for its lifetime. Only one may be
// alive at a time.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include <ui_kit/probe.hpp>

namespace ui_harness {

// A widget as drawn in the last frame.
struct DrawnItem {
    std::string label;
    ImVec2 min;
    ImVec2 max;
    bool enabled = true;

    ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

class Harness final : public ui_kit::probe::Recorder {
public:
    explicit Harness(ImVec2 display_size = ImVec2(860.0f, 600.0f));
    ~Harness() override;
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    // What every frame draws, between NewFrame and Render.
    void set_scene(std::function<void()> scene);
    // Runs `count` frames of the scene with the current input.
    void frame(int count = 1);

    // Input, applied from the next frame on.
    void move_mouse(ImVec2 position);
    void set_mouse_button(bool down, int button = 0);
    void type_text(std::string_view utf8);
    // Holds `key` for one frame, then releases it over a second frame.
    void press_key(ImGuiKey key);

    // Clicks the widget reported under `label` in the last frame: a frame
    // with the pointer over it, one with the button down, one with it up (the
    // frame in which ImGui reports the click). False, and no frame run, when
    // the widget was not drawn or was drawn disabled.
    bool click(std::string_view label);

    // The widget under `label` in the last frame (the last one when several share it).
    std::optional<DrawnItem> find(std::string_view label) const;
    bool drawn(std::string_view label) const { return find(label).has_value(); }
    // Every label of the last frame, in drawing order.
    std::vector<std::string> labels() const;
    // How many widgets reported `label` in the last frame.
    std::size_t count(std::string_view label) const;

    ImGuiContext* context() const { return m_context; }

    void record(const ui_kit::probe::Item& item) override;

private:
    ImGuiContext* m_context = nullptr;
    std::function<void()> m_scene;
    std::vector<DrawnItem> m_current;
    std::vector<DrawnItem> m_last;
    ui_kit::probe::Recorder* m_previous_recorder = nullptr;
};

// Draws `body` inside a borderless window that fills the display, as the
// central area of the program does.
void in_window(const std::function<void()>& body);

}  // namespace ui_harness
