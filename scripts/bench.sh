#!/usr/bin/env bash
# Builds and runs every benchmark; each prints its own figures.
#   scripts/bench.sh [name ...]   names: md5 match walk check report notes scan console tasks databases digests fleet
#                                 (default: all; databases: DB_ENTRIES="1000000 5000000 10000000";
#                                 digests: SHA_ENTRIES (10000000), IMPORT_LINES (1000000);
#                                 fleet: FLEET_LINES lines from each of 20 senders, default 10000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/install-deps.sh
bash scripts/build.sh >/dev/null
if [ ! -f build/native/build.ninja ]; then
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build/native --target md5_bench match_bench >/dev/null

wanted=${*:-md5 match walk check report notes scan console tasks databases digests fleet}
want() { [[ " $wanted " == *" $1 "* ]]; }

md5_file=/tmp/sorvalen-md5-bench.bin
want md5 && { echo "== md5, sha256, sha1 (1 GiB file, ours against md5sum and openssl dgst; host build)"; build/native/bench/md5_bench "$md5_file"; }
want match && { echo "== match (1,000,000-entry databases, 100,000 lookups)"; build/native/bench/match_bench; }

if want md5 || want walk || want check || want report || want notes || want scan || want console || want tasks || want databases || want digests; then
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
    echo "== sha256 and sha1 read as the scan reads under Wine, against openssl dgst and CNG (the same file)"
    if command -v openssl >/dev/null; then
      sha_args=()
      for algorithm in sha256 sha1; do
        best=""
        for round in 1 2 3; do
          start=$(date +%s.%N); digest=$(openssl dgst -$algorithm -r "$md5_file" | cut -d' ' -f1); end=$(date +%s.%N)
          best=$(echo "$start $end ${best:-1e9}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
        done
        sha_args+=("$best" "$digest")
      done
      each_build file_md5_bench.exe sha "Z:$md5_file" "${sha_args[@]}"
    else
      echo "openssl is needed for these rows"
    fi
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
  want digests && { echo "== digest databases (${SHA_ENTRIES:-10000000} SHA-256 beside as many MD5 entries, a '*' scan against md5deep -r, imports of ${IMPORT_LINES:-1000000} lines by format)"
    for arch in i686 x86_64; do bash bench/digest_databases.sh "$arch"; done; }
  want console && { echo "== console scan (${CONSOLE_FILES:-100000} files, --no-pause against a bare loop, pauses against their floor)"; each_build console_bench.exe "${CONSOLE_FILES:-100000}" | iconv -f gbk -t utf-8; }
  if want databases; then
    echo "== databases (generated entries in the documented shapes; 11,000 files, 1,000 known; memory above empty databases)"
    for arch in i686 x86_64; do
      wine=$WINE64; [ $arch = i686 ] && wine=$WINE32
      for n in ${DB_ENTRIES:-1000000 5000000 10000000}; do
        dir=/tmp/sorvalen-db-bench-$n; win="Z:${dir//\//\\}"
        [ -f "$dir/list.hdb" ] || "$wine" build/$arch/database_bench.exe make "$n" "$win" >/dev/null
        cat "$dir/md5.txt" "$dir/size.txt" >/dev/null   # both sides from the file cache
        start=$(date +%s.%N); md5sum "$dir/md5.txt" "$dir/size.txt" >/dev/null; end=$(date +%s.%N)
        md5sum_s=$(echo "$start $end" | awk '{ print $2 - $1 }')
        mb=$(du -bc "$dir/md5.txt" "$dir/size.txt" | tail -1 | awk '{ print $1 / 1e6 }')
        run() { "$wine" build/$arch/database_bench.exe run "$win" "$1" 2>/dev/null | iconv -f gbk -t utf-8; }
        empty=$(run empty); loaded=$(run load); parts=$(run parts)
        child() { "$wine" build/$arch/database_bench.exe child "$win\\out.txt" "$@" 2>/dev/null; }
        quiet=$(child --config "$win\\config.ini" --folder "$win\\tree" --no-pause --quiet)
        loud=$(child --config "$win\\config.ini" --folder "$win\\tree" --no-pause)
        lines=$(grep -c $'\t' "$dir/out.txt" || true)
        bare=$(child --config "$win\\empty.ini" --folder "$win\\tree" --no-pause --quiet)
        cp "$dir/md5.txt" "$dir/import-md5.txt"; cp "$dir/size.txt" "$dir/import-size.txt"
        sed -e 's/\\md5.txt/\\import-md5.txt/; s/\\size.txt/\\import-size.txt/' "$dir/config.ini" > "$dir/import.ini"
        import=$(child --config "$win\\import.ini" --import "$win\\list.hdb" --quiet)
        listed=$(wc -l < "$dir/list.hdb")
        rm -f "$dir/import-md5.txt" "$dir/import-size.txt"
        echo "-- $arch, $n entries ($mb MB of database text)"
        N=$n MB=$mb MD5SUM=$md5sum_s LISTED=$listed LINES=$lines \
        EMPTY="$empty" LOADED="$loaded" PARTS="$parts" QUIET="$quiet" LOUD="$loud" BARE="$bare" IMPORT="$import" \
        python3 - <<'PY'
import os, re
e = {k: v.replace("\r", "") for k, v in os.environ.items()}
n, mb = int(e["N"]), float(e["MB"])
def peaks(text):
    return {m.group(1): float(m.group(2)) for m in re.finditer(r"^peak\t(.*)\t([0-9.]+)$", text, re.M)}
empty, loaded = peaks(e["EMPTY"]), peaks(e["LOADED"])
load_s = float(re.search(r"load ([0-9.]+) s", e["LOADED"]).group(1))
base = max(empty.values())
print(f"load: {load_s:.2f} s, {mb / load_s:.0f} MB/s; md5sum of the same files {float(e['MD5SUM']):.2f} s, {mb / max(float(e['MD5SUM']), 1e-3):.0f} MB/s")
print("  steps (best of 3): " + e["PARTS"].strip())
print("  " + e["LOADED"].splitlines()[0])
for step, mb_peak in loaded.items():
    if step in ("before",):
        continue
    print(f"  peak {step:32s} {mb_peak - base:8.1f} MB above empty, {(mb_peak - base) * 1e6 / n:6.1f} bytes an entry")
def child(name):
    m = re.search(r"child ([0-9.]+) s, peak ([0-9.]+) MB, exit (\d+)", e[name])
    return float(m.group(1)), float(m.group(2)), int(m.group(3))
qs, qm, qc = child("QUIET"); ls, lm, lc = child("LOUD"); bs, bm, bc = child("BARE"); is_, im, ic = child("IMPORT")
print(f"console: --quiet {qs:.2f} s (exit {qc}), printed {ls:.2f} s (exit {lc}, {e['LINES']} flagged lines): {ls / qs:.2f} times --quiet; empty databases {bs:.2f} s")
print(f"  console peak {qm - bm:.1f} MB above empty databases, {(qm - bm) * 1e6 / n:.1f} bytes an entry")
listed = int(e["LISTED"])
print(f"import: {listed} new lines in {is_:.2f} s, {listed / is_:.0f} lines a second (exit {ic}); peak {im - bm:.1f} MB above empty, {(im - bm) * 1e6 / (n + listed):.1f} bytes an entry after it")
PY
      done
    done
  fi
fi

# A collector of its own (fleet/) on loopback, with a Wine prefix of its own for the real program.
if want fleet; then
  echo "== fleet (20 senders over TLS through rsyslog into PostgreSQL on loopback; one SorvalenScan.exe --send)"
  bash bench/fleet_bench.sh "$root/build/i686/SorvalenScan.exe"
fi
