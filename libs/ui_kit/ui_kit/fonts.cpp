// The interface font: the system's fonts found and built into one atlas.
//
//   emoji slots, read_file            the emoji the texts use; plain C file reads
//   windows_fonts_folder, fontconfig_match   where the system keeps its fonts
//   FaceMetrics, EmojiGlyph, draw_emoji      emoji drawn into custom glyphs on the text's baseline
//   OutsideGlyph                      characters the text font lacks, drawn from another face
//   system_font_path, font_with_character, emoji_font_path, read_system_fonts   choosing the faces
//   GlyphSet, emoji_slot              the characters an atlas holds
//   build_atlas, SystemFont           the atlas at every text size; rebuilt when new characters were noted
//   at_size, text, text_centered      drawing text at a size
//   GlyphTracker, note_text, decode_for_atlas   characters met while drawing, for the next rebuild

#include "ui_kit/fonts.hpp"

#include "ui_kit/font_file.hpp"
#include "ui_kit/scale.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <optional>
#include <utility>

#include <stb_truetype.h>

#include <core_utils/utf8_path.hpp>

#if !defined(_WIN32)
#include <fontconfig/fontconfig.h>
#endif

namespace ui_kit::fonts {

namespace {

// 10 for time stamps, 12-16 for labels and body text, 18-24 for headings
// ("🎉 转换完成！" at 22, the greeting headings at 24), 28 for the placeholder.
constexpr std::array<float, 9> k_sizes = {10.0f, 12.0f, 14.0f, 16.0f, 18.0f, 20.0f, 22.0f, 24.0f, 28.0f};

// The emoji of the interface texts that lie beyond 16 bits, with the BMP
// symbols that the Chinese font may lack.
constexpr std::array<char32_t, 9> k_wide_emoji = {
    U'\U0001F6A7', U'\U0001F4C2', U'\U0001F4C4', U'\U0001F4C1', U'\U0001F389',
    U'\U0001F41B', U'\U0001F4A1', U'\U0001F53D', U'\U0001F53C'};
constexpr std::array<char32_t, 11> k_all_emoji = {
    U'\U0001F6A7', U'\U0001F4C2', U'\U0001F4C4', U'\U0001F4C1', U'\U0001F389', U'\U0001F41B',
    U'\U0001F4A1', U'\U0001F53D', U'\U0001F53C', U'\u2615', U'\u26A0'};
constexpr char32_t k_first_slot = 0xE000;
// Dear ImGui built with 32-bit characters (the Windows build) decodes emoji
// beyond U+FFFF itself, so the atlas holds them under their own code points.
constexpr bool k_wide_characters = sizeof(ImWchar) >= 4;
// Slots for the other characters beyond 16 bits, in the order they are met.
// (A private-use character of the user's own in this range shows as the
// character given its slot; private-use characters have no agreed look.)
constexpr char32_t k_first_wide_slot = 0xE100;
constexpr char32_t k_last_wide_slot = 0xF8FF;
// "⚠️" carries this variation selector; it must take no room.
constexpr char32_t k_emoji_presentation = 0xFE0F;

constexpr ImWchar k_symbol_ranges[] = {0x2600, 0x26FF, 0};

std::atomic<GlyphTracker*> g_tracker{nullptr};

// Plain C reads: a stream would throw on a folder given as the font path.
std::expected<std::vector<unsigned char>, std::string> read_file(const std::filesystem::path& path) {
#if defined(_WIN32)
    std::FILE* file = _wfopen(path.c_str(), L"rb");
#else
    std::FILE* file = std::fopen(path.c_str(), "rb");
#endif
    if (file == nullptr) {
        return std::unexpected(std::string(std::strerror(errno)));
    }
    std::vector<unsigned char> bytes;
    unsigned char buffer[1 << 16];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) {
        return std::unexpected(std::string(std::strerror(error)));
    }
    if (bytes.empty()) {
        return std::unexpected(std::string("the file is empty"));
    }
    return bytes;
}

#if defined(_WIN32)
// The system's font folder, wherever Windows is installed.
std::filesystem::path windows_fonts_folder() {
    if (const wchar_t* windows = _wgetenv(L"WINDIR"); windows != nullptr && *windows != L'\0') {
        return std::filesystem::path(windows) / "Fonts";
    }
    return std::filesystem::path(L"C:\\Windows\\Fonts");
}
#else
std::filesystem::path fontconfig_match(const char* pattern_text, const char* wanted_family) {
    if (!FcInit()) {
        return {};
    }
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(pattern_text));
    if (pattern == nullptr) {
        return {};
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    std::filesystem::path path;
    if (match != nullptr) {
        FcChar8* file = nullptr;
        FcChar8* family = nullptr;
        const bool has_file = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch;
        const bool family_ok = wanted_family == nullptr ||
                               (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
                                std::strcmp(reinterpret_cast<const char*>(family), wanted_family) == 0);
        if (has_file && family_ok) {
            path = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
    }
    return path;
}
#endif

// Decodes one UTF-8 sequence; returns the bytes used (at least 1).
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& out) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || at + length > text.size()) {
        out = 0xFFFD;
        return 1;
    }
    char32_t value = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            out = 0xFFFD;
            return i;
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    out = value;
    return length;
}

