#!/usr/bin/env bash
# SHA-256 entries beside MD5 entries, and lists imported by format; figures only.
#   digest_databases.sh ARCH      (i686 or x86_64; under scripts/wine-env.sh)
# SHA_ENTRIES (10,000,000): SHA-256 and MD5 entries each, in the documented shapes,
# with 1,000 files of an 11,000-file tree listed by MD5 and 1,000 others by SHA-256
# and a "*" in the size database. Prints, for the console of that build: the
# time and peak memory of a scan of an empty folder with empty databases, with
# the MD5 databases, and with both (load speed and bytes an entry above the
# databases' own bytes), then a scan of the tree (every listed file flagged with
# its note), then IMPORT_LINES (1,000,000) lines of each list format imported.
set -euo pipefail
arch=$1
root=$(cd "$(dirname "$0")/.." && pwd)
exe="$root/build/$arch/SorvalenScan.exe"
loader=$(bash "$root/scripts/wine-run.sh" --loader "$exe")
entries=${SHA_ENTRIES:-10000000}
lines=${IMPORT_LINES:-1000000}
dir=/tmp/sorvalen-sha-bench-$entries
mkdir -p "$dir"
cp "$exe" "$dir/SorvalenScan.exe"
win="Z:${dir//\//\\}"

python3 - "$dir" "$entries" "$lines" <<'PY'
import hashlib, os, random, sys
folder, n, lines = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(27)
def done(name):
    return os.path.exists(os.path.join(folder, name))
tree = os.path.join(folder, "tree")
if not done("tree"):
    os.makedirs(tree)
    for k in range(11000):
        sub = os.path.join(tree, "d%d" % (k % 100))
        os.makedirs(sub, exist_ok=True)
        open(os.path.join(sub, "f%d.bin" % k), "wb").write(rng.randbytes(200 + k % 3000) + b"%d" % k)
files = sorted(os.path.join(r, f) for r, _, fs in os.walk(tree) for f in fs)
def write(name, make):
    if done(name): return
    with open(os.path.join(folder, name + ".part"), "wb") as out: make(out)
    os.replace(os.path.join(folder, name + ".part"), os.path.join(folder, name))
def databases(out, kind, listed):
    block = []
    known = dict(zip(rng.sample(range(n), len(listed)), listed))
    for k in range(n):
        if k in known:
            data = open(known[k], "rb").read()
            digest = hashlib.new(kind, data).hexdigest()
            note = "known %s" % os.path.basename(known[k])
        else:
            digest = rng.randbytes(32 if kind == "sha256" else 16).hex()
            note = "note %d" % k
        block.append(b"%s|%s\r\n\r\n" % (digest.encode(), note.encode()))
        if len(block) == 100000:
            out.write(b"".join(block)); block = []
    out.write(b"".join(block))
write("md5.txt", lambda out: databases(out, "md5", files[:1000]))
write("sha.txt", lambda out: databases(out, "sha256", files[1000:2000]))
write("size.txt", lambda out: out.write(b"".join(b"#%d" % rng.randrange(1 << 30) for _ in range(n)) + b"#*"))
for name in ("empty-size.txt", "empty-md5.txt", "attached.txt", "registry.txt"):
    write(name, lambda out: None)
os.makedirs(os.path.join(folder, "results"), exist_ok=True)
os.makedirs(os.path.join(folder, "emptytree"), exist_ok=True)
def config(name, size, md5, sha):
    text = "[文件大小数据]\r\n数据=%s\r\n[文件 MD5数据]\r\n数据=%s\r\n[附属文件数据]\r\n数据=attached.txt\r\n" \
           "[注册表  数据]\r\n数据=registry.txt\r\n[保存结果位置]\r\n数据=results\r\n" % (size, md5)
    if sha: text += "[文件 SHA数据]\r\n数据=%s\r\n" % sha
    open(os.path.join(folder, name), "wb").write(text.encode("gbk"))
config("empty.ini", "empty-size.txt", "empty-md5.txt", None)
config("md5.ini", "size.txt", "md5.txt", None)
config("both.ini", "size.txt", "md5.txt", "sha.txt")
config("import.ini", "import-size.txt", "import-md5.txt", "import-sha.txt")
write("star-size.txt", lambda out: out.write(b"#*"))
config("star.ini", "star-size.txt", "empty-md5.txt", None)
# One list of each format, `lines` lines of random digests (no size unless the format has one).
def listing(name, head, line):
    def make(out):
        out.write(head)
        block = []
        for k in range(lines):
            block.append(line(k))
            if len(block) == 100000: out.write(b"".join(block)); block = []
        out.write(b"".join(block))
    write(name, make)
hx = lambda b: rng.randbytes(b).hex().encode()
listing("list-sha256sum.txt", b"", lambda k: b"%s  file%d.exe\n" % (hx(32), k))
listing("list-hsb.txt", b"", lambda k: b"%s:%d:Win.Tool-%d\n" % (hx(32), 1000 + k, k))
listing("list-indicators.txt", b"# HASH;COMMENT\n", lambda k: b"%s;tool %d\n" % (hx(16) if k % 2 else hx(32), k))
listing("list-csv.txt", b"# \"first_seen_utc\",\"sha256_hash\",\"md5_hash\",\"sha1_hash\",\"reporter\",\"file_name\","
        b"\"file_type_guess\",\"mime_type\",\"signature\",\"clamav\",\"vtpercent\",\"imphash\",\"ssdeep\",\"tlsh\"\n",
        lambda k: b'"2026-11-30 08:00:01", "%s", "%s", "%s", "x", "f%d.exe", "exe", "n/a", "n/a", "n/a", "n/a", "n/a", "n/a", "n/a"\n'
        % (hx(32), hx(16), hx(20), k))
