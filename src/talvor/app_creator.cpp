#include "talvor/app_creator.hpp"

#include <core_utils/log.hpp>

#include "ui/menu.hpp"
#include "ui/trans/modes.hpp"

namespace talvor {

std::expected<CreatedApp, std::string> create_app(ImGuiIO& io, ui_kit::image::TextureBackend* textures,
                                                  path_picker::dialogs::FileDialogs& dialogs,
                                                  std::string_view interface_text) {
    ui_kit::image::install_texture_backend(textures);
    TLOG_INFO(log_target, "create a gui app...");

    TLOG_DEBUG(log_target, "load system font...");
    // The mode list is on screen from the first frame; its labels go into the
    // atlas up front rather than after the first rebuild.
    std::string seed(interface_text);
    for (const auto& entry : talvorlib::ui::trans::modes::modes()) {
        seed += entry.label;
    }
    auto font = ui_kit::fonts::load_system_font(io, seed);
    if (!font) {
        return std::unexpected(font.error());
    }

    TLOG_DEBUG(log_target, "create function channel...");
    auto [sender, receiver] = talvorlib::ui::menu::page_channel();
    return CreatedApp{std::make_unique<MyApp>(std::move(sender), std::move(receiver), dialogs), std::move(*font)};
}

} // namespace talvor