// The pixel height ImGui's stb_truetype builder rasterises a font at, and the
// ascent it places the baseline by, so the emoji sit on the same line.
struct FaceMetrics {
    float scale = 0.0f;
    float ascent = 0.0f;
};

FaceMetrics text_face_metrics(const stbtt_fontinfo& face, float size) {
    int ascent = 0, descent = 0, gap = 0;
    stbtt_GetFontVMetrics(&face, &ascent, &descent, &gap);
    const float scale = stbtt_ScaleForPixelHeight(&face, size);
    return {scale, std::floor(static_cast<float>(ascent) * scale + (ascent > 0 ? 1.0f : -1.0f))};
}

struct EmojiGlyph {
    int rect_id = -1;
    char32_t emoji = 0;
    float scale = 0.0f;
    // The face to draw it from; the emoji face when none is given.
    const stbtt_fontinfo* face = nullptr;
};

// Registers a custom glyph per emoji and size; the pixels are drawn after the
// atlas is packed (draw_emoji).
std::vector<EmojiGlyph> reserve_emoji(ImFontAtlas& atlas, ImFont* font, float size, const stbtt_fontinfo* emoji_face,
                                      const stbtt_fontinfo& text_face) {
    std::vector<EmojiGlyph> glyphs;
    // Zero-width variation selector, so "⚠️" shows one symbol and no box.
    atlas.AddCustomRectFontGlyph(font, static_cast<ImWchar>(k_emoji_presentation), 1, 1, 0.0f);
    if (emoji_face == nullptr) {
        return glyphs;
    }
    const FaceMetrics text_metrics = text_face_metrics(text_face, size);
    const float scale = stbtt_ScaleForPixelHeight(emoji_face, size);
    for (std::size_t i = 0; i < k_wide_emoji.size(); ++i) {
        const char32_t emoji = k_wide_emoji[i];
        const int glyph = stbtt_FindGlyphIndex(emoji_face, static_cast<int>(emoji));
        if (glyph == 0) {
            continue;
        }
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0, advance = 0, bearing = 0;
        stbtt_GetGlyphBitmapBox(emoji_face, glyph, scale, scale, &x0, &y0, &x1, &y1);
        stbtt_GetGlyphHMetrics(emoji_face, glyph, &advance, &bearing);
        const int width = std::max(1, x1 - x0);
        const int height = std::max(1, y1 - y0);
        const int rect = atlas.AddCustomRectFontGlyph(
            font, static_cast<ImWchar>(emoji_slot(emoji)), width, height,
            std::round(static_cast<float>(advance) * scale),
            ImVec2(static_cast<float>(x0), text_metrics.ascent + static_cast<float>(y0)));
        glyphs.push_back({rect, emoji, scale});
    }
    return glyphs;
}

