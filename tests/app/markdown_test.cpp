// The Markdown viewer's model: what md4c's parse becomes, where lines may
// break, and the welcome document with the pictures it names.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <ui_kit/markdown.hpp>

namespace {

namespace fs = std::filesystem;
using ui_kit::markdown::Block;
using ui_kit::markdown::BlockKind;
using ui_kit::markdown::Span;

// Parses the source and returns its blocks. If parsing gives no document, it records a non-fatal
// failure that names the source and returns an empty list, so each caller's size assertion fails
// instead of reading an absent document.
std::vector<Block> parse_blocks(std::string_view source) {
    auto document = ui_kit::markdown::parse(source);
    EXPECT_TRUE(document) << source;
    return document ? document->blocks : std::vector<Block>{};
}

TEST(MarkdownParse, blocks_keep_their_kind_level_and_text) {
    struct Case {
        const char* source;
        BlockKind kind;
        int heading_level;
        int quote_depth;
        const char* text;
    };
    // Each source must yield exactly one block. Level and depth are zero where they do not apply.
    // A soft line break in a paragraph becomes a space, an entity comes out decoded, and a fenced
    // code block keeps the newline that ends its last line.
    const Case cases[] = {
        {"# 欢迎使用", BlockKind::Heading, 1, 0, "欢迎使用"},
        {"### 核心功能", BlockKind::Heading, 3, 0, "核心功能"},
        {"第一行\n第二行", BlockKind::Paragraph, 0, 0, "第一行 第二行"},
        {"> 引用的话", BlockKind::Paragraph, 0, 1, "引用的话"},
        {"> > 更深", BlockKind::Paragraph, 0, 2, "更深"},
        {"A &amp; B", BlockKind::Paragraph, 0, 0, "A & B"},
        {"```\ncode line\n```", BlockKind::Code, 0, 0, "code line\n"},
    };
    for (const Case& c : cases) {
        const auto blocks = parse_blocks(c.source);
        // A fatal check, because the lines below index blocks[0]; a wrong count stops the test at
        // that case.
        ASSERT_EQ(blocks.size(), 1u) << c.source;
        EXPECT_EQ(blocks[0].kind, c.kind) << c.source;
        EXPECT_EQ(blocks[0].heading_level, c.heading_level) << c.source;
        EXPECT_EQ(blocks[0].quote_depth, c.quote_depth) << c.source;
        EXPECT_EQ(blocks[0].plain_text(), c.text) << c.source;
    }
}

TEST(MarkdownParse, emphasis_strong_code_and_links_become_spans) {
    const auto blocks = parse_blocks("普通**加粗**和*强调*，`代码`与[链接](https://example.org)。");
    ASSERT_EQ(blocks.size(), 1u);
    // By position, the second, third and fourth fields are set for the strong, emphasis and code
    // runs, the fifth carries a link's target, and the last is false throughout. Plain text is
    // split at every change of style, so the nine runs alternate between plain and styled.
    const std::vector<Span> expected = {
        {"普通", false, false, false, "", false},
        {"加粗", true, false, false, "", false},
        {"和", false, false, false, "", false},
        {"强调", false, true, false, "", false},
        {"，", false, false, false, "", false},
        {"代码", false, false, true, "", false},
        {"与", false, false, false, "", false},
        {"链接", false, false, false, "https://example.org", false},
        {"。", false, false, false, "", false},
    };
    // Comparing whole vectors needs Span's equality, so text, every flag and the target must all
    // match.
    EXPECT_EQ(blocks[0].spans, expected);
}

TEST(MarkdownParse, list_items_carry_markers_numbers_and_depth) {
    // An ordered list starting at 3, with a nested bullet and a continuation paragraph after a
    // blank line, then a bullet list. Each paragraph inside a list becomes its own ListItem block.
    const auto blocks = parse_blocks("3. 第三\n4. 第四\n   - 子项\n\n   续段\n\n- 圆点");
    struct Expected {
        int depth;
        bool marker;
        int number;
        const char* text;
    };
    // The continuation paragraph keeps its item's depth but shows no marker. Only ordered items
    // carry a number; bullets and the continuation paragraph have 0.
    const Expected expected[] = {
        {1, true, 3, "第三"},
        {1, true, 4, "第四"},
        {2, true, 0, "子项"},
        {1, false, 0, "续段"},
        {1, true, 0, "圆点"},
    };
    // Checked before the loop indexes expected[i].
    ASSERT_EQ(blocks.size(), std::size(expected));
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].kind, BlockKind::ListItem) << i;
        EXPECT_EQ(blocks[i].list_depth, expected[i].depth) << i;
        EXPECT_EQ(blocks[i].show_marker, expected[i].marker) << i;
        EXPECT_EQ(blocks[i].number, expected[i].number) << i;
        EXPECT_EQ(blocks[i].plain_text(), expected[i].text) << i;
    }
}

