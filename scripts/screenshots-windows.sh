#!/usr/bin/env bash
# The README's pictures of the native Windows windows (Quarvel's main window,
# its map, its default mode and properties dialog, Trellick after a check),
# taken under Wine on Xvfb with the real "MS Sans Serif", into
# docs/screenshots/*-win32.png.
# Needs the Linux build (its demo game folder writer) and the Windows build
# (scripts/test-windows.sh builds build-win64/).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --screenshots >/dev/null
. scripts/wine-window-prefix.sh
pictures=build-win64/tests/win32/window_pictures.exe
[[ -x build/manager/write_demo_game ]] || cmake --build build --target write_demo_game
[[ -f $pictures ]] || cmake --build build-win64 --target window_pictures
prepare_window_prefix "$PWD/build-win64/wine-pictures" x11
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build/manager/write_demo_game "$work/game" >/dev/null
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    wine "$1" "$2" "$3"; status=$?; wineserver -k; exit $status' _ \
    "$pictures" "$(wine_path "$work/game")" "$(wine_path "$work/out")"
for bmp in "$work"/out/*.bmp; do
    convert "$bmp" "docs/screenshots/$(basename "${bmp%.bmp}").png"
done
ls docs/screenshots/*win32*.png
