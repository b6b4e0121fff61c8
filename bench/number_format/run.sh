#!/usr/bin/env bash
# What showing a cell through its number format costs, next to the value's
# plain text in the same run: the preview shows up to 2,000,000 cells so.
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
exe=$build/bench/number_format/number_format_bench
bench_needs "$exe"
exec "$exe" --benchmark_counters_tabular=true "$@"
