#pragma once
// Pictures read at run time from image files (everything under assets/).
//
// Decoding happens here; turning pixels into a GPU texture is the renderer's
// business, so the program installs a TextureBackend at start-up. Without one
// (headless tests) an image takes its place in the layout but paints nothing.
//
// A picture is decoded again only when its file changes (size or time), and
// each file has at most one texture: redrawing the same icon every frame
// neither re-reads the file nor piles up textures.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <imgui.h>

namespace ui_kit::image {

// Tightly packed 8-bit RGBA pixels, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<unsigned char> pixels;
    // The file name without extension ("icon" for assets/start/icon.png).
    std::string name;
};

// Decodes a PNG, JPEG, BMP, GIF, ... file. Errors name the file and the reason;
// a path without a file name gives "invalid image path".
std::expected<RgbaImage, std::string> load_rgba(const std::filesystem::path& path);
// Decodes an image held in memory (the embedded window icon).
std::expected<RgbaImage, std::string> decode_rgba(const unsigned char* bytes, std::size_t size, std::string name);

class TextureBackend {
public:
    virtual ~TextureBackend() = default;
    virtual ImTextureID create(const RgbaImage& image) = 0;
    virtual void destroy(ImTextureID texture) = 0;
};

// The backend textures are made with; nullptr removes it (textures made by
// the old backend are forgotten, not destroyed: the renderer owns them).
void install_texture_backend(TextureBackend* backend);

struct Texture {
    // Null when no backend is installed.
    ImTextureID id = nullptr;
    float width = 0.0f;
    float height = 0.0f;
};

// The texture of an image file, made on first use and whenever the file
// changes; an error when the file cannot be read or decoded.
std::expected<Texture, std::string> texture_for(const std::filesystem::path& path);

// Drops every texture made so far (through the installed backend).
void clear_textures();

// The largest size within `limit` with the aspect ratio of `natural`; an image
// already within the limit keeps its size.
ImVec2 fit_size(ImVec2 natural, ImVec2 limit);

struct ImageViewer {
    std::filesystem::path path;
    // In points, as the picture itself: a picture 100 pixels wide takes 150
    // pixels at the display's scale 1.5.
    ImVec2 max_size{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};

    // Draws the picture at the cursor, no larger than max_size. On error
    // nothing is drawn; callers normally ignore it.
    std::expected<void, std::string> show() const;
};

}  // namespace ui_kit::image
