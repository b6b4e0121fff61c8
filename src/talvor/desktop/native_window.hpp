#pragma once
// The native window: GLFW with an OpenGL 3 context, Dear ImGui's GLFW and
// OpenGL 3 back ends, and a frame loop that sleeps until there is input.

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "talvor/app_creator.hpp"

namespace talvor::desktop {

struct WindowIcon {
    std::vector<unsigned char> rgba;   // tightly packed 8-bit RGBA
    int width = 0;
    int height = 0;
};

// Where the window is on the desktop, in screen coordinates, and how big, in
// points (pixels divided by the display's content scale).
struct WindowGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct WindowOptions {
    // In points: the window is this times the display's content scale in pixels.
    int width = 860;
    int height = 600;
    // The top-left corner of the window's content; the system places it when
    // absent, or when no monitor shows the place any more.
    std::optional<std::pair<int, int>> position;
    std::string title;
    WindowIcon icon;
    // Told where the window was and how big when it closes.
    std::function<void(const WindowGeometry&)> remember_geometry;
};

// Called once the window and its OpenGL context exist.
using AppCreator = std::function<std::expected<CreatedApp, std::string>(ImGuiIO&, ui_kit::image::TextureBackend*)>;

// Opens the window, creates the app and runs frames until the window is
// closed. Fails when the window or its context cannot be made, or with the
// creator's error.
std::expected<void, std::string> run_native(const std::string& app_name, const WindowOptions& options,
                                            const AppCreator& create);

} // namespace talvor::desktop
