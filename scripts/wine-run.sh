#!/usr/bin/env bash
# Runs a Windows program under the Wine loader of its own architecture.
#   wine-run.sh PROGRAM.exe [arguments]
#   wine-run.sh --loader PROGRAM.exe    prints that loader's path only
loader_of() {
  # The machine field of the PE header: 0x14c for 32-bit, 0x8664 for 64-bit.
  local offset machine
  offset=$(od -An -t u4 -j 60 -N 4 "$1" | tr -d ' ')
  machine=$(od -An -t x2 -j $((offset + 4)) -N 2 "$1" | tr -d ' ')
  if [ "$machine" = 014c ]; then echo /usr/lib/wine/wine; else echo /usr/lib/wine/wine64; fi
}
if [ "$1" = --loader ]; then loader_of "$2"; exit; fi
exec "$(loader_of "$1")" "$@"
