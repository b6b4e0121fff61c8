#!/usr/bin/env bash
# The window's path for merge-book (the engine on the worker thread, frames
# drawn at the window's pace, the program's default debug logging to a file)
# against talvor-cli merge-book on the same sources, in the same run (at its
# own default level and at the window's): wall time of each, the ratios, and
# the CPU time of a frame while the run goes on. Fails when the window's path
# costs more than 1.1x the command line's, or a frame 8 ms of CPU or more.
#
# Environment: TALVOR_BUILD_DIR (default <repo>/build), STACKING_FILES (20),
# STACKING_ROWS (5000), STACKING_COLS (10).
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

bench=$build/bench/gui_path/gui_path_bench
files=${STACKING_FILES:-20}
rows=${STACKING_ROWS:-5000}
cols=${STACKING_COLS:-10}

bench_needs "$cli" "$bench"
bench_workdir
echo "== gui path: $files workbooks of $rows x $cols cells"
/usr/bin/python3 "$root/bench/stacking/make_sources.py" "$work/src" "$files" "$rows" "$cols"

# Each path three times, taking the best, so a neighbour's burst on a shared
# machine does not decide the ratio.
best() { local b=$1; shift; for t in "$@"; do ((t < b)) && b=$t; done; echo "$b"; }
cli_runs=() cli_debug_runs=() gui_runs=() gui_line=""
for attempt in 1 2 3; do
  start=$(date +%s%N)
  "$cli" merge-book -o "$work/cli.xlsx" "$work"/src/*.xlsx >/dev/null
  cli_runs+=($(( $(date +%s%N) - start )))
  # The same at the window's default level, its records going to a file.
  start=$(date +%s%N)
  SPDLOG_LEVEL=debug "$cli" merge-book -o "$work/cli-debug.xlsx" "$work"/src/*.xlsx >/dev/null 2>"$work/cli-debug.log"
  cli_debug_runs+=($(( $(date +%s%N) - start )))
  line=$(cd "$work" && "$bench" "$work/gui.xlsx" "$work"/src/*.xlsx)
  echo "$line"
  if [[ -z $gui_line ]] || (( $(awk '{printf "%d", $3 * 1e9}' <<<"$line") < $(best "${gui_runs[@]}") )); then
    gui_line=$line
  fi
  gui_runs+=($(awk '{printf "%d", $3 * 1e9}' <<<"$line"))
done
echo "window log: $(wc -c <"$work/log/server.log") bytes"
/usr/bin/python3 - "$(best "${cli_runs[@]}")" "$(best "${cli_debug_runs[@]}")" "$gui_line" <<'PY'
import re, sys
cli = int(sys.argv[1]) / 1e9
cli_debug = int(sys.argv[2]) / 1e9
line = sys.argv[3]
gui = float(line.split()[2])
frame = float(re.search(r"([0-9.]+) ms CPU per frame", line).group(1))
print(f"cli merge-book: {cli:.3f} s (best of 3)")
print(f"cli merge-book at the debug level: {cli_debug:.3f} s")
print(f"gui path: {gui:.3f} s; gui path / cli: {gui / cli:.2f}x; gui path / cli at the same level: {gui / cli_debug:.2f}x")
failed = []
# A frame must stay well inside the 50 ms between frames, or the window stutters.
if frame >= 8:
    failed.append(f"frame CPU time {frame} ms misses 8 ms")
# The window must not make a job slower than the command line does.
if gui / cli > 1.1:
    failed.append(f"gui path costs {gui / cli:.2f}x the cli's, above 1.1x")
if failed:
    sys.exit("; ".join(failed))
PY
