#!/usr/bin/env bash
# Digest lists as the tools write them, imported by the console into databases
# that start empty (and a config.ini without a SHA database): the databases'
# bytes are compared with the documented shapes, and a scan must flag exactly the
# listed files under their notes. Runs in the prefix of the test run.
#   digest_lists_test.sh SORVALENSCAN_EXE
set -euo pipefail
exe=$1
: "${WINEPREFIX:?run under scripts/wine-env.sh}"
loader=$(bash "$(dirname "$0")/../../scripts/wine-run.sh" --loader "$exe")
work=$(mktemp -d "$WINEPREFIX/drive_c/sorvalen-lists.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$exe" "$work/SorvalenScan.exe"
python3 - "$loader" "$work" "$WINEPREFIX" <<'PY'
import hashlib, json, os, shutil, subprocess, sys

loader, work, prefix = sys.argv[1:4]
def windows(path):  # a path under drive_c as the program sees it
    return "C:\\" + os.path.relpath(path, os.path.join(prefix, "drive_c")).replace("/", "\\")

# The tree the scans walk: sizes that no size entry of another file shares.
tree = os.path.join(work, "tree")
os.makedirs(tree)
contents = {"a.txt": b"abc", "工具 one.exe": b"tool bytes\n", "d.bin": bytes(range(256)) * 12,
            "e.bin": b"e" * 1234, "other.bin": b"never listed" * 50}
for name, data in contents.items():
    open(os.path.join(tree, name), "wb").write(data)
def digest(kind, name):
    return hashlib.new(kind, contents[name]).hexdigest()
def tool(*command):
    return subprocess.run(command, cwd=tree, check=True, capture_output=True).stdout
def have(command):
    return shutil.which(command) is not None

def sums(kind, *names, binary=False):
    return tool(kind + "sum", *(["-b"] if binary else []), *names)
def hashdeep_sha256(*names):
    if have("hashdeep"):
        return tool("hashdeep", "-j0", "-c", "sha256", "-b", *names)
    # As hashdeep writes it, where it is not installed.
    lines = ["%%%% HASHDEEP-1.0", "%%%% size,sha256,filename", "## Invoked from: /x", "## $ hashdeep -c sha256 -b",
             "##"] + ["%d,%s,%s" % (len(contents[n]), digest("sha256", n), n) for n in names]
    return ("\n".join(lines) + "\n").encode()
def sigtool_sha256(*names):
    if have("sigtool"):
        return tool("sigtool", "--sha256", *names)
    return "".join("%s:%d:%s\n" % (digest("sha256", n), len(contents[n]), n) for n in names).encode()

# Each case: the list's bytes, then what the databases gain in list order:
# (kind, digest, note, size or None).
S256, S1, M5 = "sha256", "sha1", "md5"
cases = [
    ("sha256sum", sums("sha256", "a.txt", "工具 one.exe"), [],
     [(S256, digest(S256, "a.txt"), "a.txt", None), (S256, digest(S256, "工具 one.exe"), "工具 one.exe", None)]),
    ("md5sum", sums("md5", "d.bin"), [], [(M5, digest(M5, "d.bin"), "d.bin", None)]),
    ("sha1sum -b", sums("sha1", "e.bin", binary=True), [], [(S1, digest(S1, "e.bin"), "e.bin", None)]),
    ("hashdeep -c sha256", hashdeep_sha256("d.bin", "e.bin"), [],
     [(S256, digest(S256, "d.bin"), "d.bin", 3072), (S256, digest(S256, "e.bin"), "e.bin", 1234)]),
    ("sigtool --sha256", sigtool_sha256("a.txt"), [], [(S256, digest(S256, "a.txt"), "a.txt", 3)]),
    ("Get-FileHash > (UTF-16LE)",
     ("\r\nAlgorithm       Hash%sPath\r\n---------       ----%s----\r\nSHA256          %s       C:\\u\\d.bin\r\n\r\n\r\n"
      % (" " * 67, " " * 67, digest(S256, "d.bin").upper())).encode("utf-16"), [],
     [(S256, digest(S256, "d.bin"), "d.bin", None)]),
    ("certutil -hashfile",
     ("SHA256 hash of C:\\x\\e.bin:\r\n%s\r\nCertUtil: -hashfile command completed successfully.\r\n"
      % digest(S256, "e.bin")).encode(), [], [(S256, digest(S256, "e.bin"), "e.bin", None)]),
    ("indicator file",
     ("# HASH;COMMENT\n\n%s;first tool\n%s;80;second tool\n%s;third tool\n%s;first tool\n"
      % (digest(M5, "a.txt").upper(), digest(S1, "d.bin"), digest(S256, "e.bin"), digest(M5, "a.txt"))).encode(), [],
     [(M5, digest(M5, "a.txt"), "first tool", None), (S1, digest(S1, "d.bin"), "second tool", None),
      (S256, digest(S256, "e.bin"), "third tool", None)]),
]
banner = ("#" * 64 + "\n# Full data dump (CSV)\n#\n# \"first_seen_utc\",\"sha256_hash\",\"md5_hash\",\"sha1_hash\",\"reporter\","
          "\"file_name\",\"file_type_guess\",\"mime_type\",\"signature\",\"clamav\",\"vtpercent\",\"imphash\",\"ssdeep\",\"tlsh\"\n")
def csv_row(name, signature):
    return ('"2026-11-30 08:00:01", "%s", "%s", "%s", "someone", "%s", "exe", "n/a", "%s", "n/a", "n/a", "n/a", "n/a", "n/a"\n'
            % (digest(S256, name), digest(M5, name), digest(S1, name), name, signature))
csv = (banner + csv_row("d.bin", "n/a") + csv_row("工具 one.exe", "Remcos") + "#\n").encode()
cases += [
    ("archive CSV", csv, [], [(S256, digest(S256, "d.bin"), "d.bin", None), (S256, digest(S256, "工具 one.exe"), "Remcos", None)]),
    ("archive CSV --hash md5", csv, ["--hash", "md5"],
     [(M5, digest(M5, "d.bin"), "d.bin", None), (M5, digest(M5, "工具 one.exe"), "Remcos", None)]),
]
stix = {"type": "bundle", "id": "bundle--1", "objects": [
    {"type": "indicator", "spec_version": "2.1", "id": "indicator--1", "name": "样本 甲", "pattern_type": "stix",
     "pattern": "[file:hashes.'SHA-256' = '%s' AND file:size = 1234]" % digest(S256, "e.bin")},
    {"type": "indicator", "spec_version": "2.1", "id": "indicator--2", "name": "样本 乙", "pattern_type": "stix",
     "pattern": "[file:hashes.MD5 = '%s']" % digest(M5, "a.txt")}]}
cases.append(("STIX 2.1 bundle", json.dumps(stix, ensure_ascii=False, indent=1).encode(), [],
              [(S256, digest(S256, "e.bin"), "样本 甲", 1234), (M5, digest(M5, "a.txt"), "样本 乙", None)]))

config = ("[文件大小数据]\r\n数据=db\\size.txt\r\n[文件 MD5数据]\r\n数据=db\\md5.txt\r\n[附属文件数据]\r\n"
          "数据=db\\attached.txt\r\n[注册表  数据]\r\n数据=db\\registry.txt\r\n[保存结果位置]\r\n数据=results\r\n").encode("gbk")
def scan_program(*args):
    env = dict(os.environ, WINEDEBUG="-all")
    return subprocess.run([loader, windows(os.path.join(work, "SorvalenScan.exe")), *args],
                          capture_output=True, env=env, timeout=120)

failures = []
for number, (title, list_bytes, options, entries) in enumerate(cases):
    case = os.path.join(work, "case%d" % number)
    os.makedirs(os.path.join(case, "db"))
    os.makedirs(os.path.join(case, "results"))
    for name in ("size", "md5", "attached", "registry"):
        open(os.path.join(case, "db", name + ".txt"), "wb").close()
    open(os.path.join(case, "config.ini"), "wb").write(config)
    open(os.path.join(case, "list"), "wb").write(list_bytes)
    cfg = windows(os.path.join(case, "config.ini"))
    imported = scan_program("--import", windows(os.path.join(case, "list")), "--config", cfg, *options)
    said = imported.stdout.decode("gbk", "replace") + imported.stderr.decode("gbk", "replace")
    if imported.returncode != 0 or "导入完成" not in said:
        failures.append("%s: import exit %d: %s" % (title, imported.returncode, said))
        continue

    # The databases in the documented shapes, entries in list order.
    sizes, md5s, shas = b"", b"", b""
    for kind, value, note, size in entries:
        if size is None and b"#*" not in sizes:
            sizes += b"#*"
        elif size is not None and b"#%d" % size not in sizes:
            sizes += b"#%d" % size
        line = ("%s|%s\r\n\r\n" % (value, note)).encode("gbk")
        if kind == M5: md5s += line
        else: shas += line
    expected = {"size.txt": sizes, "md5.txt": md5s}
    wanted_config = config + ("[文件 SHA数据]\r\n数据=db\\sha.txt\r\n".encode("gbk") if shas else b"")
    got_config = open(os.path.join(case, "config.ini"), "rb").read()
    if got_config != wanted_config:
        failures.append("%s: config.ini %r" % (title, got_config))
    if shas: expected["sha.txt"] = shas
    elif os.path.exists(os.path.join(case, "db", "sha.txt")):
        failures.append("%s: a SHA database without SHA entries" % title)
    for name, wanted in expected.items():
        got = open(os.path.join(case, "db", name), "rb").read()
        if got != wanted:
            failures.append("%s: %s is %r, not %r" % (title, name, got, wanted))
    said_star = "今后每次扫描都将读取每一个文件" in said
    if said_star != (b"#*" in sizes):
        failures.append("%s: the import %s the size database's *: %s" % (title, "told of" if said_star else "kept quiet about", said))

    # The scan flags exactly the listed files, each under its note and by its digest.
    scanned = scan_program("--config", cfg, "--folder", windows(tree), "--checks", "md5", "--no-pause", "--json")
    lines = [json.loads(l) for l in scanned.stdout.decode("utf-8").splitlines() if l.startswith("{")]
    flagged = {(os.path.basename(o["path"].replace("\\", "/")), o["note"], o.get("matchedBy", "md5"))
               for o in lines if o["type"] == "file"}
    wanted_flagged = {(next(n for n in contents if digest(k, n) == v), note, k) for k, v, note, _ in entries}
    if flagged != wanted_flagged:
        failures.append("%s: flagged %s, not %s" % (title, sorted(flagged), sorted(wanted_flagged)))
    if scanned.returncode != 1:
        failures.append("%s: scan exit %d" % (title, scanned.returncode))
    print("%-28s %d entries, %d flagged" % (title, len(entries), len(flagged)))

for failure in failures:
    print("FAILED", failure)
sys.exit(1 if failures else 0)
PY
