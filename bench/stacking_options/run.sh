#!/usr/bin/env bash
# merge-book stacking tables (header once, columns matched by header, a column
# naming each row's file) against the plain merge-book on the same inputs, in
# the same run: the options may cost at most 1.15x the time and peak memory.
# The inputs are bench/stacking's, with a header row whose titles come in
# reverse order in every second file.
#
# Environment: TALVOR_BUILD_DIR (default <repo>/build), STACKING_FILES (20),
# STACKING_ROWS (5000), STACKING_COLS (10), STACKING_RUNS (5).
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

files=${STACKING_FILES:-20}
rows=${STACKING_ROWS:-5000}
cols=${STACKING_COLS:-10}
runs=${STACKING_RUNS:-5}

bench_needs "$cli"
bench_workdir

echo "== stacking with options: $files workbooks of $rows x $cols styled cells"
"$py" "$root/bench/stacking/make_sources.py" "$work/src" "$files" "$rows" "$cols" 1
inputs=$(printf '%q ' "$work"/src/*.xlsx)

# The log level is the command's default (warn) in both; SPDLOG_LEVEL=error
# keeps per-cell warnings of empty positions out of both runs alike.
plain="SPDLOG_LEVEL=error $cli merge-book -o $work/plain.xlsx $inputs"
options="SPDLOG_LEVEL=error $cli merge-book --header-rows 1 --align-columns --source-column 来源 -o $work/options.xlsx $inputs"

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/times.json" -n plain "$plain" -n options "$options"

bench_peak plain "$plain"
bench_peak options "$options"

"$py" - "$work" "$files" "$rows" "$cols" <<'PY'
import json, os, sys
work, files, rows, cols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
results = {r["command"]: r for r in json.load(open(os.path.join(work, "times.json")))["results"]}
peak = {n: int(open(os.path.join(work, n + ".peak")).read()) for n in ("plain", "options")}
cells = files * rows * cols
print(f"\n== stacking with options ({cells:,} cells in {files} files)")
print(f"{'job':8} {'mean s':>9} {'cpu s':>9} {'peak MiB':>9}")
for name in ("plain", "options"):
    r = results[name]
    print(f"{name:8} {r['mean']:9.3f} {r['user'] + r['system']:9.3f} {peak[name] / 1024:9.1f}")
time_ratio = results["options"]["mean"] / results["plain"]["mean"]
cpu_ratio = (results["options"]["user"] + results["options"]["system"]) / (
    results["plain"]["user"] + results["plain"]["system"])
memory_ratio = peak["options"] / peak["plain"]
verdict = "ok" if time_ratio <= 1.15 and memory_ratio <= 1.15 else "MISSED"
print(f"--header-rows 1 --align-columns --source-column: {time_ratio:.2f}x the wall time "
      f"({cpu_ratio:.2f}x the CPU time), {memory_ratio:.2f}x the peak memory of the plain job "
      f"(targets <= 1.15x): {verdict}")
sys.exit(0 if verdict == "ok" else 1)
PY
