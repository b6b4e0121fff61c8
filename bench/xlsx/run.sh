#!/usr/bin/env bash
# The workbook layer against openpyxl on the same jobs, in the same run: read a
# workbook of 1,000,000 cells (half text, half numbers, every 7th row styled,
# a merged range every 1000 rows), and read-modify-write it. Prints cells per
# second (wall and CPU time), peak memory per cell (/usr/bin/time -v) and the
# speed-up over openpyxl; fails when a target is missed. Speed targets are
# judged on CPU time, which other work on a shared machine does not inflate.
#
# Environment: TALVOR_BUILD_DIR (default <repo>/build), XLSX_BENCH_ROWS
# (100000 rows of 10 cells), XLSX_BENCH_OPENPYXL (1; 0 skips openpyxl).
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

bench=$build/bench/xlsx/xlsx_bench
rows=${XLSX_BENCH_ROWS:-100000}
with_openpyxl=${XLSX_BENCH_OPENPYXL:-1}

bench_needs "$bench"
bench_workdir

echo "== xlsx: $rows rows x 10 columns"
"$bench" make "$work/in.xlsx" "$rows" | tee "$work/make.out"

measure() {  # measure NAME COMMAND...: its output in NAME.out, its peak memory in NAME.peak (KiB)
  local name=$1
  shift
  /usr/bin/time -v -o "$work/$name.time" "$@" > "$work/$name.out"
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/$name.time" > "$work/$name.peak"
  sed "s/^/$name: /" "$work/$name.out"
}
measure talvor-read "$bench" read "$work/in.xlsx"
measure talvor-rmw "$bench" rmw "$work/in.xlsx" "$work/talvor-out.xlsx"
if [[ $with_openpyxl == 1 ]]; then
  measure openpyxl-read "$py" "$here/openpyxl_job.py" read "$work/in.xlsx"
  measure openpyxl-rmw "$py" "$here/openpyxl_job.py" rmw "$work/in.xlsx" "$work/openpyxl-out.xlsx"
fi

"$py" - "$work" "$with_openpyxl" <<'PY'
import os, sys
work, with_openpyxl = sys.argv[1], sys.argv[2] == "1"

def phases(name):
    result = {}
    for line in open(os.path.join(work, name + ".out")):
        f = line.split()
        # <phase> <cells> cells <wall> s <rate> cells/s cpu <cpu> s <rate> cells/s
        result[f[0]] = {"cells": int(f[1]), "wall": float(f[3]), "cpu": float(f[8])}
    return result

def peak(name):
    return int(open(os.path.join(work, name + ".peak")).read()) * 1024

ok = True
def check(label, value, target, better):
    global ok
    met = value >= target if better == "higher" else value <= target
    ok &= met
    print(f"  {label:44s} {value:14,.0f}   target {'>=' if better == 'higher' else '<='} {target:,.0f}   {'ok' if met else 'MISSED'}")

read, rmw = phases("talvor-read"), phases("talvor-rmw")
cells = read["read"]["cells"]
print(f"== xlsx results ({cells:,} cells)")
for label, p in (("read", read["read"]), ("rmw: read", rmw["read"]), ("rmw: write", rmw["write"])):
    print(f"  {label:12s} wall {p['wall']:.3f} s = {p['cells'] / p['wall']:12,.0f} cells/s   "
          f"cpu {p['cpu']:.3f} s = {p['cells'] / p['cpu']:12,.0f} cells/s")
rmw_cpu = sum(p["cpu"] for p in rmw.values())
print(f"  {'rmw: job':12s} cpu {rmw_cpu:.3f} s = {rmw['write']['cells'] / rmw_cpu:12,.0f} cells/s (read, modify and write)")
check("reading, cells/s (cpu)", read["read"]["cells"] / read["read"]["cpu"], 4_000_000, "higher")
check("writing, cells/s (cpu)", rmw["write"]["cells"] / rmw["write"]["cpu"], 1_500_000, "higher")
check("read-modify-write, whole job, cells/s (cpu)", rmw["write"]["cells"] / rmw_cpu, 4_000_000, "higher")
check("peak memory reading, bytes/cell", peak("talvor-read") / cells, 150, "lower")
check("peak memory read-modify-write, bytes/cell", peak("talvor-rmw") / rmw["write"]["cells"], 100, "lower")
if with_openpyxl:
    oread, ormw = phases("openpyxl-read"), phases("openpyxl-rmw")
    def total(p, key):
        return sum(v[key] for v in p.values())
    for label, ours, theirs in (("read", read, oread), ("read-modify-write", rmw, ormw)):
        print(f"  openpyxl {label}: wall {total(theirs, 'wall'):.2f} s, cpu {total(theirs, 'cpu'):.2f} s; "
              f"talvor wall {total(ours, 'wall'):.3f} s, cpu {total(ours, 'cpu'):.3f} s")
        check(f"speed-up over openpyxl, {label} (cpu)", total(theirs, "cpu") / total(ours, "cpu"), 20, "higher")
    print(f"  openpyxl peak memory: read {peak('openpyxl-read') / cells:,.0f} bytes/cell, "
          f"read-modify-write {peak('openpyxl-rmw') / cells:,.0f} bytes/cell")
sys.exit(0 if ok else 1)
PY
