#!/usr/bin/env bash
# Whole-process benchmark of talvor-cli mask against openpyxl doing the same
# job (load, mask three columns, save) on the same 1,000,000-cell workbook,
# measured in the same run: wall and CPU time (hyperfine) and peak memory
# (/usr/bin/time -v). Targets: at least 30x faster, at most a fifth of
# openpyxl's peak memory.
#
# Environment: TALVOR_BUILD_DIR (default <repo>/build), MASK_ROWS (100000 rows
# of 10 cells), MASK_RUNS (3 for talvor-cli; openpyxl runs once).
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

rows=${MASK_ROWS:-100000}
runs=${MASK_RUNS:-3}

bench_needs "$cli"
bench_needs_python openpyxl
bench_workdir

# The text-table benchmark's rows (ID numbers, names, phones among ten fields), as a workbook.
"$py" "$root/bench/text_to_table/make_csv.py" "$work/customers.csv" "$rows"
"$cli" text-to-table -o "$work/customers.xlsx" "$work/customers.csv"
echo "== mask: $rows rows x 10 cells, 3 columns masked"

talvor="$cli mask -o $work/out --rule customers!身份证号=id-card --rule customers!姓名=name --rule customers!手机=phone $work/customers.xlsx"
openpyxl_job="$py $here/openpyxl_mask.py $work/customers.xlsx $work/openpyxl.xlsx"

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/talvor.json" -n mask "$talvor"
hyperfine --style basic --runs 1 --export-json "$work/openpyxl.json" -n openpyxl "$openpyxl_job"

bench_peak mask "$talvor"
bench_peak openpyxl "$openpyxl_job"

# Both did the same job: every ID number of the copy keeps only its ends.
"$cli" dump "$work/out/customers_脱敏.xlsx" | awk -F'\t' '$2 ~ /^A[0-9]+$/ && $2 != "A1" && (length($3) != 18 || substr($3, 7, 8) != "********") { bad++ } END { exit bad > 0 }' \
  || { echo "bench/data_mask: an ID number was not masked" >&2; exit 1; }

"$py" - "$work" "$rows" <<'PY'
import json, os, sys
work, rows = sys.argv[1], int(sys.argv[2])
cells = rows * 10
times, cpu = {}, {}
for name in ("talvor.json", "openpyxl.json"):
    for result in json.load(open(os.path.join(work, name)))["results"]:
        times[result["command"]] = result["mean"]
        cpu[result["command"]] = result["user"] + result["system"]
peak = {n: int(open(os.path.join(work, n + ".peak")).read()) for n in ("mask", "openpyxl")}
print(f"\n== mask summary ({cells:,} cells)")
print(f"{'job':10} {'mean s':>9} {'cpu s':>9} {'cells/s':>12} {'peak MiB':>9}")
for name in ("mask", "openpyxl"):
    print(f"{name:10} {times[name]:9.3f} {cpu[name]:9.3f} {cells / times[name]:12,.0f} {peak[name] / 1024:9.1f}")
speed = times["openpyxl"] / times["mask"]
memory = peak["mask"] / peak["openpyxl"]
verdict = "ok" if speed >= 30 and memory <= 0.2 else "MISSED"
print(f"mask: {speed:.1f}x faster than openpyxl in wall time (target >= 30x; "
      f"{cpu['openpyxl'] / cpu['mask']:.1f}x in CPU time), "
      f"peak memory {memory:.2f} of openpyxl's (target <= 0.2): {verdict}")
sys.exit(0 if verdict == "ok" else 1)
PY
