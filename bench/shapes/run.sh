#!/usr/bin/env bash
# talvor-cli and the workbook layer on the three shapes users' workbooks come
# in (make_shapes.py: shared strings, inline strings, styled forms), against
# the compression floor of the same job and the openpyxl and pandas
# yardsticks, all measured in the same run.
#
#   merge-book, merge-sheets  FILES books of ROWS x COLS cells
#   extract                   3 books of JOIN_ROWS rows x 4 columns joined on a text key
#   read, rmw                 one book of FILES*ROWS x COLS (bench/xlsx's xlsx_bench:
#                             read every cell; change every 10th row and write)
#
# Per job and shape: wall, user and system time and peak memory (/usr/bin/time,
# the median of RUNS runs; yardsticks run once), the floor (compression_floor:
# inflating every input part and deflating every written part at the level we
# write), CPU time over the floor, and the targets:
#   merge-book, merge-sheets  CPU <= 2x the floor; peak <= 0.15 of openpyxl's
#   extract                   >= 40x pandas and >= 25x openpyxl (wall); peak <= 0.5 of pandas'
#   read / rmw                >= 6 M / 4 M cells per CPU second
#   every job of ours         system time <= a fifth of user time
# Fails when a target is missed.
#
# Environment: TALVOR_BUILD_DIR, SHAPES_FILES (10), SHAPES_ROWS (10000),
# SHAPES_COLS (10), SHAPES_JOIN_ROWS (100000), SHAPES_RUNS (3),
# SHAPES (shared inline styled), SHAPES_YARDSTICKS (1; 0 skips openpyxl and
# pandas and the targets relative to them), SHAPES_DATA (a folder to keep the
# generated inputs in between runs; a temporary one by default).
. "$(dirname "${BASH_SOURCE[0]}")/../common.sh"

files=${SHAPES_FILES:-10}
rows=${SHAPES_ROWS:-10000}
cols=${SHAPES_COLS:-10}
join_rows=${SHAPES_JOIN_ROWS:-100000}
runs=${SHAPES_RUNS:-3}
shapes=${SHAPES:-shared inline styled}
yardsticks=${SHAPES_YARDSTICKS:-1}
floor=$build/bench/shapes/compression_floor
xlsx_bench=$build/bench/xlsx/xlsx_bench

bench_needs "$cli" "$floor" "$xlsx_bench"
if ((yardsticks)); then
  bench_needs_python openpyxl
  bench_needs_python pandas
fi
bench_workdir
data=${SHAPES_DATA:-$work/data}
stamp="$files x $rows x $cols, join $join_rows"
if [[ ! -f $data/made || $(cat "$data/made") != "$stamp" ]]; then
  echo "== shapes: writing $stamp into $data"
  rm -rf "$data"
  "$py" "$here/make_shapes.py" "$data" "$files" "$rows" "$cols" "$join_rows"
  echo "$stamp" > "$data/made"
fi

out=$work/out
mkdir -p "$out"
# An existing output of extract is updated rather than made, so every run starts without one.
clean="rm -f $out/*"

for shape in $shapes; do
  echo "== shapes: $shape"
  in=$data/$shape
  stack=$(printf '%q ' "$in"/stack/*.xlsx)
  join="$in/join/A.xlsx $in/join/B.xlsx $in/join/C.xlsx"

  bench_measure "$shape.merge-book" "$runs" "$cli merge-book -o $out/book.xlsx $stack" "$clean"
  "$floor" "$in"/stack/*.xlsx -- "$out/book.xlsx" > "$work/$shape.merge-book.floor"
  bench_measure "$shape.merge-sheets" "$runs" "$cli merge-sheets -o $out/sheets.xlsx $stack" "$clean"
  "$floor" "$in"/stack/*.xlsx -- "$out/sheets.xlsx" > "$work/$shape.merge-sheets.floor"
  bench_measure "$shape.extract" "$runs" "$cli extract -r $in/join.rules -o $out/join.xlsx $join" "$clean"
  "$floor" $join -- "$out/join.xlsx" > "$work/$shape.extract.floor"
  bench_measure "$shape.read" "$runs" "$xlsx_bench read $in/one.xlsx" "$clean"
  "$floor" "$in/one.xlsx" > "$work/$shape.read.floor"
  bench_measure "$shape.rmw" "$runs" "$xlsx_bench rmw $in/one.xlsx $out/rmw.xlsx" "$clean"
  "$floor" "$in/one.xlsx" -- "$out/rmw.xlsx" > "$work/$shape.rmw.floor"

  if ((yardsticks)); then
    bench_measure "$shape.openpyxl-book" 1 "$py $root/bench/stacking/openpyxl_stack.py book $out/y.xlsx $stack" "$clean"
    bench_measure "$shape.openpyxl-sheets" 1 "$py $root/bench/stacking/openpyxl_stack.py sheets $out/y.xlsx $stack" "$clean"
    bench_measure "$shape.openpyxl-extract" 1 "$py $root/bench/rule_engines/openpyxl_extract.py $out/y.xlsx $join" "$clean"
    bench_measure "$shape.pandas-extract" 1 "$py $root/bench/rule_engines/pandas_extract.py $out/y.xlsx $join" "$clean"
    bench_measure "$shape.openpyxl-rmw" 1 "$py $root/bench/xlsx/openpyxl_job.py rmw $in/one.xlsx $out/y.xlsx" "$clean"
  fi
done

"$py" "$here/summary.py" "$work" "$files" "$rows" "$cols" "$join_rows" "$yardsticks" $shapes
