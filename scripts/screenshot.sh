#!/usr/bin/env bash
# Screenshots of the program for the README, under Xvfb: the start-up message
# over the skinned main window (docs/start.png), the main window
# (docs/main-window.png), the task manager (docs/task-manager.png) and, on a
# virtual desktop with a taskbar, the balloon of the notification-area icon
# after minimising (docs/tray.png).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" >/dev/null
build="$root/build/i686"   # the release build
work=$(mktemp -d /tmp/sorvalen-shot.XXXXXX)
cp -r "$build/demo/." "$work/"

. "$root/scripts/wine-env.sh"
SORVALEN_OWN_DISPLAY=1 wine_start
trap 'wine_stop; rm -rf "$work"' EXIT
mkdir -p "$root/docs"

(cd "$work" && "$WINE32" Sorvalen.exe) &
program=$!
sleep 4
crop() { convert "$1" -crop 320x440+$(( (1280 - 320) / 2 ))+$(( (1024 - 440) / 2 )) +repage "$1"; }
import -window root "$root/docs/start.png"; crop "$root/docs/start.png"
"$WINE32" "$build/tests/e2e/answer_box.exe" 10
sleep 1
import -window root "$root/docs/main-window.png"; crop "$root/docs/main-window.png"

post() { "$WINE32" "$@" "$build/tests/e2e/post_message.exe" SorvalenMainWindow "${post_args[@]}"; }
post_args=(0x111 2003 0); post                       # WM_COMMAND "[任务管理器]"
sleep 2
import -window root "$root/docs/task-manager.png"
convert "$root/docs/task-manager.png" -crop 340x360+$(( (1280 - 340) / 2 ))+$(( (1024 - 360) / 2 )) \
  +repage "$root/docs/task-manager.png"
post_args=(0x10 0 0); post                           # WM_CLOSE ends the program
wait "$program"

# Programs started into a named desktop run on it; the first one creates it.
desktop=(explorer /desktop=Sorvalen,800x600)
(cd "$work" && "$WINE32" "${desktop[@]}" Sorvalen.exe) &
sleep 3
"$WINE32" "${desktop[@]}" "$build/tests/e2e/answer_box.exe" 20
sleep 3
post_args=(0x112 0xF020 0); post "${desktop[@]}"     # WM_SYSCOMMAND SC_MINIMIZE
sleep 4                                              # the balloon comes after about 2 s
import -window root "$root/docs/tray.png"
convert "$root/docs/tray.png" -crop 460x150+340+450 +repage "$root/docs/tray.png"
echo "wrote docs/start.png, docs/main-window.png, docs/task-manager.png and docs/tray.png"
