/*
 * Parses Markdown with md4c into a flat Document of blocks and draws it with ImGui. md4c's
 * callbacks drive a Parser that tracks nesting (lists, quotes, heading, code block) and inline
 * style counters; text goes into the current open block, which is created lazily with the kind the
 * nesting calls for, and into spans merged by equal style. Drawing walks the blocks in order and
 * lays out spans unit by unit from break_units, so CJK text wraps between any two characters and
 * other text at spaces. show re-parses only when the source differs from the cached one, and shows
 * an error line above an empty document when parsing failed.
 */
#include "ui_kit/markdown.hpp"

#include <algorithm>
#include <cstring>

#include <md4c.h>

#include "ui_kit/fonts.hpp"
#include "ui_kit/scale.hpp"

namespace ui_kit::markdown {

namespace {

// ---- parsing -------------------------------------------------------------

struct ListFrame {
    // Unordered lists keep next_number at 0; ordered lists start from md4c's start number and
    // count up per item.
    bool ordered = false;
    int next_number = 1;
};

// Block creation is lazy: structural callbacks only close the current block, and the next text
// opens a new one.
struct Parser {
    Document document;
    std::vector<ListFrame> lists;
    int quote_depth = 0;
    int heading_level = 0;     // inside a heading when > 0
    bool in_code = false;
    bool item_fresh = false;   // the current list item has not shown its marker yet
    int item_number = 0;
    bool open = false;         // the last block still takes text
    // Counters rather than flags, so nested styles such as emphasis inside strong leave strong on
    // when the inner span ends; image > 0 sends text to the alt text.
    int strong = 0, emphasis = 0, code_span = 0, image = 0;
    // Stack of hrefs; new spans take the innermost link.
    std::vector<std::string> links;

    Block& current() {
        // Kind precedence is code, then heading, then list item; outside all of them the block
        // keeps its default kind. Only the first block of a list item shows its marker and number,
        // since item_fresh is cleared here.
        if (!open) {
            Block block;
            if (in_code) {
                block.kind = BlockKind::Code;
            } else if (heading_level > 0) {
                block.kind = BlockKind::Heading;
                block.heading_level = heading_level;
            } else if (!lists.empty()) {
                block.kind = BlockKind::ListItem;
                block.show_marker = item_fresh;
                block.number = item_fresh ? item_number : 0;
                item_fresh = false;
            }
            // Depths are recorded for every kind so drawing can indent and draw quote bars.
            block.list_depth = static_cast<int>(lists.size());
            block.quote_depth = quote_depth;
            document.blocks.push_back(std::move(block));
            open = true;
        }
        return document.blocks.back();
    }

    void close() { open = false; }

