#!/usr/bin/env bash
# How talvor-cli merge-book scales: the same kind of job over inputs of 1, 5 and
# 20 million cells. Prints per size the wall time, CPU time (user + sys) and peak
# resident memory (/usr/bin/time -v), and per cell the CPU time (ns/cell) and
# the peak memory (bytes/cell). Target: both per-cell figures stay flat, the
# largest within 1.5x of the smallest over all sizes; time is judged on CPU
# time, which other work on a shared machine disturbs less than wall time.
# Also checks that the output holds every input cell: its cell and value counts,
# read by streaming its sheet XML (loading 20 million cells to count them would
# cost more than the job), and, for the smallest size, the same counts from
# talvor-cli dump.
#
# The inputs are what users bring: many workbooks of moderate size (monthly or
# per-shop reports), so a bigger job means more workbooks, not bigger ones.
# Every workbook has ROWS x COLS cells (2,500 x 20 = 50,000: 20 workbooks for
# 1 M cells, 100 for 5 M, 400 for 20 M), text and numbers, banded styled rows,
# merged titles, column widths and row heights (see make_sources.cpp). Twenty
# columns keep 20 M cells stacked within a sheet's 1,048,576 rows.
#
# Environment: TALVOR_BUILD_DIR (default <repo>/build), SCALING_SIZES (millions
# of cells, "1,5,20"), SCALING_ROWS (2500), SCALING_COLS (20), SCALING_RUNS (3
# runs per size; the best CPU and wall time count, the highest peak memory),
# SCALING_DATA (a folder to keep the generated inputs in between runs; a
# temporary one by default; a bigger size adds workbooks to it).
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

make_sources=$build/bench/scaling/scaling_sources
sizes=${SCALING_SIZES:-1,5,20}
rows=${SCALING_ROWS:-2500}
cols=${SCALING_COLS:-20}
runs=${SCALING_RUNS:-3}

bench_needs "$cli" "$make_sources"
bench_workdir
data=${SCALING_DATA:-$work/data}

# Workbooks per size, in size order; refuses sizes that are not a whole number
# of workbooks or that would not fit one sheet once stacked.
counts_text=$("$py" - "$sizes" "$rows" "$cols" <<'PY'
import sys
sizes, rows, cols = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
per_book = rows * cols
counts = []
for text in sizes.split(","):
    try:
        cells = round(float(text) * 1_000_000)
    except ValueError:
        sys.exit(f"bench/scaling: SCALING_SIZES must list millions of cells (\"1,5,20\"), not {text!r}")
    files, rest = divmod(cells, per_book)
    if files == 0 or rest:
        sys.exit(f"bench/scaling: {text} million cells is not a whole number of {rows} x {cols} workbooks")
    # Each workbook is followed by its blank separator row.
    if files * (rows + 1) > 1_048_576:
        sys.exit(f"bench/scaling: {files} workbooks of {rows} rows do not fit one sheet; use more columns")
    counts.append(files)
print(" ".join(str(c) for c in sorted(set(counts))))
PY
)
read -r -a counts <<< "$counts_text"
largest=${counts[-1]}

# The cache: workbooks src_0001.. of one layout; a bigger size only adds workbooks.
stamp="$rows x $cols, generator $(sha1sum "$here/make_sources.cpp" | cut -c1-12)"
if [[ ! -f $data/made || $(head -n1 "$data/made") != "$stamp" ]]; then
  rm -rf "$data"
  mkdir -p "$data"
  echo "$stamp" > "$data/made"
fi
have=$(find "$data" -maxdepth 1 -name 'src_*.xlsx' | wc -l)
if ((have < largest)); then
  echo "== scaling: writing workbooks $((have + 1))..$largest ($rows x $cols cells each) into $data"
  "$make_sources" "$data" "$((have + 1))" "$largest" "$rows" "$cols"
fi

count_cells() {  # count_cells FILE...: "<cells> <values>" over the first sheet of each workbook, streamed
  "$py" - "$@" <<'PY'
import sys, zipfile
cells = values = 0
for path in sys.argv[1:]:
    with zipfile.ZipFile(path) as book, book.open("xl/worksheets/sheet1.xml") as sheet:
        tail = b""
        while chunk := sheet.read(1 << 24):
            # Markers are at most 4 bytes: carrying 3 bytes over counts each exactly once.
            text = tail + chunk
            cells += text.count(b"<c ") + text.count(b"<c>")
            values += text.count(b"<v>") + text.count(b"<is>")
            tail = text[-3:]
            cells -= tail.count(b"<c ") + tail.count(b"<c>")
            values -= tail.count(b"<v>") + tail.count(b"<is>")
        cells += tail.count(b"<c ") + tail.count(b"<c>")
        values += tail.count(b"<v>") + tail.count(b"<is>")
print(cells, values)
PY
}

