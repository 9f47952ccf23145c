#!/usr/bin/env bash
# cfs3-layer.exe under Wine and the Linux cfs3-layer, each on its own copy of
# one demo game folder (written by the Linux build), run the same commands:
# each command must end alike, and the three game files (and the one-time
# backups) must be byte-identical after every one of them. The Windows
# program gets its folder as a Z:\ path.
#   windows_same_files.sh WINE CFS3_LAYER_EXE LINUX_CFS3_LAYER LINUX_WRITE_DEMO_GAME
set -uo pipefail
wine=$1 exe=$2 tool=$3 writer=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$writer" "$work/linux" >/dev/null || { echo "cannot write the demo game folder"; exit 1; }
cp -a "$work/linux" "$work/windows"
windows_folder="Z:${work//\//\\}\\windows\\"
# Each program takes the engine lock in a folder of this run's own, never the
# user's tools' one; the Windows program is given it as a Z:\ path.
mkdir -p "$work/locks"
export CFS3_LAYER_LOCK_FOLDER="$work/locks"
windows_locks="Z:${work//\//\\}\\locks"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
files=(global_layer/gsl.lib global_layer/global_layer.csv qclocations.xml
       Quarvel/Backup/gsl.bak Quarvel/Backup/global_layer.bak Quarvel/Backup/qclocations.bak)

# same COMMAND...: runs the command on both folders and compares.
same() {
  "$tool" "$@" --game-folder "$work/linux" >"$work/linux.out" 2>&1
  local linux=$?
  WINEDEBUG=-all CFS3_LAYER_LOCK_FOLDER="$windows_locks" "$wine" "$exe" "$@" --game-folder "$windows_folder" >"$work/windows.out" 2>&1
  local windows=$?
  [ "$linux" = "$windows" ] ||
    fail "$* exited $windows on Windows, $linux on Linux: $(cat "$work/windows.out")"
  for f in "${files[@]}"; do
    if [ -e "$work/linux/$f" ] || [ -e "$work/windows/$f" ]; then
      cmp -s "$work/linux/$f" "$work/windows/$f" || fail "after $*: $f differs"
    fi
  done
}

same verify
same install QV_WESTMERE QV_STOREL QV_DUNMOOR
same verify
same remove QV_WESTMERE QV_HAVENBY
same install QV_SKERRA
same restore --yes
same verify
if [ "$failures" -gt 0 ]; then
  echo "$failures failures"
  exit 1
fi
echo "cfs3-layer.exe and cfs3-layer left the same game files after every command"
