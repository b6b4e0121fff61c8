#!/usr/bin/env bash
# Whole-process benchmark of talvor-cli table-to-row and extract against the
# same jobs done by openpyxl (and, for extract, by pandas), measured in the
# same run: wall time (hyperfine) and peak memory (/usr/bin/time -v). The
# engines' trace lines go to /dev/null, as hyperfine sends standard output there.
#
#   table-to-row  1,000 small forms, 10 picked cells each
#   extract       3 books of 100,000 rows, joined on a key column, 3 data columns each
#
# Targets: table-to-row >= 20x openpyxl; extract >= 25x the openpyxl streaming
# script and >= 40x the pandas script, with peak memory at most pandas' and at
# most openpyxl's. All three must make the same table.
#
# Environment: TALVOR_BUILD_DIR (default <repo>/build), RULE_BENCH_FORMS (1000),
# RULE_BENCH_ROWS (100000), RULE_BENCH_RUNS (3 for talvor-cli; openpyxl runs
# once), RULE_BENCH_DATA (a folder to keep the generated inputs in between
# runs; a temporary one by default).
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

forms=${RULE_BENCH_FORMS:-1000}
rows=${RULE_BENCH_ROWS:-100000}
runs=${RULE_BENCH_RUNS:-3}

bench_needs "$cli"
bench_workdir
data=${RULE_BENCH_DATA:-$work/data}
stamp="$forms forms, $rows rows"
if [[ ! -f $data/made || $(cat "$data/made") != "$stamp" ]]; then
  echo "== rule engines: writing $stamp into $data"
  rm -rf "$data"
  "$py" "$here/make_data.py" "$data" "$forms" "$rows"
  echo "$stamp" > "$data/made"
fi
form_inputs=$(printf '%q ' "$data"/forms/*.xlsx)
join_inputs=$(printf '%q ' "$data"/join/A.xlsx "$data"/join/B.xlsx "$data"/join/C.xlsx)

talvor_rows="$cli table-to-row -r $data/forms.rules -o $work/talvor_rows.xlsx $form_inputs"
talvor_join="$cli extract -r $data/join.rules -o $work/talvor_join.xlsx $join_inputs"
openpyxl_rows="$py $here/openpyxl_table_to_row.py $work/openpyxl_rows.xlsx $form_inputs"
openpyxl_join="$py $here/openpyxl_extract.py $work/openpyxl_join.xlsx $join_inputs"
pandas_join="$py $here/pandas_extract.py $work/pandas_join.xlsx $join_inputs"
# An existing output would be updated rather than made, so every run starts without one.
clean="rm -f $work/talvor_rows.xlsx $work/talvor_join.xlsx $work/openpyxl_rows.xlsx $work/openpyxl_join.xlsx $work/pandas_join.xlsx"

hyperfine --style basic --warmup 1 --runs "$runs" --prepare "$clean" --export-json "$work/talvor.json" \
  -n table-to-row "$talvor_rows" -n extract "$talvor_join"
hyperfine --style basic --runs 1 --prepare "$clean" --export-json "$work/openpyxl.json" \
  -n openpyxl-table-to-row "$openpyxl_rows" -n openpyxl-extract "$openpyxl_join" -n pandas-extract "$pandas_join"

peak() {  # as bench_peak, from a clean start
  bash -c "$clean"
  bench_peak "$@"
}
peak table-to-row "$talvor_rows"
peak extract "$talvor_join"
peak openpyxl-table-to-row "$openpyxl_rows"
peak openpyxl-extract "$openpyxl_join"
peak pandas-extract "$pandas_join"

# Both tools must have made the same table: the same rows in the same order.
bash -c "$talvor_rows" >/dev/null
bash -c "$talvor_join" >/dev/null
bash -c "$openpyxl_rows"
bash -c "$openpyxl_join"
bash -c "$pandas_join"

"$py" - "$work" "$forms" "$rows" <<'PY'
import json, os, sys
import openpyxl
work, forms, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])

def table(name):
    # Rows as value tuples; trailing empty cells (read-only mode pads rows to the
    # sheet's dimension) and the number type (3 or 3.0) do not count.
    sheet = openpyxl.load_workbook(os.path.join(work, name), read_only=True)["Sheet1"]
    rows = []
    for row in sheet.iter_rows(values_only=True):
        values = ["" if v is None else (int(v) if isinstance(v, float) and v.is_integer() else v) for v in row]
        while values and values[-1] == "":
            values.pop()
        rows.append(tuple(values))
    return rows

same = {job: table(f"talvor_{job}.xlsx") == table(f"openpyxl_{job}.xlsx") for job in ("rows", "join")}
same["pandas"] = table("talvor_join.xlsx") == table("pandas_join.xlsx")
times = {}
for name in ("talvor.json", "openpyxl.json"):
    for result in json.load(open(os.path.join(work, name)))["results"]:
        times[result["command"]] = result["mean"]
peak = {n: int(open(os.path.join(work, n + ".peak")).read())
        for n in ("table-to-row", "extract", "openpyxl-table-to-row", "openpyxl-extract", "pandas-extract")}
print(f"\n== rule engines summary ({forms} forms; 3 books of {rows:,} rows)")
print(f"{'job':22} {'mean s':>9} {'peak MiB':>9}")
for name in ("table-to-row", "openpyxl-table-to-row", "extract", "openpyxl-extract", "pandas-extract"):
    print(f"{name:22} {times[name]:9.3f} {peak[name] / 1024:9.1f}")
ok = True
# (ours, yardstick, which table, speed target, highest peak memory as a share of the yardstick's)
for ours, theirs, job, target, memory in (("table-to-row", "openpyxl-table-to-row", "rows", 20, None),
                                          ("extract", "openpyxl-extract", "join", 25, 1.0),
                                          ("extract", "pandas-extract", "pandas", 40, 1.0)):
    speed = times[theirs] / times[ours]
    share = peak[ours] / peak[theirs]
    met = speed >= target and same[job] and (memory is None or share <= memory)
    ok = ok and met
    limit = f" (target <= {memory:.1f})" if memory is not None else ""
    print(f"{ours} vs {theirs}: {speed:.1f}x faster (target >= {target}x), peak memory {share:.2f} of its{limit}, "
          f"same table: {same[job]}: {'ok' if met else 'MISSED'}")
sys.exit(0 if ok else 1)
PY
