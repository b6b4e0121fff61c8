// The interface font: the atlas built from the system's fonts, the emoji
// slots, the tracker of missing characters and ImGui's decoder going through
// them (this test links the decoder hook like the program does).

#include <cmath>
#include <cstdlib>
#include <limits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>

#include <ui_kit/font_file.hpp>
#include <ui_kit/fonts.hpp>
#include <ui_kit/scale.hpp>

namespace {

namespace fonts = ui_kit::fonts;
namespace fs = std::filesystem;

// Sets an environment variable for one scope with POSIX setenv. The destructor puts back the
// earlier value, or unsets the variable when m_old is empty because none existed.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_old) ::setenv(m_name, m_old->c_str(), 1);
        else ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

class SystemAtlas : public ::testing::Test {
protected:
    // Each test starts from a new ImGui context whose atlas is built by load_system_font. If
    // loading fails, the test stops and prints the loader's message.
    void SetUp() override {
        context = ImGui::CreateContext();
        auto loaded = fonts::load_system_font(ImGui::GetIO());
        ASSERT_TRUE(loaded) << loaded.error();
        font = std::move(*loaded);
    }
    void TearDown() override {
        // Removes any tracker a test installed, so decoding after this test no longer reports
        // missing characters to this fixture's font.
        fonts::install_tracker(nullptr);
        ImGui::DestroyContext(context);
    }

    // Whether any pixel of the glyph's rectangle in the atlas is drawn.
    static bool has_ink(const ImFontGlyph& glyph) {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
        const int x0 = static_cast<int>(glyph.U0 * static_cast<float>(width));
        const int x1 = static_cast<int>(glyph.U1 * static_cast<float>(width));
        const int y0 = static_cast<int>(glyph.V0 * static_cast<float>(height));
        const int y1 = static_cast<int>(glyph.V1 * static_cast<float>(height));
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (pixels[y * width + x] != 0) return true;
        return false;
    }

