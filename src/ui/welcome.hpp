#pragma once
// The welcome page: the product introduction, a Markdown document read from
// assets/welcome.md and drawn with the viewer's render cache.

#include <optional>
#include <string>

#include <ui_kit/markdown.hpp>

namespace talvorlib::ui::welcome {

inline constexpr const char* document_path = "assets/welcome.md";

// What the page keeps across frames: the document, read once, and the
// viewer's parse of it. MyApp owns it.
struct WelcomeCache {
    std::optional<std::string> document;
    std::string read_error;
    ui_kit::markdown::Cache markdown;
};

// Reads the document into the cache on first use.
void load_document(WelcomeCache& cache);

// A vertical scroll area with the document; images at most 512 points wide.
void show_welcome(WelcomeCache& cache);

} // namespace talvorlib::ui::welcome