    void add_text(std::string_view text, bool line_break = false) {
        Block& block = current();
        const bool strong_now = strong > 0, emphasis_now = emphasis > 0, code_now = code_span > 0;
        const std::string link_now = links.empty() ? std::string() : links.back();
        // Text with the same strong, emphasis, code and link state joins the last span; a line
        // break always starts a new span, and the text after it then merges into that flagged
        // span.
        if (!line_break && !block.spans.empty()) {
            Span& last = block.spans.back();
            if (last.strong == strong_now && last.emphasis == emphasis_now && last.code == code_now &&
                last.link == link_now) {
                last.text.append(text);
                return;
            }
        }
        block.spans.push_back(Span{std::string(text), strong_now, emphasis_now, code_now, link_now, line_break});
    }
};

// Only these five named entities are replaced; any other, such as "&copy;" or a numeric one, stays
// as its literal text.
std::string_view entity_text(std::string_view entity) {
    if (entity == "&amp;") return "&";
    if (entity == "&lt;") return "<";
    if (entity == "&gt;") return ">";
    if (entity == "&quot;") return "\"";
    if (entity == "&nbsp;") return " ";
    return entity;
}

int enter_block(MD_BLOCKTYPE type, void* detail, void* user) {
    auto& p = *static_cast<Parser*>(user);
    switch (type) {
    case MD_BLOCK_UL:
        p.close();
        // Its number stays 0, so its items show a bullet.
        p.lists.push_back({false, 0});
        break;
    case MD_BLOCK_OL:
        p.close();
        p.lists.push_back({true, static_cast<int>(static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start)});
        break;
    case MD_BLOCK_LI:
        p.close();
        p.item_fresh = true;
        // Ordered items take the list's counter and advance it: a list starting at 3 numbers its
        // items 3, 4, 5.
        p.item_number = (!p.lists.empty() && p.lists.back().ordered) ? p.lists.back().next_number++ : 0;
        break;
    case MD_BLOCK_QUOTE:
        p.close();
        ++p.quote_depth;
        break;
    case MD_BLOCK_H:
        p.close();
        p.heading_level = static_cast<int>(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level);
        break;
    case MD_BLOCK_CODE:
        p.close();
        p.in_code = true;
        break;
    case MD_BLOCK_HR: {
        // The rule is pushed without being opened, so the next text starts a fresh block after it;
        // it carries the quote depth but no list depth.
        p.close();
        Block rule;
        rule.kind = BlockKind::Rule;
        rule.quote_depth = p.quote_depth;
        p.document.blocks.push_back(std::move(rule));
        break;
    }
    case MD_BLOCK_P:
        // A second paragraph of a list item continues the item without a marker.
        p.close();
        break;
    default:
        break;
    }
    return 0;
}

int leave_block(MD_BLOCKTYPE type, void*, void* user) {
    auto& p = *static_cast<Parser*>(user);
    switch (type) {
    case MD_BLOCK_UL:
    case MD_BLOCK_OL:
        p.close();
        if (!p.lists.empty()) p.lists.pop_back();
        break;
    case MD_BLOCK_QUOTE:
        p.close();
        // Never goes below 0.
        p.quote_depth = std::max(0, p.quote_depth - 1);
        break;
    case MD_BLOCK_H:
        p.close();
        p.heading_level = 0;
        break;
    case MD_BLOCK_CODE:
        p.close();
        p.in_code = false;
        break;
    case MD_BLOCK_P:
    case MD_BLOCK_LI:
        p.close();
        break;
    default:
        break;
    }
    return 0;
}

int enter_span(MD_SPANTYPE type, void* detail, void* user) {
    auto& p = *static_cast<Parser*>(user);
    switch (type) {
    case MD_SPAN_EM: ++p.emphasis; break;
    case MD_SPAN_STRONG: ++p.strong; break;
    case MD_SPAN_CODE: ++p.code_span; break;
    case MD_SPAN_A: {
        const MD_ATTRIBUTE& href = static_cast<MD_SPAN_A_DETAIL*>(detail)->href;
        p.links.emplace_back(href.text, href.size);
        break;
    }
    case MD_SPAN_IMG: {
        // An image stands on its own between the text before and after it.
        const MD_ATTRIBUTE& src = static_cast<MD_SPAN_IMG_DETAIL*>(detail)->src;
        // Closing first ends the text before the image; the image block is pushed without opening
        // it and leave_span closes again, so text after the image opens a new block of the
        // surrounding kind.
        p.close();
        Block block;
        block.kind = BlockKind::Image;
        block.image_path.assign(src.text, src.size);
        block.list_depth = static_cast<int>(p.lists.size());
        block.quote_depth = p.quote_depth;
        p.document.blocks.push_back(std::move(block));
        ++p.image;
        break;
    }
    default:
        break;
    }
    return 0;
}

int leave_span(MD_SPANTYPE type, void*, void* user) {
    auto& p = *static_cast<Parser*>(user);
    switch (type) {
    case MD_SPAN_EM: --p.emphasis; break;
    case MD_SPAN_STRONG: --p.strong; break;
    case MD_SPAN_CODE: --p.code_span; break;
    case MD_SPAN_A:
        if (!p.links.empty()) p.links.pop_back();
        break;
    case MD_SPAN_IMG:
        --p.image;
        p.close();
        break;
    default:
        break;
    }
    return 0;
}

int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* user) {
    auto& p = *static_cast<Parser*>(user);
    const std::string_view chunk(text, size);
    // Inside an image every chunk, entities and breaks included, is appended raw to that image
    // block's alt text.
    if (p.image > 0) {
        p.document.blocks.back().image_alt.append(chunk);
        return 0;
    }
    switch (type) {
    // A soft line break becomes a space; a hard break becomes an empty span flagged as a line
    // break.
    case MD_TEXT_SOFTBR: p.add_text(" "); break;
    case MD_TEXT_BR: p.add_text("", true); break;
    case MD_TEXT_ENTITY: p.add_text(entity_text(chunk)); break;
    // A NUL in the source becomes U+FFFD, the replacement character.
    case MD_TEXT_NULLCHAR: p.add_text("\xEF\xBF\xBD"); break;
    // Raw HTML text is dropped.
    case MD_TEXT_HTML: break;
    default: p.add_text(chunk); break;
    }
    return 0;
}

// ---- drawing -------------------------------------------------------------

constexpr ImU32 k_text_color = IM_COL32(40, 40, 40, 255);
constexpr ImU32 k_quote_color = IM_COL32(110, 110, 110, 255);
constexpr ImU32 k_quote_bar = IM_COL32(200, 200, 200, 255);
constexpr ImU32 k_link_color = IM_COL32(40, 110, 210, 255);
constexpr ImU32 k_emphasis_color = IM_COL32(70, 70, 120, 255);
constexpr ImU32 k_code_fill = IM_COL32(238, 238, 238, 255);
// In points, as every size here; scale::px makes them pixels.
constexpr float k_indent = 18.0f;

// Byte length of a UTF-8 sequence from its lead byte; continuation and invalid lead bytes count as
// one so scanning always advances.
std::size_t utf8_length(unsigned char lead) {
    return lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 1;
}

char32_t utf8_value(std::string_view text, std::size_t at, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[at]);
    // A sequence cut off by the end of the text yields just its lead byte.
    if (length == 1 || at + length > text.size()) return lead;
    // Keeps the lead byte's payload bits and appends six bits per continuation byte: E4 B8 AD has
    // length 3 and gives 0x4 << 12 | 0x38 << 6 | 0x2D = U+4E2D.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    return value;
}

