#!/usr/bin/env bash
# The console scan's --json output read by a JSON parser and checked field by
# field against the reports the same scan wrote. Runs in the prefix of the test run.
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
summary = objects[-1]
assert summary["type"] == "summary" and len(files) + len(values) + 1 == len(objects), objects

# Every record of every report: path -> (note, size, md5).
reports = os.listdir(os.path.join(folder, "reports"))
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
