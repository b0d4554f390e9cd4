# Sourced by the scripts: a private Wine prefix and an X display for one run.
# wine_start sets WINEPREFIX, DISPLAY and friends; wine_stop ends what it started.

WINE64=/usr/lib/wine/wine64   # 64-bit programs
WINE32=/usr/lib/wine/wine     # 32-bit programs: the release build

wine_start() {
  export WINEPREFIX="${1:-$(mktemp -d /tmp/sorvalen-wine.XXXXXX)}"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8   # ANSI code page 936
  _wine_own_display=""
  if [ -z "${DISPLAY:-}" ] || [ "${SORVALEN_OWN_DISPLAY:-}" = 1 ]; then
    local n
    for n in $(seq 90 130); do
      [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] || break
    done
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    _wine_xvfb_pid=$!
    export DISPLAY=":$n"
    _wine_own_display=1
    local i
    for i in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  fi
  wineserver -p
  "$WINE64" wineboot -u >/dev/null 2>&1 || true
  # Caption buttons are Marlett glyphs; this packaging does not find the font by itself.
  cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  # Without a window manager, managed windows wait about 2 s for events that never come.
  "$WINE64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || true
}

# Fails loudly unless both builds' programs truly run: Wine without its 32-bit
# loader runs a 32-bit program as nothing and still exits 0, so the output counts.
wine_check_builds() {  # ROOT [ARCH:BITS...]; both builds by default
  local root=$1 arch bits out
  shift
  [ $# -gt 0 ] || set -- i686:32 x86_64:64
  for arch in "$@"; do
    bits=${arch#*:}; arch=${arch%:*}
    out=$("$root/scripts/wine-run.sh" "$root/build/$arch/tests/win/word_size.exe" 2>&1 | tr -d '\r' || true)
    if [ "$out" != "Sorvalen test programs: $bits-bit" ]; then
      echo "ERROR: the $bits-bit test programs do not run under Wine (got: '${out}')." >&2
      [ "$bits" = 32 ] && echo "ERROR: is wine32:i386 installed (scripts/install-deps.sh), and was the prefix made after it?" >&2
      return 1
    fi
  done
}

wine_stop() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  if [ -n "${_wine_own_display:-}" ]; then
    kill "$_wine_xvfb_pid" 2>/dev/null || true
    wait "$_wine_xvfb_pid" 2>/dev/null || true
  fi
  case "${WINEPREFIX:-}" in
    /tmp/sorvalen-wine.*) rm -rf "$WINEPREFIX" ;;
  esac
}
