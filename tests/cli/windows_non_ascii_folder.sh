#!/usr/bin/env bash
# A game folder whose path holds letters beyond ASCII ("é", "ł") under Wine:
# cfs3-layer.exe installs, verifies and removes there, and Quarvel.exe started
# on it makes its one-time backups there. The folder is written by the Linux
# build's demo writer; the Windows programs get it as a Z:\ path.
#   windows_non_ascii_folder.sh WINE CFS3_LAYER_EXE QUARVEL_EXE LINUX_WRITE_DEMO_GAME
set -uo pipefail
wine=$1 exe=$2 quarvel=$3 writer=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
game="$work/Café Łódź/CFS3"
"$writer" "$game" >/dev/null || { echo "cannot write the demo game folder"; exit 1; }
windows_folder="Z:${game//\//\\}"
mkdir -p "$work/locks"
export CFS3_LAYER_LOCK_FOLDER="Z:${work//\//\\}\\locks" WINEDEBUG=-all

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
run() { "$wine" "$exe" "$@" --game-folder "$windows_folder" 2>&1 | tr -d '\r'; }

before=$(sha256sum "$game/global_layer/gsl.lib")
out=$(run install QV_WESTMERE) || fail "install: $out"
grep -q "QV_WESTMERE" "$game/global_layer/global_layer.csv" || fail "install left no row in the layer index: $out"
[ "$(sha256sum "$game/global_layer/gsl.lib")" != "$before" ] || fail "install left the tile library as it was"
out=$(run status) || fail "status: $out"
out=$(run remove QV_WESTMERE) || fail "remove: $out"
grep -q "QV_WESTMERE" "$game/global_layer/global_layer.csv" && fail "remove left the row"
out=$(run list --installed) || fail "list: $out"
grep -q "Havenby" <<<"$out" || fail "list named no installed entry: $out"

# Quarvel.exe started on the folder: the one-time backups appear there.
rm -rf "$game/Quarvel/Backup"
"$wine" "$quarvel" "$windows_folder" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 300); do
  [ -f "$game/Quarvel/Backup/gsl.bak" ] && break
  sleep 0.1
done
kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
[ -f "$game/Quarvel/Backup/gsl.bak" ] || fail "Quarvel.exe made no backups in the folder"
cmp -s "$game/Quarvel/Backup/gsl.bak" "$game/global_layer/gsl.lib" || fail "Quarvel.exe's backup differs from the library"

if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "cfs3-layer.exe and Quarvel.exe reached the game folder $windows_folder"
