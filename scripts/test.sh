#!/usr/bin/env bash
# Installs what is missing, builds both architectures and the host tests, runs every test.
# Ends with "N passed, N failed"; exits non-zero when any test fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh || exit 1
bash scripts/build.sh i686 || exit 1

# The host tests and the 64-bit build are built at low priority while the
# release build's tests run under Wine, which mostly wait: the tests keep the
# processor whenever they want it.
mkdir -p build/logs
(
  set -e
  if [ ! -f build/native/build.ninja ]; then
    cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  echo "== building host tests"
  nice -n 19 cmake --build build/native -j "$(nproc)"
  nice -n 19 bash scripts/build.sh x86_64
) >build/logs/background-build.log 2>&1 &
background_build=$!

passed=0; failed=0; skipped=0
tally() {  # reads ctest's summary line from a log; a run without one counts as a failure
  local line total bad skip
  line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1)
  if [ -z "$line" ]; then failed=$((failed + 1)); return; fi
  bad=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
  total=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
  skip=$(grep -cE '^[[:space:]]+[0-9]+ - .*\(Skipped\)$' "$1" || true)
  passed=$((passed + total - bad - skip)); failed=$((failed + bad)); skipped=$((skipped + skip))
}

# Under Wine a test program now and then dies before it prints anything (about
# once in a few hundred starts). Such a test runs once more; every test that
# needed it is named, so a real fault that comes and goes still shows.
retried() {
  local names
  names=$(grep -E '\*\*\*(Failed|Exception)' "$1" | sed -E 's/.*Test +#[0-9]+: ([^ ]+) .*/\1/' | sort -u)
  [ -n "$names" ] && { echo "== failed once, then run again:"; echo "$names"; } || true
}

. scripts/wine-env.sh
SORVALEN_OWN_DISPLAY=1 wine_start
trap 'wine_stop; kill $background_build 2>/dev/null' EXIT
wine_check_builds "$root" i686:32 || { echo "0 passed, 1 failed"; exit 1; }

# The release build is 32-bit: every Windows and end-to-end test runs against it.
echo "== Windows and end-to-end tests under Wine: i686 (the release build)"
ctest --test-dir build/i686 --output-on-failure --timeout 180 --repeat until-pass:2 2>&1 | tee build/logs/wine-i686.log
tally build/logs/wine-i686.log; retried build/logs/wine-i686.log

if ! wait $background_build; then
  cat build/logs/background-build.log
  echo "$passed passed, $((failed + 1)) failed, $skipped skipped"
  exit 1
fi
echo "== host tests"
ctest --test-dir build/native --output-on-failure --timeout 120 -j 2 2>&1 | tee build/logs/native.log
tally build/logs/native.log

wine_check_builds "$root" x86_64:64 || { echo "0 passed, 1 failed"; exit 1; }
# The same source on 64-bit Windows: its Windows test layer.
echo "== Windows tests under Wine: x86_64"
ctest --test-dir build/x86_64 --output-on-failure --timeout 180 --repeat until-pass:2 -E '^e2e\.' 2>&1 | tee build/logs/wine-x86_64.log
tally build/logs/wine-x86_64.log; retried build/logs/wine-x86_64.log
wine_stop
trap - EXIT

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
