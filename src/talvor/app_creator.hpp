#pragma once
// What runs once the window and its OpenGL context exist: image loading, the
// system font, the page channel and the application object.

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <imgui.h>

#include <path_picker/dialogs.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/image.hpp>

#include "talvor/my_app.hpp"

namespace talvor {

struct CreatedApp {
    std::unique_ptr<MyApp> app;
    // Kept by the frame loop, which rebuilds the atlas when text needs
    // characters it lacks.
    std::unique_ptr<ui_kit::fonts::SystemFont> font;
};

// Installs `textures` for pictures, loads the system font into `io` (with
// the characters of `interface_text` beyond the common Chinese set) and
// creates MyApp on the welcome page. Fails only when the font cannot be read
// ("Failed to load system font: ...").
std::expected<CreatedApp, std::string> create_app(ImGuiIO& io, ui_kit::image::TextureBackend* textures,
                                                  path_picker::dialogs::FileDialogs& dialogs,
                                                  std::string_view interface_text = {});

} // namespace talvor
