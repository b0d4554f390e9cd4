#!/usr/bin/env bash
# Many machines on this one: a collector of our own (PostgreSQL and rsyslog on
# loopback, fleet/), twenty Wine prefixes as twenty machines, each scanning a small
# folder and sending its lines over TLS under its own name, three of them holding
# known files; then the fleet's views. Both services stop at the end; the system's
# own PostgreSQL and rsyslog, if any, are never used.
#   scripts/fleet.sh [MACHINES]     (SORVALEN_SCAN_EXE: another build's SorvalenScan.exe)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
machines=${1:-20}

bash scripts/install-deps.sh
exe=${SORVALEN_SCAN_EXE:-}
if [ -z "$exe" ]; then
  bash scripts/build.sh >/dev/null
  exe=$root/build/i686/SorvalenScan.exe
fi

. scripts/wine-env.sh
. fleet/collector.sh
. tests/scripts/fleet_machines.sh
work=$(mktemp -d /tmp/sorvalen-fleet.XXXXXX)
chmod 755 "$work"   # the database runs as another user when this runs as root
prefixes=()
cleanup() {
  local p
  for p in "${prefixes[@]}"; do WINEPREFIX=$p wineserver -k 2>/dev/null || true; done
  fleet_stop
  [ "${WINEPREFIX:-}" != "$work/template" ] || wine_stop
  rm -rf "$work"
}
trap cleanup EXIT

echo "== collector: PostgreSQL and rsyslog of our own"
fleet_start "$work/collector"
echo "PostgreSQL 127.0.0.1:$FLEET_PG_PORT, rsyslog TLS 127.0.0.1:$FLEET_TLS_PORT, CA $FLEET_CA"

echo "== $machines machines"
# One prefix booted, then linked file by file: Wine never writes its own DLLs,
# and the registry files it rewrites are copies of each machine's own.
mkdir "$work/template"
SORVALEN_OWN_DISPLAY=1 wine_start "$work/template"
wineserver -k; wineserver -w || true
for i in $(seq -w 1 "$machines"); do
  prefix=$work/pc-$i
  cp -al "$work/template" "$prefix"
  for reg in system.reg user.reg userdef.reg; do cp --remove-destination "$work/template/$reg" "$prefix/$reg"; done
  known=0; case $i in 04|11|17) known=1 ;; esac
  fleet_machine_make "$prefix/drive_c/Sorvalen" "$exe" "$FLEET_CA" "$known"
  prefixes+=("$prefix")
done

echo "== scans, four at a time"
start=$(date +%s)
scans=()
for i in $(seq -w 1 "$machines"); do
  (code=$(fleet_machine_scan "$work/pc-$i" 'C:\Sorvalen' "pc-$i" "localhost:$FLEET_TLS_PORT")
   echo "pc-$i: exit $code") &
  scans+=($!)
  if [ ${#scans[@]} -eq 4 ]; then wait "${scans[@]}"; scans=(); fi
done
[ ${#scans[@]} -eq 0 ] || wait "${scans[@]}"
echo "scans done in $(( $(date +%s) - start )) s"

# Every line of every results.jsonl in the database before the views are read.
lines=$(cat "$work"/pc-*/drive_c/Sorvalen/results/*/results.jsonl | grep -c . || true)
fleet_wait_rows "$lines" "" 30 || true
fleet_psql -c "SELECT count(*) AS lines_in_database, $lines AS lines_in_results_jsonl FROM lines;"

echo "== the last scan of every host and how it ended"
fleet_psql -c "SELECT host, started, outcome, exit_code, files, flagged, lines, complete, senders FROM last_scans ORDER BY host;"
echo "== hosts with no scan in the last 24 hours"
fleet_psql -c "SELECT * FROM silent_hosts ORDER BY host;"
echo "== hosts holding a file with the note 演示木马"
fleet_psql -c "SELECT * FROM hosts_holding('演示木马');"
digest=$(printf '%s\r\n' "$fleet_known_helper" | md5sum | cut -d' ' -f1)
echo "== hosts holding a file with the MD5 $digest"
fleet_psql -c "SELECT * FROM hosts_holding('$digest');"
echo "== findings per note across the fleet"
fleet_psql -c "SELECT * FROM notes ORDER BY note;"
echo "== lines refused by the collector"
fleet_psql -c "SELECT count(*) AS rejects FROM rejects;"
