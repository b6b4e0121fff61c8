/*
 * Decodes image files and memory buffers with stb_image into RgbaImage, turns them into textures
 * through the installed TextureBackend, and draws them. texture_for keeps one texture per path in
 * a global map, stamped with the file's modification time and size; a changed stamp destroys the
 * old texture and decodes again. The backend pointer and the map are shared global state:
 * installing a backend empties the map, and clear_textures destroys through whichever backend is
 * installed at that moment.
 */
#include "ui_kit/image.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <system_error>

#include <stb_image.h>

#include <core_utils/utf8_path.hpp>

#include "ui_kit/probe.hpp"
#include "ui_kit/scale.hpp"

namespace ui_kit::image {

namespace {

// The file stamp a texture was made from; a mismatch in either field forces a reload.
struct CachedTexture {
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;
    Texture texture;
};

TextureBackend* g_backend = nullptr;
// One texture per file, remade when the file changes. Keyed by the path as given.
std::map<std::filesystem::path, CachedTexture> g_textures;

// On success copies width × height × 4 bytes (four channels are always requested) and frees stb's
// buffer; on null reports stb's failure reason after `what`.
std::expected<RgbaImage, std::string> from_stb(unsigned char* pixels, int width, int height, std::string name,
                                               const std::string& what) {
    if (pixels == nullptr) {
        const char* reason = stbi_failure_reason();
        return std::unexpected(what + ": " + (reason != nullptr ? reason : "cannot decode the image"));
    }
    RgbaImage image;
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    image.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    image.name = std::move(name);
    stbi_image_free(pixels);
    return image;
}

}  // namespace

std::expected<RgbaImage, std::string> load_rgba(const std::filesystem::path& path) {
    if (!path.has_filename()) {
        return std::unexpected(std::string("invalid image path"));
    }
    // stb_image takes UTF-8 names on every system (STBI_WINDOWS_UTF8 on Windows).
    const std::string shown = core_utils::utf8_path::to_utf8(path);
    std::error_code error;
    // Checked first so a missing file gives a message naming the path rather than stb's generic
    // reason.
    if (!std::filesystem::is_regular_file(path, error)) {
        return std::unexpected(shown + ": " + (error ? error.message() : std::string("no such file")));
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels = stbi_load(shown.c_str(), &width, &height, &channels, 4);
    return from_stb(pixels, width, height, core_utils::utf8_path::to_utf8(path.stem()), shown);
}

std::expected<RgbaImage, std::string> decode_rgba(const unsigned char* bytes, std::size_t size, std::string name) {
    int width = 0;
    int height = 0;
    int channels = 0;
    unsigned char* pixels =
        stbi_load_from_memory(bytes, static_cast<int>(size), &width, &height, &channels, 4);
    // Copied before `name` is moved into the image, so an error can still name it.
    const std::string what = name;
    return from_stb(pixels, width, height, std::move(name), what);
}

void install_texture_backend(TextureBackend* backend) {
    g_backend = backend;
    // The map is emptied without destroying any texture through either backend.
    g_textures.clear();
}

void clear_textures() {
    if (g_backend != nullptr) {
        for (const auto& [path, cached] : g_textures) {
            if (cached.texture.id != nullptr) {
                g_backend->destroy(cached.texture.id);
            }
        }
    }
    g_textures.clear();
}

std::expected<Texture, std::string> texture_for(const std::filesystem::path& path) {
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(path, error);
    // If the time or size query fails, `error` stays set: the cache is neither used nor filled, so
    // such a file is decoded on every call and any old entry for it is dropped.
    const auto size = error ? 0 : std::filesystem::file_size(path, error);
    auto found = g_textures.find(path);
    if (!error && found != g_textures.end() && found->second.modified == modified && found->second.size == size) {
        return found->second.texture;
    }
    // The stale texture is destroyed before decoding, so a failed reload leaves no entry for the
    // path.
    if (found != g_textures.end()) {
        if (g_backend != nullptr && found->second.texture.id != nullptr) {
            g_backend->destroy(found->second.texture.id);
        }
        g_textures.erase(found);
    }
    auto image = load_rgba(path);
    if (!image) {
        return std::unexpected(image.error());
    }
    Texture texture;
    texture.width = static_cast<float>(image->width);
    texture.height = static_cast<float>(image->height);
    if (g_backend != nullptr) {
        texture.id = g_backend->create(*image);
    }
    if (!error) {
        g_textures[path] = CachedTexture{modified, size, texture};
    }
    return texture;
}

ImVec2 fit_size(ImVec2 natural, ImVec2 limit) {
    if (natural.x <= 0.0f || natural.y <= 0.0f) {
        return ImVec2(0.0f, 0.0f);
    }
    // Never scales up: 200×100 within 100×100 gives scale 0.5 and 100×50; 50×20 within an infinite
    // limit keeps scale 1.
    const float scale = std::min({1.0f, limit.x / natural.x, limit.y / natural.y});
    return ImVec2(natural.x * scale, natural.y * scale);
}

std::expected<void, std::string> ImageViewer::show() const {
    auto texture = texture_for(path);
    if (!texture) {
        return std::unexpected(texture.error());
    }
    const ImVec2 size = fit_size(ImVec2(scale::px(texture->width), scale::px(texture->height)),
                                 ImVec2(scale::px(max_size.x), scale::px(max_size.y)));
    if (texture->id != nullptr) {
        ImGui::Image(texture->id, size);
    } else {
        // Keeps the picture's space in the layout when no backend made a texture.
        ImGui::Dummy(size);
    }
    probe::note(core_utils::utf8_path::to_generic_utf8(path));
    return {};
}

}  // namespace ui_kit::image
