/*
 * Loads the welcome document once per cache and draws it each frame inside a scroll child, or the
 * read error when the file could not be opened; a failed read is kept in read_error and never
 * retried.
 */
#include "ui/welcome.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

#include <imgui.h>

#include <ui_kit/image.hpp>

namespace talvorlib::ui::welcome {

void load_document(WelcomeCache& cache) {
    if (cache.document || !cache.read_error.empty()) {
        return;
    }
    std::ifstream in(document_path, std::ios::binary);
    if (!in) {
        cache.read_error = std::string(document_path) + ": " + std::strerror(errno);
        return;
    }
    // The whole file becomes the document byte for byte; binary mode keeps line ends as they are
    // stored.
    cache.document.emplace(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void show_welcome(WelcomeCache& cache) {
    load_document(cache);
    ImGui::BeginChild("##welcome_scroll", ImVec2(0.0f, 0.0f), false);
    if (cache.document) {
        ui_kit::markdown::ViewerOptions options;
        options.max_image_width = 512.0f;
        // Images get the viewer's width and an unbounded height, so the height never limits them.
        options.draw_image = [](const std::string& path, float max_width) {
            (void)ui_kit::image::ImageViewer{path, ImVec2(max_width, std::numeric_limits<float>::infinity())}.show();
        };
        ui_kit::markdown::show("viewer", cache.markdown, *cache.document, options);
    } else {
        // Without the document the page says which file is missing, nothing more.
        ImGui::TextUnformatted(cache.read_error.c_str());
    }
    ImGui::EndChild();
}

} // namespace talvorlib::ui::welcome
