#!/usr/bin/env bash
# What showing a cell through its number format costs, next to the value's
# plain text in the same run: the preview shows up to 2,000,000 cells so.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${TALVOR_BUILD_DIR:-$here/../../build}
exe=$build/bench/number_format/number_format_bench
if [[ ! -x $exe ]]; then
  echo "bench/number_format: $exe not found; build it first (TALVOR_BUILD_DIR=...)" >&2
  exit 1
fi
exec "$exe" --benchmark_counters_tabular=true "$@"