TEST(MarkdownParse, an_image_stands_between_the_text_around_it) {
    // An inline image splits its paragraph into three blocks: the text before it, the Image block
    // and the text after. The spaces next to the image stay in the text blocks, and the alt text
    // keeps its inner space. The "---" after a blank line is a separate Rule block.
    const auto blocks = parse_blocks("前文 ![横幅 图](assets/welcome/banner.png) 后文\n\n---");
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[0].plain_text(), "前文 ");
    EXPECT_EQ(blocks[1].kind, BlockKind::Image);
    EXPECT_EQ(blocks[1].image_path, "assets/welcome/banner.png");
    EXPECT_EQ(blocks[1].image_alt, "横幅 图");
    EXPECT_EQ(blocks[2].plain_text(), " 后文");
    EXPECT_EQ(blocks[3].kind, BlockKind::Rule);
}

TEST(MarkdownParse, a_hard_break_starts_a_span_on_a_new_line) {
    // Two trailing spaces make a hard break, which plain_text renders as a newline rather than the
    // space a soft break gives.
    const auto blocks = parse_blocks("上一行  \n下一行");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].plain_text(), "上一行\n下一行");
}

TEST(MarkdownLayout, lines_break_after_blanks_and_around_each_chinese_character) {
    struct Case {
        const char* text;
        std::vector<std::string_view> units;
    };
    // A blank attaches to the word before it. Every Chinese character, and the full-width comma,
    // is a unit of its own, while a Latin run between them stays whole. Empty text gives no units.
    // After the emoji, the blank stands alone because no word precedes it.
    const Case cases[] = {
        {"hello big world", {"hello ", "big ", "world"}},
        {"合并表格", {"合", "并", "表", "格"}},
        {"用Excel合并", {"用", "Excel", "合", "并"}},
        {"A，B", {"A", "，", "B"}},
        {"", {}},
        {"🚧 开发", {"🚧", " ", "开", "发"}},
    };
    for (const Case& c : cases) {
        const auto units = ui_kit::markdown::break_units(c.text);
        EXPECT_EQ(units, c.units) << c.text;
        std::string joined;
        // Joining the units must rebuild the input exactly, so units cover the text with no gap,
        // overlap or dropped byte.
        for (auto unit : units) joined += unit;
        EXPECT_EQ(joined, c.text);
    }
}

TEST(WelcomeDocument, has_its_sections_and_every_picture_it_names_exists) {
    // TALVOR_SOURCE_DIR is a path supplied to the build. Image paths in the document are checked
    // relative to it as well.
    const fs::path source_dir = TALVOR_SOURCE_DIR;
    // Opened in binary mode so the UTF-8 bytes reach the parser unchanged.
    std::ifstream in(source_dir / "assets" / "welcome.md", std::ios::binary);
    ASSERT_TRUE(in);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto blocks = parse_blocks(text);

    std::vector<std::string> headings;
    std::size_t images = 0, quotes = 0, items = 0;
    for (const Block& block : blocks) {
        // Each heading is stored as its level digit followed by its text, so a level-3 section
        // compares against a string starting with "3".
        if (block.kind == BlockKind::Heading) headings.push_back(std::to_string(block.heading_level) + block.plain_text());
        if (block.kind == BlockKind::ListItem) ++items;
        // Counts every block inside a quote whatever its kind, so a quoted list item counts both
        // here and as an item.
        if (block.quote_depth > 0) ++quotes;
        if (block.kind == BlockKind::Image) {
            ++images;
            // Every image the document names must exist as a regular file beneath the source
            // directory.
            EXPECT_TRUE(fs::is_regular_file(source_dir / block.image_path)) << block.image_path;
        }
    }
    ASSERT_FALSE(headings.empty());
    // The document must open with its level-1 title.
    EXPECT_EQ(headings.front(), "1欢迎使用 Talvor-Excel");
    for (const char* section : {"3核心功能", "3为什么选择 Talvor-Excel？", "3适用场景", "3用户怎么说", "2现在就开始吧"}) {
        EXPECT_NE(std::find(headings.begin(), headings.end(), section), headings.end()) << section;
    }
    // Lower bounds only, so the welcome text can grow without breaking the test.
    EXPECT_GE(images, 1u);
    EXPECT_GE(quotes, 3u);
    EXPECT_GE(items, 10u);
}

} // namespace
