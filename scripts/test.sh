#!/usr/bin/env bash
# Installs what is missing, builds both architectures and the host tests, runs every test.
# Ends with "N passed, N failed"; exits non-zero when any test fails.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh || exit 1
bash scripts/build.sh i686 || exit 1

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

mkdir -p build/logs
rm -f build/logs/native.log build/logs/wine-x86_64.log
. scripts/wine-env.sh

# Beside the release build's tests, which mostly wait: the host tests and the
# 64-bit build, built at low priority, then the host tests and the 64-bit build's
# Windows tests, under a Wine prefix and an X display of their own.
(
  if [ ! -f build/native/build.ninja ]; then
    cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
  fi
  echo "== building host tests"
  nice -n 19 cmake --build build/native -j "$(nproc)" || exit 1
  nice -n 19 bash scripts/build.sh x86_64 || exit 1
  ctest --test-dir build/native --output-on-failure --timeout 120 -j 2 >build/logs/native.log 2>&1
  SORVALEN_OWN_DISPLAY=1 wine_start
  trap wine_stop EXIT
  wine_check_builds "$root" x86_64:64 || exit 1
  # The same source on 64-bit Windows: its Windows test layer.
  ctest --test-dir build/x86_64 --output-on-failure --timeout 180 --repeat until-pass:2 -E '^e2e\.' \
    >build/logs/wine-x86_64.log 2>&1
) >build/logs/beside.log 2>&1 &
beside=$!

SORVALEN_OWN_DISPLAY=1 wine_start
trap 'wine_stop; kill $beside 2>/dev/null' EXIT
wine_check_builds "$root" i686:32 || { echo "0 passed, 1 failed"; exit 1; }

# The release build is 32-bit: every Windows and end-to-end test runs against it.
echo "== Windows and end-to-end tests under Wine: i686 (the release build)"
ctest --test-dir build/i686 --output-on-failure --timeout 180 --repeat until-pass:2 2>&1 | tee build/logs/wine-i686.log
tally build/logs/wine-i686.log; retried build/logs/wine-i686.log
wine_stop

wait $beside || { echo "== the host build, the 64-bit build or its Wine did not come through:"; cat build/logs/beside.log; }
trap - EXIT
echo "== host tests"
cat build/logs/native.log 2>/dev/null
tally build/logs/native.log
echo "== Windows tests under Wine: x86_64"
cat build/logs/wine-x86_64.log 2>/dev/null
tally build/logs/wine-x86_64.log; retried build/logs/wine-x86_64.log

echo "$passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