    ImGuiContext* context = nullptr;
    std::unique_ptr<fonts::SystemFont> font;
};

TEST_F(SystemAtlas, holds_a_font_for_every_interface_size_with_chinese_text) {
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    // There is one ImFont in the atlas for each entry of fonts::sizes().
    ASSERT_EQ(static_cast<std::size_t>(atlas.Fonts.Size), fonts::sizes().size());
    for (ImFont* sized : atlas.Fonts) {
        for (ImWchar c : {u'多', u'薄', u'提', u'表', u'A', u'，'}) {
            const ImFontGlyph* glyph = sized->FindGlyphNoFallback(c);
            ASSERT_NE(glyph, nullptr) << "size " << sized->FontSize << " lacks U+" << std::hex << c;
            // Every listed character must exist at every size; the ink check is waived only for
            // the full-width comma.
            EXPECT_TRUE(has_ink(*glyph) || c == u'，');
        }
    }
    // at_size returns the largest size not above the request, as these cases show: 15 gives 14, 25
    // gives 24, and 100 gives the largest size, 28.
    EXPECT_EQ(fonts::at_size(14.0f)->FontSize, 14.0f);
    EXPECT_EQ(fonts::at_size(15.0f)->FontSize, 14.0f);
    EXPECT_EQ(fonts::at_size(24.0f)->FontSize, 24.0f);
    EXPECT_EQ(fonts::at_size(25.0f)->FontSize, 24.0f);
    EXPECT_EQ(fonts::at_size(100.0f)->FontSize, 28.0f);
    EXPECT_EQ(ImGui::GetIO().FontDefault, fonts::at_size(fonts::body_size));
}

TEST_F(SystemAtlas, every_interface_emoji_is_drawn_from_the_emoji_font) {
    // This test needs an emoji font on the machine; without one the check stops here with its
    // message.
    ASSERT_FALSE(font->sources().emoji_font.empty()) << "no emoji font (Symbola) on this system";
    for (ImFont* sized : ImGui::GetIO().Fonts->Fonts) {
        for (char32_t emoji : fonts::interface_emoji()) {
            // A code point above U+FFFF does not fit a 16-bit ImWchar, so such an emoji is stored
            // at the slot emoji_slot gives it. An emoji inside the BMP keeps its own code point,
            // and a slot of 0 means none was given.
            const char32_t slot = emoji > 0xFFFF ? fonts::emoji_slot(emoji) : emoji;
            ASSERT_NE(slot, 0u);
            const ImFontGlyph* glyph = sized->FindGlyphNoFallback(static_cast<ImWchar>(slot));
            ASSERT_NE(glyph, nullptr) << "size " << sized->FontSize << " U+" << std::hex << static_cast<unsigned>(emoji);
            EXPECT_TRUE(has_ink(*glyph)) << "U+" << std::hex << static_cast<unsigned>(emoji) << " is blank";
            EXPECT_GT(glyph->AdvanceX, 0.0f);
        }
        // "⚠️" ends in a variation selector that must take no room.
        const ImFontGlyph* selector = sized->FindGlyphNoFallback(static_cast<ImWchar>(0xFE0F));
        ASSERT_NE(selector, nullptr);
        EXPECT_EQ(selector->AdvanceX, 0.0f);
    }
}

TEST_F(SystemAtlas, imgui_measures_each_emoji_with_its_own_glyph) {
    // Installs the tracker so that text decoded while measuring goes through the library's decoder
    // hook.
    fonts::install_tracker(&font->tracker());
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Builds the atlas texture, which ImGui requires before NewFrame.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui::NewFrame();
    ImFont* body = ImGui::GetFont();
    struct Case {
        const char* text;
        char32_t emoji;
    };
    for (const Case& c : {Case{"🚧", U'\U0001F6A7'}, Case{"📂", U'\U0001F4C2'}, Case{"🐛", U'\U0001F41B'},
                          Case{"🔼", U'\U0001F53C'}}) {
        const ImFontGlyph* glyph = body->FindGlyphNoFallback(static_cast<ImWchar>(fonts::emoji_slot(c.emoji)));
        ASSERT_NE(glyph, nullptr);
        // The measured width equals the slot glyph's advance only if the four-byte UTF-8 sequence
        // was decoded to that slot, not to a fallback.
        EXPECT_FLOAT_EQ(ImGui::CalcTextSize(c.text).x, glyph->AdvanceX) << c.text;
    }
    // The selector after "⚠" adds nothing to the width.
    EXPECT_FLOAT_EQ(ImGui::CalcTextSize("⚠️").x, ImGui::CalcTextSize("⚠").x);
    ImGui::EndFrame();
}

TEST_F(SystemAtlas, characters_beyond_the_common_set_are_added_by_a_rebuild) {
    fonts::install_tracker(&font->tracker());
    ImGui::GetIO().DisplaySize = ImVec2(800, 600);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // 龘 and 鱻 are outside the common simplified set; 表 is inside.
    const ImWchar rare = u'龘';
    // Before any rebuild, the first size does not hold the rare character.
    ASSERT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FindGlyphNoFallback(rare), nullptr);

    ImGui::NewFrame();
    (void)ImGui::CalcTextSize("表龘鱻龘");
    ImGui::EndFrame();
    // take_noted reports whether anything was noted and clears that record, so a second call in a
    // row is false.
    ASSERT_TRUE(font->take_noted());
    EXPECT_FALSE(font->take_noted()) << "noted characters are taken once";

    // The rebuild adds the noted characters to every size, not only the one that measured them.
    font->build(ImGui::GetIO());
    for (ImFont* sized : ImGui::GetIO().Fonts->Fonts) {
        EXPECT_NE(sized->FindGlyphNoFallback(rare), nullptr) << sized->FontSize;
        EXPECT_NE(sized->FindGlyphNoFallback(u'鱻'), nullptr) << sized->FontSize;
    }
    // The rebuilt atlas needs its texture built again before the next frame.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    ImGui::NewFrame();
    (void)ImGui::CalcTextSize("表龘鱻");
    ImGui::EndFrame();
    EXPECT_FALSE(font->take_noted()) << "a character the atlas holds is not noted again";
}

// The scale the interface is drawn at, put back to 1 when the test ends.
class ScaleScope {
public:
    // Sets the current scale for the scope; the destructor returns it to 1 so later tests are not
    // drawn scaled.
    explicit ScaleScope(float scale) { ui_kit::scale::set_current(scale); }
    ~ScaleScope() { ui_kit::scale::set_current(1.0f); }
    ScaleScope(const ScaleScope&) = delete;
    ScaleScope& operator=(const ScaleScope&) = delete;
};

