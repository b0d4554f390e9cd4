#!/usr/bin/env bash
# Runs a Windows program under the Wine loader of its own architecture.
#   wine-run.sh PROGRAM.exe [arguments]
exe=$1
# The machine field of the PE header: 0x14c for 32-bit, 0x8664 for 64-bit.
offset=$(od -An -t u4 -j 60 -N 4 "$exe" | tr -d ' ')
machine=$(od -An -t x2 -j $((offset + 4)) -N 2 "$exe" | tr -d ' ')
if [ "$machine" = 014c ]; then
  exec /usr/lib/wine/wine "$@"
else
  exec /usr/lib/wine/wine64 "$@"
fi
