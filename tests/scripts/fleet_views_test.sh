#!/usr/bin/env bash
# The fleet database on a fixed set of lines: what receive() keeps and refuses,
# and the four views' rows against the expected ones. PostgreSQL of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
. "$root/fleet/collector.sh"
dir=$(mktemp -d /tmp/sorvalen-fleet-views.XXXXXX)
trap 'fleet_stop; rm -rf "$dir"' EXIT
fleet_start "$dir" --no-relay
export FLEET_PSQL="psql -X -q -v ON_ERROR_STOP=1 -h $FLEET_DIR/socket -p $FLEET_PG_PORT -U fleet -d fleet"
python3 - <<'PY'
import datetime, json, os, subprocess

def sql(statement, *params):
    """Rows of a statement, each a tuple of texts; params become psql variables."""
    args = os.environ["FLEET_PSQL"].split() + ["-tA", "-F", "\t"]
    for i, p in enumerate(params):
        args += ["-v", "p%d=%s" % (i, p)]
    out = subprocess.run(args, input=statement, capture_output=True, text=True, check=True).stdout
    return [tuple(row.split("\t")) for row in out.splitlines() if row]

def receive(message, sender="10.0.0.1", header="pc"):
    sql("SELECT receive(:'p0', :'p1', :'p2');", sender, header, message)

now = datetime.datetime.now(datetime.timezone.utc)
def hours_ago(h):
    return (now - datetime.timedelta(hours=h)).strftime("%Y-%m-%dT%H:%M:%S.000Z")

M1, M2, M3, M4 = "11" * 16, "22" * 16, "33" * 16, "44" * 16
S3 = "ab" * 32
scans = distinct = 0
def scan(host, hours, files, end, repeat=(), order=None):
    """The lines of one scan; end is (failed, interrupted, exitCode) or None."""
    global scans
    scans += 1
    scan_id = "%032x" % (0xF1EE7 * scans)
    lines = [{"type": "start", "started": hours_ago(hours), "databases": []}]
    for path, note, md5, extra in files:
        lines.append(dict({"type": "file", "path": path, "note": note, "size": 10, "md5": md5}, **extra))
    if end:
        failed, interrupted, code = end
        lines.append({"type": "summary", "files": 5, "flagged": len(files), "reports": 1, "registryFound": 0,
                      "registryDeleted": 0, "seconds": 1.5, "scanFolder": "C:\\s", "unwrittenRecords": 0,
                      "unwrittenRegistryLines": 0, "interrupted": interrupted, "failed": failed,
                      "exitCode": code, "databases": []})
    global distinct
    distinct += len(lines)
    out = []
    for seq, line in enumerate(lines, 1):
        head = {"type": line.pop("type"), "host": host, "scanId": scan_id, "seq": seq, "version": "1.2"}
        out.append(json.dumps(dict(head, **line), ensure_ascii=False))
    for seq in repeat:                 # a line sent again from a spool
        out.append(out[seq - 1])
    for line in (order(out) if order else out):
        receive(line)

ok, found = (False, False, 1), (False, False, 0)
scan("pc-a", 30, [("C:\\old.exe", "木马甲", M1, {})], ok)
scan("pc-a", 2, [("C:\\a.exe", "木马甲", M1, {}), ("C:\\b.exe", "后门乙", M2, {})], ok)
scan("pc-b", 1, [("D:\\x\\a.exe", "木马甲", M1, {})], (True, False, 2), repeat=(3, 1))
scan("pc-c", 3, [], (False, True, 2), order=lambda lines: lines[::-1])
scan("pc-d", 50, [("C:\\z.dll", "蠕虫丙", M3, {"sha256": S3, "sha1": "cd" * 20, "matchedBy": "sha256"})], ok)
scan("pc-e", 1, [("C:\\e.exe", "后门乙", M2, {})], None)
scan("pc-f", 40, [("C:\\w.exe", "旧的", M4, {})], ok)
scan("pc-f", 4, [], found)

def check(name, got, want):
    assert got == want, "%s:\n got  %s\n want %s" % (name, got, want)

