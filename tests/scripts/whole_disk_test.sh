#!/usr/bin/env bash
# A whole-disk scan over a prepared C: only: a Wine prefix of its own without the
# z: drive (which maps the whole Linux file system), the program and the test
# copied onto C:, and the folder links made here as Linux symbolic links.
#   whole_disk_test.sh TEST_EXE BUILD_ROOT
set -euo pipefail
exe=$1
build=$2
export WINEPREFIX=$(mktemp -d /tmp/sorvalen-disk.XXXXXX)
trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
wine=/usr/lib/wine/wine64
# The test program runs under the loader of its own architecture.
run=$(bash "$(dirname "$0")/../../scripts/wine-run.sh" --loader "$exe")
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
"$wine" wineboot -u >/dev/null 2>&1 || true
cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
"$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
wineserver -k; wineserver -w || true
rm -f "$WINEPREFIX/dosdevices/z:"
# Links that lead out of C: (the user folders to the Linux home folder) become
# plain folders, so C: holds only what Wine and this test put there.
find "$WINEPREFIX/drive_c" -type l | while read -r link; do
  if [ -d "$link" ]; then rm "$link"; mkdir "$link"; else rm "$link"; fi
done

c=$WINEPREFIX/drive_c
mkdir -p "$c/sorvalen-build/tests/e2e" "$c/sorvalen-build/tests/win"
cp "$build/Sorvalen.exe" "$build/SkinH_EL.dll" "$c/sorvalen-build/"
cp "$exe" "$c/sorvalen-build/tests/e2e/"
cp "$build/tests/win/idle_helper.exe" "$c/sorvalen-build/tests/win/"
mkdir -p "$c/disk-links"
ln -s . "$c/disk-links/a"
ln -s . "$c/disk-links/b"
ln -s "$c" "$c/disk-links/root"   # the root of C:

# A file whose read never returns and cannot be cancelled: a link to a serial
# device, made and taken away here when the test asks (it cannot make links).
if [ -c /dev/ttyS0 ]; then export SORVALEN_STUCK_LINK=1; fi
"$run" "C:\\sorvalen-build\\tests\\e2e\\$(basename "$exe")" \
  --gtest_filter=WholeDisk.EveryKnownFileIsFoundOnceAndReportedByAPathThatOpensIt &
test=$!
while kill -0 "$test" 2>/dev/null; do
  if [ -e "$c/stuck-wanted" ]; then
    rm -f "$c/stuck-wanted"; ln -s /dev/ttyS0 "$c/disk/stuck.bin"; touch "$c/stuck-made"
  fi
  if [ -e "$c/stuck-unwanted" ]; then
    rm -f "$c/stuck-unwanted" "$c/disk/stuck.bin"; touch "$c/stuck-gone"
  fi
  sleep 0.2
done
wait "$test"
