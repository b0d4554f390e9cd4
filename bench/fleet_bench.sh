#!/usr/bin/env bash
# The fleet collector's figures on loopback (fleet/: rsyslog over TLS into PostgreSQL):
# lines per second from 20 senders, scans per second when each scan is a connection
# of its own as on real machines, the time from a scan's end until its summary row
# is queryable, and one real SorvalenScan.exe --send under Wine.
#   fleet_bench.sh SORVALENSCAN_EXE
# FLEET_LINES: lines per sender in the flood (default 10000).
set -euo pipefail
exe=$1
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/fleet/collector.sh"
. "$root/scripts/wine-env.sh"
. "$root/tests/scripts/fleet_machines.sh"
dir=$(mktemp -d /tmp/sorvalen-fleet-bench.XXXXXX)
chmod 755 "$dir"   # the database runs as another user when this runs as root
mkdir -p "$dir/wine"
cleanup() { fleet_stop; [ "${WINEPREFIX:-}" != "$dir/wine" ] || wine_stop; rm -rf "$dir"; }
trap cleanup EXIT
fleet_start "$dir/collector"
export FLEET_PSQL="psql -X -q -h $FLEET_DIR/socket -p $FLEET_PG_PORT -U fleet -d fleet"
export SEND="python3 $root/tests/scripts/fleet_send.py"
export FLEET_LINES=${FLEET_LINES:-10000}
SORVALEN_OWN_DISPLAY=1 wine_start "$dir/wine" >/dev/null 2>&1
fleet_machine_make "$WINEPREFIX/drive_c/pc-bench" "$exe" "$FLEET_CA" 1

python3 - "$dir" "$exe" <<'PY'
import json, os, subprocess, sys, time

folder = sys.argv[1]
senders = 20

def count(table="lines", where="true"):
    args = os.environ["FLEET_PSQL"].split() + ["-tA", "-c", "SELECT count(*) FROM %s WHERE %s" % (table, where)]
    return int(subprocess.run(args, capture_output=True, check=True, text=True).stdout)

def wait_for(total, where="true"):
    deadline = time.time() + 600
    while count(where=where) < total:
        if time.time() > deadline:
            sys.exit("lines lost: %d of %d in the database after 10 minutes" % (count(where=where), total))
        time.sleep(0.02)
    return time.time()

scans = 0
def scan_lines(host, files):
    """One scan as a machine writes it: start, flagged files, summary."""
    global scans
    scans += 1
    scan_id = "%032x" % (scans * 7919 + 1)
    head = lambda kind, seq: {"type": kind, "host": host, "scanId": scan_id, "seq": seq, "version": "1.2"}
    out = [dict(head("start", 1), started="2026-12-13T02:00:00.000Z",
                databases=[{"name": n, "entries": 1000000, "bytes": 40000000, "fingerprint": "0123456789abcdef"}
                           for n in ("size", "md5", "sha")])]
    for i in range(files):
        out.append(dict(head("file", i + 2), path="C:\\Users\\user%d\\AppData\\Local\\Temp\\工具\\setup-%d.exe" % (i, i),
                        note="演示木马", size=123456 + i, md5="%032x" % (i * 31 + 7)))
    out.append(dict(head("summary", files + 2), files=250000, flagged=files, reports=1, registryFound=0,
                    registryDeleted=0, seconds=612.5, scanFolder="C:\\Sorvalen\\results\\x", unwrittenRecords=0,
                    unwrittenRegistryLines=0, interrupted=False, failed=False, exitCode=1 if files else 0,
                    databases=[]))
    return [json.dumps(l, ensure_ascii=False) for l in out]

def run(name, per_scan, make):
    """Starts the 20 senders at once; returns (lines, seconds until the last sender is done,
    seconds until the last line is in the database)."""
    paths = []
    for s in range(senders):
        path = os.path.join(folder, "%s-%02d.jsonl" % (name, s))
        lines = make("pc-%02d" % s)
        open(path, "w", encoding="utf-8").write("\n".join(lines) + "\n")
        paths.append(path)
    total = count() + senders * len(lines)
    args = os.environ["SEND"].split() + [os.environ["FLEET_TLS_PORT"], "--ca", os.environ["FLEET_CA"]]
    start = time.time()
    procs = [subprocess.Popen(args + (["--per-scan"] if per_scan else []) + ["--host", "pc-%02d" % s, p])
             for s, p in enumerate(paths)]
    for p in procs:
        assert p.wait() == 0
    sent = time.time()
    stored = wait_for(total)
    return senders * len(lines), sent - start, stored - start, stored - sent

# Lines: each sender a machine with a long night's findings over one connection.
per = int(os.environ["FLEET_LINES"])
lines, sent, stored, tail = run("flood", False, lambda host: scan_lines(host, per - 2))
print("20 senders, one connection each: %d lines in %.1f s: %.0f lines/s into PostgreSQL "
      "(senders done after %.1f s; the last line queryable %.2f s after that)" % (lines, stored, lines / stored, sent, tail))
rate = lines / stored

