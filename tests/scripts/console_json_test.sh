#!/usr/bin/env bash
# The console scan's --json output read by a JSON parser and checked field by
# field against the reports the same scan wrote, its results.jsonl and the
# databases it named. Runs in the prefix of the test run.
#   console_json_test.sh E2E_CONSOLE_TEST_EXE
set -euo pipefail
exe=$1
: "${WINEPREFIX:?run under scripts/wine-env.sh}"
run=$(bash "$(dirname "$0")/../../scripts/wine-run.sh" --loader "$exe")
out=$(mktemp -d "$WINEPREFIX/drive_c/sorvalen-json.XXXXXX")
trap 'rm -rf "$out"' EXIT
SORVALEN_JSON_OUT="C:\\${out#$WINEPREFIX/drive_c/}" \
  "$run" "$exe" --gtest_filter=ConsoleScan.JsonLinesGiveEachFlaggedFileRegistryValueAndTheSummary
python3 - "$out" <<'PY'
import json, os, re, sys

folder = sys.argv[1]
raw = open(os.path.join(folder, "out.jsonl"), "rb").read()
assert raw.endswith(b"\n") and b"\r" not in raw, raw
objects = [json.loads(line) for line in raw.decode("utf-8").split("\n") if line]
files = [o for o in objects if o["type"] == "file"]
values = [o for o in objects if o["type"] == "registry"]
start, summary = objects[0], objects[-1]
assert start["type"] == "start" and summary["type"] == "summary", objects
assert len(files) + len(values) + 2 == len(objects), objects
assert [list(o)[:5] for o in objects] == [["type", "host", "scanId", "seq", "version"]] * len(objects), objects
assert [o["seq"] for o in objects] == list(range(1, len(objects) + 1)), objects
assert len({(o["host"], o["scanId"], o["version"]) for o in objects}) == 1 and start["version"] == "1.2"
assert re.fullmatch(r"[0-9a-f]{32}", start["scanId"]) and start["host"], start
assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z", start["started"]), start
# The scan folder's results.jsonl: the same bytes.
assert open(os.path.join(folder, "reports", "results.jsonl"), "rb").read() == raw

# Each database named by its entries, bytes and the fingerprint of its bytes:
# four lanes of 64 bits, each word w (8 bytes little-endian, a zero-padded
# tail making a last block of 32) taken as h = rotl((h ^ w) * K, 31), K =
# 0x9e3779b97f4a7c15; then h = mix(length), h = mix(h ^ lane) * K for each
# lane, and mix(h), where mix is h ^= h >> 33, h *= 0xff51afd7ed558ccd, h ^= h >> 33,
# h *= 0xc4ceb9fe1a85ec53, h ^= h >> 33.
M = (1 << 64) - 1
K = 0x9e3779b97f4a7c15
def mix(h):
    h ^= h >> 33; h = h * 0xff51afd7ed558ccd & M; h ^= h >> 33; h = h * 0xc4ceb9fe1a85ec53 & M
    return h ^ (h >> 33)
def fingerprint(data):
    lanes = [0x243f6a8885a308d3, 0x13198a2e03707344, 0xa4093822299f31d0, 0x082efa98ec4e6c89]
    padded = data + b"\0" * (-len(data) % 32)
    for at in range(0, len(padded), 32):
        for i in range(4):
            h = (lanes[i] ^ int.from_bytes(padded[at + 8 * i:at + 8 * i + 8], "little")) * K & M
            lanes[i] = (h << 31 | h >> 33) & M
    h = mix(len(data))
    for lane in lanes:
        h = mix(h ^ lane) * K & M
    return "%016x" % mix(h)
databases = []
for name in ("size", "md5"):
    data = open(os.path.join(folder, name + ".txt"), "rb").read()
    entries = len(re.findall(rb"[0-9]+", data)) if name == "size" else len([l for l in data.split(b"\r\n") if l])
    databases.append({"name": name, "entries": entries, "bytes": len(data), "fingerprint": fingerprint(data)})
assert start["databases"] == summary["databases"] == databases, (start["databases"], databases)

# Every record of every report: path -> (note, size, md5).
reports = [name for name in os.listdir(os.path.join(folder, "reports")) if name.endswith(".txt")]
records, text = {}, ""
for name in reports:
    report = open(os.path.join(folder, "reports", name), "rb").read().decode("gbk")
    text += report
    for m in re.finditer(r"文件备注：(.*?)\r\n.*?文件路径：(.*?)\r\n.*?文件尺寸：(\d+)\r\n.*?文件MD5：([0-9a-f]{32})",
                         report, re.S):
        records[m.group(2)] = (m.group(1), int(m.group(3)), m.group(4))
assert len(records) == len(files) == summary["flagged"] == 2, (records, files)
for f in files:
    assert records[f["path"]] == (f["note"], f["size"], f["md5"]), (f, records)
assert any(f["note"] == '引号"与\\反斜杠' and "\\中文目录\\" in f["path"] for f in files), files
assert len(values) == summary["registryFound"] == 1 and values[0]["deleted"] is False, values
assert values[0]["value"].startswith("HKEY_CURRENT_USER\\Software\\SorvalenJson"), values
assert values[0]["value"] in text, values
assert summary["reports"] == len(reports) and summary["registryDeleted"] == 0
assert summary["unwrittenRecords"] == 0 and summary["unwrittenRegistryLines"] == 0
assert summary["interrupted"] is False and summary["failed"] is False and summary["exitCode"] == 1
assert isinstance(summary["seconds"], (int, float)) and isinstance(summary["files"], int)
assert summary["scanFolder"].startswith("C:\\"), summary
print("json lines: %d objects checked against %d reports" % (len(objects), len(reports)))
PY
