// xlsx_bench make FILE [ROWS]   write the benchmark workbook (10 columns: 5 text, 5 numbers;
//                               every 7th row styled; a merged range every 1000 rows)
// xlsx_bench read FILE          read it, touching every cell's text
// xlsx_bench rmw FILE OUT       read it, change every 10th row, write OUT
// Each prints one line per phase:
//   "<phase> <cells> cells <wall s> s <cells/s> cells/s cpu <cpu s> s <cells/s> cells/s".

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include <core_utils/heap.hpp>
#include <xlsx/workbook.hpp>

namespace {

// Wall time and the process's CPU time: on a shared machine the CPU time says
// what the work costs, the wall time what a user waits.
struct Clock {
    std::chrono::steady_clock::time_point wall;
    double cpu;
    static Clock now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        double cpu = usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
        return {std::chrono::steady_clock::now(), cpu};
    }
};

void report(const char* phase, std::size_t cells, Clock start) {
    Clock end = Clock::now();
    double seconds = std::chrono::duration<double>(end.wall - start.wall).count();
    double cpu = end.cpu - start.cpu;
    std::printf("%s %zu cells %.3f s %.0f cells/s cpu %.3f s %.0f cells/s\n", phase, cells, seconds, cells / seconds, cpu,
                cells / cpu);
}

std::size_t touch_all(const xlsx::Workbook& book) {
    std::size_t cells = 0, characters = 0;
    for (std::size_t s = 0; s < book.sheet_count(); ++s)
        for (const auto& row : book.sheet(s)->rows())
            for (const auto& cell : row.cells) {
                ++cells;
                characters += cell.text_value().size();
            }
    if (characters == 0) std::printf("(no text read)\n");
    return cells;
}

int make(const char* path, std::uint32_t rows) {
    auto start = Clock::now();
    auto book = xlsx::Workbook::create();
    xlsx::Worksheet& sheet = *book.sheet(0);
    xlsx::Style shaded = book.style(0);
    shaded.fill = {"solid", {xlsx::Color::Kind::Rgb, "FFDDEBF7", 0, 0}, {}, ""};
    shaded.font.bold = true;
    const xlsx::StyleId shaded_id = book.intern_style(shaded);
    static const char* words[] = {"north", "south", "east", "west", "apples", "pears", "plums", "open", "closed", "中文"};
    std::size_t cells = 0;
    for (std::uint32_t r = 1; r <= rows; ++r) {
        const bool styled = r % 7 == 0;
        for (std::uint32_t c = 1; c <= 10; ++c) {
            xlsx::Cell& cell = **sheet.get_or_create_cell(c, r);
            if (c == 1) cell.set_value("row " + std::to_string(r));
            else if (c <= 5) cell.set_value(std::string(words[(r * 7 + c) % 10]) + " " + std::to_string(r % 97));
            else cell.set_value(r * 1.25 + c / 8.0);
            if (styled) cell.style = shaded_id;
            ++cells;
        }
        if (styled) (*sheet.get_or_create_row(r))->set_height(18);
        if (r % 1000 == 0) (void)sheet.add_merge(xlsx::CellRef{1, r}, xlsx::CellRef{3, r});
    }
    (*sheet.get_or_create_column(1))->set_width(14);
    report("build", cells, start);
    start = Clock::now();
    if (auto written = book.write(path); !written) {
        std::fprintf(stderr, "%s\n", written.error().text().c_str());
        return 1;
    }
    report("write", cells, start);
    return 0;
}

int read(const char* path) {
    auto start = Clock::now();
    auto book = xlsx::Workbook::read(path);
    if (!book) {
        std::fprintf(stderr, "%s\n", book.error().text().c_str());
        return 1;
    }
    report("read", touch_all(*book), start);
    return 0;
}

int read_modify_write(const char* path, const char* out) {
    auto start = Clock::now();
    auto book = xlsx::Workbook::read(path);
    if (!book) {
        std::fprintf(stderr, "%s\n", book.error().text().c_str());
        return 1;
    }
    std::size_t cells = touch_all(*book);
    report("read", cells, start);
    start = Clock::now();
    xlsx::Worksheet& sheet = *book->sheet(0);
    xlsx::Style flagged = book->style(0);
    flagged.font.color = {xlsx::Color::Kind::Rgb, "FFFF0000", 0, 0};
    const xlsx::StyleId flagged_id = book->intern_style(flagged);
    const std::uint32_t rows = sheet.highest_row();
    for (std::uint32_t r = 1; r <= rows; r += 10) {
        xlsx::Cell& cell = **sheet.get_or_create_cell(11, r);
        cell.assign_text("checked");
        cell.style = flagged_id;
    }
    report("modify", rows / 10, start);
    start = Clock::now();
    if (auto written = book->write(out); !written) {
        std::fprintf(stderr, "%s\n", written.error().text().c_str());
        return 1;
    }
    report("write", sheet.cell_count(), start);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The heap as talvor and talvor-cli set it up.
    core_utils::heap::set_up();
    if (argc >= 3 && std::strcmp(argv[1], "make") == 0)
        return make(argv[2], argc >= 4 ? static_cast<std::uint32_t>(std::stoul(argv[3])) : 100000);
    if (argc == 3 && std::strcmp(argv[1], "read") == 0) return read(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "rmw") == 0) return read_modify_write(argv[2], argv[3]);
    std::fprintf(stderr, "usage: xlsx_bench make FILE [ROWS] | read FILE | rmw FILE OUT\n");
    return 2;
}