results=$work/results
: > "$results"
for files in "${counts[@]}"; do
  inputs=()
  for ((i = 1; i <= files; ++i)); do inputs+=("$(printf '%s/src_%04d.xlsx' "$data" "$i")"); done
  input_counts=$data/counts_$files
  if [[ ! -f $input_counts ]]; then count_cells "${inputs[@]}" > "$input_counts"; fi
  out=$work/out_$files.xlsx
  echo "== scaling: merge-book over $files workbooks ($((files * rows * cols)) cells), $runs run(s)"
  for ((run = 1; run <= runs; ++run)); do
    rm -f "$out"
    /usr/bin/time -v -o "$work/time_${files}_$run" "$cli" merge-book -o "$out" "${inputs[@]}" > "$work/stdout_$files" 2>&1 || {
      echo "bench/scaling: merge-book over $files workbooks failed:" >&2
      tail -n 20 "$work/stdout_$files" >&2
      exit 1
    }
  done
  output_counts=$(count_cells "$out")
  dump_counts=-
  if [[ $files == "${counts[0]}" ]]; then
    dump_counts=$("$cli" dump "$out" | awk -F'\t' '{ ++cells } $3 != "" { ++values } END { print cells + 0, values + 0 }')
  fi
  echo "$files $(cat "$input_counts") $output_counts ${dump_counts// /,}" >> "$results"
  rm -f "$out"
done

"$py" - "$work" "$results" "$rows" "$cols" "$runs" <<'PY'
import os, re, sys
work, results, rows, cols, runs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])

def timing(path):
    text = open(path).read()
    field = lambda name: re.search(rf"{name}: (.*)", text).group(1).strip()
    clock = [float(part) for part in field(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\)").split(":")]
    wall = sum(value * 60 ** power for power, value in enumerate(reversed(clock)))
    cpu = float(field(r"User time \(seconds\)")) + float(field(r"System time \(seconds\)"))
    return wall, cpu, int(field(r"Maximum resident set size \(kbytes\)")) * 1024

sizes, ok = [], True
for line in open(results):
    files, in_cells, in_values, out_cells, out_values, dump = line.split()
    files, in_cells, in_values, out_cells, out_values = map(int, (files, in_cells, in_values, out_cells, out_values))
    measured = [timing(os.path.join(work, f"time_{files}_{run}")) for run in range(1, runs + 1)]
    cells = files * rows * cols
    sizes.append({"files": files, "cells": cells, "wall": min(m[0] for m in measured),
                  "cpu": min(m[1] for m in measured), "peak": max(m[2] for m in measured)})
    # One blank cell starts each workbook's separator row; every value arrives.
    expected = (in_cells + files, in_values)
    problems = []
    if in_cells != cells:
        problems.append(f"the inputs hold {in_cells:,} cells, not {cells:,}")
    if (out_cells, out_values) != expected:
        problems.append(f"the output holds {out_cells:,} cells, {out_values:,} values; "
                        f"expected {expected[0]:,} cells ({in_cells:,} + {files} separators), {expected[1]:,} values")
    if dump != "-" and tuple(map(int, dump.split(","))) != (out_cells, out_values):
        problems.append(f"talvor-cli dump counts {dump} (cells,values), the sheet XML {out_cells},{out_values}")
    sizes[-1]["check"] = "; ".join(problems) or (
        f"output ok: {out_cells:,} cells, {out_values:,} values" + (" (dump agrees)" if dump != "-" else ""))
    ok &= not problems

base = sizes[0]
print(f"\n== scaling summary (merge-book; workbooks of {rows} x {cols} cells; best of {runs} runs, "
      f"per-cell ratios against the smallest size, {base['cells'] / 1e6:g} M cells)")
print(f"{'cells':>11} {'files':>5} {'wall s':>8} {'cpu s':>8} {'peak MiB':>9} {'ns/cell':>8} {'x base':>6} "
      f"{'B/cell':>7} {'x base':>6}")
for s in sizes:
    s["ns"] = s["cpu"] / s["cells"] * 1e9
    s["bytes"] = s["peak"] / s["cells"]
    print(f"{s['cells']:11,} {s['files']:5} {s['wall']:8.2f} {s['cpu']:8.2f} {s['peak'] / 2**20:9.1f} "
          f"{s['ns']:8.0f} {s['ns'] / base['ns']:6.2f} {s['bytes']:7.1f} {s['bytes'] / base['bytes']:6.2f}")
for s in sizes:
    print(f"{s['cells'] / 1e6:g} M cells: {s['check']}")
for label, key in (("CPU time per cell", "ns"), ("peak memory per cell", "bytes")):
    values = [s[key] for s in sizes]
    spread = max(values) / min(values)
    met = spread <= 1.5
    ok &= met
    print(f"{label}: largest / smallest = {spread:.2f} (target <= 1.5): {'ok' if met else 'MISSED'}")
wall_ns = [s["wall"] / s["cells"] * 1e9 for s in sizes]
print(f"wall time per cell, for reference: {', '.join(f'{v:.0f}' for v in wall_ns)} ns "
      f"(largest / smallest {max(wall_ns) / min(wall_ns):.2f})")
sys.exit(0 if ok else 1)
PY