listing("list-hashdeep.txt", b"%%%% HASHDEEP-1.0\n%%%% size,md5,sha256,filename\n## $ hashdeep -r .\n##\n",
        lambda k: b"%d,%s,%s,/x/f%d.exe\n" % (1000 + k, hx(16), hx(32), k))
PY

run() {  # run CONFIG FOLDER: "seconds peak-kB exit" of a console scan
  /usr/bin/time -o "$dir/time.txt" -f "%e %M" "$loader" "$win\\SorvalenScan.exe" --config "$win\\$1" \
    --folder "$win\\$2" --checks md5 --no-pause --json >"$dir/out.jsonl" 2>/dev/null || true
  tail -n 1 "$dir/time.txt"
}
best() {  # best CONFIG FOLDER: the fastest of 3, with its peak
  local a b c
  a=$(run "$1" "$2"); b=$(run "$1" "$2"); c=$(run "$1" "$2")
  printf '%s\n%s\n%s\n' "$a" "$b" "$c" | sort -n | head -n 1
}
empty=$(best empty.ini emptytree)
md5=$(best md5.ini emptytree)
both=$(best both.ini emptytree)
run both.ini tree >/dev/null
flagged=$(python3 - "$dir/out.jsonl" <<'PY'
import json, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8") if l.startswith("{")]
files = [l for l in lines if l["type"] == "file"]
good = sum(1 for f in files if f["note"] == "known " + f["path"].split("\\")[-1])
by = {}
for f in files: by[f.get("matchedBy", "md5")] = by.get(f.get("matchedBy", "md5"), 0) + 1
print("%d flagged (%s), %d under their own notes" % (len(files), ", ".join("%s %d" % kv for kv in sorted(by.items())), good))
PY
)
# Every file of the tree digested ("*" the only size) against md5deep -r of the
# same tree, in turn, best of 3 each.
star=""; peer=""
for round in 1 2 3; do
  star+="$(run star.ini tree | cut -d' ' -f1) "
  if command -v md5deep >/dev/null; then
    start=$(date +%s.%N); md5deep -r "$dir/tree" >/dev/null; end=$(date +%s.%N)
    peer+="$(echo "$start $end" | awk '{ print $2 - $1 }') "
  fi
done
# Imports, each into empty databases.
imports=""
for list in sha256sum hsb indicators csv hashdeep; do
  rm -f "$dir"/import-*.txt
  for d in size md5; do : > "$dir/import-$d.txt"; done
  start=$(date +%s.%N)
  "$loader" "$win\\SorvalenScan.exe" --config "$win\\import.ini" --import "$win\\list-$list.txt" --quiet >/dev/null 2>&1
  end=$(date +%s.%N)
  imports+="$list $start $end"$'\n'
done
SIZES="$(stat -c %s "$dir/size.txt") $(stat -c %s "$dir/md5.txt") $(stat -c %s "$dir/sha.txt")" \
  STAR="$star" PEER="$peer" EMPTY="$empty" MD5="$md5" BOTH="$both" FLAGGED="$flagged" IMPORTS="$imports" N="$entries" L="$lines" ARCH="$arch" \
  python3 - <<'PY'
import os
e = os.environ
size, md5, sha = (int(x) for x in e["SIZES"].split())
(t0, m0), (t1, m1), (t2, m2) = [(float(x.split()[0]), int(x.split()[1]) / 1024) for x in (e["EMPTY"], e["MD5"], e["BOTH"])]
n = int(e["N"])
print(f"{e['ARCH']}: empty databases {t0:.2f} s {m0:.0f} MB; size+MD5 ({(size + md5) / 1e6:.0f} MB) {t1:.2f} s {m1:.0f} MB; "
      f"with {n:,} SHA-256 ({sha / 1e6:.0f} MB) {t2:.2f} s {m2:.0f} MB")
print(f"  SHA database: load {sha / 1e6 / max(t2 - t1, 1e-3):.0f} MB/s, {((m2 - m1) * 1048576 - sha) / n:.1f} bytes an entry above its bytes")
print(f"  all three: load {(size + md5 + sha) / 1e6 / max(t2 - t0, 1e-3):.0f} MB/s, "
      f"{((m2 - m0) * 1048576 - size - md5 - sha) / (2 * n):.1f} bytes an entry above their bytes")
print(f"  tree of 11,000 files, 1,000 listed by MD5 and 1,000 by SHA-256, '*' size: {e['FLAGGED']}")
star = min(float(x) for x in e["STAR"].split())
if e["PEER"].strip():
    peer = min(float(x) for x in e["PEER"].split())
    print(f"  every file digested ('*' size, 11,000 files): {star:.2f} s; md5deep -r {peer:.2f} s; {peer / star:.2f} of md5deep's speed")
else:
    print(f"  every file digested ('*' size, 11,000 files): {star:.2f} s (md5deep is not installed)")
L = int(e["L"])
for line in e["IMPORTS"].strip().splitlines():
    name, start, end = line.split()
    t = float(end) - float(start)
    print(f"  import {name}: {L:,} lines in {t:.2f} s, {L / t:,.0f} lines a second")
PY
