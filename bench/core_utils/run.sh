#!/usr/bin/env bash
# Runs the core_utils Google Benchmark executable; each case prints its own figures.
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
exe=$build/bench/core_utils/core_utils_bench
bench_needs "$exe"
exec "$exe" --benchmark_counters_tabular=true "$@"
