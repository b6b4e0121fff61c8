// How a cell keeps its value: texts inside the cell up to its limit and in a
// block shared between cells beyond it. Every way a value travels (copies,
// moves, a row growing, a value set from a view of itself, copies into
// another workbook, threads) keeps the text whole, and a shared string's
// cells share one block, also after the workbook they were read from is gone.

#include <array>
#include <atomic>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <support/files.hpp>
#include <support/temp_dir.hpp>
#include <xlsx/workbook.hpp>

namespace {

using test_support::fixture_path;
using test_support::TempDir;
using xlsx::Cell;
using xlsx::ValueKind;

// Texts on either side of the longest text a cell keeps inside itself (14
// bytes), in ASCII and in three-byte characters, and far beyond it.
const std::vector<std::string>& texts_around_the_limit() {
    static const std::vector<std::string> texts = {
        "",
        "7",
        std::string("a\0b", 3),
        "1234567890123",   // 13
        "12345678901234",  // 14
        "123456789012345", // 15
        "编号编号AB",      // 14
        "编号编号编",      // 15
        "身份证号码1",     // 16
        std::string(300, 'x') + "尾",
    };
    return texts;
}

struct Kind {
    const char* label;
    ValueKind kind;
    void (*set)(Cell&, std::string_view);
    std::string_view (*get)(const Cell&);
};

const std::array<Kind, 2> text_kinds = {{
    {"text", ValueKind::Text, [](Cell& c, std::string_view t) { c.set_text_value(t); },
     [](const Cell& c) { return c.text_value(); }},
    {"error code", ValueKind::Error, [](Cell& c, std::string_view t) { c.set_error(t); },
     [](const Cell& c) { return c.error_code(); }},
}};

Cell holding(const Kind& kind, std::string_view text) {
    Cell cell;
    cell.col = 3;
    cell.style = 2;
    kind.set(cell, text);
    return cell;
}

TEST(CellStorage, a_cell_stays_within_32_bytes) { EXPECT_LE(sizeof(Cell), 32u); }

TEST(CellStorage, texts_on_either_side_of_the_inline_limit_survive_every_copy_move_and_change) {
    xlsx::RichText rich{{{"红", xlsx::Font{}}, {"色", std::nullopt}}};
    for (const Kind& kind : text_kinds) {
        for (const std::string& text : texts_around_the_limit()) {
            SCOPED_TRACE(std::string(kind.label) + " of " + std::to_string(text.size()) + " bytes");
            const Cell original = holding(kind, text);
            EXPECT_EQ(original.kind(), kind.kind);
            EXPECT_EQ(kind.get(original), text);

            // Copies and moves, each into a fresh cell and over each kind of
            // value a cell can hold already.
            std::vector<Cell> targets(4);
            targets[1].set_text_value(std::string(40, 'o'));
            targets[2].set_rich_text(rich);
            targets[3].set_number(1.5);
            for (Cell& target : targets) {
                Cell copied = target;
                copied = original;
                EXPECT_EQ(kind.get(copied), text);
                EXPECT_EQ(copied, original);
                Cell moved_into = target;
                moved_into = Cell(original);
                EXPECT_EQ(kind.get(moved_into), text);
                Cell constructed(std::move(moved_into));
                EXPECT_EQ(kind.get(constructed), text);
                EXPECT_EQ(constructed.col, 3u);
                EXPECT_EQ(constructed.style, 2u);
                Cell taken = target;
                taken.copy_value(original);
                EXPECT_EQ(kind.get(taken), text);
                taken.copy_plain_value(original);
                EXPECT_EQ(kind.get(taken), text);
            }

            // A value set from a view of the same cell's own value.
            Cell self = original;
            kind.set(self, kind.get(self));
            EXPECT_EQ(kind.get(self), text);
            self.copy_value(self);
            Cell& alias = self;
            self = alias;
            EXPECT_EQ(kind.get(self), text);
            kind.set(self, kind.get(self).substr(text.size() / 2));
            EXPECT_EQ(kind.get(self), std::string_view(text).substr(text.size() / 2));

            // A copy outlives its source, and changing it leaves the source alone.
            Cell survivor;
            {
                Cell source = holding(kind, text);
                survivor.copy_value(source);
                source.set_text_value("changed");
            }
            EXPECT_EQ(kind.get(survivor), text);
            Cell changed = original;
            kind.set(changed, "another value entirely");
            EXPECT_EQ(kind.get(original), text);

            // Equal texts held apart compare equal; a text is not an error code.
            EXPECT_EQ(holding(kind, text), original);
            EXPECT_NE(holding(text_kinds[kind.kind == ValueKind::Text ? 1 : 0], text), original);
            const xlsx::CellValue value = original.value();
            EXPECT_EQ(value, kind.kind == ValueKind::Text ? xlsx::CellValue(text) : xlsx::CellValue(xlsx::ErrorValue{text}));
            Cell through_value = holding(kind, "");
            through_value.set_value(value);
            EXPECT_EQ(through_value, original);
        }
    }
}

TEST(CellStorage, a_row_keeps_its_cells_texts_as_it_grows_and_a_copied_sheet_keeps_its_own) {
    const auto& texts = texts_around_the_limit();
    xlsx::Worksheet sheet;
    // Inserted from the right, so every new cell moves the ones already there.
    for (std::uint32_t col = 200; col >= 1; --col)
        (*sheet.get_or_create_cell(col, 1))->set_text_value(texts[col % texts.size()]);
    xlsx::Worksheet copy = sheet;
    for (std::uint32_t col = 1; col <= 200; ++col)
        (*sheet.get_or_create_cell(col, 1))->set_text_value("x");
    ASSERT_EQ(copy.rows().size(), 1u);
    for (std::uint32_t col = 1; col <= 200; ++col) {
        const Cell* cell = copy.find_cell(col, 1);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->text_value(), texts[col % texts.size()]) << col;
    }
}

