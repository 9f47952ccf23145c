#!/usr/bin/env bash
# The Windows pass: cross-builds the engine DLL, cfs3-layer.exe and the tests
# without Qt with MinGW-w64 (x86-64 into build-win64/, i686 into build-win32/),
# and the x86-64 installer and portable zip (NSIS),
# runs every Windows test (CTest label `windows`) under 64-bit Wine in a
# private prefix inside build-win64/, and checks that the i686 DLL exports
# exactly the names the Linux library exports, undecorated (cdecl). The
# 32-bit DLL is built and checked, not run: 32-bit Wine needs the i386
# architecture, which these machines do not have.
#
# Installs what it needs with apt-get as root; otherwise it names the packages.
# The Linux build (build/, scripts/build.sh) is used for the export names and
# for the round trip of game files between the two command lines.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=2

packages=(g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix binutils-mingw-w64-x86-64
          binutils-mingw-w64-i686 wine wine64 fonts-wine googletest libxxhash-dev cmake ninja-build
          nsis locales)
scripts/install-packages.sh "${packages[@]}"
# A Polish locale: under it Wine's ANSI code page is 1250, which holds "ł"
# (a test passes ANSI paths to the engine DLL through it).
if ! locale -a 2>/dev/null | grep -qi '^pl_PL\.utf-\?8$'; then
  if [ "$(id -u)" -eq 0 ]; then
    localedef -i pl_PL -f UTF-8 pl_PL.UTF-8
  else
    echo "The locale pl_PL.UTF-8 is missing; make it with: sudo localedef -i pl_PL -f UTF-8 pl_PL.UTF-8" >&2
  fi
fi
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi

# The Linux library and programs the checks compare with.
if [ ! -f build/build.ninja ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" >/dev/null
fi
cmake --build build --parallel "$jobs" --target layerengine cfs3-layer write_demo_game world_lines manager_gui_tests
# An install and a removal through the Qt window; the native window's test
# compares its game files with the ones this keeps in build/window-results/qt.
QT_QPA_PLATFORM=offscreen build/tests/manager/manager_gui_tests --gtest_brief=1 \
  --gtest_filter='QuarvelWindowGameFiles.*'

echo "== Windows x86-64: cross-build (build-win64/)"
cmake -S . -B build-win64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DLAYER_HOST_BUILD="$PWD/build" >/dev/null
# Everything the Windows build holds: the engine DLL, the command line, the
# demo game writer and every test program (a new one is picked up by itself).
cmake --build build-win64 --parallel "$jobs"
# The installer and the portable zip of the release folder (the installer's
# test installs and uninstalls it under Wine).
cmake --build build-win64 --parallel "$jobs" --target windows_installer windows_zip

echo "== Windows i686: cross-build of the engine DLL and the command line (build-win32/)"
cmake -S . -B build-win32 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-i686.cmake -DLAYER_BUILD_TESTS=OFF >/dev/null
cmake --build build-win32 --parallel "$jobs" --target layerengine cfs3-layer

echo "== The i686 DLL's export table (the x86-64 DLL's is a test of build-win64/)"
bash tests/engine/check_dll_exports.sh i686-w64-mingw32-objdump build-win32/engine/layerengine.dll \
  build/engine/liblayerengine.so

echo "== The programs run from a bare folder: they import system DLLs only (and layerengine.dll)"
for pair in x86_64:build-win64 i686:build-win32; do
  arch=${pair%%:*} dir=${pair#*:}
  for f in "$dir/engine/layerengine.dll" "$dir/cli/cfs3-layer.exe"; do
    imports=$("$arch-w64-mingw32-objdump" -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p')
    others=$(grep -viE '^(kernel32|msvcrt|ole32|shell32|user32|advapi32|layerengine)\.dll$' <<<"$imports" || true)
    [ -z "$others" ] || { echo "FAIL: $f needs $others" >&2; exit 1; }
  done
done

# The native windows need the window system's DLLs besides.
for f in build-win64/win32/Quarvel.exe build-win64/win32/Trellick.exe; do
  imports=$(x86_64-w64-mingw32-objdump -p "$f" | sed -n 's/^[[:space:]]*DLL Name: //p')
  others=$(grep -viE '^(kernel32|msvcrt|ole32|shell32|user32|advapi32|gdi32|comctl32)\.dll$' <<<"$imports" || true)
  [ -z "$others" ] || { echo "FAIL: $f needs $others" >&2; exit 1; }
done

echo "== The Windows tests under Wine"
export WINEPREFIX="$PWD/build-win64/wineprefix" WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko is needed (nor offered for download).
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
trap '"$wineserver" -k 2>/dev/null || true' EXIT
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  "$wine" wineboot -i >/dev/null 2>&1
  "$wineserver" -w
fi
# The native windows' tests: the real "MS Sans Serif", no theming, and Wine's
# null graphics driver (no X server), set before wineserver starts for good.
. scripts/wine-window-prefix.sh
prepare_window_prefix "$WINEPREFIX" null
LAYER_QT_WINDOW_RESULTS=$(wine_path build/window-results/qt)
export LAYER_QT_WINDOW_RESULTS
(cd build-win64 && ctest -L windows --output-on-failure --parallel "$jobs" --timeout 1800)
"$wineserver" -k 2>/dev/null || true
"$wineserver" -w 2>/dev/null || true
trap - EXIT