void draw_emoji(ImFontAtlas& atlas, const stbtt_fontinfo& emoji_face, const std::vector<EmojiGlyph>& glyphs) {
    unsigned char* pixels = nullptr;
    int tex_width = 0, tex_height = 0;
    atlas.GetTexDataAsAlpha8(&pixels, &tex_width, &tex_height);
    if (pixels == nullptr) {
        return;
    }
    for (const EmojiGlyph& glyph : glyphs) {
        const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(glyph.rect_id);
        if (rect == nullptr || !rect->IsPacked()) {
            continue;
        }
        stbtt_MakeCodepointBitmap(glyph.face != nullptr ? glyph.face : &emoji_face, pixels + rect->Y * tex_width + rect->X, rect->Width, rect->Height,
                                  tex_width, glyph.scale, glyph.scale, static_cast<int>(glyph.emoji));
    }
}

// A character the text font lacks, drawn from another face into its slot.
struct OutsideGlyph {
    ImWchar slot = 0;
    char32_t character = 0;
    const stbtt_fontinfo* face = nullptr;
};

std::optional<stbtt_fontinfo> open_face(const std::vector<unsigned char>& bytes) {
    stbtt_fontinfo face{};
    if (bytes.empty()) {
        return std::nullopt;
    }
    const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
    if (offset < 0 || stbtt_InitFont(&face, bytes.data(), offset) == 0) {
        return std::nullopt;
    }
    return face;
}

// Registers the outside glyphs at one size, on the text font's baseline.
void reserve_outside(ImFontAtlas& atlas, ImFont* font, float size, const stbtt_fontinfo& text_face,
                     const std::vector<OutsideGlyph>& outside, std::vector<EmojiGlyph>& painted) {
    const FaceMetrics text_metrics = text_face_metrics(text_face, size);
    for (const OutsideGlyph& wanted : outside) {
        const float scale = stbtt_ScaleForPixelHeight(wanted.face, size);
        const int glyph = stbtt_FindGlyphIndex(wanted.face, static_cast<int>(wanted.character));
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0, advance = 0, bearing = 0;
        stbtt_GetGlyphBitmapBox(wanted.face, glyph, scale, scale, &x0, &y0, &x1, &y1);
        stbtt_GetGlyphHMetrics(wanted.face, glyph, &advance, &bearing);
        const int rect = atlas.AddCustomRectFontGlyph(
            font, wanted.slot, std::max(1, x1 - x0), std::max(1, y1 - y0),
            std::round(static_cast<float>(advance) * scale),
            ImVec2(static_cast<float>(x0), text_metrics.ascent + static_cast<float>(y0)));
        painted.push_back({rect, wanted.character, scale, wanted.face});
    }
}

} // namespace

std::span<const float> sizes() { return k_sizes; }

std::filesystem::path system_font_path() {
#if defined(_WIN32)
    if (const wchar_t* over = _wgetenv(L"TALVOR_FONT"); over != nullptr && *over != L'\0') {
        return over;
    }
    // Microsoft YaHei first; older or trimmed systems have only SimHei or SimSun.
    const std::filesystem::path folder = windows_fonts_folder();
    for (const char* name : {"msyh.ttc", "msyh.ttf", "simhei.ttf", "simsun.ttc"}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / name, error)) {
            return folder / name;
        }
    }
    // None there: name the usual file so the error says what was looked for.
    return folder / "msyh.ttc";
#else
    if (const char* over = std::getenv("TALVOR_FONT"); over != nullptr && *over != '\0') {
        return over;
    }
    std::filesystem::path found = fontconfig_match(":lang=zh-cn", nullptr);
    // Without fontconfig's answer, name the usual file so the error says what was looked for.
    return found.empty() ? std::filesystem::path("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc") : found;
