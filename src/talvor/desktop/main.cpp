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

int fail(const std::string& text) {
    std::fprintf(stderr, "Error: %s\n", text.c_str());
    return EXIT_FAILURE;
}

} // namespace

int main() {
    core_utils::heap::keep_big_buffers_mapped();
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
    talvor::desktop::WindowOptions options;
    options.title = k_title;
    options.icon = {std::move(icon->pixels), static_cast<int>(icon->width), static_cast<int>(icon->height)};

    auto run = talvor::desktop::run_native(
        "app_name_unused", options, [](ImGuiIO& io, ui_kit::image::TextureBackend* textures) {
            return talvor::create_app(io, textures, path_picker::dialogs::native_dialogs(), k_interface_text);
        });
    if (!run) {
        TLOG_ERROR(talvor::log_target, "{}", run.error());
        core_utils::log::flush();
        return fail(run.error());
    }
    core_utils::log::flush();
    return EXIT_SUCCESS;
}
