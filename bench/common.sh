# What every bench/<name>/run.sh starts with; sourced as its first line:
#
#   . "$(dirname "${BASH_SOURCE[0]}")/../common.sh"
#
# Sets here (the benchmark's folder), bench_name (its name), root (the
# repository), build (TALVOR_BUILD_DIR, default <repo>/build), cli
# (talvor-cli) and py (Debian's python3, where openpyxl and pandas are), and
# gives:
#   bench_needs PROGRAM...     stop, naming the program to build, when one is missing
#   bench_needs_python MODULE  stop, naming the Debian package, when python3 lacks it
#   bench_workdir              work: a temporary folder removed when the script ends
#   bench_peak NAME COMMAND    peak resident memory (KiB) of one run of COMMAND, in $work/NAME.peak
#   bench_measure NAME RUNS COMMAND [PREPARE]
#                              RUNS runs of COMMAND (each after PREPARE); the median
#                              run's "wall user system peak" (seconds, KiB) in $work/NAME.measure
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
bench_name=$(basename "$here")
root=$(cd "$here/../.." && pwd)
build=${TALVOR_BUILD_DIR:-$root/build}
cli=$build/src/talvor-cli
py=/usr/bin/python3

bench_needs() {
  local program
  for program in "$@"; do
    if [[ ! -x $program ]]; then
      echo "bench/$bench_name: $program not found; build it first (TALVOR_BUILD_DIR=...)" >&2
      exit 1
    fi
  done
}

bench_needs_python() {
  if ! "$py" -c "import $1" 2>/dev/null; then
    echo "bench/$bench_name: $1 is missing (scripts/setup test installs python3-$1)" >&2
    exit 1
  fi
}

bench_workdir() {
  work=$(mktemp -d "/tmp/talvor-bench-$bench_name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

bench_peak() {
  /usr/bin/time -v -o "$work/$1.time" bash -c "$2" >/dev/null 2>&1
  awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$work/$1.time" > "$work/$1.peak"
}

bench_measure() {
  local name=$1 runs=$2 command=$3 prepare=${4:-true} run
  : > "$work/$name.runs"
  for ((run = 0; run < runs; run++)); do
    bash -c "$prepare"
    if ! /usr/bin/time -f '%e %U %S %M' -o "$work/$name.one" bash -c "$command" >/dev/null 2>"$work/$name.err"; then
      echo "bench/$bench_name: $name failed:" >&2
      cat "$work/$name.err" >&2
      exit 1
    fi
    cat "$work/$name.one" >> "$work/$name.runs"
  done
  sort -n -k1,1 "$work/$name.runs" | sed -n "$(((runs + 1) / 2))p" > "$work/$name.measure"
}
