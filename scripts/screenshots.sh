#!/usr/bin/env bash
# Takes the README's screenshots of both windows under a virtual X server
# (Xvfb, no window manager, Debian's default fonts): Quarvel's main window,
# its default mode, the properties dialog, Trellick after a check, the
# sets row with its menu open, and a package's preview and the Packages
# dialog, on a fresh demo game folder. Writes docs/screenshots/*.png.
#   scripts/screenshots.sh            (after scripts/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --screenshots
out="$PWD/docs/screenshots"
mkdir -p "$out"
# A folder of a plain name, since Trellick's lists show the full paths.
work=/tmp/cfs3-screenshots
mkdir "$work"  # fails when a run is going on
pids=()
stop() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  sleep 0.3
  rm -rf "$work"
}
trap stop EXIT
build/manager/write_demo_game "$work/CFS3" >/dev/null
cp build/checker/Trellick "$work/CFS3/"  # Trellick checks the folder it lives in

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY=$display QT_QPA_PLATFORM=xcb HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The id of the window whose name starts with $1, once it shows.
window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | head -n1 || true)
    [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "no window \"$1\"" >&2; exit 1; }
  echo "$id"
}
# Clicks (or double-clicks, with a third argument 2) at a place of the
# window's design, scaled as the window scaled its layout (its width over the
# design's).
click() {
  local id=$1 x=$2 y=$3 repeat=${4:-1} width
  width=$(xdotool getwindowgeometry "$id" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
  xdotool mousemove --window "$id" $((x * width / design_width)) $((y * width / design_width)) \
    click --repeat "$repeat" --delay 80 1
}
shot() { sleep 0.5; import -window "$1" "$out/$2.png"; echo "$out/$2.png"; }

design_width=636
build/manager/Quarvel "$work/CFS3" &
pids+=($!)
quarvel=$(window "CFS3 Addon Quarvel")
sleep 2  # the first refresh runs a second after start
shot "$quarvel" quarvel-main
click "$quarvel" 262 210   # "Include default airbases" (design place 252,126 in the lists' frame at 0,69)
sleep 1
shot "$quarvel" quarvel-default-mode
click "$quarvel" 100 101 2  # the first title of "Currently installed"
dialog=$(window "Properties of")
shot "$dialog" quarvel-properties
kill "${pids[-1]}"
unset "pids[-1]"

design_width=514
(cd "$work/CFS3" && exec ./Trellick) &
pids+=($!)
trellick=$(window "Trellick CFS3")
click "$trellick" 60 260   # Check
sleep 1
shot "$trellick" trellick-check
kill "${pids[-1]}"
unset "pids[-1]"

# The sets row: two sets saved, the second one installed now, and the Sets
# menu open at "Apply set". Last, since the sets and the transactions' kept
# files would change what Trellick lists.
cli=build/cli/cfs3-layer
"$cli" --game-folder "$work/CFS3" set save "Home bases" >/dev/null
"$cli" --game-folder "$work/CFS3" install QV_WESTMERE QV_TARBET >/dev/null
"$cli" --game-folder "$work/CFS3" set save "Channel front" >/dev/null
design_width=636
build/manager/Quarvel "$work/CFS3" &
pids+=($!)
quarvel=$(window "CFS3 Addon Quarvel")
sleep 2
click "$quarvel" 448 407   # "Sets..." (design place 392,326 in the lists' frame at 0,69)
sleep 0.5
width=$(xdotool getwindowgeometry "$quarvel" | sed -n 's/.*Geometry: \([0-9]*\)x.*/\1/p')
xdotool mousemove --window "$quarvel" $((440 * width / design_width)) $((460 * width / design_width))
sleep 1
# The window and the menu below it, from the screen.
eval "$(xdotool getwindowgeometry --shell "$quarvel")"
import -window root -crop "$((WIDTH + 100))x$((HEIGHT + 20))+$X+$Y" +repage "$out/quarvel-sets.png"
echo "$out/quarvel-sets.png"
kill "${pids[-1]}"
unset "pids[-1]"

# Packages: a folder package (Kestrel Field, its facility, a texture, and a
# new version of a demo facility definition), chosen through "Packages...",
# "Add package...", "Folder..." and the file dialog: its preview, then the
# Packages dialog after "Install". Last, as the package changes the folder.
pkg="$work/Kestrel-1.0"
mkdir -p "$pkg/Quarvel" "$pkg/facilities" "$pkg/addons/kestrel/textures"
printf '[quarvel]\r\nVersion=1.0\r\nCopyright=Kestrel Works\r\n\r\n[scenery.0]\r\nTitle=Kestrel Field\r\nCountry=England\r\nTown=Kestrel\r\nName=Kestrel Field\r\nID=QV_KESTREL\r\nFacility=airbase_kestrel\r\nLatitude=51.40\r\nLongitude=0.76\r\nElevation=30\r\nHeading=90\r\n' \
  >"$pkg/Quarvel/Kestrel Field.cfg"
printf '<Facility name="airbase_kestrel"/>\r\n' >"$pkg/facilities/airbase_kestrel.xml"
printf '<Facility name="airbase_grass_1" version="2"/>\r\n' >"$pkg/facilities/airbase_grass_1.xml"
head -c 70000 /dev/zero >"$pkg/addons/kestrel/textures/runway.dds"
build/manager/Quarvel "$work/CFS3" &
pids+=($!)
quarvel=$(window "CFS3 Addon Quarvel")
sleep 2
click "$quarvel" 324 407   # "Packages..." (design place 264,326 in the lists' frame at 0,69)
packages=$(window "Packages")
xdotool windowfocus --sync "$packages"
xdotool key alt+a   # "Add package...", its menu
sleep 0.5
xdotool key f       # "Folder..."
chooser=$(window "Add the package in a folder")
xdotool windowfocus --sync "$chooser"
xdotool type --delay 20 "$pkg"
sleep 0.5
# The first Return may only close the completer's list.
for _ in 1 2 3; do
  xdotool key Return
  sleep 0.7
  xdotool search --onlyvisible --name "^Add the package in a folder" >/dev/null 2>&1 || break
done
preview=$(window "Add the package Kestrel-1.0")
shot "$preview" quarvel-package-preview
xdotool windowfocus --sync "$preview"
xdotool key alt+i   # "Install"
sleep 2
shot "$packages" quarvel-packages
