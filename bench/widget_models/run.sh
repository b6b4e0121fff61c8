#!/usr/bin/env bash
# Runs the widget_models Google Benchmark executable; each case prints its own figures.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${TALVOR_BUILD_DIR:-$here/../../build}
exe=$build/bench/widget_models/widget_models_bench
if [[ ! -x $exe ]]; then
  echo "bench/widget_models: $exe not found; build it first (TALVOR_BUILD_DIR=...)" >&2
  exit 1
fi
exec "$exe" --benchmark_counters_tabular=true "$@"
