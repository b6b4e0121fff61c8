#!/usr/bin/env bash
# Runs the preview drawing benchmark; it prints its figures and fails when a
# target is missed (first frame < 1 s, sort < 150 ms, frames < 8 ms CPU).
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
exe=$build/bench/preview_drawing/preview_drawing_bench
bench_needs "$exe"
exec "$exe" "$@"