#endif
}

std::filesystem::path font_with_character(char32_t codepoint) {
#if defined(_WIN32)
    // Extension B and later of the CJK ideographs, then the symbols.
    for (const char* name : {"simsunb.ttf", "seguisym.ttf"}) {
        const std::filesystem::path path = windows_fonts_folder() / name;
        auto bytes = read_file(path);
        if (!bytes || !check_font_bytes(*bytes)) {
            continue;
        }
        stbtt_fontinfo face{};
        if (stbtt_InitFont(&face, bytes->data(), stbtt_GetFontOffsetForIndex(bytes->data(), 0)) != 0 &&
            stbtt_FindGlyphIndex(&face, static_cast<int>(codepoint)) != 0) {
            return path;
        }
    }
    return {};
#else
    if (!FcInit()) {
        return {};
    }
    FcPattern* pattern = FcPatternCreate();
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, codepoint);
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    FcCharSetDestroy(wanted);
    std::filesystem::path path;
    if (match != nullptr) {
        // fontconfig always answers with some font; only one that has the character will do.
        FcCharSet* has = nullptr;
        FcChar8* file = nullptr;
        if (FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, codepoint) &&
            FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
            path = reinterpret_cast<const char*>(file);
        }
        FcPatternDestroy(match);
    }
    return path;
#endif
}

std::filesystem::path emoji_font_path() {
#if defined(_WIN32)
    // Segoe UI Emoji (Windows 8.1 and later) has outlines for every emoji the
    // interface uses; Segoe UI Symbol covers them on Windows 7.
    const std::filesystem::path folder = windows_fonts_folder();
    for (const char* name : {"seguiemj.ttf", "seguisym.ttf"}) {
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / name, error)) {
            return folder / name;
        }
    }
    return {};
#else
    return fontconfig_match("Symbola", "Symbola");
#endif
}

std::expected<FontSources, std::string> read_system_fonts() {
    FontSources sources;
    sources.text_font = system_font_path();
    auto text = read_file(sources.text_font);
    if (!text) {
        return std::unexpected("Failed to load system font: " + core_utils::utf8_path::to_utf8(sources.text_font) +
                               ": " + text.error());
    }
    if (auto usable = check_font_bytes(*text); !usable) {
        return std::unexpected("Failed to load system font: " + sources.text_font.string() + ": " + usable.error());
    }
    sources.text_bytes = std::move(*text);
    if (std::filesystem::path emoji = emoji_font_path(); !emoji.empty()) {
        if (auto bytes = read_file(emoji); bytes && check_font_bytes(*bytes)) {
            sources.emoji_font = std::move(emoji);
            sources.emoji_bytes = std::move(*bytes);
        }
    }
    return sources;
}

void GlyphSet::add(char32_t codepoint) {
    if (codepoint < 0x80 || codepoint > 0xFFFF || m_bits[codepoint]) {
        return;
    }
    m_bits[codepoint] = true;
    ++m_count;
}

void GlyphSet::add_text(std::string_view utf8) {
    for (std::size_t at = 0; at < utf8.size();) {
        char32_t codepoint = 0;
        at += decode_utf8(utf8, at, codepoint);
        add(codepoint);
    }
}

bool GlyphSet::contains(char32_t codepoint) const {
    return codepoint < 0x80 || (codepoint <= 0xFFFF && m_bits[codepoint]);
}

std::vector<ImWchar> GlyphSet::codepoints() const {
    std::vector<ImWchar> out;
    out.reserve(m_count);
    for (std::size_t c = 0x80; c < m_bits.size(); ++c) {
        if (m_bits[c]) {
            out.push_back(static_cast<ImWchar>(c));
        }
    }
    return out;
}

bool GlyphSet::empty() const { return m_count == 0; }

