// The preview table drawn in headless ImGui frames (a real context, the
// system font atlas, no renderer) on a sheet of 50,000 rows x 20 columns:
//
//   first frame   from opening the workbook to the end of the first drawn
//                 frame of its preview (read, update_table_data, one frame),
//                 judged on the process's CPU time
//   sort          a header click: the frame in which it lands, sort included,
//                 judged on the CPU time of all threads (median of five)
//   drag frames   CPU time of each frame while the pointer drags a selection
//                 down to the bottom edge and the view scrolls on by itself
//   scroll frames CPU time of each frame while the wheel scrolls the view
//   memory        heap bytes the loaded preview holds, per cell
//
// Targets: first frame < 1 s, sort < 150 ms, the 95th percentile of the
// frames < 8 ms CPU. Prints the figures; exits 1 when a target is missed.
//
//   build/bench/preview_drawing/preview_drawing_bench [rows]

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

#include <imgui.h>
#include <ui_kit/fonts.hpp>
#include <xlsx/workbook.hpp>

#include "ui/trans/preview/table_data.hpp"
#include "ui/trans/table.hpp"
#include "utils/xlsx/reader.hpp"

namespace {

using talvorlib::ui::trans::preview::PreviewTable;
using talvorlib::utils::xlsx::reader::SheetReader;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t sheet_columns = 20;
constexpr int measured_frames = 300;

double thread_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double process_cpu_ms() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Numbers, short words, dates, long texts that the preview cuts, Chinese text.
std::string value_at(std::uint32_t row, std::uint32_t column) {
    const std::uint32_t scrambled = (row * 2654435761u) ^ (column * 40503u);
    switch (column % 5) {
        case 0: return std::to_string(scrambled % 100'000);
        case 1: return std::string("item-").append(std::to_string(scrambled % 997));
        case 2: return std::string("2024-").append(std::to_string(1 + scrambled % 12));
        case 3: return std::string("a longer description ").append(std::to_string(scrambled % 50));
        default: return std::string("门店销售额").append(std::to_string(scrambled % 10'000));
    }
}

std::filesystem::path write_sheet(std::uint32_t rows) {
    auto path = std::filesystem::temp_directory_path() /
                ("talvor-preview-bench-" + std::to_string(::getpid()) + ".xlsx");
    xlsx::Workbook book = xlsx::Workbook::create();
    xlsx::Worksheet* sheet = book.sheet(0);
    for (std::uint32_t r = 1; r <= rows; ++r) {
        for (std::uint32_t c = 1; c <= sheet_columns; ++c) {
            (*sheet->get_or_create_cell(c, r))->assign_text(value_at(r, c));
        }
    }
    if (auto written = book.write(path); !written) {
        std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), written.error().text().c_str());
        std::exit(1);
    }
    return path;
}

// One headless frame with the preview filling the display; its thread CPU time in ms.
double frame(PreviewTable& table) {
    const double start = thread_cpu_ms();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##bench", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
    talvorlib::ui::trans::table::show_table_ui(table);
    ImGui::End();
    ImGui::Render();
    return thread_cpu_ms() - start;
}

struct Spread {
    double mean = 0.0;
    double p95 = 0.0;
    double max = 0.0;
};

Spread spread(std::vector<double> times) {
    std::ranges::sort(times);
    Spread s;
    for (double t : times) {
        s.mean += t;
    }
    s.mean /= static_cast<double>(times.size());
    s.p95 = times[times.size() * 95 / 100];
    s.max = times.back();
    return s;
}

bool judge(const char* what, double value, double target, const char* unit) {
    const bool met = value < target;
    std::printf("%-28s %10.2f %s   (target < %.0f %s)%s\n", what, value, unit, target, unit, met ? "" : "  MISSED");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t rows = argc > 1 ? static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 50'000;
    const std::filesystem::path workbook = write_sheet(rows);

    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280.0f, 800.0f);
    io.DeltaTime = 1.0f / 60.0f;
    auto font = ui_kit::fonts::load_system_font(io);
    if (!font) {
        std::fprintf(stderr, "%s\n", font.error().c_str());
        return 1;
    }
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.Fonts->SetTexID(nullptr);
    // As in the program: the first frame of a new preview hands its characters to the tracker.
    ui_kit::fonts::install_tracker(&(*font)->tracker());
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);

