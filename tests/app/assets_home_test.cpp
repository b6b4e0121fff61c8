/*
 * Tests how talvor::assets_home chooses between a working folder and a program folder, and where
 * talvor::executable_folder points. For each case, make builds both folders inside a fresh
 * temporary root, giving each a real "assets" folder, a plain file of that name, or nothing. The
 * choice is then compared with the folder the case expects, or with no result at all. Both folder
 * names are Chinese, so the lookup is also tested with paths outside ASCII.
 */
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.hpp"
#include "talvor/assets_home.hpp"

namespace fs = std::filesystem;

namespace {

enum class Holds { Folder, File, Nothing };

// Always creates the folder itself, so Holds::Nothing still leaves an existing, empty folder;
// Folder puts a subfolder under "assets" so the assets folder is not empty; File writes a regular
// file named "assets".
void make(const fs::path& folder, Holds assets) {
    fs::create_directories(folder);
    if (assets == Holds::Folder) fs::create_directories(folder / "assets" / "start");
    if (assets == Holds::File) std::ofstream(folder / "assets") << "not a folder";
}

}  // namespace

TEST(AssetsHome, prefers_the_working_folder_then_the_program_folder) {
    struct Case {
        const char* name;
        Holds working;
        Holds program;
        std::optional<const char*> expected;  // "working", "program" or none
    };
    // Read together, the cases require that the working folder wins whenever it has a real assets
    // folder, and that a file named "assets" is skipped as if nothing were there.
    const Case cases[] = {
        {"both have assets", Holds::Folder, Holds::Folder, "working"},
        {"started elsewhere", Holds::Nothing, Holds::Folder, "program"},
        {"a file named assets is not the folder", Holds::File, Holds::Folder, "program"},
        {"neither has assets", Holds::Nothing, Holds::Nothing, std::nullopt},
        {"only the working folder", Holds::Folder, Holds::Nothing, "working"},
    };
    for (const Case& c : cases) {
        // A new root for each case, so no case sees the folders or files of the one before it.
        test_support::TempDir root("talvor-assets");
        // Chinese folder names, as a user's desktop has them.
        const fs::path working = root.path() / fs::path(u8"工作目录");
        const fs::path program = root.path() / fs::path(u8"程序 文件夹");
        make(working, c.working);
        make(program, c.program);
        const auto home = talvor::assets_home(working, program);
        if (!c.expected) {
            EXPECT_FALSE(home) << c.name;
            continue;
        }
        ASSERT_TRUE(home) << c.name;
        // The expected label is turned into the matching path, so a wrong choice prints which
        // folder was picked.
        EXPECT_EQ(*home, std::string(*c.expected) == "working" ? working : program) << c.name;
    }
}

TEST(AssetsHome, an_unknown_program_folder_is_never_chosen) {
    // The working folder here is the empty root with no assets, so any result could only come from
    // the empty program path, and there must be none.
    test_support::TempDir root("talvor-assets");
    // An empty path would mean the working directory itself.
    EXPECT_FALSE(talvor::assets_home(root.path(), fs::path()));
}

TEST(AssetsHome, the_executable_folder_is_where_this_test_program_lies) {
    const fs::path folder = talvor::executable_folder();
    ASSERT_FALSE(folder.empty());
#if defined(_WIN32)
    // The test binary itself must sit in the returned folder, named with the platform's executable
    // suffix.
    EXPECT_TRUE(fs::is_regular_file(folder / "app_tests.exe")) << folder;
#else
    EXPECT_TRUE(fs::is_regular_file(folder / "app_tests")) << folder;
#endif
}