// True for the CJK and Hangul ranges, full-width forms and every code point from U+1F000 up; text
// may wrap before or after any of these.
bool breaks_anywhere(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFEF) || c >= 0x1F000;
}

// Lays out spans word by word from the cursor, wrapping at the region's right
// edge, and reserves the space used.
void draw_flow(const std::vector<Span>& spans, float size, ImU32 base_color, float left_inset) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    ImFont* font = fonts::at_size(size);
    const float font_size = font->FontSize;
    // Lines are 1.35 times the font size, e.g. 18.9 pixels for a 14-pixel font, with text centred
    // vertically in them.
    const float line_height = font_size * 1.35f;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float left = origin.x + left_inset;
    // At least four font sizes wide, so a very narrow region still fits a few characters per line.
    const float right = std::max(left + font_size * 4.0f, origin.x + ImGui::GetContentRegionAvail().x);
    float x = left;
    float y = origin.y;
    for (const Span& span : spans) {
        if (span.line_break) {
            x = left;
            y += line_height;
        }
        const ImU32 color = !span.link.empty() ? k_link_color : span.emphasis ? k_emphasis_color : base_color;
        // A word unit ends with and includes its trailing space ("ab "), so only a lone space unit
        // is skipped at a line start.
        for (std::string_view unit : break_units(span.text)) {
            const ImVec2 extent = font->CalcTextSizeA(font_size, FLT_MAX, 0.0f, unit.data(), unit.data() + unit.size());
            // A unit wraps only when it would cross the right edge and the line already holds
            // something, so a unit wider than the region stays on its own line and overflows.
            if (x + extent.x > right && x > left) {
                x = left;
                y += line_height;
                if (unit == " ") continue;  // no blank at the start of a line
            }
            const ImVec2 at(x, y + (line_height - font_size) * 0.5f);
            if (span.code) {
                // The code background reaches one pixel around each unit.
                draw->AddRectFilled(ImVec2(at.x - 1, at.y - 1), ImVec2(at.x + extent.x + 1, at.y + font_size + 1),
                                    k_code_fill, scale::px(2.0f));
            }
            draw->AddText(font, font_size, at, color, unit.data(), unit.data() + unit.size());
            if (span.strong) {
                // The atlas has no bold face; a second pass one pixel right reads as bold.
                draw->AddText(font, font_size, ImVec2(at.x + 1.0f, at.y), color, unit.data(), unit.data() + unit.size());
            }
            if (!span.link.empty()) {
                draw->AddLine(ImVec2(at.x, at.y + font_size), ImVec2(at.x + extent.x, at.y + font_size), color);
            }
            // The bold second pass makes strong text one pixel wider per unit.
            x += extent.x + (span.strong ? 1.0f : 0.0f);
        }
    }
    // Reserves the width up to the right edge and the height down to the bottom of the last line,
    // so the next item starts below.
    ImGui::Dummy(ImVec2(right - origin.x, y + line_height - origin.y));
}

