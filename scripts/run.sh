#!/usr/bin/env bash
# Installs what is missing, builds, and starts Sorvalen under Wine from the demo
# profile of the release build (build/i686/demo: config.ini, four small databases, sample files).
# With DISPLAY set the program opens on that display; without, on a virtual
# desktop on Xvfb. The Wine prefix of these runs is build/wineprefix.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

demo="$root/build/i686/demo"
. "$root/scripts/wine-env.sh"
# A prefix made before the 32-bit loader was installed cannot run 32-bit programs.
if [ -d "$root/build/wineprefix" ] && [ ! -e "$root/build/wineprefix/drive_c/windows/syswow64/kernel32.dll" ]; then
  rm -rf "$root/build/wineprefix"
fi
mkdir -p "$root/build/wineprefix"
if [ -n "${DISPLAY:-}" ]; then
  wine_start "$root/build/wineprefix"; trap wine_stop EXIT
  echo "Starting Sorvalen on display $DISPLAY (demo profile: $demo)."
  cd "$demo" && "$WINE32" Sorvalen.exe || true
else
  wine_start "$root/build/wineprefix"; trap wine_stop EXIT
  echo "No DISPLAY: Sorvalen runs on a virtual desktop on Xvfb display $DISPLAY."
  echo "Look at it with: import -display $DISPLAY -window root screenshot.png"
  echo "Press Ctrl-C to end."
  cd "$demo" && "$WINE32" explorer /desktop=Sorvalen,1024x768 Sorvalen.exe || true
fi
