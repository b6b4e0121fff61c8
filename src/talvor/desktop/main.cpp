// Talvor's entry point: logging, the window icon, the window and its app.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <string_view>

#include <core_utils/heap.hpp>
#include <core_utils/log.hpp>
#include <path_picker/dialogs.hpp>
#include <ui_kit/image.hpp>

#include "talvor/app_creator.hpp"
#include "talvor/assets_home.hpp"
#include "talvor/desktop/native_window.hpp"
#include "talvor/mode_options.hpp"
#include "talvor/settings.hpp"

namespace {

constexpr unsigned char k_icon_png[] = {
#include "talvor/desktop/app_icon_png.inc"
};

// Every character of the interface texts, collected from the sources at build time.
constexpr std::string_view k_interface_text =
#include "talvor/interface_glyphs.inc"
    ;

// "Talvor-Excel" and a six-character tagline: 30 bytes of UTF-8.
constexpr const char* k_title = "Talvor-Excel表格合并助手";

// The size and place the window had when it last closed; a size too small
// to use or beyond any screen is not taken.
void apply_window_settings(const talvor::settings::Settings& settings, talvor::desktop::WindowOptions& options) {
    const auto width = settings.number("window.width");
    const auto height = settings.number("window.height");
    if (width && height && *width >= 400 && *height >= 300 && *width <= 16384 && *height <= 16384) {
        options.width = *width;
        options.height = *height;
    }
    const auto x = settings.number("window.x");
    const auto y = settings.number("window.y");
    if (x && y) options.position = std::pair{*x, *y};
}

void remember_window(talvor::settings::Settings& settings, const talvor::desktop::WindowGeometry& geometry) {
    // A minimised window reports no size; the last real one stays.
    if (geometry.width <= 0 || geometry.height <= 0) return;
    settings.set_number("window.x", geometry.x);
    settings.set_number("window.y", geometry.y);
    settings.set_number("window.width", geometry.width);
    settings.set_number("window.height", geometry.height);
    if (auto saved = settings.save(); !saved) TLOG_WARN(talvor::log_target, "settings not saved: {}", saved.error());
}

int fail(const std::string& text) {
    std::fprintf(stderr, "Error: %s\n", text.c_str());
    return EXIT_FAILURE;
}

} // namespace

int main() {
    core_utils::heap::set_up();
    // A shortcut or a prompt elsewhere: work from the program's own folder,
    // where assets/ is (and log/ then goes beside it).
    std::error_code cwd_error;
    const std::filesystem::path working = std::filesystem::current_path(cwd_error);
    if (auto home = talvor::assets_home(working, talvor::executable_folder()); home && *home != working) {
        std::filesystem::current_path(*home, cwd_error);
    }
    if (auto logging = core_utils::log::init(); !logging) {
        return fail(logging.error());
    }
    TLOG_INFO(talvor::log_target, "start program");

    auto icon = ui_kit::image::decode_rgba(k_icon_png, sizeof(k_icon_png), "icon");
    if (!icon) {
        // The icon is part of the program; a build whose icon does not decode is broken.
        TLOG_ERROR(talvor::log_target, "the embedded window icon does not decode: {}", icon.error());
        core_utils::log::flush();
        std::abort();
    }
    const std::filesystem::path settings_folder = talvor::settings::config_folder();
    talvor::settings::Settings settings = settings_folder.empty()
                                              ? talvor::settings::Settings{}
                                              : talvor::settings::Settings::load(settings_folder / talvor::settings::file_name);
    talvor::settings::RememberingDialogs dialogs(path_picker::dialogs::native_dialogs(), settings);

    talvor::desktop::WindowOptions options;
    options.title = k_title;
    options.icon = {std::move(icon->pixels), static_cast<int>(icon->width), static_cast<int>(icon->height)};
    apply_window_settings(settings, options);
    options.remember_geometry = [&settings](const talvor::desktop::WindowGeometry& geometry) {
        remember_window(settings, geometry);
    };

    auto run = talvor::desktop::run_native(
        "app_name_unused", options, [&dialogs, &settings](ImGuiIO& io, ui_kit::image::TextureBackend* textures) {
            auto created = talvor::create_app(io, textures, dialogs, k_interface_text);
            if (created) {
                created->app->remember_mode_options(
                    talvor::mode_options::read(settings), [&settings](const talvor::mode_options::ModeOptions& modes) {
                        talvor::mode_options::write(modes, settings);
                        if (auto saved = settings.save(); !saved) {
                            TLOG_WARN(talvor::log_target, "settings not saved: {}", saved.error());
                        }
                    });
            }
            return created;
        });
    if (!run) {
        TLOG_ERROR(talvor::log_target, "{}", run.error());
        core_utils::log::flush();
        return fail(run.error());
    }
    core_utils::log::flush();
    return EXIT_SUCCESS;
}