void draw_block(const Block& block, const ViewerOptions& options, int item_index) {
    // Insets are in pixels: each quote or list level indents by 18 points.
    const float quote_inset = static_cast<float>(block.quote_depth) * scale::px(k_indent);
    const float list_inset = static_cast<float>(block.list_depth) * scale::px(k_indent);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::PushID(item_index);
    switch (block.kind) {
    case BlockKind::Heading: {
        // Space above is 8 points for levels 1 and 2, which also get a separator below, and 4
        // points for deeper headings.
        ImGui::Dummy(ImVec2(0.0f, scale::px(block.heading_level <= 2 ? 8.0f : 4.0f)));
        draw_flow(block.spans, heading_size(block.heading_level), k_text_color, quote_inset);
        if (block.heading_level <= 2) {
            ImGui::Separator();
        }
        break;
    }
    case BlockKind::Paragraph:
        draw_flow(block.spans, options.body_size, block.quote_depth > 0 ? k_quote_color : k_text_color, quote_inset);
        break;
    case BlockKind::ListItem: {
        if (block.show_marker) {
            // A number with a period for ordered items, a bullet for unordered ones.
            const std::string marker = block.number > 0 ? std::to_string(block.number) + "." : "\xE2\x80\xA2";
            ImFont* font = fonts::at_size(options.body_size);
            const float line_height = font->FontSize * 1.35f;
            // The marker sits in the indent, 0.8 of one level left of the item text, centred on
            // the first line.
            ImGui::GetWindowDrawList()->AddText(
                font, font->FontSize,
                ImVec2(top.x + quote_inset + list_inset - scale::px(k_indent) * 0.8f, top.y + (line_height - font->FontSize) * 0.5f),
                block.quote_depth > 0 ? k_quote_color : k_text_color, marker.c_str());
        }
        draw_flow(block.spans, options.body_size, block.quote_depth > 0 ? k_quote_color : k_text_color,
                  quote_inset + list_inset);
        break;
    }
    case BlockKind::Image:
        if (options.draw_image) {
            ImGui::SetCursorScreenPos(ImVec2(top.x + quote_inset + list_inset, top.y));
            // The caller's callback draws the image; without one an image block draws nothing.
            options.draw_image(block.image_path, options.max_image_width);
        }
        break;
    case BlockKind::Rule:
        ImGui::Separator();
        break;
    case BlockKind::Code: {
        const ImVec2 start = ImGui::GetCursorScreenPos();
        // Two channels let the background be drawn after the text is laid out, when its height is
        // known, while still appearing behind the text.
        ImGui::GetWindowDrawList()->ChannelsSplit(2);
        ImGui::GetWindowDrawList()->ChannelsSetCurrent(1);
        draw_flow(block.spans, options.body_size, k_text_color, quote_inset + scale::px(6.0f));
        // The bottom is that of the Dummy that draw_flow just added.
        const ImVec2 end(start.x + ImGui::GetContentRegionAvail().x, ImGui::GetItemRectMax().y);
        ImGui::GetWindowDrawList()->ChannelsSetCurrent(0);
        ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(start.x + quote_inset, start.y), end, k_code_fill, scale::px(4.0f));
        ImGui::GetWindowDrawList()->ChannelsMerge();
        break;
    }
    }
    if (block.quote_depth > 0) {
        // One bar per quote level, from the block's top to the bottom of its last item.
        const float bottom = ImGui::GetItemRectMax().y;
        for (int q = 0; q < block.quote_depth; ++q) {
            const float bar_x = top.x + (static_cast<float>(q) * k_indent + 4.0f) * scale::current();
            ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(bar_x, top.y), ImVec2(bar_x + scale::px(3.0f), bottom), k_quote_bar);
        }
    }
    ImGui::PopID();
    // Gap of 4 points after every block.
    ImGui::Dummy(ImVec2(0.0f, scale::px(4.0f)));
}

} // namespace

