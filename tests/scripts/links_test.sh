#!/usr/bin/env bash
# Folder links under Wine are Linux symbolic links inside the drive: this makes
# a tree with links back onto the walked path and one to a folder elsewhere,
# then runs the walk test that reads it. Runs in the prefix of the test run.
set -euo pipefail
exe=$1
: "${WINEPREFIX:?run under scripts/wine-env.sh}"
wine=/usr/lib/wine/wine64
# The test program runs under the loader of its own architecture.
run=$(bash "$(dirname "$0")/../../scripts/wine-run.sh" --loader "$exe")
base=$(mktemp -d "$WINEPREFIX/drive_c/sorvalen-links.XXXXXX")
trap 'rm -rf "$base"' EXIT
t=$base/t
mkdir -p "$t/sub" "$base/other"
printf f >"$t/f.txt"
printf g >"$t/sub/g.txt"
printf o >"$base/other/o.txt"
ln -s . "$t/a"               # two links to their own folder
ln -s . "$t/b"
ln -s .. "$t/sub/up"         # to the folder above
ln -s "$t" "$t/sub/top"      # to the root of the walk, by its full path
ln -s ../other "$t/ext"      # to a folder elsewhere: followed
ln -s ../t "$base/other/back"  # and from there back onto the path
SORVALEN_LINK_TREE="C:\\${base#$WINEPREFIX/drive_c/}\\t" \
  "$run" "$exe" --gtest_filter=WalkFolder.FolderLinksBackOntoThePathAreNotFollowed

# Eight sibling folders, each with a file and links to the seven others: followed
# blindly, every path that visits no folder twice, some 110,000 walks.
x=$base/x
for i in 0 1 2 3 4 5 6 7; do mkdir -p "$x/A$i"; printf "$i" >"$x/A$i/f$i.txt"; done
for i in 0 1 2 3 4 5 6 7; do
  for j in 0 1 2 3 4 5 6 7; do [ "$i" = "$j" ] || ln -s "../A$j" "$x/A$i/L$j"; done
done
SORVALEN_CROSS_TREE="C:\\${base#$WINEPREFIX/drive_c/}\\x" \
  "$run" "$exe" --gtest_filter=WalkFolder.CrossLinkedFoldersAreWalkedAtMostTwice
