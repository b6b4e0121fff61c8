#!/usr/bin/env bash
# Runs the preview drawing benchmark; it prints its figures and fails when a
# target is missed (first frame < 1 s, sort < 150 ms, frames < 8 ms CPU).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${TALVOR_BUILD_DIR:-$here/../../build}
exe=$build/bench/preview_drawing/preview_drawing_bench
if [[ ! -x $exe ]]; then
  echo "bench/preview_drawing: $exe not found; build it first (TALVOR_BUILD_DIR=...)" >&2
  exit 1
fi
exec "$exe" "$@"