// Spans are joined as they are; a line-break span puts a newline before its text.
std::string Block::plain_text() const {
    std::string text;
    for (const Span& span : spans) {
        if (span.line_break) text.push_back('\n');
        text += span.text;
    }
    return text;
}

std::expected<Document, std::string> parse(std::string_view source) {
    Parser parser;
    MD_PARSER callbacks{};
    callbacks.abi_version = 0;
    // MD_FLAG_NOHTML makes md4c treat raw HTML as ordinary text.
    callbacks.flags = MD_FLAG_STRIKETHROUGH | MD_FLAG_NOHTML;
    callbacks.enter_block = enter_block;
    callbacks.leave_block = leave_block;
    callbacks.enter_span = enter_span;
    callbacks.leave_span = leave_span;
    callbacks.text = on_text;
    // Every callback here returns 0, so a non-zero result comes from md4c itself.
    if (md_parse(source.data(), static_cast<MD_SIZE>(source.size()), &callbacks, &parser) != 0) {
        return std::unexpected(std::string("the Markdown document could not be parsed"));
    }
    return std::move(parser.document);
}

void wrapped_text(std::string_view text, float size, ImU32 color) {
    Span span;
    span.text.assign(text);
    // A colour of 0 means the style's text colour.
    draw_flow({span}, size, color != 0 ? color : ImGui::GetColorU32(ImGuiCol_Text), 0.0f);
}

// Levels 1 to 3 get 28, 20 and 18 points; any other level gets 16.
float heading_size(int level) {
    switch (level) {
    case 1: return 28.0f;
    case 2: return 20.0f;
    case 3: return 18.0f;
    default: return 16.0f;
    }
}

// Splits text into the units draw_flow wraps between: a run ends after a space, which stays with
// it, and each break-anywhere character stands alone. "ab 中c" gives "ab ", "中", "c".
std::vector<std::string_view> break_units(std::string_view text) {
    std::vector<std::string_view> units;
    std::size_t start = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // Clamped so a truncated sequence at the end cannot read past the text.
        const std::size_t length = std::min(utf8_length(static_cast<unsigned char>(text[at])), text.size() - at);
        const char32_t c = utf8_value(text, at, length);
        if (breaks_anywhere(c)) {
            if (at > start) units.push_back(text.substr(start, at - start));
            units.push_back(text.substr(at, length));
            at += length;
            start = at;
        } else if (c == ' ') {
            at += 1;
            units.push_back(text.substr(start, at - start));
            start = at;
        } else {
            at += length;
        }
    }
    if (at > start) units.push_back(text.substr(start, at - start));
    return units;
}

void show(const char* id, Cache& cache, std::string_view source, const ViewerOptions& options) {
    // Re-parsed only on first use or when the source text changes; otherwise the cached document
    // is drawn.
    if (!cache.parsed || cache.source != source) {
        cache.source.assign(source);
        cache.parsed = true;
        auto document = parse(source);
        // On failure the document is emptied and the error text kept for display.
        cache.document = document ? std::move(*document) : Document{};
        cache.error = document ? std::string() : document.error();
    }
    ImGui::PushID(id);
    ImGui::BeginGroup();
    if (!cache.error.empty()) {
        ImGui::TextUnformatted(cache.error.c_str());
    }
    for (std::size_t i = 0; i < cache.document.blocks.size(); ++i) {
        // The block index is the ID scope, so blocks with equal content don't clash.
        draw_block(cache.document.blocks[i], options, static_cast<int>(i));
    }
    ImGui::EndGroup();
    ImGui::PopID();
}

} // namespace ui_kit::markdown
