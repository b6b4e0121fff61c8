#!/usr/bin/env bash
# scripts/build against a stand-in cmake that records its calls: a folder that
# "run" configures leaves the tests and benchmarks out (so it needs no test
# package) and builds only the programs; "test" turns them on in the same
# folder; a folder with tests on keeps them when "run" builds in it again.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# Configuring writes the folder's cache from the -D options given; building is only recorded.
cat >"$work/bin/cmake" <<STUB
#!/usr/bin/env bash
echo "\$*" >>"$work/cmake.log"
if [[ "\$1" == --build ]]; then exit 0; fi
if [[ "\$1" == -S ]]; then dir=\$4; else dir=\$1; fi
mkdir -p "\$dir"; touch "\$dir/build.ninja" "\$dir/CMakeCache.txt"
for arg in "\$@"; do
  if [[ "\$arg" =~ ^-D(TALVOR_BUILD_[A-Z]+)=(.*)\$ ]]; then
    sed -i "/^\${BASH_REMATCH[1]}:BOOL=/d" "\$dir/CMakeCache.txt"
    echo "\${BASH_REMATCH[1]}:BOOL=\${BASH_REMATCH[2]}" >>"\$dir/CMakeCache.txt"
  fi
done
STUB
chmod +x "$work/bin/cmake"
export PATH="$work/bin:$PATH" TALVOR_BUILD_DIR="$work/build"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
calls() { cat "$work/cmake.log" 2>/dev/null; }

rm -f "$work/cmake.log"
"$repo/scripts/build" run >/dev/null
grep -q -- "-S . -B $work/build .*-DTALVOR_BUILD_TESTS=OFF -DTALVOR_BUILD_BENCH=OFF" <<<"$(calls)" ||
  fail "run did not configure a new folder without tests and benchmarks: $(calls)"
grep -qx -- "--build $work/build -j [0-9]* --target talvor-cli talvor" <<<"$(calls)" ||
  fail "run did not build just the two programs: $(calls)"

rm -f "$work/cmake.log"
"$repo/scripts/build" test >/dev/null
grep -qx -- "$work/build -DTALVOR_BUILD_TESTS=ON -DTALVOR_BUILD_BENCH=ON" <<<"$(calls)" ||
  fail "test did not turn the tests and benchmarks on in the folder run made: $(calls)"
grep -qx -- "--build $work/build -j [0-9]*" <<<"$(calls)" || fail "test did not build everything: $(calls)"

rm -f "$work/cmake.log"
"$repo/scripts/build" test >/dev/null
[[ "$(calls)" != *-D* ]] || fail "test configured again a folder that has everything on: $(calls)"

rm -f "$work/cmake.log"
"$repo/scripts/build" run >/dev/null
[[ "$(calls)" != *-D* ]] || fail "run turned the tests off in a folder that has them: $(calls)"
grep -q "^TALVOR_BUILD_TESTS:BOOL=ON" "$work/build/CMakeCache.txt" || fail "the folder lost its tests"

if "$repo/scripts/build" nonsense >/dev/null 2>&1; then fail "an unknown command was accepted"; fi

((failures == 0)) && echo "build: all checks passed"
exit "$((failures > 0))"
