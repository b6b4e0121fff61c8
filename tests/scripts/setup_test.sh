#!/usr/bin/env bash
# scripts/setup against stand-ins for dpkg-query, apt-get and sudo: which
# packages each command installs, and that a machine with everything present
# gets no install and no output.
set -euo pipefail
setup=$(cd "$(dirname "$0")/../.." && pwd)/scripts/setup
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"

# dpkg-query -W -f=... NAME: installed when NAME is a line of $work/installed.
cat >"$work/bin/dpkg-query" <<STUB
#!/usr/bin/env bash
grep -qxF "\${!#}" "$work/installed" && printf 'install ok installed' && exit 0
exit 1
STUB
# apt-get records what it was asked and installs it.
cat >"$work/bin/apt-get" <<STUB
#!/usr/bin/env bash
echo "\$*" >>"$work/apt.log"
if [[ "\$1" == install ]]; then
  for arg in "\$@"; do [[ "\$arg" == -* || "\$arg" == install ]] || echo "\$arg" >>"$work/installed"; done
fi
STUB
printf '#!/usr/bin/env bash\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/"*
export PATH="$work/bin:$PATH"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
installed_by() {  # the packages apt-get was asked to install
  sed -n 's/^install -y --no-install-recommends //p' "$work/apt.log" 2>/dev/null | tr ' ' '\n' | sort -u
}

# A bare machine: "run" installs the build and GUI packages and no test tool.
: >"$work/installed"; rm -f "$work/apt.log"
"$setup" run 2>/dev/null
run_set=$(installed_by)
for p in g++ cmake ninja-build libzip-dev libimgui-dev libglfw3-dev fonts-wqy-microhei; do
  grep -qxF "$p" <<<"$run_set" || fail "setup run did not install $p"
done
for p in googletest libgtest-dev libbenchmark-dev python3-openpyxl python3-xlsxwriter libreoffice-calc-nogui \
         xvfb xdotool imagemagick hyperfine time; do
  grep -qxF "$p" <<<"$run_set" && fail "setup run installed the test tool $p"
done

# After "run", "test" installs only the test tools that are missing.
rm -f "$work/apt.log"
"$setup" test 2>/dev/null
test_set=$(installed_by)
for p in googletest libgtest-dev libgmock-dev libbenchmark-dev python3-openpyxl libreoffice-calc-nogui xvfb hyperfine; do
  grep -qxF "$p" <<<"$test_set" || fail "setup test did not install $p"
done
grep -qxF cmake <<<"$test_set" && fail "setup test installed cmake again"

# Everything present: no apt-get at all and nothing printed, for either command.
for command in run test; do
  rm -f "$work/apt.log"
  output=$("$setup" "$command" 2>&1)
  [[ -z "$output" ]] || fail "setup $command printed with everything present: $output"
  [[ ! -e "$work/apt.log" ]] || fail "setup $command ran apt-get with everything present: $(cat "$work/apt.log")"
done

# Empty package lists: the first install fails, the lists are refreshed once, the install is retried.
: >"$work/installed"; rm -f "$work/apt.log"
cat >"$work/bin/apt-get" <<STUB
#!/usr/bin/env bash
echo "\$*" >>"$work/apt.log"
[[ "\$1" == update ]] && touch "$work/updated"
[[ "\$1" == install && ! -e "$work/updated" ]] && exit 100
exit 0
STUB
"$setup" run 2>/dev/null || fail "setup run failed although the retry after the update succeeds"
[[ "$(cut -d' ' -f1 "$work/apt.log" | tr '\n' ' ')" == "install update install " ]] ||
  fail "expected install, update, install; got: $(cut -d' ' -f1 "$work/apt.log" | tr '\n' ' ')"

if "$setup" nonsense 2>/dev/null; then fail "an unknown command was accepted"; fi

((failures == 0)) && echo "setup: all checks passed"
exit "$((failures > 0))"
