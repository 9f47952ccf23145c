#!/usr/bin/env bash
# The README's pictures of the Windows installer's pages (licence, folder,
# files installed, the uninstaller's question), taken by running the installer
# as a user does, not silently, under Wine on Xvfb: each page is captured from
# the screen (ImageMagick's `import -window root`), cut to the installer's
# window, into docs/screenshots/installer-*.png. Needs the Windows build's
# installer (cmake --build build-win64 --target windows_installer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --screenshots >/dev/null
. scripts/wine-window-prefix.sh
setup=$(ls build-win64/release/cfs3-layer-*-win64-setup.exe | head -1)
prefix="$PWD/build-win64/wine-installer-pictures"
prepare_window_prefix "$prefix" x11
out="$PWD/docs/screenshots"
xvfb-run -a -s "-screen 0 1024x768x24" bash -s "$setup" "$out" <<'SCRIPT'
set -uo pipefail
setup=$1 out=$2
# The installer's window: the newest top-level window whose name holds "Setup"
# or "Uninstall".
window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | tail -1; }
wait_for() {
  for _ in $(seq 1 100); do
    w=$(window "$1"); [ -n "$w" ] && { echo "$w"; return; }
    sleep 0.2
  done
}
shot() {  # shot WINDOW NAME: the screen, cut to the window
  sleep 1.5
  eval "$(xdotool getwindowgeometry --shell "$1")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$out/installer-$2.png"
  echo "$out/installer-$2.png"
}
wine "$setup" &
w=$(wait_for "Setup")
[ -n "$w" ] || { echo "the installer showed no window"; exit 1; }
shot "$w" license
xdotool key --window "$w" Return     # I Agree
shot "$w" folder
xdotool key --window "$w" Return     # Install
sleep 6
shot "$w" installed
xdotool key --window "$w" Return     # Close
sleep 2
wine 'C:\Program Files\CFS3 global layer tools\Uninstall.exe' &
u=$(wait_for "Uninstall")
[ -n "$u" ] && shot "$u" uninstall
xdotool key --window "$u" Escape 2>/dev/null || true
sleep 2
wineserver -k
SCRIPT
