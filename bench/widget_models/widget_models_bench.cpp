// The preview table on a sheet of 50,000 rows x 20 columns.
//
// Targets: loading (update_table_data) under 1 s, one sort (recreate_rows)
// under 150 ms, one step of a drag selection under 2 ms.
//
//   build/bench/widget_models/widget_models_bench --benchmark_counters_tabular=true

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <xlsx/workbook.hpp>

#include "ui/trans/preview/table_data.hpp"
#include "utils/xlsx/reader.hpp"


namespace {

using talvorlib::ui::trans::preview::PreviewTable;
using talvorlib::ui::trans::preview::TblHeader;
using talvorlib::utils::xlsx::reader::SheetReader;

constexpr std::uint32_t sheet_rows = 50'000;
constexpr std::uint32_t sheet_columns = 20;
constexpr std::int64_t drag_rows = 1'000;

// A mix of what sheets hold: numbers, short words, dates, long texts that the
// preview cuts, and Chinese text.
std::string value_at(std::uint32_t row, std::uint32_t column) {
    const std::uint32_t scrambled = (row * 2654435761u) ^ (column * 40503u);
    switch (column % 5) {
        case 0: return std::to_string(scrambled % 100'000);
        case 1: return "item-" + std::to_string(scrambled % 997);
        case 2: return "2024-" + std::to_string(1 + scrambled % 12) + "-" + std::to_string(1 + scrambled % 28);
        case 3: return "a longer description " + std::to_string(scrambled % 50);
        default: return std::string("门店销售额") + std::to_string(scrambled % 10'000) + "元";
    }
}

// The sheet written once to a temporary workbook by our writer.
std::filesystem::path workbook_path() {
    static const std::filesystem::path path = [] {
        auto target = std::filesystem::temp_directory_path() /
                      ("talvor-widget-bench-" + std::to_string(::getpid()) + ".xlsx");
        xlsx::Workbook book = xlsx::Workbook::create();
        xlsx::Worksheet* sheet = book.sheet(0);
        for (std::uint32_t r = 1; r <= sheet_rows; ++r) {
            for (std::uint32_t c = 1; c <= sheet_columns; ++c) {
                (*sheet->get_or_create_cell(c, r))->assign_text(value_at(r, c));
            }
        }
        if (auto written = book.write(target); !written) {
            std::fprintf(stderr, "cannot write %s: %s\n", target.c_str(), written.error().text().c_str());
            std::exit(1);
        }
        return target;
    }();
    return path;
}

SheetReader read_preview() {
    auto reader = SheetReader::open(workbook_path().string(), "Sheet1");
    if (!reader) {
        std::fprintf(stderr, "cannot open the benchmark workbook: %s\n", reader.error().text().c_str());
        std::exit(1);
    }
    reader->max_rows = std::numeric_limits<std::uint64_t>::max();
    reader->max_cols = std::numeric_limits<std::uint64_t>::max();
    if (!reader->read_data()) {
        std::fprintf(stderr, "cannot read Sheet1 of the benchmark workbook\n");
        std::exit(1);
    }
    return std::move(*reader);
}

// The preview reader after reading the whole sheet, as the rule step holds it.
const SheetReader& preview_reader() {
    static const SheetReader reader = read_preview();
    return reader;
}

PreviewTable loaded_table() {
    PreviewTable table;
    talvorlib::ui::trans::preview::apply_preview_settings(table);
    talvorlib::ui::trans::preview::update_table_data(table, preview_reader());
    return table;
}

// Opening the workbook and reading the block, for comparison with the load.
void read_workbook(benchmark::State& state) {
    workbook_path();
    for (auto _ : state) {
        SheetReader reader = read_preview();
        benchmark::DoNotOptimize(reader.rows.data());
    }
    state.SetItemsProcessed(state.iterations() * sheet_rows);
}
BENCHMARK(read_workbook)->Unit(benchmark::kMillisecond);

// update_table_data from a preview reader that has read the whole sheet.
void load(benchmark::State& state) {
    const SheetReader& reader = preview_reader();
    for (auto _ : state) {
        PreviewTable table;
        talvorlib::ui::trans::preview::update_table_data(table, reader);
        benchmark::DoNotOptimize(table.display_rows.data());
    }
    state.SetItemsProcessed(state.iterations() * sheet_rows);
}
BENCHMARK(load)->Unit(benchmark::kMillisecond);

void sort(benchmark::State& state) {
    PreviewTable table = loaded_table();
    std::size_t column = 0;
    for (auto _ : state) {
        // A different column each time, as a user clicking through the headers.
        (void)table.change_sorted_by(table.columns[column % sheet_columns]);
        table.recreate_rows();
        ++column;
    }
    state.SetItemsProcessed(state.iterations() * sheet_rows);
}
// CPU is the time of every thread of the sort, so it shows the work done
// even when other programs hold the cores.
BENCHMARK(sort)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A drag from B1 down to D1000, one call per row the pointer crosses; the
// time per iteration is the whole drag, "per_step" one call.
void drag_across_rows(benchmark::State& state) {
    PreviewTable table = loaded_table();
    const TblHeader anchor_column = table.columns[1];
    const TblHeader pointer_column = table.columns[3];
    for (auto _ : state) {
        (void)table.unselect_all();
        table.drag_anchor = std::pair{std::int64_t{0}, anchor_column};
        table.last_drag_row.reset();
        table.last_drag_column.reset();
        for (std::int64_t row = 1; row < drag_rows; ++row) {
            (void)table.select_dragged_row_cell(row, pointer_column, false);
        }
    }
    state.counters["per_step"] = benchmark::Counter(static_cast<double>(state.iterations() * (drag_rows - 1)),
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(drag_across_rows)->Unit(benchmark::kMillisecond);

// The dearest step: a selection 1,000 rows tall, the pointer moving between
// two columns of the last row, so every step reshapes all 1,000 rows.
void drag_step_over_1000_rows(benchmark::State& state) {
    PreviewTable table = loaded_table();
    table.drag_anchor = std::pair{std::int64_t{0}, table.columns[1]};
    const TblHeader columns[2] = {table.columns[3], table.columns[4]};
    (void)table.select_dragged_row_cell(drag_rows - 1, columns[0], false);
    std::size_t step = 1;
    for (auto _ : state) {
        (void)table.select_dragged_row_cell(drag_rows - 1, columns[step % 2], false);
        ++step;
    }
}
BENCHMARK(drag_step_over_1000_rows)->Unit(benchmark::kMicrosecond);

void copy_dragged_selection(benchmark::State& state) {
    PreviewTable table = loaded_table();
    table.drag_anchor = std::pair{std::int64_t{0}, table.columns[1]};
    (void)table.select_dragged_row_cell(drag_rows - 1, table.columns[3], false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.copy_selected_cells());
    }
}
BENCHMARK(copy_dragged_selection)->Unit(benchmark::kMillisecond);

void copy_whole_table(benchmark::State& state) {
    PreviewTable table = loaded_table();
    table.select_all();
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.copy_selected_cells());
    }
}
BENCHMARK(copy_whole_table)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ignored;
    std::filesystem::remove(workbook_path(), ignored);
    return 0;
}