check("lines kept once", sql("SELECT count(*) FROM lines;"), [(str(distinct),)])
check("last scans",
      sql("SELECT host, outcome, coalesce(exit_code::text, '-'), complete, lines FROM last_scans ORDER BY host;"),
      [("pc-a", "正常结束", "1", "t", "4"), ("pc-b", "意外终止", "2", "t", "3"), ("pc-c", "中断", "2", "t", "2"),
       ("pc-d", "正常结束", "1", "t", "3"), ("pc-e", "未结束", "-", "f", "2"), ("pc-f", "正常结束", "0", "t", "2")])
check("last scan started", sql("SELECT started = :'p0'::timestamptz FROM last_scans WHERE host = 'pc-a';",
                               hours_ago(2)), [("t",)])
check("silent hosts", sql("SELECT host, last_outcome FROM silent_hosts ORDER BY host;"), [("pc-d", "正常结束")])
holding = "SELECT host, path FROM hosts_holding(:'p0');"
for key, want in [(M1, [("pc-a", "C:\\a.exe"), ("pc-b", "D:\\x\\a.exe")]),   # not pc-a's older scan
                  ("后门乙", [("pc-a", "C:\\b.exe"), ("pc-e", "C:\\e.exe")]),
                  (S3.upper(), [("pc-d", "C:\\z.dll")]),
                  ("cd" * 20, [("pc-d", "C:\\z.dll")]),
                  (M4, []), ("旧的", []),                                   # gone in pc-f's last scan
                  ("木马", [])]:
    check("hosts holding " + key, sql(holding, key), want)
check("notes", sql("SELECT note, hosts, files FROM notes ORDER BY note;"),
      [("后门乙", "2", "2"), ("木马甲", "2", "2"), ("蠕虫丙", "1", "1")])

# What receive() refuses: the line is kept whole beside the reason, nothing else changes.
head = '"host":"pc-z","scanId":"%s","version":"1.2"' % ("9" * 32)
refused = [
    ("not json", "invalid input syntax for type json"),
    ('{"type":"start",%s,"seq":1,"started":"x"' % head, "invalid input syntax for type json"),
    ('["type","start"]', "not a JSON object"),
    ('{"type":"file","scanId":"%s","seq":1}' % ("9" * 32), 'no "type" or "host"'),
    ('{"type":"file","host":"%s","scanId":"%s","seq":1}' % ("p" * 256, "9" * 32), '"host" longer than 255'),
    ('{"type":"file","host":"pc-z","scanId":"9999","seq":1}', 'no "scanId" of 32 hexadecimal digits'),
    ('{"type":"file",%s,"seq":0}' % head, '"seq" is not a number from 1'),
    ('{"type":"file",%s,"seq":"2"}' % head, '"seq" is not a number from 1'),
    ('{"type":"file",%s,"seq":99999999999}' % head, '"seq" is not a number from 1'),
    ('{"type":"start",%s,"seq":1,"started":"yesterday-ish"}' % head, "invalid input syntax for type timestamp"),
    ('{"type":"file",%s,"seq":2,"path":"C:\\\\a","note":"n","size":"big","md5":"%s"}' % (head, M1),
     "invalid input syntax for type bigint"),
    ('{"type":"file",%s,"seq":2,"path":"C:\\\\a","note":"n","size":1,"md5":"XYZ"}' % head,
     'a file line without "path", "note" or "md5"'),
    ('{"type":"summary",%s,"seq":3,"files":1,"flagged":0,"exitCode":0,"interrupted":"no","failed":false}' % head,
     'a summary line without "interrupted" or "failed"'),
    ('{"type":"summary",%s,"seq":3,"files":1,"flagged":0,"exitCode":1.5,"interrupted":false,"failed":false}'
     % head, "invalid input syntax for type integer"),
]
for line, _ in refused:
    receive(line, sender="10.9.9.9", header="forger")
got = sql("SELECT reason, line, sender, syslog_host, bytes FROM rejects ORDER BY id;")
check("rejects", len(got), len(refused))
for (reason, line, sender, header, size), (message, want) in zip(got, refused):
    assert reason.startswith(want) and line == message and (sender, header) == ("10.9.9.9", "forger"), got
    assert int(size) == len(message.encode()), (size, message)
check("nothing refused kept", sql("SELECT count(*) FROM lines WHERE host = 'pc-z';"), [("0",)])
print("fleet views: %d scans, %d refused lines checked" % (scans, len(refused)))
PY
