#!/usr/bin/env bash
# Fuzzes the parsers of outside input with libFuzzer and the sanitizers:
#   scripts/fuzz.sh [name ...]   names: hash_list icon_file options signature_index database_write
#                                list_reader
#   (default: all)
# FUZZ_SECONDS (default 60) for each. clang takes no -fexec-charset=GBK, so the
# sources are copied and converted to code page 936 first; their literals then
# hold the same bytes as in the program. Findings go to build/fuzz/findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
command -v clang++ >/dev/null || { echo "clang++ is needed" >&2; exit 1; }
out=build/fuzz; src=$out/src
rm -rf "$src"; mkdir -p "$src" "$out/findings"
for file in $(git ls-files --cached --others --exclude-standard 'core/*' 'scan/*' 'databases/*' 'console/*' 'process/*' 'tests/native/*.h' 'tests/fuzz/*'); do
  case $file in *.cpp|*.h) ;; *) continue ;; esac
  mkdir -p "$src/$(dirname "$file")"
  iconv -f UTF-8 -t GBK "$file" > "$src/$file"
done

flags=(-std=c++20 -O1 -g -I"$src" -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
       -Wno-invalid-source-encoding)
sources=(core/text.cpp core/numbers.cpp core/datetime.cpp core/md5.cpp core/stores.cpp
         scan/signature_index.cpp scan/size_index.cpp scan/hex_windows.cpp scan/md5_index.cpp scan/sha_index.cpp
         databases/hash_list.cpp databases/database_text.cpp console/options.cpp
         databases/list_reader.cpp databases/stix_list.cpp
         process/icon_file.cpp)
objects=()
for s in "${sources[@]}"; do
  o=$out/obj/${s%.cpp}.o; mkdir -p "$(dirname "$o")"
  clang++ "${flags[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" -c "$src/$s" -o "$o"
  objects+=("$o")
done

# Small seeds in the shapes each parser reads.
seed() { mkdir -p "$out/corpus/$1"; printf -- "$2" > "$out/corpus/$1/$3"; }
seed hash_list '\x00%%%%%%%% HASHDEEP-1.0\n%%%%%%%% size,md5,sha256,filename\n12,9e107d9d372bb6826bd81d3542a419d6,00,C:\\\\a\\\\b.exe\n' hashdeep
seed hash_list '\x059e107d9d372bb6826bd81d3542a419d6:1024:Win.Trojan.A-1\r\n\xff#10\xff0cc175b9c0f1b6a831c399e269772661|x\r\n\r\n' sigtool
seed hash_list '\x02      1024  9e107d9d372bb6826bd81d3542a419d6  /a/\xe4\xb8\xad.exe\n' md5deep
seed signature_index '9e107d9d372bb6826bd81d3542a419d6|note\r\n\r\n0CC175B9C0F1B6A831C399E269772661|\xb0\xa1\r\n#1024#-5' database
seed options '--folder\0C:\\\\x\0--no-md5\0--quiet\0--json' scan
seed options '--import\0list.hdb\0--note\0x\0--encoding\0utf-8' import
seed icon_file '\0\0\1\0\1\0\1\1\0\0\1\0\40\0\60\0\0\0\26\0\0\0\50\0\0\0\1\0\0\0\2\0\0\0\1\0\40\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\377\0\0\377\0\0\0\0' one_pixel

seed list_reader '\x00ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad:*:Win.Tool-1:73\r\n\\900150983cd24fb0d6963f7d28e17f72  a\\\\b\n' lines
seed list_reader '\x02# "first_seen_utc","sha256_hash","md5_hash","sha1_hash","reporter","file_name","file_type_guess","mime_type","signature"\n"x", "n/a", "900150983cd24fb0d6963f7d28e17f72", "n/a", "r", "a.exe", "exe", "n/a", "Sig\tX"\n' csv
seed list_reader '\x00\r\nAlgorithm : SHA1\r\nHash      : A9993E364706816ABA3E25717850C26C9CD0D89D\r\nPath      : C:\\x\r\n  y.exe\r\n\r\n' pwsh_list
seed list_reader '\x00SHA1 hash of C:\\a.txt:\r\na9 99 3e 36 47 06 81 6a ba 3e 25 71 78 50 c2 6c 9c d0 d8 9d\r\nCertUtil: ok\r\n' certutil
seed list_reader '\x20{"objects":[{"type":"indicator","name":"n","pattern":"[file:hashes.MD5 = \x27900150983cd24fb0d6963f7d28e17f72\x27 AND file:size = 3]"}]}' stix
seed list_reader '\x10\xff\xfeA\x00l\x00g\x00o\x00r\x00i\x00t\x00h\x00m\x00 \x00 \x00H\x00a\x00s\x00h\x00\n\x00' utf16
seed list_reader '\x00%%%%%%%% HASHDEEP-1.0\n%%%%%%%% size,sha1,sha256,filename\n3,a9993e364706816aba3e25717850c26c9cd0d89d,,C:\\a\n' hashdeep

seed database_write '0cc175b9c0f1b6a831c399e269772661:1:a\r\n\xff#5\x00#6\xff9e107d9d372bb6826bd81d3542a419d6|old\r\n\x1ajunk' ctrl_z

for name in ${*:-hash_list icon_file options signature_index database_write list_reader}; do
  clang++ "${flags[@]}" "$src/tests/fuzz/${name}_fuzz.cpp" "${objects[@]}" -o "$out/${name}_fuzz"
  echo "== $name (${FUZZ_SECONDS:-60} s)"
  mkdir -p "$out/corpus/$name"
  "$out/${name}_fuzz" -max_total_time="${FUZZ_SECONDS:-60}" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/findings/${name}-" -print_final_stats=1 "$out/corpus/$name" 2>&1 |
    grep -E '^(#[0-9]+ +DONE|==[0-9]+==ERROR|SUMMARY|stat::number_of_executed_units|stat::peak_rss_mb|artifact_prefix|Test unit written)' || true
done
ls "$out/findings" | grep -q . && { echo "findings in $out/findings"; exit 1; } || echo "no findings"
