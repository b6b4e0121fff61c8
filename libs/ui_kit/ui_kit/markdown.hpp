#pragma once
// A small Markdown viewer: md4c parses the document once into flat blocks
// (headings, paragraphs, list items, quotes, images, rules, code), which are
// drawn with ImGui every frame. Covers what an introduction page needs; tables
// and raw HTML are not drawn.

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

namespace ui_kit::markdown {

// A run of text with one look.
struct Span {
    std::string text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    std::string link;          // target of a link, empty otherwise
    bool line_break = false;   // a hard break before this span's text

    bool operator==(const Span&) const = default;
};

enum class BlockKind : std::uint8_t { Heading, Paragraph, ListItem, Image, Rule, Code };

struct Block {
    BlockKind kind = BlockKind::Paragraph;
    int heading_level = 0;     // 1-6 for headings
    int list_depth = 0;        // 1 for a top-level list item, 0 outside lists
    bool show_marker = false;  // the first block of a list item carries its bullet or number
    int number = 0;            // position in an ordered list, 0 for bullets
    int quote_depth = 0;       // how many quotes the block is inside
    std::vector<Span> spans;
    std::string image_path;    // images: the source as written
    std::string image_alt;

    // The block's text without looks, for tests and tooltips.
    std::string plain_text() const;
};

struct Document {
    std::vector<Block> blocks;
};

// Parses CommonMark (with strikethrough shown as plain text). Fails only if
// md4c gives up on the input.
std::expected<Document, std::string> parse(std::string_view source);

// The render cache a viewer keeps across frames: the parsed document of the
// last source it was given.
struct Cache {
    std::string source;
    Document document;
    bool parsed = false;
    std::string error;
};

// Draws an image block: the path as written and the largest width allowed.
using ImageDrawer = std::function<void(const std::string& path, float max_width)>;

struct ViewerOptions {
    float max_image_width = 512.0f;  // points, as the body size
    float body_size = 14.0f;
    ImageDrawer draw_image;    // images are left out without one
};

// Parses `source` into the cache when it changed, then draws the document in
// the available width under the ImGui id `id`.
void show(const char* id, Cache& cache, std::string_view source, const ViewerOptions& options);

// A paragraph of plain text wrapped to the available width, breaking
// between Chinese characters as well as at blanks (ImGui's own wrapping only
// breaks at blanks). Colour 0 keeps the style's text colour.
void wrapped_text(std::string_view text, float size, ImU32 color = 0);

// The size in points of a heading level.
float heading_size(int level);

// Where a line of text may be broken: after blanks, and around every Chinese,
// Japanese or Korean character. Returns the pieces in order; joined, they give
// the text back.
std::vector<std::string_view> break_units(std::string_view text);

} // namespace ui_kit::markdown