TEST_F(SystemAtlas, a_rebuild_at_a_display_scale_rasterises_every_size_at_its_pixel_size) {
    const ImFontGlyph* plain = fonts::at_size(fonts::body_size)->FindGlyphNoFallback(u'表');
    ASSERT_NE(plain, nullptr);
    // The ink height of 表 at scale 1 is the baseline that the scaled glyphs are compared with.
    const float plain_ink = plain->Y1 - plain->Y0;
    struct Case {
        float scale;
        float body_pixels;   // 14 points
        float heading_pixels; // 24 points
    };
    for (const Case& c : {Case{1.0f, 14.0f, 24.0f}, Case{1.25f, 18.0f, 30.0f}, Case{1.5f, 21.0f, 36.0f},
                          Case{2.0f, 28.0f, 48.0f}}) {
        SCOPED_TRACE(c.scale);
        ScaleScope scope(c.scale);
        // Rebuilds the atlas at the current scale. Each size is rasterised at font_pixels(points,
        // scale), so 14 points at 1.25 becomes 18 pixels, since 17.5 is rounded to whole pixels.
        font->build(ImGui::GetIO());
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        ASSERT_EQ(static_cast<std::size_t>(atlas.Fonts.Size), fonts::sizes().size());
        for (std::size_t i = 0; i < fonts::sizes().size(); ++i) {
            EXPECT_EQ(atlas.Fonts[static_cast<int>(i)]->FontSize, ui_kit::scale::font_pixels(fonts::sizes()[i], c.scale));
        }
        EXPECT_EQ(fonts::at_size(fonts::body_size)->FontSize, c.body_pixels);
        EXPECT_EQ(fonts::at_size(24.0f)->FontSize, c.heading_pixels);
        EXPECT_EQ(ImGui::GetIO().FontDefault, fonts::at_size(fonts::body_size));
        // The glyph itself is drawn bigger, not the small one stretched.
        const ImFontGlyph* glyph = fonts::at_size(fonts::body_size)->FindGlyphNoFallback(u'表');
        ASSERT_NE(glyph, nullptr);
        EXPECT_TRUE(has_ink(*glyph));
        // The ink height grows with the pixel size: at scale 2 it should be about twice the
        // baseline. The tolerance of 1.5 pixels allows for rasterisation rounding.
        EXPECT_NEAR(glyph->Y1 - glyph->Y0, plain_ink * c.body_pixels / 14.0f, 1.5f);
    }
}

TEST(DisplayScale, the_reported_scale_is_the_larger_axis_within_bounds_or_one) {
    struct Case {
        float x, y, expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const Case& c : {Case{1.0f, 1.0f, 1.0f}, Case{1.5f, 1.5f, 1.5f}, Case{1.25f, 1.5f, 1.5f},
                          Case{2.0f, 0.0f, 2.0f}, Case{0.0f, 0.0f, 1.0f}, Case{-1.0f, -2.0f, 1.0f},
                          Case{nan, nan, 1.0f}, Case{nan, 1.25f, 1.25f}, Case{inf, 1.0f, 1.0f},
                          Case{0.1f, 0.1f, ui_kit::scale::smallest}, Case{12.0f, 12.0f, ui_kit::scale::largest}}) {
        // The cases show usable taking the larger axis, skipping an axis that is NaN, infinite,
        // zero or negative, giving 1 when neither axis is usable, and clamping the result between
        // smallest and largest.
        EXPECT_EQ(ui_kit::scale::usable(c.x, c.y), c.expected) << c.x << " x " << c.y;
    }
}

TEST(DisplayScale, font_sizes_are_whole_pixels) {
    struct Case {
        float points, scale, pixels;
    };
    for (const Case& c : {Case{14.0f, 1.0f, 14.0f}, Case{14.0f, 1.25f, 18.0f}, Case{14.0f, 1.5f, 21.0f},
                          Case{14.0f, 2.0f, 28.0f}, Case{10.0f, 1.25f, 13.0f}, Case{28.0f, 1.75f, 49.0f},
                          Case{1.0f, 0.5f, 1.0f}}) {
        // The pixel size is always a whole number: 10 points at 1.25 gives 13, 28 at 1.75 gives
        // 49, and 1 at 0.5 gives 1.
        EXPECT_EQ(ui_kit::scale::font_pixels(c.points, c.scale), c.pixels) << c.points << " at " << c.scale;
    }
}