char32_t emoji_slot(char32_t emoji) {
    const auto found = std::find(k_wide_emoji.begin(), k_wide_emoji.end(), emoji);
    if (found == k_wide_emoji.end()) {
        return 0;
    }
    return k_wide_characters ? emoji : k_first_slot + static_cast<char32_t>(found - k_wide_emoji.begin());
}

std::span<const char32_t> interface_emoji() { return k_all_emoji; }

GlyphSet build_atlas(ImFontAtlas& atlas, const FontSources& sources, const GlyphSet& extra,
                     std::span<const WideGlyph> wide) {
    atlas.Clear();
    // Fonts at the pixel size the display's scale asks for, so text is
    // rasterised sharp rather than stretched.
    const float scale = scale::current();
    // Wide rather than tall: thousands of Chinese glyphs in nine sizes (at
    // twice the size, four times the pixels).
    atlas.TexDesiredWidth = scale > 1.5f ? 8192 : 4096;

    // Basic Latin, Latin-1, punctuation, CJK symbols, kana, full-width forms and
    // 2500 common simplified characters; then what the caller adds.
    ImFontGlyphRangesBuilder ranges_builder;
    ranges_builder.AddRanges(atlas.GetGlyphRangesChineseSimplifiedCommon());
    for (ImWchar c : extra.codepoints()) {
        ranges_builder.AddChar(c);
    }
    ImVector<ImWchar> text_ranges;
    ranges_builder.BuildRanges(&text_ranges);
    GlyphSet requested;
    for (int i = 0; i + 1 < text_ranges.Size && text_ranges[i] != 0; i += 2) {
        for (unsigned c = text_ranges[i]; c <= text_ranges[i + 1]; ++c) {
            requested.add(static_cast<char32_t>(c));
        }
    }
    for (ImWchar c = k_symbol_ranges[0]; c <= k_symbol_ranges[1]; ++c) {
        requested.add(c);
    }
    requested.add(k_emoji_presentation);

    stbtt_fontinfo text_face{};
    const int text_offset = stbtt_GetFontOffsetForIndex(sources.text_bytes.data(), 0);
    const bool text_face_ok =
        text_offset >= 0 && stbtt_InitFont(&text_face, sources.text_bytes.data(), text_offset) != 0;
    stbtt_fontinfo emoji_face{};
    const bool emoji_face_ok = !sources.emoji_bytes.empty() &&
                               stbtt_InitFont(&emoji_face, sources.emoji_bytes.data(),
                                              stbtt_GetFontOffsetForIndex(sources.emoji_bytes.data(), 0)) != 0;

    // Characters the text font lacks come from the first other face that has them.
    std::vector<stbtt_fontinfo> other_faces;
    if (emoji_face_ok) {
        other_faces.push_back(emoji_face);
    }
    for (const FontSources::Fallback& fallback : sources.fallbacks) {
        if (auto face = open_face(fallback.bytes)) {
            other_faces.push_back(*face);
        }
    }
    std::vector<OutsideGlyph> outside;
    const auto find_outside = [&](char32_t character, ImWchar slot) {
        if (text_face_ok && stbtt_FindGlyphIndex(&text_face, static_cast<int>(character)) != 0) {
            return;
        }
        for (const stbtt_fontinfo& face : other_faces) {
            if (stbtt_FindGlyphIndex(&face, static_cast<int>(character)) != 0) {
                outside.push_back({slot, character, &face});
                return;
            }
        }
    };
    for (ImWchar c : extra.codepoints()) {
        if (c < k_symbol_ranges[0] || c > k_symbol_ranges[1]) {
            find_outside(c, c);
        }
    }
    for (const WideGlyph& glyph : wide) {
        find_outside(glyph.character, glyph.slot);
    }

    std::vector<EmojiGlyph> emoji_glyphs;
    for (const float points : k_sizes) {
        const float size = scale::font_pixels(points, scale);
        // The atlas only reads the bytes; it must not free them.
        ImFontConfig text_config;
        text_config.FontDataOwnedByAtlas = false;
        text_config.FontNo = 0;
        text_config.OversampleH = 1;
        text_config.PixelSnapH = true;
        std::snprintf(text_config.Name, sizeof(text_config.Name), "myfont %.0fpx", size);
        ImFont* font = atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(sources.text_bytes.data()),
                                                  static_cast<int>(sources.text_bytes.size()), size, &text_config,
                                                  text_ranges.Data);
        if (emoji_face_ok) {
            ImFontConfig symbol_config;
            symbol_config.FontDataOwnedByAtlas = false;
            symbol_config.MergeMode = true;
            symbol_config.OversampleH = 1;
            symbol_config.PixelSnapH = true;
            atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(sources.emoji_bytes.data()),
                                       static_cast<int>(sources.emoji_bytes.size()), size, &symbol_config,
                                       k_symbol_ranges);
        }
        if (text_face_ok) {
            auto reserved = reserve_emoji(atlas, font, size, emoji_face_ok ? &emoji_face : nullptr, text_face);
            emoji_glyphs.insert(emoji_glyphs.end(), reserved.begin(), reserved.end());
            reserve_outside(atlas, font, size, text_face, outside, emoji_glyphs);
        }
    }
    atlas.Build();
    if (!emoji_glyphs.empty()) {
        draw_emoji(atlas, emoji_face, emoji_glyphs);
    }
    return requested;
}