// Workbooks are read on one thread and copied and freed on others: the last
// cell to let go of a shared text frees it, whichever thread that is.
TEST(CellStorage, a_long_text_copied_and_dropped_on_many_threads_lives_until_its_last_cell) {
    const std::string text = std::string(500, 'x') + "末尾";
    auto source = std::make_unique<Cell>();
    source->set_text_value(text);
    constexpr int threads = 4, copies = 20'000;
    std::vector<std::vector<Cell>> held(threads);
    std::atomic<int> ready = 0;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        held[t].push_back(*source);
        workers.emplace_back([&, t] {
            ++ready;
            while (ready < threads + 1) std::this_thread::yield();
            std::vector<Cell>& mine = held[t];
            for (int i = 0; i < copies; ++i) {
                Cell copy;
                copy.copy_plain_value(mine[static_cast<std::size_t>(i) / 2]);
                mine.push_back(std::move(copy));
                if (i % 3 == 0) mine.back().set_number(i);
            }
            for (std::size_t i = 0; i < mine.size(); ++i)
                if (mine[i].kind() == ValueKind::Text && mine[i].text_value() != text) ++wrong;
            mine.resize(mine.size() / 3);
        });
    }
    while (ready < threads) std::this_thread::yield();
    ++ready;
    source.reset();
    for (auto& worker : workers) worker.join();
    EXPECT_EQ(wrong, 0);
    for (const auto& mine : held)
        for (const Cell& cell : mine)
            if (cell.kind() == ValueKind::Text) {
                EXPECT_EQ(cell.text_value(), text);
            }
}

// --- cells read from files ---------------------------------------------------------

struct ReadCell {
    ValueKind kind;
    std::string text;
    bool operator==(const ReadCell&) const = default;
};