TEST(DisplayScale, style_sizes_follow_the_scale_from_the_unscaled_copy_and_keep_the_colours) {
    ImGuiContext* context = ImGui::CreateContext();
    // The unscaled copy is taken before the light colours are set, so it has different colours.
    // apply_sizes must therefore change only sizes and keep the style's own colours.
    const ImGuiStyle unscaled = ImGui::GetStyle();
    ImGuiStyle& style = ImGui::GetStyle();
    ImGui::StyleColorsLight();
    const ImVec4 text_colour = style.Colors[ImGuiCol_Text];
    // A change of scale in either direction, and a return to where it began.
    for (float scale : {1.25f, 1.5f, 2.0f, 1.0f, 1.5f, 1.0f}) {
        SCOPED_TRACE(scale);
        // Each call scales from the unscaled copy and floors the result, so sizes never build on
        // an earlier rounding. That is why returning to 1 gives the original values exactly.
        ui_kit::scale::apply_sizes(style, unscaled, scale);
        EXPECT_EQ(style.WindowPadding.x, std::floor(unscaled.WindowPadding.x * scale));
        EXPECT_EQ(style.FramePadding.y, std::floor(unscaled.FramePadding.y * scale));
        EXPECT_EQ(style.ItemSpacing.y, std::floor(unscaled.ItemSpacing.y * scale));
        EXPECT_EQ(style.ScrollbarSize, std::floor(unscaled.ScrollbarSize * scale));
        EXPECT_EQ(style.IndentSpacing, std::floor(unscaled.IndentSpacing * scale));
        EXPECT_EQ(style.Colors[ImGuiCol_Text].x, text_colour.x);
        EXPECT_EQ(style.Colors[ImGuiCol_Text].w, text_colour.w);
    }
    // Back at 1, nothing was lost to rounding on the way.
    EXPECT_EQ(style.WindowPadding.x, unscaled.WindowPadding.x);
    EXPECT_EQ(style.GrabMinSize, unscaled.GrabMinSize);
    ImGui::DestroyContext(context);
}

TEST(DisplayScale, a_change_is_applied_once_for_the_last_report) {
    // report only records the last reported scale. take_change returns it once, and only when it
    // differs from the scale already applied.
    ui_kit::scale::Watch watch(1.0f);
    EXPECT_EQ(watch.take_change(), std::nullopt) << "nothing reported";
    watch.report(1.0f);
    EXPECT_EQ(watch.take_change(), std::nullopt) << "the scale already applied";
    // Dragged across two monitors between frames: one rebuild, for the last.
    watch.report(1.25f);
    watch.report(2.0f);
    watch.report(1.5f);
    EXPECT_EQ(watch.take_change(), std::optional<float>(1.5f));
    EXPECT_EQ(watch.take_change(), std::nullopt) << "applied once";
    EXPECT_EQ(watch.applied(), 1.5f);
    // A report a rounding away from the applied scale is the same scale.
    watch.report(1.4999999f);
    EXPECT_EQ(watch.take_change(), std::nullopt);
    // Away and back before a frame: nothing to rebuild.
    watch.report(2.0f);
    watch.report(1.5f);
    EXPECT_EQ(watch.take_change(), std::nullopt);
    watch.report(1.0f);
    EXPECT_EQ(watch.take_change(), std::optional<float>(1.0f));
}

TEST(SystemFontFile, a_missing_font_file_names_the_file_and_the_system_error) {
    // TALVOR_FONT overrides the font path, which system_font_path then returns unchanged.
    ScopedEnv env("TALVOR_FONT", "/nonexistent/talvor/msyh.ttc");
    EXPECT_EQ(fonts::system_font_path(), "/nonexistent/talvor/msyh.ttc");
    auto sources = fonts::read_system_fonts();
    ASSERT_FALSE(sources);
    EXPECT_EQ(sources.error(),
              "Failed to load system font: /nonexistent/talvor/msyh.ttc: No such file or directory");
}

