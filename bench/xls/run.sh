#!/usr/bin/env bash
# Reading a legacy workbook: a .xls of 1,000,000 cells (50,000 rows x 20
# columns, half text, half numbers) written by LibreOffice, read by our reader,
# by python3-xlrd in the same run, and by our XLSX reader on the same workbook
# saved by LibreOffice as .xlsx. Prints cells per second (wall and CPU time)
# and peak memory per cell (/usr/bin/time -v); fails when a target is missed:
# at least as fast per cell (CPU) as our XLSX reader, at least 20x xlrd, and
# no more memory per cell than the XLSX reader.
#
# Environment: TALVOR_BUILD_DIR (default <repo>/build), XLS_BENCH_ROWS (50000).
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

bench=$build/bench/xlsx/xlsx_bench
rows=${XLS_BENCH_ROWS:-50000}

bench_needs "$bench"
bench_workdir

echo "== xls: $rows rows x 20 columns, written by LibreOffice"
"$py" "$here/xls_job.py" make "$work/source.xlsx" "$rows"
soffice --headless "-env:UserInstallation=file://$work/profile" --convert-to xls --outdir "$work/xls" \
  "$work/source.xlsx" >/dev/null 2>&1
soffice --headless "-env:UserInstallation=file://$work/profile" --convert-to xlsx --outdir "$work/twin" \
  "$work/xls/source.xls" >/dev/null 2>&1
[[ -f $work/xls/source.xls && -f $work/twin/source.xlsx ]] || { echo "bench/xls: LibreOffice wrote nothing" >&2; exit 1; }

measure() {  # measure NAME COMMAND...: its output in NAME.out, its peak memory in NAME.peak (KiB)
  local name=$1
  shift
  /usr/bin/time -v -o "$work/$name.time" "$@" > "$work/$name.out"
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/$name.time" > "$work/$name.peak"
  sed "s/^/$name: /" "$work/$name.out"
}
measure talvor-xls "$bench" read "$work/xls/source.xls"
measure talvor-xlsx "$bench" read "$work/twin/source.xlsx"
measure xlrd "$py" "$here/xls_job.py" read "$work/xls/source.xls"

"$py" - "$work" <<'PY'
import os, sys
work = sys.argv[1]

def phase(name):
    f = open(os.path.join(work, name + ".out")).readline().split()
    # read <cells> cells <wall> s <rate> cells/s cpu <cpu> s <rate> cells/s
    return {"cells": int(f[1]), "wall": float(f[3]), "cpu": float(f[8])}

def peak(name):
    return int(open(os.path.join(work, name + ".peak")).read()) * 1024

ok = True
def check(label, value, target, better):
    global ok
    met = value >= target if better == "higher" else value <= target
    ok &= met
    print(f"  {label:44s} {value:14,.2f}   target {'>=' if better == 'higher' else '<='} {target:,.2f}   {'ok' if met else 'MISSED'}")

xls, xlsx, xlrd = phase("talvor-xls"), phase("talvor-xlsx"), phase("xlrd")
print(f"== xls results ({xls['cells']:,} cells)")
for label, p, name in (("xls", xls, "talvor-xls"), ("xlsx twin", xlsx, "talvor-xlsx"), ("xlrd", xlrd, "xlrd")):
    print(f"  {label:10s} wall {p['wall']:.3f} s = {p['cells'] / p['wall']:12,.0f} cells/s   "
          f"cpu {p['cpu']:.3f} s = {p['cells'] / p['cpu']:12,.0f} cells/s   peak {peak(name) / p['cells']:.0f} bytes/cell")
rate = lambda p: p["cells"] / p["cpu"]
check("xls cells/s over our xlsx reader's (cpu)", rate(xls) / rate(xlsx), 1.0, "higher")
check("xls cells/s over xlrd's (cpu)", rate(xls) / rate(xlrd), 20.0, "higher")
check("xls bytes/cell over our xlsx reader's", (peak("talvor-xls") / xls["cells"]) / (peak("talvor-xlsx") / xlsx["cells"]), 1.0, "lower")
sys.exit(0 if ok else 1)
PY