std::map<std::pair<std::size_t, std::string>, ReadCell> cells_of(const xlsx::Workbook& book) {
    std::map<std::pair<std::size_t, std::string>, ReadCell> cells;
    for (std::size_t s = 0; s < book.sheet_count(); ++s)
        for (const xlsx::Row& row : book.sheet(s)->rows())
            for (const Cell& cell : row.cells)
                cells[{s, xlsx::cell_ref_text(cell.col, row.number)}] = ReadCell{cell.kind(), cell.text()};
    return cells;
}

// A workbook whose every text is used by many cells: long and short shared
// strings, one with an escape, and a rich text.
std::filesystem::path write_shared_strings_book(const TempDir& dir) {
    auto book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);
    xlsx::Font bold;
    bold.bold = true;
    for (std::uint32_t row = 1; row <= 300; ++row) {
        (*sheet.get_or_create_cell(1, row))->set_text_value("这是一段超过十四个字节的说明文字");
        (*sheet.get_or_create_cell(2, row))->set_text_value("编号");
        (*sheet.get_or_create_cell(3, row))->set_text_value(row % 2 ? "_x0041_ 不是转义的字母 A" : "奇数行之外的另一段长文字");
        (*sheet.get_or_create_cell(4, row))->set_rich_text(xlsx::RichText{{{"加粗", bold}, {"的部分之后还有很多字", std::nullopt}}});
    }
    const auto path = dir.file("共享字符串.xlsx");
    EXPECT_TRUE(book.write(path).has_value());
    return path;
}

TEST(CellStorage, the_cells_of_one_shared_string_share_its_text_and_keep_it_past_their_workbook) {
    TempDir dir;
    struct Source {
        std::filesystem::path path;
        const char* long_text_a1;   // two cells holding the same long shared string
        const char* same_text_a1;
    };
    const Source sources[] = {
        {write_shared_strings_book(dir), "A1", "A300"},
        {fixture_path("xls_libreoffice.xls"), nullptr, nullptr},
        {fixture_path("xls_split_strings.xls"), nullptr, nullptr},
        {fixture_path("inline_strings.xlsx"), nullptr, nullptr},
        {fixture_path("rich_text_xlsxwriter.xlsx"), nullptr, nullptr},
    };
    for (const Source& source : sources) {
        SCOPED_TRACE(source.path.filename().string());
        auto read = xlsx::Workbook::read(source.path);
        ASSERT_TRUE(read.has_value()) << read.error().text();
        auto book = std::make_unique<xlsx::Workbook>(std::move(*read));
        const auto expected = cells_of(*book);
        ASSERT_FALSE(expected.empty());
        if (source.long_text_a1) {
            const std::string_view first = book->sheet(0)->find_cell(source.long_text_a1)->text_value();
            const std::string_view second = book->sheet(0)->find_cell(source.same_text_a1)->text_value();
            ASSERT_GT(first.size(), 14u);
            EXPECT_EQ(first.data(), second.data()) << "one shared string, one block of text";
        }

        // Every cell copied as it is into another workbook, which then stands alone.
        auto copy = xlsx::Workbook::create();
        for (std::size_t s = 1; s < book->sheet_count(); ++s) ASSERT_TRUE(copy.add_sheet(book->sheet(s)->name()));
        for (std::size_t s = 0; s < book->sheet_count(); ++s)
            for (const xlsx::Row& row : book->sheet(s)->rows())
                for (const Cell& cell : row.cells) {
                    Cell& target = **copy.sheet(s)->get_or_create_cell(cell.col, row.number);
                    target.copy_value(cell);
                    if (cell.text_value().size() > 14) {
                        EXPECT_EQ(target.text_value().data(), cell.text_value().data());
                    }
                }
        book.reset();
        EXPECT_EQ(cells_of(copy), expected);

        // And written, its texts read back the same.
        const auto written = dir.file("copy.xlsx");
        ASSERT_TRUE(copy.write(written).has_value());
        auto back = xlsx::Workbook::read(written);
        ASSERT_TRUE(back.has_value()) << back.error().text();
        EXPECT_EQ(cells_of(*back), expected);
    }
}

}  // namespace