TEST(SystemFontFile, a_folder_or_an_empty_file_is_refused_with_the_reason) {
    // A folder and a zero-length file both exist on disk, so each must be refused for its own
    // reason rather than as missing.
    const fs::path folder = fs::path(::testing::TempDir()) / "talvor_font_test";
    fs::create_directories(folder);
    const fs::path empty = folder / "empty.ttc";
    std::ofstream(empty).close();
    struct Case {
        fs::path path;
        std::string reason;
    };
    for (const Case& c : {Case{folder, "Is a directory"}, Case{empty, "the file is empty"}}) {
        ScopedEnv env("TALVOR_FONT", c.path.c_str());
        auto sources = fonts::read_system_fonts();
        ASSERT_FALSE(sources) << c.path;
        EXPECT_EQ(sources.error(), "Failed to load system font: " + c.path.string() + ": " + c.reason);
    }
    fs::remove_all(folder);
}

// Bytes that are not a font must be refused before ImGui reads them: ImGui's
// font loader trusts the offsets in the file and stops the program inside.
TEST(SystemFontFile, a_file_that_is_not_a_whole_font_fails_start_up_with_the_reason) {
    const fs::path folder = fs::path(::testing::TempDir()) / "talvor_bad_fonts";
    fs::create_directories(folder);
    // The real system font, over 1 MiB, supplies bytes for the cut-short copies below and must
    // itself pass check_font_bytes.
    const fs::path real = fonts::system_font_path();
    std::ifstream in(real, std::ios::binary);
    const std::string font_bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(font_bytes.size(), 1u << 20) << real;
    ASSERT_TRUE(fonts::check_font_bytes(std::span(reinterpret_cast<const unsigned char*>(font_bytes.data()),
                                                  font_bytes.size())))
        << "the system's own font passes";

    struct Case {
        std::string name;
        std::string bytes;
        std::string reason_starts;
    };
    // A 6-byte header padded with zeros to 64 bytes; as its expected reason says, it declares a
    // table directory of 65535 tables, which the file is far too short to hold.
    std::string huge_directory("\x00\x01\x00\x00\xff\xff", 6);
    huge_directory.resize(64, '\0');
    const std::vector<Case> cases = {
        {"notes.ttc", "These are my notes, not a font.\n", "not a TrueType or OpenType font"},
        {"half.ttc", font_bytes.substr(0, font_bytes.size() / 2), "the file is cut short: table '"},
        {"header.ttc", font_bytes.substr(0, 40), "the file is cut short"},
        {"directory.ttf", huge_directory, "the file is cut short: the table directory of 65535 tables"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = folder / c.name;
        std::ofstream(path, std::ios::binary) << c.bytes;
        ScopedEnv env("TALVOR_FONT", path.c_str());
        const std::string prefix = "Failed to load system font: " + path.string() + ": ";

        auto sources = fonts::read_system_fonts();
        ASSERT_FALSE(sources);
        EXPECT_TRUE(sources.error().starts_with(prefix + c.reason_starts)) << sources.error();

        // What start-up calls: the error comes back and no atlas was built.
        ImGuiContext* context = ImGui::CreateContext();
        auto loaded = fonts::load_system_font(ImGui::GetIO());
        ASSERT_FALSE(loaded);
        EXPECT_TRUE(loaded.error().starts_with(prefix)) << loaded.error();
        EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.Size, 0);
        ImGui::DestroyContext(context);
    }
    fs::remove_all(folder);
}

TEST(DecodeForAtlas, maps_wide_emoji_to_slots_and_unknown_wide_characters_to_the_replacement) {
    // decode_for_atlas sends an emoji that has a slot to its slot, and sends any other code point
    // above U+FFFF, such as U+1F600, to U+FFFD. Code points inside the BMP pass through unchanged.
    EXPECT_EQ(fonts::decode_for_atlas(0x1F6A7), fonts::emoji_slot(U'\U0001F6A7'));
    EXPECT_NE(fonts::emoji_slot(U'\U0001F6A7'), fonts::emoji_slot(U'\U0001F4C2'));
    EXPECT_EQ(fonts::decode_for_atlas(0x1F600), 0xFFFDu);
    EXPECT_EQ(fonts::decode_for_atlas(u'表'), static_cast<unsigned>(u'表'));
    EXPECT_EQ(fonts::decode_for_atlas('A'), static_cast<unsigned>('A'));
}

} // namespace
