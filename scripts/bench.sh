#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its own figures.
#   scripts/bench.sh [name ...]   names: md5 match walk check report scan console (default: all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
if [ ! -f build/native/build.ninja ]; then
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build/native --target md5_bench match_bench >/dev/null

wanted=${*:-md5 match walk check report scan console}
want() { [[ " $wanted " == *" $1 "* ]]; }

want md5 && { echo "== md5 (1 GiB file, ours against md5sum)"; build/native/bench/md5_bench; }
want match && { echo "== match (1,000,000-entry databases, 100,000 lookups)"; build/native/bench/match_bench; }

if want walk || want check || want report || want scan || want console; then
  . scripts/wine-env.sh
  SORVALEN_OWN_DISPLAY=1 wine_start
  trap wine_stop EXIT
  want walk && { echo "== walk (100,000 files, ours against a bare listing loop)"; "$WINE64" build/x86_64/walk_bench.exe; }
  want check && { echo "== check phase (10,000 files against the pacing floor)"; "$WINE64" build/x86_64/check_bench.exe; }
  # 10,000 records take a few minutes under Wine (a process snapshot for each).
  want scan && { echo "== full scan (${SCAN_FILES:-10000} files, a tenth flagged, all three checks)"; "$WINE64" build/x86_64/full_scan_bench.exe "${SCAN_FILES:-10000}"; }
  # The console scanner as a scheduled task runs it; 100,000 files take several minutes
  # with the pauses under Wine.
  want console && { echo "== console scan (${CONSOLE_FILES:-100000} files, --no-pause against a bare loop, pauses against their floor)"; "$WINE64" build/x86_64/console_bench.exe "${CONSOLE_FILES:-100000}" | iconv -f gbk -t utf-8; }
  want report && { echo "== reports (${REPORT_FILES:-10000} records for one note)"; "$WINE64" build/x86_64/report_bench.exe "${REPORT_FILES:-10000}"; }
fi
