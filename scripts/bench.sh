#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its own figures.
#   scripts/bench.sh [name ...]   names: md5 match walk check report notes scan console tasks (default: all)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
if [ ! -f build/native/build.ninja ]; then
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build/native --target md5_bench match_bench >/dev/null

wanted=${*:-md5 match walk check report notes scan console tasks}
want() { [[ " $wanted " == *" $1 "* ]]; }

md5_file=/tmp/sorvalen-md5-bench.bin
want md5 && { echo "== md5 (1 GiB file, ours against md5sum; host build)"; build/native/bench/md5_bench "$md5_file"; }
want match && { echo "== match (1,000,000-entry databases, 100,000 lookups)"; build/native/bench/match_bench; }

if want md5 || want walk || want check || want report || want notes || want scan || want console || want tasks; then
  . scripts/wine-env.sh
  SORVALEN_OWN_DISPLAY=1 wine_start
  trap wine_stop EXIT
  # Each figure for the 32-bit release build and the 64-bit build, side by side.
  each_build() {  # each_build PROGRAM [arguments]: runs build/ARCH/PROGRAM for both builds
    local program=$1; shift
    "$WINE32" "build/i686/$program" "$@"
    "$WINE64" "build/x86_64/$program" "$@"
  }
  if want md5; then
    echo "== md5 through the scan's file reads under Wine (the same 1 GiB file)"
    best=""
    for round in 1 2 3; do
      start=$(date +%s.%N); digest=$(md5sum "$md5_file" | cut -d' ' -f1); end=$(date +%s.%N)
      best=$(echo "$start $end ${best:-1e9}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
    done
    each_build file_md5_bench.exe "Z:$md5_file" "$best" "$digest"
  fi
  want walk && { echo "== walk (100,000 files, ours against a bare listing loop)"; each_build walk_bench.exe; }
  want check && { echo "== check phase (10,000 files against the pacing floor)"; each_build check_bench.exe; }
  # 10,000 records take a few minutes under Wine (a process snapshot for each).
  want scan && { echo "== full scan (${SCAN_FILES:-10000} files, a tenth flagged, all three checks)"; each_build full_scan_bench.exe "${SCAN_FILES:-10000}"; }
  want report && { echo "== reports (${REPORT_FILES:-10000} records for one note)"; each_build report_bench.exe "${REPORT_FILES:-10000}"; }
  want notes && { echo "== notes (300 flagged files, a 30 MB one-line MD5 database against an ordinary one)"; each_build note_bench.exe; }
  # The console scanner as a scheduled task runs it; 100,000 files take several minutes
  # with the pauses under Wine.
  # The real program's task manager with a few hundred helper processes running.
  want tasks && { echo "== task manager (${TASK_PROCESSES:-300} helper processes, 刷新 against opening)"
    for arch in i686 x86_64; do
      [ "$arch" = i686 ] && wine=$WINE32 || wine=$WINE64
      "$wine" "build/$arch/tests/e2e/task_manager_bench.exe" "${TASK_PROCESSES:-300}" | iconv -f gbk -t utf-8
    done; }
  want console && { echo "== console scan (${CONSOLE_FILES:-100000} files, --no-pause against a bare loop, pauses against their floor)"; each_build console_bench.exe "${CONSOLE_FILES:-100000}" | iconv -f gbk -t utf-8; }
fi
