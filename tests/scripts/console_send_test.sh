#!/usr/bin/env bash
# --send: the console scan's result lines delivered as syslog messages to a test
# collector on 127.0.0.1, over plain TCP and TLS; the spool across a collector
# that is gone, one that hangs, and one that comes back; a collector whose
# certificate is unknown is refused. Runs in the prefix of the test run.
#   console_send_test.sh SORVALENSCAN_EXE
set -euo pipefail
exe=$1
: "${WINEPREFIX:?run under scripts/wine-env.sh}"
here=$(cd "$(dirname "$0")" && pwd)
wine=$(bash "$here/../../scripts/wine-run.sh" --loader "$exe")
work=$(mktemp -d /tmp/sorvalen-send.XXXXXX)
collectors=()
cleanup() {
  for pid in "${collectors[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
win() { echo "Z:${1//\//\\}"; }

# A program folder with its databases, a tree with one known file.
program=$work/program; tree=$work/tree; results=$work/results
mkdir -p "$program" "$tree" "$results"
cp "$exe" "$program/SorvalenScan.exe"
printf 'known content' > "$tree/known.exe"
printf '#13' > "$program/size.txt"
printf '%s|甲\r\n\r\n' "$(md5sum "$tree/known.exe" | cut -c1-32)" | iconv -f utf-8 -t gbk > "$program/md5.txt"
: > "$program/attached.txt"; : > "$program/registry.txt"
printf '[文件大小数据]\r\n数据=size.txt\r\n[文件 MD5数据]\r\n数据=md5.txt\r\n[附属文件数据]\r\n数据=attached.txt\r\n[注册表  数据]\r\n数据=registry.txt\r\n[保存结果位置]\r\n数据=%s\r\n' \
  "$(win "$results")" | iconv -f utf-8 -t gbk > "$program/config.ini"

# openssl makes a throwaway CA, a collector certificate it signed for 127.0.0.1,
# one it signed for another name, and a CA that signed nothing.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=SendTestCA -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
for cert in collector:IP:127.0.0.1 elsewhere:DNS:elsewhere.example; do
  name=${cert%%:*}
  openssl req -newkey rsa:2048 -nodes -subj "/CN=${cert#*:*:}" -keyout "$work/$name.key" -out "$work/$name.csr" 2>/dev/null
  printf 'subjectAltName=%s\n' "${cert#*:}" > "$work/$name.san"
  openssl x509 -req -in "$work/$name.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
    -extfile "$work/$name.san" -out "$work/$name.pem" 2>/dev/null
done
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=OtherCA -keyout "$work/other.key" -out "$work/other.pem" 2>/dev/null

# collector NAME MODE [CERTIFICATE]: starts one, with TLS when a certificate is
# named; sets port, its messages go to $work/NAME.out
collector() {
  local name=$1 mode=$2 tls=()
  [ -n "${3:-}" ] && tls=("$work/$3.pem" "$work/$3.key")
  rm -f "$work/$name.port"; : > "$work/$name.out"
  python3 "$here/test_collector.py" "$work/$name.port" "$work/$name.out" "$mode" "${tls[@]}" &
  collectors+=($!); last_collector=$!
  for _ in $(seq 100); do [ -s "$work/$name.port" ] && break; sleep 0.05; done
  port=$(cat "$work/$name.port")
}
stop_collector() { kill "$last_collector"; wait "$last_collector" 2>/dev/null || true; }
# scan ARGS...: one console scan of the tree, from the work folder; sets code, err (UTF-8)
scan() {
  set +e
  (cd "$work" && SORVALEN_SEND_TIMEOUT_MS=3000 timeout 120 "$wine" "$program/SorvalenScan.exe" --no-pause --quiet \
    --folder "$(win "$tree")" "$@") 2> "$work/err"
  code=$?
  set -e
  err=$(iconv -f gbk -t utf-8 < "$work/err" | tr -d '\r')
  sleep 1.1   # scan folders are named by the second
}
spooled() { ls "$program/spool" 2>/dev/null | grep -c '\.jsonl$' || true; }
fail() { echo "FAIL: $*" >&2; exit 1; }

# Delivered over plain TCP: exit as without --send, nothing left in the spool.
collector plain accept
scan --send "127.0.0.1:$port" --plain-tcp --host "PC 甲-1"
[ "$code" = 1 ] || fail "plain delivery: exit $code: $err"
[ "$(spooled)" = 0 ] || fail "plain delivery left a spool file"
stop_collector

# Gone: exit 2 with the collector and the spool file named.
gone=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
scan --send "127.0.0.1:$gone" --plain-tcp
[ "$code" = 2 ] || fail "collector gone: exit $code"
[[ "$err" == *"无法将结果发送到 127.0.0.1:$gone"*"已保存在："*"spool"*"下次运行时重新发送"* ]] || fail "collector gone: $err"
[ "$(spooled)" = 1 ] || fail "collector gone: $(spooled) spool files"

# Hanging: it takes the connection and never confirms; the scan ends within its bound.
collector hanging hang
scan --send "127.0.0.1:$port" --plain-tcp
[ "$code" = 2 ] || fail "hanging collector: exit $code"
[ "$(spooled)" = 2 ] || fail "hanging collector: $(spooled) spool files"
stop_collector

# A TLS collector whose certificate is signed by the CA but names another host:
# refused, nothing sent.
collector elsewhere accept elsewhere
scan --send "127.0.0.1:$port" --ca "$(win "$work/ca.pem")"
[ "$code" = 2 ] && [[ "$err" == *"证书不受信任"* ]] || fail "certificate for another name: exit $code: $err"
[ ! -s "$work/elsewhere.out" ] || fail "certificate for another name: lines were sent"
stop_collector

# A TLS collector whose certificate no trusted CA signed (the system's roots, or
# another CA named): refused, nothing sent, the lines stay spooled.
collector tls accept collector
for ca in "" "$work/other.pem"; do
  scan --send "127.0.0.1:$port" ${ca:+--ca "$(win "$ca")"}
  [ "$code" = 2 ] || fail "unknown certificate (${ca:-system}): exit $code"
  [[ "$err" == *"证书不受信任"* ]] || fail "unknown certificate: $err"
  [ ! -s "$work/tls.out" ] || fail "unknown certificate: lines were sent"
done
[ "$(spooled)" = 5 ] || fail "refused collector: $(spooled) spool files"

# Back, with its CA named (from the folder the scan starts in): the spool first,
# oldest first, then this scan.
scan --send "127.0.0.1:$port" --ca ca.pem
[ "$code" = 1 ] || fail "TLS delivery: exit $code: $err"
[ "$(spooled)" = 0 ] || fail "TLS delivery left $(spooled) spool files"
stop_collector

python3 - "$work" "$results" <<'PY'
import json, os, re, sys
work, results = sys.argv[1:]
# Every scan's results.jsonl, in the order of the scans.
scans = [open(os.path.join(results, d, "results.jsonl"), "rb").read() for d in sorted(os.listdir(results))]
assert len(scans) == 7, len(scans)
frame = re.compile(rb"^<134>1 (\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z) (\S+) SorvalenScan (\d+) result - (\{.*\})$")
def messages(name):
    lines = open(os.path.join(work, name + ".out"), "rb").read().split(b"\n")[:-1]
    parsed = [frame.match(m) for m in lines]
    assert all(parsed), lines
    return parsed
# Plain: the first scan's lines, each message exactly its line, the host made printable ASCII.
plain = messages("plain")
assert b"".join(m.group(4) + b"\n" for m in plain) == scans[0], (plain, scans[0])
assert {m.group(2) for m in plain} == {b"PC_-1"}, plain
first = [json.loads(line) for line in scans[0].decode().splitlines()]
assert first[0]["host"] == "PC 甲-1" and [o["seq"] for o in first] == [1, 2, 3], first
# TLS: the five scans the collector missed, oldest first, then the last one.
tls = messages("tls")
assert b"".join(m.group(4) + b"\n" for m in tls) == b"".join(scans[1:]), (len(tls), [len(s) for s in scans])
print("send: %d scans' lines delivered once each, in order" % (len(scans)))
PY
