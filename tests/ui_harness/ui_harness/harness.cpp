/*
 * Runs Dear ImGui frames with no window or renderer and records what the scene's widgets report.
 * The constructor creates and configures a context and installs the harness as the ui_kit probe
 * recorder. During each frame, record appends items to m_current, and once the frame has rendered
 * they replace m_last, which find, labels and count read. The input methods write the context's IO
 * state, and click and press_key run the frames each gesture needs. The destructor puts back the
 * previous recorder and then destroys the context.
 */
#include "ui_harness/harness.hpp"

#include <algorithm>
#include <stdexcept>

namespace ui_harness {

Harness::Harness(ImVec2 display_size) {
    // Any installed recorder is taken as a live harness, so a second harness is refused before it
    // creates a context.
    if (ui_kit::probe::installed() != nullptr) {
        throw std::logic_error("only one ui_harness::Harness may be alive at a time");
    }
    m_context = ImGui::CreateContext();
    ImGui::SetCurrentContext(m_context);
    ImGuiIO& io = ImGui::GetIO();
    // Null file names keep ImGui from writing settings or log files.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_size;
    io.DeltaTime = 1.0f / 60.0f;
    // Keys are addressed by their ImGuiKey value in KeysDown[].
    for (int key = 0; key < ImGuiKey_COUNT; ++key) {
        // An identity map lets press_key index KeysDown with the ImGuiKey value itself.
        io.KeyMap[key] = key;
    }
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    // NewFrame needs a built font atlas. The pixels are discarded since nothing is rendered, and
    // the texture id stays null.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(nullptr);
    m_previous_recorder = ui_kit::probe::installed();
    ui_kit::probe::install(this);
}

Harness::~Harness() {
    ui_kit::probe::install(m_previous_recorder);
    ImGui::DestroyContext(m_context);
}

void Harness::set_scene(std::function<void()> scene) { m_scene = std::move(scene); }

void Harness::frame(int count) {
    // The context is made current again on every call, in case another context was made current
    // between calls.
    ImGui::SetCurrentContext(m_context);
    for (int i = 0; i < count; ++i) {
        m_current.clear();
        ImGui::NewFrame();
        if (m_scene) m_scene();
        ImGui::Render();
        // m_last changes only after Render, so queries between frames always see one complete
        // frame.
        m_last = std::move(m_current);
        m_current.clear();
    }
}

void Harness::move_mouse(ImVec2 position) { ImGui::GetIO().MousePos = position; }

void Harness::set_mouse_button(bool down, int button) { ImGui::GetIO().MouseDown[button] = down; }

void Harness::type_text(std::string_view utf8) {
    const std::string text(utf8);
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
}

void Harness::press_key(ImGuiKey key) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    frame();
    io.KeysDown[key] = false;
    frame();
}

bool Harness::click(std::string_view label) {
    const std::optional<DrawnItem> item = find(label);
    // No frame runs when the widget is absent or disabled, so a failed click leaves the UI as it
    // was.
    if (!item || !item->enabled) return false;
    move_mouse(item->centre());
    frame();
    set_mouse_button(true);
    frame();
    set_mouse_button(false);
    frame();
    return true;
}

std::optional<DrawnItem> Harness::find(std::string_view label) const {
    // Searching from the end returns the last item with this label when several share it.
    const auto found =
        std::find_if(m_last.rbegin(), m_last.rend(), [&](const DrawnItem& item) { return item.label == label; });
    if (found == m_last.rend()) return std::nullopt;
    return *found;
}

std::vector<std::string> Harness::labels() const {
    std::vector<std::string> out;
    out.reserve(m_last.size());
    for (const DrawnItem& item : m_last) out.push_back(item.label);
    return out;
}

std::size_t Harness::count(std::string_view label) const {
    return static_cast<std::size_t>(
        std::count_if(m_last.begin(), m_last.end(), [&](const DrawnItem& item) { return item.label == label; }));
}

void Harness::record(const ui_kit::probe::Item& item) {
    m_current.push_back(DrawnItem{std::string(item.label), item.min, item.max, item.enabled});
}

void in_window(const std::function<void()>& body) {
    const ImGuiIO& io = ImGui::GetIO();
    // Position and size are set before every Begin, so the window always covers the whole display
    // from the origin.
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(io.DisplaySize);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##harness_area", nullptr, flags);
    body();
    ImGui::End();
}

}  // namespace ui_harness
