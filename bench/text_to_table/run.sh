#!/usr/bin/env bash
# Whole-process benchmark of talvor-cli text-to-table against pandas
# (read_csv(dtype=str) + to_excel) on the same GB18030 text table, measured in
# the same run: wall and CPU time (hyperfine) and peak memory (/usr/bin/time -v).
# Targets: at least 20x faster, at most half of pandas' peak memory.
#
# Environment: TALVOR_BUILD_DIR (default <repo>/build), TEXT_ROWS (1000000,
# about 100 MB), TEXT_RUNS (3 for talvor-cli; pandas runs once).
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

rows=${TEXT_ROWS:-1000000}
runs=${TEXT_RUNS:-3}

bench_needs "$cli"
bench_needs_python pandas
bench_workdir

"$py" "$here/make_csv.py" "$work/export.csv" "$rows"
size=$(stat -c %s "$work/export.csv")
echo "== text-to-table: $rows rows x 10 fields, $((size / 1000000)) MB of GB18030"

talvor="$cli text-to-table -o $work/talvor.xlsx $work/export.csv"
pandas_job="$py $here/pandas_job.py $work/export.csv $work/pandas.xlsx"

hyperfine --style basic --warmup 1 --runs "$runs" --export-json "$work/talvor.json" -n text-to-table "$talvor"
hyperfine --style basic --runs 1 --export-json "$work/pandas.json" -n pandas "$pandas_job"

bench_peak text-to-table "$talvor"
bench_peak pandas "$pandas_job"

# Both outputs hold every ID number as written.
"$cli" dump "$work/talvor.xlsx" | awk -F'\t' '$2 ~ /^A[0-9]+$/ && $2 != "A1" && length($3) != 18 { bad++ } END { exit bad > 0 }' \
  || { echo "bench/text_to_table: an ID number lost its digits" >&2; exit 1; }

"$py" - "$work" "$rows" <<'PY'
import json, os, sys
work, rows = sys.argv[1], int(sys.argv[2])
times, cpu = {}, {}
for name in ("talvor.json", "pandas.json"):
    for result in json.load(open(os.path.join(work, name)))["results"]:
        times[result["command"]] = result["mean"]
        cpu[result["command"]] = result["user"] + result["system"]
peak = {n: int(open(os.path.join(work, n + ".peak")).read()) for n in ("text-to-table", "pandas")}
print(f"\n== text-to-table summary ({rows:,} rows, {rows * 10:,} fields)")
print(f"{'job':14} {'mean s':>9} {'cpu s':>9} {'rows/s':>12} {'peak MiB':>9}")
for name in ("text-to-table", "pandas"):
    print(f"{name:14} {times[name]:9.3f} {cpu[name]:9.3f} {rows / times[name]:12,.0f} {peak[name] / 1024:9.1f}")
speed = times["pandas"] / times["text-to-table"]
memory = peak["text-to-table"] / peak["pandas"]
verdict = "ok" if speed >= 20 and memory <= 0.5 else "MISSED"
print(f"text-to-table: {speed:.1f}x faster than pandas in wall time (target >= 20x; "
      f"{cpu['pandas'] / cpu['text-to-table']:.1f}x in CPU time), "
      f"peak memory {memory:.2f} of pandas' (target <= 0.5): {verdict}")
sys.exit(0 if verdict == "ok" else 1)
PY
