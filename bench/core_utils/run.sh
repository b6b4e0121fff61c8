#!/usr/bin/env bash
# Runs the core_utils Google Benchmark executable; each case prints its own figures.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${TALVOR_BUILD_DIR:-$here/../../build}
exe=$build/bench/core_utils/core_utils_bench
if [[ ! -x $exe ]]; then
  echo "bench/core_utils: $exe not found; build it first (TALVOR_BUILD_DIR=...)" >&2
  exit 1
fi
exec "$exe" --benchmark_counters_tabular=true "$@"
