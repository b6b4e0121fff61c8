// The preview table on a sheet of 50,000 rows x 20 columns.
//
// Targets: loading (update_table_data) under 1 s, one sort (recreate_rows)
// under 150 ms, one step of a drag selection under 2 ms.
//
//   build/bench/widget_models/widget_models_bench --benchmark_counters_tabular=true

#include <cstdint>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "defs/table/coordinate.hpp"
#include "defs/table/table.hpp"
#include "logic/preview/table_data.hpp"

namespace {

using talvorlib::defs::table::coordinate::Coordinate;
using talvorlib::defs::table::table::Cell;
using talvorlib::defs::table::table::Row;
using talvorlib::logic::preview::PreviewTable;
using talvorlib::logic::preview::TblHeader;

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

// The rows a preview reader gives for the sheet.
const std::vector<Row>& sheet() {
    static const std::vector<Row> rows = [] {
        std::vector<Row> built;
        built.reserve(sheet_rows);
        for (std::uint32_t r = 1; r <= sheet_rows; ++r) {
            Row row{{}, r};
            row.cells.reserve(sheet_columns);
            for (std::uint32_t c = 1; c <= sheet_columns; ++c) {
                row.cells.push_back(Cell{Coordinate(r, c), value_at(r, c)});
            }
            built.push_back(std::move(row));
        }
        return built;
    }();
    return rows;
}

PreviewTable loaded_table() {
    PreviewTable table;
    talvorlib::logic::preview::apply_preview_settings(table);
    talvorlib::logic::preview::update_table_data(table, sheet());
    return table;
}

void load(benchmark::State& state) {
    const auto& rows = sheet();
    for (auto _ : state) {
        PreviewTable table;
        talvorlib::logic::preview::update_table_data(table, rows);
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
BENCHMARK(sort)->Unit(benchmark::kMillisecond)->UseRealTime();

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

BENCHMARK_MAIN();