    // Open, read, fill the table, draw once.
    const auto load_start = Clock::now();
    const double load_cpu_start = process_cpu_ms();
    auto reader = SheetReader::open(workbook.string(), "Sheet1");
    if (!reader) {
        std::fprintf(stderr, "cannot open %s: %s\n", workbook.c_str(), reader.error().text().c_str());
        return 1;
    }
    reader->max_rows = std::numeric_limits<std::uint64_t>::max();
    reader->max_cols = std::numeric_limits<std::uint64_t>::max();
    if (!reader->read_data()) {
        std::fprintf(stderr, "cannot read Sheet1 of %s\n", workbook.c_str());
        return 1;
    }
    const double read_ms = ms_since(load_start);
    const std::size_t heap_before = mallinfo2().uordblks;
    PreviewTable table;
    talvorlib::ui::trans::preview::apply_preview_settings(table);
    talvorlib::ui::trans::preview::update_table_data(table, *reader);
    const std::size_t heap_after = mallinfo2().uordblks;
    const double filled_ms = ms_since(load_start);
    frame(table);
    const double first_frame_ms = ms_since(load_start);
    const double first_frame_cpu_ms = process_cpu_ms() - load_cpu_start;
    frame(table);

    // A header click: pointer over header A, press, release (the sorting frame).
    const ImVec2 header_a(80.0f, 18.0f);
    std::vector<double> sorts;
    std::vector<double> sorts_cpu;
    for (int i = 0; i < 5; ++i) {
        io.MousePos = header_a;
        frame(table);
        io.MouseDown[0] = true;
        frame(table);
        io.MouseDown[0] = false;
        const auto sort_start = Clock::now();
        const double sort_cpu_start = process_cpu_ms();
        frame(table);
        sorts.push_back(ms_since(sort_start));
        sorts_cpu.push_back(process_cpu_ms() - sort_cpu_start);
    }
    std::ranges::sort(sorts);
    std::ranges::sort(sorts_cpu);
    const double sort_ms = sorts[sorts.size() / 2];
    const double sort_cpu_ms = sorts_cpu[sorts_cpu.size() / 2];

    // Drag from a cell near the top down into the bottom margin and hold it there.
    std::vector<double> drag_frames;
    io.MousePos = ImVec2(120.0f, 80.0f);
    frame(table);
    io.MouseDown[0] = true;
    frame(table);
    for (int i = 0; i < measured_frames; ++i) {
        // Down to 760, inside the bottom margin and above the scroll bar.
        io.MousePos.y = std::min(760.0f, 80.0f + static_cast<float>(i) * 5.0f);
        drag_frames.push_back(frame(table));
    }
    io.MouseDown[0] = false;
    frame(table);
    const std::size_t dragged_rows = table.selection_rows.size();

    // The wheel, three notches a frame, down and back up.
    std::vector<double> scroll_frames;
    io.MousePos = ImVec2(400.0f, 400.0f);
    for (int i = 0; i < measured_frames; ++i) {
        io.MouseWheel = i < measured_frames / 2 ? -3.0f : 3.0f;
        scroll_frames.push_back(frame(table));
    }
    io.MouseWheel = 0.0f;

    const double cells = static_cast<double>(rows) * sheet_columns;
    const Spread drag = spread(drag_frames);
    const Spread scroll = spread(scroll_frames);
    std::printf("== preview_drawing: %u rows x %u columns, %d frames per case\n", rows, sheet_columns,
                measured_frames);
    bool met = true;
    // Judged on CPU time, which other work on a shared machine does not inflate.
    met &= judge("first frame CPU (ms)", first_frame_cpu_ms, 1000.0, "ms");
    std::printf("%-28s %10.2f ms wall: %.2f ms read, %.2f ms update_table_data, %.2f ms the frame\n",
                "first frame", first_frame_ms, read_ms, filled_ms - read_ms, first_frame_ms - filled_ms);
    // The CPU time of all the sort's threads bounds its wait on an idle
    // machine from above, and other work does not inflate it.
    met &= judge("sort CPU, all threads (ms)", sort_cpu_ms, 150.0, "ms");
    std::printf("%-28s %10.2f ms wall (median of %zu header clicks)\n", "sort", sort_ms, sorts.size());
    met &= judge("drag frame CPU p95 (ms)", drag.p95, 8.0, "ms");
    std::printf("%-28s %10.2f ms mean, %.2f ms max; %zu rows selected, view at %.0f pt\n", "drag frame CPU",
                drag.mean, drag.max, dragged_rows, table.edge_scroll.offset);
    met &= judge("scroll frame CPU p95 (ms)", scroll.p95, 8.0, "ms");
    std::printf("%-28s %10.2f ms mean, %.2f ms max\n", "scroll frame CPU", scroll.mean, scroll.max);
    std::printf("%-28s %10.1f bytes (%.1f MB for %.0f cells)\n", "preview heap per cell",
                static_cast<double>(heap_after - heap_before) / cells,
                static_cast<double>(heap_after - heap_before) / 1e6, cells);

    ui_kit::fonts::install_tracker(nullptr);
    ImGui::DestroyContext();
    std::error_code ignored;
    std::filesystem::remove(workbook, ignored);
    return met ? 0 : 1;
}
