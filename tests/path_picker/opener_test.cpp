/*
 * Tests open_path: the opener found on PATH receives the target as a single argument, and when
 * there is no opener the call fails with a message naming xdg-open.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <path_picker/opener.hpp>

#include "support/stand_in_opener.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

TEST(Opener, the_opener_gets_the_path_as_one_argument_whatever_it_holds) {
    test_support::TempDir dir("talvor-opener");
    const test_support::StandInOpener opener(dir.file("opener"));
    // The file name holds spaces, quotes and shell substitution syntax. It must reach the opener
    // as one argument, and no "pwned" file may appear, which shows that no shell read it.
    const fs::path target = dir.path() / fs::path(u8"月报 汇总") / fs::path(u8"it's $(touch pwned) `id`; 输出.xlsx");
    fs::create_directories(target.parent_path());
    std::ofstream(target) << "x";

    const auto opened = path_picker::opener::open_path(target);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(opener.call(0), std::vector<std::string>{target.string()});
    EXPECT_FALSE(fs::exists(dir.file("pwned")));
    EXPECT_FALSE(fs::exists(target.parent_path() / "pwned"));
}

TEST(Opener, without_an_opener_the_call_says_why) {
    test_support::TempDir dir("talvor-opener");
    fs::create_directories(dir.file("empty"));
    const char* old = std::getenv("PATH");
    const std::string saved = old ? old : "";
    ::setenv("PATH", dir.file("empty").c_str(), 1);
    const auto opened = path_picker::opener::open_path(dir.path());
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().find("xdg-open"), std::string::npos) << opened.error();
}

}  // namespace