void SystemFont::build(ImGuiIO& io) {
    const GlyphSet built = build_atlas(*io.Fonts, m_sources, m_extra, m_tracker.wide_glyphs());
    m_tracker.reset(built);
    io.FontDefault = at_size(body_size);
}

bool SystemFont::take_noted() {
    const std::vector<char32_t> noted = m_tracker.take_missing();
    if (noted.empty()) {
        return false;
    }
    std::vector<stbtt_fontinfo> faces;
    for (const std::vector<unsigned char>* bytes : {&m_sources.text_bytes, &m_sources.emoji_bytes}) {
        if (auto face = open_face(*bytes)) {
            faces.push_back(*face);
        }
    }
    for (const FontSources::Fallback& fallback : m_sources.fallbacks) {
        if (auto face = open_face(fallback.bytes)) {
            faces.push_back(*face);
        }
    }
    for (char32_t c : noted) {
        m_extra.add(c);
        const bool held = std::ranges::any_of(
            faces, [&](const stbtt_fontinfo& face) { return stbtt_FindGlyphIndex(&face, static_cast<int>(c)) != 0; });
        if (held) {
            continue;
        }
        std::filesystem::path path = font_with_character(c);
        const bool known = path.empty() || path == m_sources.text_font || path == m_sources.emoji_font ||
                           std::ranges::any_of(m_sources.fallbacks, [&](const auto& f) { return f.path == path; });
        if (known) {
            continue;
        }
        auto bytes = read_file(path);
        if (!bytes || !check_font_bytes(*bytes)) {
            continue;
        }
        m_sources.fallbacks.push_back({std::move(path), std::move(*bytes)});
        if (auto face = open_face(m_sources.fallbacks.back().bytes)) {
            faces.push_back(*face);
        }
    }
    return true;
}

std::expected<std::unique_ptr<SystemFont>, std::string> load_system_font(ImGuiIO& io, std::string_view seed_text) {
    auto sources = read_system_fonts();
    if (!sources) {
        return std::unexpected(sources.error());
    }
    auto font = std::make_unique<SystemFont>(std::move(*sources));
    font->add_text(seed_text);
    font->build(io);
    return font;
}

ImFont* at_size(float size) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFont* best = nullptr;
    float best_distance = 0.0f;
    const float pixels = scale::font_pixels(size, scale::current());
    for (ImFont* font : atlas->Fonts) {
        const float distance = std::fabs(font->FontSize - pixels);
        if (best == nullptr || distance < best_distance) {
            best = font;
            best_distance = distance;
        }
    }
    return best != nullptr ? best : ImGui::GetFont();
}

