#!/usr/bin/env bash
# Bad input at the fleet relay (fleet/rsyslog.conf into fleet/schema.sql): a line
# that is not JSON, a line of 1 MB, bytes that are not UTF-8, quotes that would end
# the SQL text, a forged host. Each is stored or refused as the README says, and
# the lines around each arrive whole. Then lines sent while PostgreSQL is away
# arrive once it is back. rsyslog and PostgreSQL of the test's own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/fleet/collector.sh"
dir=$(mktemp -d /tmp/sorvalen-fleet-relay.XXXXXX)
trap 'fleet_stop; rm -rf "$dir"' EXIT
fleet_start "$dir"
export FLEET_PSQL="psql -X -q -v ON_ERROR_STOP=1 -h $FLEET_DIR/socket -p $FLEET_PG_PORT -U fleet -d fleet"
export SEND="python3 $root/tests/scripts/fleet_send.py"
python3 - <<'PY'
import json, os, subprocess, time

def sql(statement):
    args = os.environ["FLEET_PSQL"].split() + ["-tA", "-F", "\t"]
    out = subprocess.run(args, input=statement.encode(), capture_output=True, check=True).stdout.decode()
    return [tuple(row.split("\t")) for row in out.splitlines() if row]

def send(lines, tls=True, host="pc-01", source=None):
    args = os.environ["SEND"].split() + [os.environ["FLEET_TLS_PORT" if tls else "FLEET_TCP_PORT"]]
    args += ["--ca", os.environ["FLEET_CA"]] if tls else ["--plain"]
    args += ["--host", host] + (["--source", source] if source else [])
    subprocess.run(args, input=b"".join(l + b"\n" for l in lines), check=True, timeout=60)

def wait(lines, rejects):
    for _ in range(300):
        have = sql("SELECT (SELECT count(*) FROM lines), (SELECT count(*) FROM rejects);")[0]
        if int(have[0]) >= lines and int(have[1]) >= rejects:
            return
        time.sleep(0.1)
    raise AssertionError("waited for %d lines and %d rejects, have %s" % (lines, rejects, have))

scan = "5" * 32
def line(seq, host="pc-01", scan_id=scan, **fields):
    head = {"type": "file", "host": host, "scanId": scan_id, "seq": seq, "version": "1.2",
            "path": "C:\\中文\\%d.exe" % seq, "note": "木马", "size": seq, "md5": "%032x" % seq}
    return json.dumps(dict(head, **fields), ensure_ascii=False, separators=(",", ":")).encode()

huge = line(4, note="长" * 350000)          # about 1 MB of UTF-8: stored whole
giant = line(10, note="长" * 900000)        # past the relay's 2 MiB: refused in pieces
quotes = line(7, note="it's'); DROP TABLE lines; --\\' \"引号\"")
bad_utf8 = line(6, note="x").replace(b'"note":"x"', b'"note":"a\xff\xfeb"')
sent = [line(1), b"this is not json", line(2), line(3), huge, line(5), bad_utf8, giant, quotes, line(8)]
send(sent)
# The same host claimed from another address under another header name.
forged = line(1, scan_id="f" * 32, note="假的")
send([forged], host="pc-evil", source="127.0.0.9")
# The plain listener, after all that: the pipeline still runs.
send([line(9)], tls=False)
wait(10, 3)

rows = dict(((int(seq), scan_id), (json.loads(body), sender, header))
            for scan_id, seq, body, sender, header in
            sql("SELECT scan_id, seq, line, sender, syslog_host FROM lines;"))
for seq, sent_line in [(1, line(1)), (2, line(2)), (3, line(3)), (4, huge), (5, line(5)), (7, quotes),
                       (8, line(8)), (9, line(9))]:
    assert rows[(seq, scan)] == (json.loads(sent_line), "127.0.0.1", "pc-01"), (seq, rows.get((seq, scan)))
# Bytes that are not UTF-8 are replaced; the rest of the line stays.
assert rows[(6, scan)][0]["note"] == "a??b", rows[(6, scan)]
# A forgery is visible: the claimed host beside the address and header it came with.
assert rows[(1, "f" * 32)] == (json.loads(forged), "127.0.0.9", "pc-evil"), rows[(1, "f" * 32)]
assert (10, scan) not in rows and len(rows) == 10, sorted(rows)
assert sql("SELECT senders FROM scans WHERE scan_id = '%s';" % ("f" * 32)) == [("127.0.0.9",)]

rejects = sql("SELECT reason, bytes, left(line, 40), sender FROM rejects ORDER BY id;")
assert rejects[0] == ("invalid input syntax for type json", "16", "this is not json", "127.0.0.1"), rejects
# The line past 2 MiB: the relay's pieces, each refused, the first its beginning.
pieces = rejects[1:]
assert all(r[0] == "invalid input syntax for type json" and r[3] == "127.0.0.1" for r in pieces), pieces
assert giant.decode().startswith(pieces[0][2]) and len(pieces) >= 2, pieces
assert sum(int(r[1]) for r in pieces) > len(giant) * 0.9, pieces
print("fleet relay: %d lines sent, 10 kept, %d refused with their reason" % (len(sent) + 2, len(rejects)))
PY

# PostgreSQL away: the relay keeps what it takes and hands it over once it is back.
fleet_db_stop
for seq in 1 2 3; do
  printf '{"type":"file","host":"pc-02","scanId":"%s","seq":%d,"version":"1.2","path":"C:\\\\%d","note":"n","size":1,"md5":"%032d"}\n' \
    "$(printf '6%.0s' $(seq 32))" "$seq" "$seq" "$seq"
done | $SEND "$FLEET_TLS_PORT" --ca "$FLEET_CA" --host pc-02
sleep 1
fleet_db_start
fleet_wait_rows 13 3 60
[ "$(fleet_psql -tA -c "SELECT string_agg(seq::text, ' ' ORDER BY seq) FROM lines WHERE host = 'pc-02'")" = "1 2 3" ]
echo "fleet relay: 3 lines sent while PostgreSQL was away, all stored once it was back"
