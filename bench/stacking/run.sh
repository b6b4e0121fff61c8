#!/usr/bin/env bash
# Whole-process benchmark of talvor-cli merge-book / merge-sheets against the
# same jobs done by openpyxl, measured in the same run: wall time (hyperfine)
# and peak memory (/usr/bin/time -v). Also times merge-book with
# SPDLOG_LEVEL=debug, the desktop program's default, with its records going to
# a file as they would there.
#
# Environment: TALVOR_BUILD_DIR (default <repo>/build), STACKING_FILES (20),
# STACKING_ROWS (5000), STACKING_COLS (10), STACKING_RUNS (5 for talvor-cli;
# openpyxl runs once).
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

files=${STACKING_FILES:-20}
rows=${STACKING_ROWS:-5000}
cols=${STACKING_COLS:-10}
runs=${STACKING_RUNS:-5}

bench_needs "$cli"
bench_workdir

echo "== stacking: $files workbooks of $rows x $cols cells"
"$py" "$here/make_sources.py" "$work/src" "$files" "$rows" "$cols"
inputs=$(printf '%q ' "$work"/src/*.xlsx)

talvor_book="$cli merge-book -o $work/talvor_book.xlsx $inputs"
talvor_sheets="$cli merge-sheets -o $work/talvor_sheets.xlsx $inputs"
talvor_debug="SPDLOG_LEVEL=debug $cli merge-book -o $work/talvor_debug.xlsx $inputs 2> $work/debug.log"
openpyxl_book="$py $here/openpyxl_stack.py book $work/openpyxl_book.xlsx $inputs"
openpyxl_sheets="$py $here/openpyxl_stack.py sheets $work/openpyxl_sheets.xlsx $inputs"

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/talvor.json" \
  -n merge-book "$talvor_book" -n merge-sheets "$talvor_sheets" -n merge-book-debug "$talvor_debug"
hyperfine --style basic --runs 1 --export-json "$work/openpyxl.json" \
  -n openpyxl-book "$openpyxl_book" -n openpyxl-sheets "$openpyxl_sheets"

bench_peak merge-book "$talvor_book"
bench_peak merge-sheets "$talvor_sheets"
bench_peak merge-book-debug "$talvor_debug"
bench_peak openpyxl-book "$openpyxl_book"
bench_peak openpyxl-sheets "$openpyxl_sheets"

"$py" - "$work" "$files" "$rows" "$cols" <<'PY'
import json, os, sys
work, files, rows, cols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
times, cpu = {}, {}
for name in ("talvor.json", "openpyxl.json"):
    for result in json.load(open(os.path.join(work, name)))["results"]:
        times[result["command"]] = result["mean"]
        cpu[result["command"]] = result["user"] + result["system"]
peak = {n: int(open(os.path.join(work, n + ".peak")).read()) for n in
        ("merge-book", "merge-sheets", "merge-book-debug", "openpyxl-book", "openpyxl-sheets")}
cells = files * rows * cols
print(f"\n== stacking summary ({cells:,} cells in {files} files)")
print(f"{'job':18} {'mean s':>9} {'cpu s':>9} {'cells/s':>12} {'peak MiB':>9}")
for name in ("merge-book", "merge-sheets", "merge-book-debug", "openpyxl-book", "openpyxl-sheets"):
    print(f"{name:18} {times[name]:9.3f} {cpu[name]:9.3f} {cells / times[name]:12,.0f} {peak[name] / 1024:9.1f}")
ok = True
for ours, theirs in (("merge-book", "openpyxl-book"), ("merge-sheets", "openpyxl-sheets")):
    speed = times[theirs] / times[ours]
    memory = peak[ours] / peak[theirs]
    verdict = "ok" if speed >= 50 and memory <= 0.2 else "MISSED"
    ok = ok and verdict == "ok"
    print(f"{ours}: {speed:.1f}x faster than openpyxl in wall time (target >= 50x; "
          f"{cpu[theirs] / cpu[ours]:.1f}x in CPU time, which a busy machine disturbs less), "
          f"peak memory {memory:.2f} of openpyxl's (target <= 0.2): {verdict}")
debug_log = os.path.getsize(os.path.join(work, "debug.log"))
print(f"merge-book with SPDLOG_LEVEL=debug: {times['merge-book-debug'] / times['merge-book']:.2f}x the time "
      f"of the default run (+{times['merge-book-debug'] - times['merge-book']:.3f} s wall, "
      f"+{cpu['merge-book-debug'] - cpu['merge-book']:.3f} s CPU), "
      f"{debug_log / 1e6:.1f} MB of log records")
sys.exit(0 if ok else 1)
PY
