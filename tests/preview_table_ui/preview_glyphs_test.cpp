// A previewed sheet in rare characters: what the table cells draw reaches the
// font tracker, the atlas is rebuilt between frames with those characters,
// and it settles (no rebuild in every frame).

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include <ui_harness/harness.hpp>
#include <ui_kit/fonts.hpp>

#include "ui/trans/preview/table_data.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"
#include "ui/trans/table.hpp"
#include "utils/xlsx/reader.hpp"

namespace talvorlib::ui::trans::table {
namespace {

namespace fonts = ui_kit::fonts;

// Whether any pixel of the glyph's rectangle in the atlas is drawn.
bool has_ink(const ImFontGlyph& glyph) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    for (int y = static_cast<int>(glyph.V0 * height); y < static_cast<int>(glyph.V1 * height); ++y)
        for (int x = static_cast<int>(glyph.U0 * width); x < static_cast<int>(glyph.U1 * width); ++x)
            if (pixels[y * width + x] != 0) return true;
    return false;
}

class RareCharacters : public ::testing::Test {
protected:
    void SetUp() override {
        auto loaded = fonts::load_system_font(ImGui::GetIO());
        ASSERT_TRUE(loaded) << loaded.error();
        font = std::move(*loaded);
        upload();
        fonts::install_tracker(&font->tracker());
    }
    void TearDown() override { fonts::install_tracker(nullptr); }
    // What the renderer does with a rebuilt atlas.
    static void upload() {
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        ImGui::GetIO().Fonts->SetTexID(nullptr);
    }

    ui_harness::Harness ui;
    std::unique_ptr<fonts::SystemFont> font;
};

TEST_F(RareCharacters, cells_in_any_cjk_text_bring_their_characters_into_the_atlas) {
    // One cell per kind: extension B (beyond 16 bits), the last unified
    // ideograph U+9FFF, a BMP ideograph outside the common set, full-width
    // forms, and mathematical letters beyond 16 bits that the symbol font has.
    const test_support::TempDir folder("talvor-rare-glyphs");
    const auto path = folder.file("rare.xlsx");
    const std::string script = R"(
import sys, openpyxl
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Sheet1"
sheet.append(["\U00020000\U00020001", "\u9fff", "\u9f98", "\uff21\uff22\uff11\uff12", "\U0001D400\U0001D401"])
for row in range(500):
    sheet.append(["x"])
sheet.append(["\U00020002"])
book.save(sys.argv[1]))";
    auto made = test_support::run_process({"/usr/bin/python3", "-c", script, path.string()});
    ASSERT_TRUE(made && made->ok()) << (made ? made->describe() : made.error());
    auto reader = utils::xlsx::reader::SheetReader::open(path.string(), "Sheet1");
    ASSERT_TRUE(reader);
    reader->max_cols = std::numeric_limits<std::uint64_t>::max();
    reader->max_rows = std::numeric_limits<std::uint64_t>::max();
    ASSERT_TRUE(reader->read_data());
    PreviewTable table;
    preview::apply_preview_settings(table);
    preview::update_table_data(table, *reader);

    ui.set_scene([&] { ui_harness::in_window([&] { show_table_ui(table); }); });
    ui.frame();
    // Row 502 is far below the view, but its characters come with the rest,
    // so scrolling down later needs no rebuild of its own.
    ASSERT_FALSE(ui.drawn("cell A502"));
    const auto wide = font->tracker().wide_glyphs();
    EXPECT_TRUE(std::ranges::any_of(wide, [](const fonts::WideGlyph& g) { return g.character == U'\U00020002'; }));
    ASSERT_TRUE(font->take_noted()) << "the cells' rare characters reach the tracker";
    // The frame loop's rebuild between frames.
    font->build(ImGui::GetIO());
    upload();
    ui.frame(2);
    EXPECT_FALSE(font->take_noted()) << "once built, the same texts ask for nothing more";

    struct Case {
        char32_t character;
        const char* what;
    };
    for (const Case& c : {Case{U'\U00020000', "extension B"}, Case{U'\U00020001', "extension B"},
                          Case{U'\u9fff', "U+9FFF"}, Case{U'\u9f98', "rare BMP ideograph"},
                          Case{U'\uff21', "full-width A"}, Case{U'\uff11', "full-width 1"},
                          Case{U'\U0001D400', "mathematical bold A"}}) {
        SCOPED_TRACE(c.what);
        const bool wide = c.character > 0xFFFF;
        const ImWchar slot = wide ? font->tracker().wide_slot(c.character) : static_cast<ImWchar>(c.character);
        ASSERT_NE(slot, 0xFFFD);
        // The glyph is there exactly when a font of the system has the
        // character: the text font, the symbol font or a fallback it found.
        const bool a_font_has_it = !fonts::font_with_character(c.character).empty();
        for (ImFont* sized : ImGui::GetIO().Fonts->Fonts) {
            const ImFontGlyph* glyph = sized->FindGlyphNoFallback(slot);
            EXPECT_EQ(glyph != nullptr, a_font_has_it) << "size " << sized->FontSize;
            if (glyph != nullptr) {
                EXPECT_TRUE(has_ink(*glyph) || glyph->Visible == 0) << "size " << sized->FontSize;
                EXPECT_GT(glyph->AdvanceX, 0.0f);
            }
        }
    }
    // Two characters beyond 16 bits get two slots, kept across rebuilds.
    EXPECT_NE(font->tracker().wide_slot(U'\U00020000'), font->tracker().wide_slot(U'\U00020001'));
    // This system's fonts: the common ones must be drawn for the test to mean anything.
    EXPECT_FALSE(fonts::font_with_character(U'\uff21').empty());
    EXPECT_FALSE(fonts::font_with_character(U'\U0001D400').empty());
}

}  // namespace
}  // namespace talvorlib::ui::trans::table
