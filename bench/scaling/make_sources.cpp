// scaling_sources DIR FIRST LAST ROWS COLS
//
// Writes the source workbooks DIR/src_<FIRST>.xlsx .. DIR/src_<LAST>.xlsx of the
// scaling benchmark (numbered with four digits), each one sheet "Sheet1" of
// ROWS x COLS cells laid out as a user's monthly or per-shop report:
//   - columns in turn: a unique text ("item 7-120-5"), a number, a category
//     text from a short list (region, product, some in Chinese), a number;
//   - every 7th row banded: bold, filled, thin border, number format "0.00";
//   - a 2-row x 3-column merged title every 500 rows, its value in the top-left
//     cell and styled blank cells under the rest, as spreadsheet programs save it;
//   - column widths of its own and a taller row every 50 rows.
// The content depends only on the workbook's number, so runs compare, and each
// workbook's texts differ from the others' as real reports do.
//
// Prints one line per workbook range: "<files> files <cells> cells <values> values",
// where cells counts every cell element written and values the cells holding one.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <xlsx/workbook.hpp>

namespace {

constexpr std::uint32_t merge_every = 500;

const char* const categories[] = {"north", "south", "east", "west", "apples", "pears", "plums", "open", "closed",
                                  "华东", "华南", "华北", "西南", "已完成", "进行中", "待审核"};

struct Counts {
    std::uint64_t cells = 0;
    std::uint64_t values = 0;
};

bool parse(std::string_view text, std::uint32_t& value) {
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && value > 0;
}

xlsx::Border thin_box() {
    xlsx::Border border;
    for (xlsx::BorderSide* side : {&border.left, &border.right, &border.top, &border.bottom}) {
        side->style = "thin";
        side->color = {xlsx::Color::Kind::Auto, "", 0, 0};
    }
    return border;
}

// Writes workbook `index`; adds what it wrote to `counts`.
bool write_source(const std::filesystem::path& path, std::uint32_t index, std::uint32_t rows, std::uint32_t cols,
                  Counts& counts) {
    auto book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);

    xlsx::Style banded = book.style(0);
    banded.font.bold = true;
    banded.fill = {"solid", {xlsx::Color::Kind::Rgb, "FFDDEBF7", 0, 0}, {}, ""};
    banded.border = thin_box();
    banded.number_format = {2, "0.00"};
    const xlsx::StyleId banded_id = book.intern_style(banded);
    xlsx::Style title = book.style(0);
    title.font.bold = true;
    title.alignment.horizontal = "center";
    title.alignment.vertical = "center";
    title.border = thin_box();
    const xlsx::StyleId title_id = book.intern_style(title);

    for (std::uint32_t c = 1; c <= cols; ++c) (*sheet.get_or_create_column(c))->set_width(8 + (c + index) % 12);

    const std::string prefix = "item " + std::to_string(index) + "-";
    for (std::uint32_t r = 1; r <= rows; ++r) {
        const std::uint32_t from_title = (r - 1) % merge_every;
        const bool title_row = cols >= 3 && from_title < 2 && (r - from_title) + 1 <= rows;
        const xlsx::StyleId style = r % 7 == 0 ? banded_id : 0;
        if (r % 50 == 0) (*sheet.get_or_create_row(r))->set_height(24);
        xlsx::Row& row = **sheet.get_or_create_row(r);
        row.cells.reserve(cols);
        for (std::uint32_t c = 1; c <= cols; ++c) {
            xlsx::Cell& cell = **sheet.get_or_create_cell(c, r);
            ++counts.cells;
            if (title_row && c <= 3) {
                cell.style = title_id;
                if (from_title == 0 && c == 1) {
                    cell.set_value("group " + std::to_string(index) + "-" + std::to_string(r));
                    ++counts.values;
                }
                continue;
            }
            cell.style = style;
            switch ((c - 1) % 4) {
                case 0: cell.set_value(prefix + std::to_string(r) + "-" + std::to_string(c)); break;
                case 2: cell.set_text_value(categories[(r * 7 + c + index) % std::size(categories)]); break;
                default: cell.set_number(r * 0.25 + c + index); break;
            }
            ++counts.values;
        }
        if (title_row && from_title == 0) (void)sheet.add_merge(xlsx::CellRef{1, r}, xlsx::CellRef{3, r + 1});
    }
    if (auto written = book.write(path); !written) {
        std::fprintf(stderr, "scaling_sources: %s\n", written.error().text().c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t first = 0, last = 0, rows = 0, cols = 0;
    if (argc != 6 || !parse(argv[2], first) || !parse(argv[3], last) || !parse(argv[4], rows) ||
        !parse(argv[5], cols) || first > last || last > 9999) {
        std::fprintf(stderr, "usage: scaling_sources DIR FIRST LAST ROWS COLS (1 <= FIRST <= LAST <= 9999)\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) {
        std::fprintf(stderr, "scaling_sources: cannot create %s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    Counts counts;
    for (std::uint32_t index = first; index <= last; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "src_%04u.xlsx", index);
        if (!write_source(dir / name, index, rows, cols, counts)) return 1;
    }
    std::printf("%u files %llu cells %llu values\n", last - first + 1, static_cast<unsigned long long>(counts.cells),
                static_cast<unsigned long long>(counts.values));
    return 0;
}
