#!/usr/bin/env bash
# Twenty machines' scans sent by the real SorvalenScan.exe --send over TLS to a
# collector of the test's own (fleet/): the database's rows equal, line for line,
# the union of the machines' results.jsonl. Half the machines scan while the relay
# is stopped: they exit 2 and keep their spool, and their next runs, with the relay
# back, deliver it; every line is in the database exactly once.
# Runs in the prefix of the test run, each machine a program folder of its own.
#   fleet_e2e_test.sh SORVALENSCAN_EXE
set -euo pipefail
exe=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
: "${WINEPREFIX:?run under scripts/wine-env.sh}"
. "$root/fleet/collector.sh"
. "$root/tests/scripts/fleet_machines.sh"
dir=$(mktemp -d /tmp/sorvalen-fleet-e2e.XXXXXX)
machines=$(mktemp -d "$WINEPREFIX/drive_c/fleet-e2e.XXXXXX")
trap 'fleet_stop; rm -rf "$dir" "$machines"' EXIT
fleet_start "$dir"
win="C:\\${machines#$WINEPREFIX/drive_c/}"

for i in $(seq -w 1 20); do
  known=0; case $i in 04|17) known=1 ;; esac
  fleet_machine_make "$machines/pc-$i" "$exe" "$FLEET_CA" "$known"
done

# Scans of the machines FIRST..LAST, two at a time (FLEET_PARALLEL); each machine's exit code
# lands in its folder.
scan_machines() {
  local i pids=()
  for i in $(seq -w "$1" "$2"); do
    fleet_machine_scan "$WINEPREFIX" "$win\\pc-$i" "pc-$i" "localhost:$FLEET_TLS_PORT" >"$machines/pc-$i/code" &
    pids+=($!)
    if [ ${#pids[@]} -eq "${FLEET_PARALLEL:-2}" ]; then wait "${pids[@]}"; pids=(); fi
  done
  [ ${#pids[@]} -eq 0 ] || wait "${pids[@]}"
}
spooled() { find "$machines/pc-$1/spool" -type f 2>/dev/null | grep -c . || true; }
expect() {  # expect MACHINE CODE: the exit code of its last scan
  local got
  got=$(cat "$machines/pc-$1/code")
  [ "$got" = "$2" ] || { echo "pc-$1 exited $got, expected $2:"; iconv -f GBK -t UTF-8 "$machines/pc-$1/scan.log"; exit 1; }
}

scan_machines 01 10
fleet_relay_stop
scan_machines 11 20
for i in $(seq -w 11 20); do
  expect "$i" 2
  [ "$(spooled "$i")" -gt 0 ] || { echo "pc-$i kept no spool"; exit 1; }
done
fleet_relay_start
scan_machines 11 20
for i in $(seq -w 1 20); do
  case $i in 04|17) expect "$i" 1 ;; *) expect "$i" 0 ;; esac
  [ "$(spooled "$i")" -eq 0 ] || { echo "pc-$i still holds a spool"; ls -R "$machines/pc-$i/spool"; exit 1; }
done

total=$(cat "$machines"/pc-*/results/*/results.jsonl | grep -c .)
fleet_wait_rows "$total" "" 60
export FLEET_PSQL="psql -X -q -v ON_ERROR_STOP=1 -h $FLEET_DIR/socket -p $FLEET_PG_PORT -U fleet -d fleet"
python3 - "$machines" <<'PY'
import glob, json, os, subprocess, sys

args = os.environ["FLEET_PSQL"].split() + ["-tA", "-F", "\t", "-c",
       "SELECT scan_id, seq, host, line::text FROM lines UNION ALL SELECT '-', id, reason, line FROM rejects"]
rows = {}
for row in subprocess.run(args, capture_output=True, check=True).stdout.decode().splitlines():
    scan_id, seq, host, line = row.split("\t")
    assert scan_id != "-", "refused: " + row
    rows[(scan_id, int(seq))] = (host, json.loads(line))

files = glob.glob(os.path.join(sys.argv[1], "pc-*", "results", "*", "results.jsonl"))
written = {}
for name in files:
    machine = name[len(sys.argv[1]) + 1:].split(os.sep)[0]
    lines = [json.loads(l) for l in open(name, "rb").read().decode("utf-8").splitlines() if l]
    assert lines[0]["type"] == "start" and lines[-1]["type"] == "summary", name
    assert [l["seq"] for l in lines] == list(range(1, len(lines) + 1)), name
    for l in lines:
        assert l["host"] == machine, (name, l)
        written[(l["scanId"], l["seq"])] = (machine, l)
assert len(files) == 30 and len({k[0] for k in written}) == 30, sorted(files)
missing = sorted(set(written) - set(rows))
extra = sorted(set(rows) - set(written))
assert not missing and not extra, ("missing", missing[:5], "extra", extra[:5])
for key, value in written.items():
    assert rows[key] == value, (key, rows[key], value)
print("fleet: %d lines of 30 scans of 20 machines, each once in the database" % len(written))
PY
