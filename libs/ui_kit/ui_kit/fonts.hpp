#pragma once
// The interface font: one atlas with a font per text size, built from the
// system's Chinese font plus a merged monochrome emoji font.
//
// Debian's Dear ImGui stores characters in 16 bits, so emoji above U+FFFF
// ("🚧", "📂", "🎉", ...) cannot reach the atlas under their own code points.
// The program maps each of them to a private-use code point while ImGui decodes
// text (see decode_for_atlas) and the atlas holds the emoji under that code.
// The Windows build's ImGui has 32-bit characters: there the "private-use code
// point" of an emoji is the emoji itself.
//
// Characters outside the common Chinese set (a rare surname in a preview, say)
// are noted while text is decoded; the app rebuilds the atlas between frames
// when any were noted (GlyphTracker). Other characters beyond 16 bits (CJK
// extension B and later) get a private-use slot of their own the same way,
// and a character no loaded font has is looked for in the system's other
// fonts (fallback fonts).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <imgui.h>

namespace ui_kit::fonts {

// Sizes in points for which the atlas holds a font, each rasterised at its
// pixel size for the display's scale (ui_kit/scale.hpp) when the atlas is
// built. Text drawn at another size uses the nearest one.
std::span<const float> sizes();
inline constexpr float body_size = 14.0f;

// The font files the atlas is built from.
struct FontSources {
    std::filesystem::path text_font;          // Chinese font (a .ttc uses its first face)
    std::vector<unsigned char> text_bytes;
    std::filesystem::path emoji_font;         // empty when no emoji font was found
    std::vector<unsigned char> emoji_bytes;
    // Fonts that hold characters the two above lack, in the order they were found.
    struct Fallback {
        std::filesystem::path path;
        std::vector<unsigned char> bytes;
    };
    std::vector<Fallback> fallbacks;
};

// A font of the system that has this character, or an empty path.
std::filesystem::path font_with_character(char32_t codepoint);

// The Chinese font to use: $TALVOR_FONT when set; otherwise on Windows the
// first of msyh.ttc, msyh.ttf, simhei.ttf and simsun.ttc in the system's font
// folder (msyh.ttc named when none is there), and the font fontconfig picks
// for Chinese elsewhere.
std::filesystem::path system_font_path();
// The monochrome emoji font when the system has one: Symbola through
// fontconfig, seguiemj.ttf or seguisym.ttf on Windows.
std::filesystem::path emoji_font_path();

// Reads both font files. A missing or unreadable Chinese font, or one whose
// bytes are not a usable font (check_font_bytes), is an error
// "Failed to load system font: <path>: <reason>"; a missing or unusable emoji
// font only leaves the emoji out.
std::expected<FontSources, std::string> read_system_fonts();

// Code points the atlas is asked to hold besides the common Chinese set.
class GlyphSet {
public:
    void add(char32_t codepoint);
    void add_text(std::string_view utf8);
    bool contains(char32_t codepoint) const;
    std::vector<ImWchar> codepoints() const;
    bool empty() const;

private:
    std::vector<bool> m_bits = std::vector<bool>(0x10000, false);
    std::size_t m_count = 0;
};

// A character beyond 16 bits and the private-use code point ImGui knows it by.
struct WideGlyph {
    char32_t character = 0;
    ImWchar slot = 0;
};

// The private-use code point under which the atlas holds an emoji, or 0 when
// the emoji is not one the interface uses.
char32_t emoji_slot(char32_t emoji);
// The emoji the interface uses, in their own code points.
std::span<const char32_t> interface_emoji();

// Clears the atlas and fills it: one font per size with the text font's Basic
// Latin, punctuation, the common simplified Chinese set and `extra`; the
// emoji font merged for the BMP symbols; the interface emoji rasterised into
// their private-use slots; the characters of `extra` the text font lacks and
// the `wide` characters rasterised from the first font of the sources that
// has them. The atlas is built before this returns. Returns every BMP
// character the atlas was asked to hold.
GlyphSet build_atlas(ImFontAtlas& atlas, const FontSources& sources, const GlyphSet& extra,
                     std::span<const WideGlyph> wide = {});

// The atlas font nearest to `size` points at the current scale; ImGui's
// default font when the atlas has no sized fonts (as in headless tests).
ImFont* at_size(float size);

// Pushes the font of a size for the lifetime of the value.
class SizeScope {
public:
    explicit SizeScope(float size);
    ~SizeScope();
    SizeScope(const SizeScope&) = delete;
    SizeScope& operator=(const SizeScope&) = delete;
};

// A label at a text size, optionally coloured (alpha 0 = style colour).
void text(float size, std::string_view label, ImU32 color = 0);
// The same, centred horizontally in the available width.
void text_centered(float size, std::string_view label, ImU32 color = 0);

// Characters met while decoding text that the atlas was not asked to hold.
// Noted from ImGui's text decoder; read and cleared by the frame loop.
class GlyphTracker {
public:
    // Marks what the current atlas was built with. Wide slots stay as given.
    void reset(const GlyphSet& built_with);
    void note(char32_t codepoint);
    // The slot of a character beyond 16 bits, given (and the character
    // noted) the first time it is met; U+FFFD once the slots are used up.
    ImWchar wide_slot(char32_t character);
    std::vector<WideGlyph> wide_glyphs();
    // Takes the characters noted since the last call (empty when none).
    std::vector<char32_t> take_missing();

private:
    std::mutex m_mutex;
    std::vector<bool> m_known = std::vector<bool>(0x10000, false);
    std::vector<char32_t> m_missing;
    std::vector<WideGlyph> m_wide;
    std::unordered_map<char32_t, ImWchar> m_wide_slots;
};

// The system font of a running app: the font bytes (the atlas reads them
// again on every rebuild), the characters asked for beyond the common set and
// the tracker of characters met since.
class SystemFont {
public:
    explicit SystemFont(FontSources sources) : m_sources(std::move(sources)) {}

    // Builds the atlas, sets the body size as the default font and starts
    // tracking against what was built.
    void build(ImGuiIO& io);
    // Moves the characters noted since the last build into the set asked for,
    // loading a fallback font for those no loaded font has; true when there
    // were any, so the atlas needs building again.
    bool take_noted();
    void add_text(std::string_view utf8) { m_extra.add_text(utf8); }
    GlyphTracker& tracker() { return m_tracker; }
    const FontSources& sources() const { return m_sources; }

private:
    FontSources m_sources;
    GlyphSet m_extra;
    GlyphTracker m_tracker;
};

// Reads the system fonts and builds the atlas of `io` with them ("myfont" at
// every size, first choice everywhere). The error text starts with
// "Failed to load system font".
std::expected<std::unique_ptr<SystemFont>, std::string> load_system_font(ImGuiIO& io,
                                                                        std::string_view seed_text = {});

// The tracker the text decoder reports to; none until the app installs one.
void install_tracker(GlyphTracker* tracker);
GlyphTracker* installed_tracker();

// Notes the characters of `utf8` with the installed tracker as drawing the
// text would, without drawing it: for texts that show later (the rows of a
// preview not yet scrolled into view), so that one rebuild takes them all.
// Does nothing without a tracker.
void note_text(std::string_view utf8);

// What ImGui's decoder should produce for a decoded code point: the emoji's
// private-use slot; for other characters beyond 16 bits the installed
// tracker's slot (U+FFFD without a tracker); otherwise the character itself
// (which is noted with the installed tracker).
unsigned int decode_for_atlas(unsigned int codepoint);

} // namespace ui_kit::fonts
