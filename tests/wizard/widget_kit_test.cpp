/*
 * Checks the small widget layer and its helpers. The image tests run fit_size sizing, PNG decoding
 * through load_rgba, the per-file texture cache (texture_for behind a recording backend) and
 * ImageViewer inside a harness frame. The widget tests cover the scroll list, the frame requests
 * of table_fit and text cutting with an ellipsis. Image tests write real PNGs into a per-test
 * temporary folder first. Widget tests build a scene, run harness frames, and then read back the
 * probed labels and their rectangles.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include <ui_harness/harness.hpp>
#include <ui_kit/cut_text.hpp>
#include <ui_kit/image.hpp>
#include <ui_kit/probe.hpp>
#include <ui_kit/scroll_list.hpp>
#include <ui_kit/table_fit.hpp>

namespace {

namespace fs = std::filesystem;
using ui_kit::image::fit_size;
using ui_kit::image::ImageViewer;
using ui_kit::image::RgbaImage;

// Per-test scratch folder named from the run's random seed and the test name, so two tests never
// share a folder.
class TempFolder {
public:
    TempFolder() {
        path = fs::temp_directory_path() /
               ("talvor_widget_kit_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left under the same name before creating it, so each test starts from an
        // empty folder.
        fs::remove_all(path);
        fs::create_directories(path);
    }
    // The folder and everything the test wrote into it are removed when the test ends, pass or
    // fail.
    ~TempFolder() { fs::remove_all(path); }
    fs::path path;
};

// A width x height PNG whose pixel (x, y) is (x, y, 7, 255).
void write_png(const fs::path& path, int width, int height) {
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The casts keep only the low 8 bits, so in the 400x200 picture the pattern repeats;
            // tests of that size check only its dimensions.
            pixels.insert(pixels.end(), {static_cast<unsigned char>(x), static_cast<unsigned char>(y), 7, 255});
        }
    }
    // The row stride is width * 4 because the pixels are tightly packed RGBA; zero from the writer
    // means the file was not written.
    ASSERT_NE(stbi_write_png(path.string().c_str(), width, height, 4, pixels.data(), width * 4), 0);
}

// Counts what the image layer asks of the renderer.
class CountingBackend : public ui_kit::image::TextureBackend {
public:
    // Records "name WxH" for each upload. The returned id is the running count (1, 2, …), so ids
    // are distinct and never zero, and a test can tell which upload a destroy refers to.
    ImTextureID create(const RgbaImage& image) override {
        created.push_back(image.name + " " + std::to_string(image.width) + "x" + std::to_string(image.height));
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(created.size()));
    }
    void destroy(ImTextureID texture) override { destroyed.push_back(texture); }

    std::vector<std::string> created;
    std::vector<ImTextureID> destroyed;
};

// Installs a backend for one test; on exit it clears the texture cache while that backend is still
// installed and then uninstalls it, so no cached texture or backend reaches the next test.
struct BackendScope {
    explicit BackendScope(ui_kit::image::TextureBackend* backend) { ui_kit::image::install_texture_backend(backend); }
    ~BackendScope() {
        ui_kit::image::clear_textures();
        ui_kit::image::install_texture_backend(nullptr);
    }
};

TEST(ImageFit, keeps_the_aspect_ratio_within_the_limit) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        ImVec2 natural, limit, expected;
    };
    // Rows are natural size, limit, expected. 400x200 in 200 wide scales by 0.5 to 200x100. 100x50
    // under 512 is not enlarged. 3171x3218 in 160x160 is bound by height, giving about 157.67x160.
    // 300x600 in 200x200 gives 100x200. A zero side gives 0x0.
    const Case cases[] = {
        {{400, 200}, {200, inf}, {200, 100}},
        {{400, 200}, {inf, inf}, {400, 200}},
        {{100, 50}, {512, inf}, {100, 50}},
        {{3171, 3218}, {160, 160}, {160 * 3171.0f / 3218.0f, 160}},
        {{300, 600}, {200, 200}, {100, 200}},
        {{0, 10}, {100, 100}, {0, 0}},
    };
    for (const Case& c : cases) {
        const ImVec2 got = fit_size(c.natural, c.limit);
        EXPECT_NEAR(got.x, c.expected.x, 0.01f) << c.natural.x << "x" << c.natural.y;
        EXPECT_NEAR(got.y, c.expected.y, 0.01f) << c.natural.x << "x" << c.natural.y;
    }
}

// The file name holds non-ASCII text and a space, so the name check covers a path that is not
// plain ASCII.
TEST(ImageFile, decodes_to_tightly_packed_rgba_named_after_the_file) {
    TempFolder folder;
    const fs::path file = folder.path / "门店 1.png";
    write_png(file, 3, 2);
    const auto image = ui_kit::image::load_rgba(file);
    ASSERT_TRUE(image) << image.error();
    EXPECT_EQ(image->width, 3u);
    EXPECT_EQ(image->height, 2u);
    EXPECT_EQ(image->name, "门店 1");
    ASSERT_EQ(image->pixels.size(), 3u * 2u * 4u);
    // pixel (2, 1)
    const std::size_t at = (1 * 3 + 2) * 4;
    EXPECT_EQ(image->pixels[at], 2);
    EXPECT_EQ(image->pixels[at + 1], 1);
    EXPECT_EQ(image->pixels[at + 2], 7);
    EXPECT_EQ(image->pixels[at + 3], 255);
}

TEST(ImageFile, unreadable_files_are_errors_that_name_the_file) {
    TempFolder folder;
    const fs::path garbage = folder.path / "broken.png";
    std::ofstream(garbage) << "not a picture";
    const fs::path missing = folder.path / "missing.png";

    const auto not_an_image = ui_kit::image::load_rgba(garbage);
    ASSERT_FALSE(not_an_image);
    EXPECT_NE(not_an_image.error().find("broken.png"), std::string::npos) << not_an_image.error();

    const auto absent = ui_kit::image::load_rgba(missing);
    ASSERT_FALSE(absent);
    EXPECT_NE(absent.error().find("missing.png"), std::string::npos) << absent.error();

    // An empty file name is rejected before any read, with a fixed message instead of a path.
    const auto no_name = ui_kit::image::load_rgba(folder.path / "");
    ASSERT_FALSE(no_name);
    EXPECT_EQ(no_name.error(), "invalid image path");
}

TEST(ImageTexture, is_made_once_per_file_and_remade_when_the_file_changes) {
    TempFolder folder;
    CountingBackend backend;
    BackendScope scope(&backend);
    const fs::path icon = folder.path / "icon.png";
    write_png(icon, 4, 4);

    const auto first = ui_kit::image::texture_for(icon);
    const auto again = ui_kit::image::texture_for(icon);
    ASSERT_TRUE(first && again);
    // A second lookup of an unchanged file reuses the cached texture; the backend saw a single
    // create.
    EXPECT_EQ(first->id, again->id);
    EXPECT_EQ(backend.created, std::vector<std::string>{"icon 4x4"});

    // The file is rewritten with new dimensions, so its contents differ from what was cached.
    write_png(icon, 8, 2);  // a new picture under the same name
    const auto changed = ui_kit::image::texture_for(icon);
    ASSERT_TRUE(changed);
    EXPECT_EQ(backend.created, (std::vector<std::string>{"icon 4x4", "icon 8x2"}));
    // The stale texture is released exactly once, and a new one is made from the new pixels.
    EXPECT_EQ(backend.destroyed, std::vector<ImTextureID>{first->id});
    EXPECT_EQ(changed->width, 8.0f);

    fs::remove(icon);
    // Once the file is gone the lookup fails and nothing new is uploaded.
    EXPECT_FALSE(ui_kit::image::texture_for(icon));
    EXPECT_EQ(backend.created.size(), 2u);
}

TEST(ImageViewer, takes_its_fitted_size_in_the_layout_and_draws_nothing_on_error) {
    TempFolder folder;
    const fs::path picture = folder.path / "output.png";
    write_png(picture, 400, 200);
    ui_harness::Harness ui;
    std::expected<void, std::string> shown_ok;
    std::expected<void, std::string> shown_missing;
    ui.set_scene([&] {
        ui_harness::in_window([&] {
            // 400x200 under a 200x512 limit is bound by width: the scale is 0.5, so 200x100.
            shown_ok = ImageViewer{picture, ImVec2(200.0f, 512.0f)}.show();
            // No such file, so show() reports an error and should put nothing in the layout.
            shown_missing = ImageViewer{folder.path / "qq.png"}.show();
        });
    });
    ui.frame();
    ASSERT_TRUE(shown_ok) << shown_ok.error();
    // The viewer's item is probed under the picture's path in generic form.
    const auto item = ui.find(picture.generic_string());
    ASSERT_TRUE(item);
    EXPECT_FLOAT_EQ(item->max.x - item->min.x, 200.0f);
    EXPECT_FLOAT_EQ(item->max.y - item->min.y, 100.0f);
    EXPECT_FALSE(shown_missing);
    // Only the good picture left a label, which shows the failed viewer drew nothing.
    EXPECT_EQ(ui.labels().size(), 1u);
}

TEST(ScrollList, shows_every_path_in_order_with_names_intact) {
    const std::vector<fs::path> files = {
        fs::path(u8"/data/门店 1.xlsx"),
        fs::path("/data/it's \"quoted\".xlsx"),
        fs::path("/data/plain.xlsx"),
    };
    ui_harness::Harness ui;
    ui.set_scene([&] { ui_harness::in_window([&] { ui_kit::scroll_list::show_scroll_list(files); }); });
    ui.frame();
    // Paths come out verbatim, non-ASCII text and quotes included, in the order given.
    EXPECT_EQ(ui.labels(), (std::vector<std::string>{"/data/门店 1.xlsx", "/data/it's \"quoted\".xlsx",
                                                     "/data/plain.xlsx"}));
    const auto first = ui.find("/data/门店 1.xlsx");
    const auto second = ui.find("/data/it's \"quoted\".xlsx");
    EXPECT_LT(first->max.y, second->max.y);
}

TEST(ScrollList, scrolls_instead_of_growing_past_the_room_left) {
    std::vector<fs::path> files;
    for (int i = 0; i < 200; ++i) files.push_back("/data/file" + std::to_string(i) + ".xlsx");
    // A 600x300 display gives the 200 rows far less room than they need.
    ui_harness::Harness ui(ImVec2(600.0f, 300.0f));
    ui.set_scene([&] { ui_harness::in_window([&] { ui_kit::scroll_list::show_scroll_list(files); }); });
    // Two frames are run before the rectangles are read.
    ui.frame(2);
    const auto first = ui.find("/data/file0.xlsx");
    ASSERT_TRUE(first);
    // The list starts inside the display instead of being pushed off it.
    EXPECT_LT(first->max.y, 300.0f);
    // Rows beyond the frame are clipped by ImGui and report rectangles below the display.
    const auto last = ui.find("/data/file199.xlsx");
    ASSERT_TRUE(last);
    EXPECT_GT(last->min.y, 300.0f);
}

// ImGui fits a new table's columns over the frames after it first shows; the
// window's loop draws them while columns_fitting() asks, then may sleep.
TEST(TableFit, a_new_table_asks_for_frames_until_its_columns_fit_their_contents_and_then_stops) {
    ui_harness::Harness ui;
    bool shown = false;
    // The table is drawn only while shown is set, so the test can show it for the first time and
    // later drop it.
    ui.set_scene([&] {
        ui_harness::in_window([&] {
            if (!shown || !ImGui::BeginTable("##fit", 2, ImGuiTableFlags_SizingFixedFit)) return;
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("一个相当长的列名 with words");
            ui_kit::probe::note("long name");
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("next");
            ui_kit::probe::note("next");
            ImGui::EndTable();
        });
    });
    // A frame with no table must not ask for more frames.
    ui.frame();
    EXPECT_FALSE(ui_kit::table_fit::columns_fitting()) << "no table shown";

    shown = true;
    ui.frame();
    ASSERT_TRUE(ui_kit::table_fit::columns_fitting());
    ASSERT_LT(ui.find("next")->min.x, ui.find("long name")->max.x)
        << "in its first frame the table has not measured its contents yet: a loop stopping here shows it squeezed";
    int frames = 0;
    // Capped at 10 frames, so a fitting that never ends fails the test instead of hanging it.
    while (ui_kit::table_fit::columns_fitting() && frames < 10) {
        ui.frame();
        ++frames;
    }
    EXPECT_FALSE(ui_kit::table_fit::columns_fitting()) << "the fitting ends by itself, after " << frames << " frames";
    EXPECT_GE(ui.find("next")->min.x, ui.find("long name")->max.x) << "the first column holds its text";

    shown = false;
    ui.frame();
    EXPECT_FALSE(ui_kit::table_fit::columns_fitting()) << "a table no longer shown asks for nothing";
}

// Each character one unit wide, "…" too: the cut is easy to read off.
float characters(std::string_view text) {
    // Counts UTF-8 lead bytes and skips the 10xxxxxx continuation bytes, so each code point, "…"
    // included, measures 1.
    float count = 0.0f;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1.0f : 0.0f;
    return count;
}

TEST(CutText, a_text_wider_than_its_room_keeps_the_longest_start_that_fits_with_an_ellipsis) {
    struct Case {
        std::string_view text;
        float width;
        std::string_view shown;
    };
    // Width 4 for "一二三四五六" keeps three characters plus "…" for 4 units. "abcd" in exactly 4 stays
    // whole. A room of 1 or even 0 still shows "…" alone, and empty text stays empty.
    const Case cases[] = {
        {"姓名", 5.0f, "姓名"},
        {"abcd", 4.0f, "abcd"},
        {"一二三四五六", 4.0f, "一二三…"},
        {"ab中文cd", 4.0f, "ab中…"},
        {"ab中文cd", 5.0f, "ab中文…"},
        {"客户备注", 1.0f, "…"},
        {"客户备注", 0.0f, "…"},
        {"", 0.0f, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ui_kit::cut_text::fit(c.text, c.width, characters), c.shown) << c.text << " in " << c.width;
    }
}

}  // namespace
