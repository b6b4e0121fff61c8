#!/usr/bin/env bash
# Runs the widget_models Google Benchmark executable; each case prints its own figures.
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
exe=$build/bench/widget_models/widget_models_bench
bench_needs "$exe"
exec "$exe" --benchmark_counters_tabular=true "$@"
