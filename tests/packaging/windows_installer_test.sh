#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of this run's own:
#   windows_installer_test.sh WINE INSTALLER RELEASE_DIR WRITE_DEMO_GAME VERSION
# The portable zip holds the release folder's files. A silent install
# (/S /D=) puts every file of the release folder in place,
# with the Start-menu entries and the Add/Remove Programs entry; the
# installed cfs3-layer.exe runs (--version, verify on a demo game folder); the
# silent uninstall removes every file and folder the install added and its
# registry key. The game folder is the same byte for byte before and after
# the install and the uninstall.
set -uo pipefail
wine=$1 installer=$(realpath -m "$2") release=$(realpath -m "$3") writer=$(realpath -m "$4") version=$5
work=$(mktemp -d)
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
cleanup() {
  WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null
  WINEPREFIX="$work/prefix" "$wineserver" -w 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# A Linux path as Wine's programs see it (drive Z:).
wine_path() { local p; p=$(realpath -m "$1"); printf 'Z:%s' "${p//\//\\}"; }

[ -f "$installer" ] || { echo "no installer $installer (build the target windows_installer)"; exit 1; }
# A new prefix of this run's own: its registry, Start menu and wineserver
# (about 20 s; a copy of the Windows pass's prefix would be some 700 MB).
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="mscoree,mshtml="
DISPLAY= "$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w
[ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot made no prefix in $WINEPREFIX"; exit 1; }
# The engine lock in a folder of this run's own (for the Windows programs as
# a Windows path), never the user's tools' one.
mkdir -p "$work/locks"
export CFS3_LAYER_LOCK_FOLDER="$work/locks"
run() { DISPLAY= CFS3_LAYER_LOCK_FOLDER=$(wine_path "$work/locks") "$wine" "$@"; }

game="$work/game"
"$writer" "$game" >/dev/null || { echo "cannot write the demo game folder"; exit 1; }
rm "$game/addons/qclocations.xml"  # the demo's stray copy, for the checker
# Every file and folder of the game folder with its bytes' hash.
snapshot() {
  (cd "$game" && find . -printf '%y %p\n' | sort &&
   find . -type f -print0 | sort -z | xargs -0 sha256sum)
}
# What the prefix's drive C holds, but for Wine's own folders and temporary files.
drive_c() {
  (cd "$WINEPREFIX/drive_c" && find . -path ./windows -prune -o -path '*/Temp' -prune -o \
     -path '*/AppData/Local/Microsoft' -prune -o -printf '%y %p\n' | sort)
}
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\cfs3layer'
start_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/CFS3 global layer tools"
target='C:\Tools\CFS3 global layer tools'
dir="$WINEPREFIX/drive_c/Tools/CFS3 global layer tools"

# The portable zip beside the installer holds the same files, byte for byte.
mkdir -p "$work/zip"
(cd "$work/zip" && cmake -E tar xf "$release.zip") || fail "cannot unpack $release.zip"
diff -r "$release" "$work/zip/$(basename "$release")" >"$work/zip.diff" ||
  fail "the portable zip differs from the release folder: $(cat "$work/zip.diff")"

snapshot >"$work/game.0"
drive_c >"$work/drive_c.0"

# The install: silent, into a folder of our choosing. /D= comes last and
# unquoted, spaces and all: given word by word, Wine joins the words with
# spaces and quotes none.
read -ra folder_words <<<"/D=$target"
run "$installer" /S "${folder_words[@]}" || fail "the silent install ended with status $?"
"$wineserver" -w
expected=$( (cd "$release" && find . -type f | sort; echo ./Uninstall.exe) | sort)
got=$( (cd "$dir" 2>/dev/null && find . -type f) | sort)
[ "$expected" = "$got" ] || fail "the installed files differ from the release folder's:
$(diff <(echo "$expected") <(echo "$got"))"
while read -r f; do
  [ "$f" = ./Uninstall.exe ] && continue
  cmp -s "$release/$f" "$dir/$f" || fail "$f differs from the release folder's"
done <<<"$expected"
for link in Quarvel Trellick; do
  [ -f "$start_menu/$link.lnk" ] || fail "no Start-menu entry for $link"
done
uninstall_entry=$(run reg query "$key" 2>&1 | tr -d '\r')
for value in "DisplayName.*CFS3 global layer tools $version" "DisplayVersion.*$version" \
             "UninstallString.*Uninstall.exe" "QuietUninstallString.*/S" "InstallLocation.*Tools"; do
  grep -qE "$value" <<<"$uninstall_entry" || fail "the Add/Remove Programs entry lacks $value: $uninstall_entry"
done
snapshot >"$work/game.1"
cmp -s "$work/game.0" "$work/game.1" || fail "the install changed the game folder"

# The installed command line runs.
out=$(run "$dir/cfs3-layer.exe" --version 2>&1 | tr -d '\r')
[ "$out" = "cfs3-layer $version" ] || fail "the installed cfs3-layer.exe --version said '$out'"
out=$(run "$dir/cfs3-layer.exe" verify --game-folder "$(wine_path "$game")" 2>&1 | tr -d '\r') ||
  fail "the installed cfs3-layer.exe verify: $out"
[[ $out == *"No problem found."* ]] || fail "verify said: $out"
snapshot >"$work/game.2"

# The uninstall: silent; the uninstaller runs a copy of itself from the
# temporary folder and returns at once, so wait for the prefix's programs.
run "$dir/Uninstall.exe" /S || fail "the silent uninstall ended with status $?"
"$wineserver" -w
[ ! -e "$dir" ] || fail "the uninstall left $(cd "$dir" && find . | tr '\n' ' ')"
[ ! -e "$start_menu" ] || fail "the uninstall left the Start-menu folder"
! run reg query "$key" >/dev/null 2>&1 || fail "the uninstall left the registry key $key"
# Only the parent folder named by /D= stays (the installer made it).
diff <( (cat "$work/drive_c.0"; echo "d ./Tools") | sort) <(drive_c) >"$work/drive_c.diff" ||
  fail "the install and uninstall left drive C changed: $(cat "$work/drive_c.diff")"
snapshot >"$work/game.3"
cmp -s "$work/game.2" "$work/game.3" || fail "the uninstall changed the game folder"

[ "$failures" = 0 ] && echo "windows installer test: passed"
exit $((failures > 0))