# Scans: each a TLS connection of its own, 3 lines (nothing found) and 10 lines.
scan_rates = {}
for files in (1, 8):
    each = 50
    lines, sent, stored, tail = run("scans%d" % files, True,
                                    lambda host: sum((scan_lines(host, files) for _ in range(each)), []))
    print("20 senders, %d scans each of %d lines, a TLS connection per scan: %.0f scans/s, %.0f lines/s "
          "(last summary queryable %.2f s after the last scan was sent)"
          % (each, files + 2, senders * each / stored, lines / stored, tail))
    scan_rates[files] = senders * each / stored

# A quiet collector: from the end of a scan's sending to its summary row.
waits = []
for _ in range(5):
    lines = scan_lines("pc-quiet", 3)
    path = os.path.join(folder, "quiet.jsonl")
    open(path, "w", encoding="utf-8").write("\n".join(lines) + "\n")
    scan_id = json.loads(lines[0])["scanId"]
    subprocess.run(os.environ["SEND"].split() + [os.environ["FLEET_TLS_PORT"], "--ca", os.environ["FLEET_CA"], path],
                   check=True)
    sent = time.time()
    waits.append(wait_for(1, "scan_id = '%s' AND type = 'summary'" % scan_id) - sent)
print("quiet collector: a scan's summary row queryable %.0f ms (median of 5, 20 ms polls) after its sender closed"
      % (sorted(waits)[2] * 1000))

open(os.path.join(folder, "rates"), "w").write("%.1f %.2f\n" % (rate, scan_rates[1]))
PY

# The real program: one scan under Wine with --send over TLS.
began=$(date +%s.%N)
code=$(fleet_machine_scan "$WINEPREFIX" 'C:\pc-bench' pc-bench "localhost:$FLEET_TLS_PORT")
ended=$(date +%s.%N)
until [ "$(fleet_psql -tA -c "SELECT count(*) FROM lines WHERE host = 'pc-bench' AND type = 'summary'")" = 1 ]; do
  sleep 0.02
done
stored=$(date +%s.%N)
echo "$code $began $ended $stored" | awk '{ printf "SorvalenScan.exe --send under Wine (5 files, 2 flagged): exit %d after %.2f s; summary queryable %.0f ms after the program ended\n", $1, $3 - $2, ($4 - $3) * 1000 }'

# The views over a week of 10,000 machines: a scan a night each, 3 lines, and one
# machine in a hundred with 5 flagged files more; written straight into the table.
fleet_psql -c "TRUNCATE lines, scan_totals" -c "
INSERT INTO lines (scan_id, seq, type, host, sender, syslog_host, line)
SELECT md5(h || '/' || d), s.seq, s.type, 'pc-' || h, '10.0.0.1', 'pc-' || h,
       jsonb_build_object('type', s.type, 'host', 'pc-' || h, 'scanId', md5(h || '/' || d), 'seq', s.seq,
                          'started', now() - make_interval(days => d), 'path', 'C:\\x\\' || s.seq || '.exe',
                          'note', '木马' || (s.seq % 3), 'size', 100, 'md5', md5(s.seq::text),
                          'files', 250000, 'flagged', 0, 'exitCode', 0, 'interrupted', false, 'failed', false)
FROM generate_series(1, 10000) h, generate_series(0, 6) d,
     LATERAL (SELECT 1 AS seq, 'start' AS type
              UNION ALL SELECT g, 'file' FROM generate_series(2, 6) g WHERE h % 100 = 0
              UNION ALL SELECT CASE WHEN h % 100 = 0 THEN 7 ELSE 2 END, 'summary') s" -c "ANALYZE lines" -c "ANALYZE scan_totals"
rows=$(fleet_psql -tA -c "SELECT count(*) FROM lines")
timed() {  # timed QUERY: milliseconds, best of 3
  local best="" ms i
  for i in 1 2 3; do
    ms=$(LC_ALL=C fleet_psql -tA -c '\timing on' -c "$1" | sed -n 's/^Time: \([0-9.]*\) ms.*/\1/p' | tail -n 1)
    best=$(echo "$ms ${best:-1e12}" | awk '{ print ($1 < $2 ? $1 : $2) }')
  done
  echo "$best"
}
echo "views over a week of 10,000 machines ($rows lines), best of 3:" \
  "last_scans $(timed 'SELECT count(*) FROM last_scans') ms," \
  "silent_hosts $(timed 'SELECT count(*) FROM silent_hosts') ms," \
  "hosts_holding $(timed "SELECT count(*) FROM hosts_holding('$(echo -n 3 | md5sum | cut -c1-32)')") ms," \
  "notes $(timed 'SELECT count(*) FROM notes') ms"

read -r rate scan_rate <"$dir/rates"
awk -v rate="$rate" -v scans="$scan_rate" 'BEGIN {
  printf "10,000 machines a night: 10,000 scans of 3 lines over a TLS connection each take about %.0f s at %.0f scans/s;\n", 10000 / scans, scans
  printf "  at %.0f lines/s one relay and its database take %.0f lines a machine in an 8-hour night\n", rate, rate * 8 * 3600 / 10000
}'
