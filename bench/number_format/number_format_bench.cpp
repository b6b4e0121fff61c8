// What the preview pays per cell to show it as a spreadsheet does: a cell
// through a number format read once (CellFormatter), against the value's plain
// text, the preview's text before. A thousand different values a round, so
// the digits vary as in a real column.

#include <benchmark/benchmark.h>

#include <string>

#include <xlsx/number_format.hpp>
#include <xlsx/value.hpp>

namespace {

constexpr int values_per_round = 1000;

double value_at(int i) { return 45000.0 + i * 1.37; }

void plain_value_text(benchmark::State& state) {
    std::size_t shown = 0;
    for (auto _ : state)
        for (int i = 0; i < values_per_round; ++i) shown += xlsx::render_value_text(value_at(i)).size();
    benchmark::DoNotOptimize(shown);
    state.SetItemsProcessed(state.iterations() * values_per_round);
}
BENCHMARK(plain_value_text);

void through_format(benchmark::State& state, const char* code) {
    const xlsx::CellFormatter formatter(xlsx::NumberFormat{xlsx::custom_number_format, code});
    std::size_t shown = 0;
    for (auto _ : state)
        for (int i = 0; i < values_per_round; ++i) shown += formatter.shown_text(value_at(i)).size();
    benchmark::DoNotOptimize(shown);
    state.SetItemsProcessed(state.iterations() * values_per_round);
}
BENCHMARK_CAPTURE(through_format, general, "General");
BENCHMARK_CAPTURE(through_format, date, "yyyy-mm-dd");
BENCHMARK_CAPTURE(through_format, date_and_time, "yyyy/m/d h:mm:ss");
BENCHMARK_CAPTURE(through_format, thousands, "#,##0.00");
BENCHMARK_CAPTURE(through_format, percent, "0.00%");
BENCHMARK_CAPTURE(through_format, currency_sections, "[$¥-804]#,##0.00;[Red]-[$¥-804]#,##0.00");

}  // namespace
