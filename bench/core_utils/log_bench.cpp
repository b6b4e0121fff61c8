// What a log record costs: a switched-off one (the usual case for Debug
// records in a release run at "info") and one written through to the rotating
// file, as the processing-log view does for every shown line in every frame.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <core_utils/log.hpp>

namespace {

void switched_off_debug_record(benchmark::State& state) {
    ::unsetenv(core_utils::log::level_env_var);
    if (!core_utils::log::init_stderr("warn")) state.SkipWithError("cannot start the logger");
    std::string line = "2024-05-01 13:45:09 开始处理 3 个文件...";
    for (auto _ : state) {
        TLOG_DEBUG("talvorlib::ui::trans", "event: {}", line);
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(switched_off_debug_record);

void record_written_to_the_file(benchmark::State& state) {
    ::unsetenv(core_utils::log::level_env_var);
    const auto dir = std::filesystem::temp_directory_path() / ("talvor_log_bench_" + std::to_string(::getpid()));
    core_utils::log::FileOptions options;
    options.directory = dir;
    if (!core_utils::log::init_file(options)) state.SkipWithError("cannot start the logger");
    const std::string line = "2024-05-01 13:45:09 开始处理 3 个文件...";
    for (auto _ : state) TLOG_DEBUG("talvorlib::ui::trans", "event: {}", line);
    state.SetItemsProcessed(state.iterations());
    (void)core_utils::log::init_stderr("warn");
    std::filesystem::remove_all(dir);
}
BENCHMARK(record_written_to_the_file);

}  // namespace