SizeScope::SizeScope(float size) { ImGui::PushFont(at_size(size)); }
SizeScope::~SizeScope() { ImGui::PopFont(); }

void text(float size, std::string_view label, ImU32 color) {
    SizeScope scope(size);
    if (color != 0) {
        ImGui::PushStyleColor(ImGuiCol_Text, color);
    }
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    if (color != 0) {
        ImGui::PopStyleColor();
    }
}

void text_centered(float size, std::string_view label, ImU32 color) {
    SizeScope scope(size);
    const float width = ImGui::CalcTextSize(label.data(), label.data() + label.size()).x;
    const float room = ImGui::GetContentRegionAvail().x;
    if (room > width) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (room - width) * 0.5f);
    }
    if (color != 0) {
        ImGui::PushStyleColor(ImGuiCol_Text, color);
    }
    ImGui::TextUnformatted(label.data(), label.data() + label.size());
    if (color != 0) {
        ImGui::PopStyleColor();
    }
}

void GlyphTracker::reset(const GlyphSet& built_with) {
    std::lock_guard lock(m_mutex);
    std::fill(m_known.begin(), m_known.end(), false);
    for (ImWchar c : built_with.codepoints()) {
        m_known[c] = true;
    }
    m_missing.clear();
}

void GlyphTracker::note(char32_t codepoint) {
    if (codepoint < 0x80 || codepoint > 0xFFFF) {
        return;
    }
    std::lock_guard lock(m_mutex);
    if (m_known[codepoint]) {
        return;
    }
    m_known[codepoint] = true;
    m_missing.push_back(codepoint);
}

ImWchar GlyphTracker::wide_slot(char32_t character) {
    std::lock_guard lock(m_mutex);
    if (auto found = m_wide_slots.find(character); found != m_wide_slots.end()) {
        return found->second;
    }
    const char32_t slot = k_first_wide_slot + static_cast<char32_t>(m_wide.size());
    if (slot > k_last_wide_slot) {
        return 0xFFFD;
    }
    m_wide.push_back({character, static_cast<ImWchar>(slot)});
    m_wide_slots.emplace(character, static_cast<ImWchar>(slot));
    m_missing.push_back(character);
    return static_cast<ImWchar>(slot);
}

std::vector<WideGlyph> GlyphTracker::wide_glyphs() {
    std::lock_guard lock(m_mutex);
    return m_wide;
}

std::vector<char32_t> GlyphTracker::take_missing() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_missing, {});
}

void install_tracker(GlyphTracker* tracker) { g_tracker.store(tracker); }
GlyphTracker* installed_tracker() { return g_tracker.load(); }

void note_text(std::string_view utf8) {
    if (g_tracker.load(std::memory_order_relaxed) == nullptr) {
        return;
    }
    for (std::size_t at = 0; at < utf8.size();) {
        if (static_cast<unsigned char>(utf8[at]) < 0x80) {
            ++at;
            continue;
        }
        char32_t codepoint = 0;
        at += decode_utf8(utf8, at, codepoint);
        (void)decode_for_atlas(codepoint);
    }
}

unsigned int decode_for_atlas(unsigned int codepoint) {
    if (codepoint > 0xFFFF) {
        if (const char32_t slot = emoji_slot(codepoint); slot != 0) {
            return slot;
        }
        GlyphTracker* tracker = g_tracker.load(std::memory_order_relaxed);
        return tracker != nullptr ? tracker->wide_slot(codepoint) : 0xFFFD;
    }
    if (codepoint >= 0x80) {
        if (GlyphTracker* tracker = g_tracker.load(std::memory_order_relaxed)) {
            tracker->note(codepoint);
        }
    }
    return codepoint;
}

} // namespace ui_kit::fonts
