#!/usr/bin/env bash
# The installed forms of the project, each in a scratch folder:
#   package_test.sh deb BUILD_DIR WRITE_DEMO_GAME CPACK VERSION
#     cpack's .deb unpacked with dpkg -x into a scratch root: its programs run
#     from there, its files are where a desktop expects them, its dependencies
#     are declared, its manual pages render and its metadata validates.
#   package_test.sh consumer BUILD_DIR WRITE_DEMO_GAME CMAKE
#     cmake --install into a scratch prefix, and a C program built against it
#     through layerengine.pc and through find_package(LayerEngine).
set -uo pipefail
scenario=$1 build=$2 writer=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The engine lock in a folder of this run's own, never the user's tools' one.
export CFS3_LAYER_LOCK_FOLDER="$work/locks"
mkdir -p "$CFS3_LAYER_LOCK_FOLDER"
export TEMP="$work/tmp"
mkdir -p "$TEMP"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

game="$work/game"
"$writer" "$game" >/dev/null || { echo "cannot write the demo game folder"; exit 1; }
rm "$game/addons/qclocations.xml"  # the demo's stray copy, for the checker

case $scenario in
deb)
  cpack=$4 version=$5
  "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
  deb=$(ls "$work"/out/*.deb)
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libstdc++6 libqt6widgets6; do
    [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] ||
      fail "Depends lacks $lib: $depends"
  done
  root="$work/root"
  dpkg -x "$deb" "$root" || fail "dpkg -x"
  for f in bin/Quarvel bin/Trellick bin/cfs3-layer include/layerengine/exports.h \
           lib/liblayerengine.so.$version lib/pkgconfig/layerengine.pc \
           lib/cmake/LayerEngine/LayerEngineConfig.cmake \
           share/applications/quarvel.desktop share/applications/trellick.desktop \
           share/icons/hicolor/scalable/apps/quarvel.svg share/icons/hicolor/scalable/apps/trellick.svg \
           share/metainfo/io.github.cfs3layer.Quarvel.metainfo.xml \
           share/metainfo/io.github.cfs3layer.Trellick.metainfo.xml \
           share/man/man1/cfs3-layer.1 share/man/man1/Quarvel.1 share/man/man1/Trellick.1 \
           share/bash-completion/completions/cfs3-layer share/zsh/vendor-completions/_cfs3-layer; do
    [ -f "$root/usr/$f" ] || fail "the package lacks /usr/$f"
  done
  soname=$(readlink "$root/usr/lib/liblayerengine.so.${version%%.*}")
  [ "$soname" = "liblayerengine.so.$version" ] || fail "no soname link: liblayerengine.so.${version%%.*} -> '$soname'"

  usr="$root/usr"
  # Every program finds its libraries; one that loads the engine loads the packaged one.
  for program in cfs3-layer Quarvel Trellick; do
    libs=$(ldd "$usr/bin/$program")
    ! grep -q "not found" <<<"$libs" || fail "$program lacks a library: $libs"
    engine=$(grep liblayerengine <<<"$libs")
    [[ -z $engine || $engine == *"=> $usr/"* ]] || fail "$program loads another engine: $engine"
  done
  for program in cfs3-layer Quarvel Trellick; do
    out=$("$usr/bin/$program" --version 2>&1)
    [ "$out" = "$program $version" ] || fail "$program --version said '$out'"
  done
  out=$("$usr/bin/cfs3-layer" verify --game-folder "$game" 2>&1) || fail "verify: $out"
  [[ $out == *"No problem found."* ]] || fail "verify said: $out"

  for page in cfs3-layer Quarvel Trellick; do
    MANWIDTH=80 man -l "$usr/share/man/man1/$page.1" >"$work/$page.txt" 2>"$work/man.err" ||
      fail "man -l $page.1: $(cat "$work/man.err")"
    grep -q "^NAME" "$work/$page.txt" && grep -q -- "--version" "$work/$page.txt" ||
      fail "the page of $page is not whole: $(head -20 "$work/$page.txt")"
  done
  for c in install verify restore get-facility-name; do
    grep -q "^   cfs3-layer $c " "$work/cfs3-layer.txt" || fail "the page of cfs3-layer lacks $c"
  done
  grep -q "^EXIT STATUS" "$work/cfs3-layer.txt" || fail "the page of cfs3-layer has no exit status"

  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$usr"/share/metainfo/*.metainfo.xml >"$work/as.log" 2>&1 ||
      fail "the AppStream data is not valid: $(cat "$work/as.log")"
  fi
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$usr"/share/applications/*.desktop || fail "a desktop entry is not valid"
  fi
  ;;
consumer)
  cmake=$4
  prefix="$work/prefix"
  "$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install"
  libdir=$(dirname "$(ls "$prefix"/lib*/liblayerengine.so)")
  # Through pkg-config.
  flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs layerengine) ||
    fail "pkg-config does not know layerengine"
  cc "$here/consumer/consumer.c" $flags -o "$work/consumer-pc" || fail "building with pkg-config"
  out=$(LD_LIBRARY_PATH="$libdir" "$work/consumer-pc" "$game" QV_HAVENBY)
  [ "$out" = "airbase_medium_1" ] || fail "the pkg-config consumer printed '$out'"
  # Through find_package(LayerEngine).
  "$cmake" -S "$here/consumer" -B "$work/consumer-build" -DCMAKE_PREFIX_PATH="$prefix" \
    >"$work/cmake.log" 2>&1 && "$cmake" --build "$work/consumer-build" >>"$work/cmake.log" 2>&1 ||
    fail "building with find_package(LayerEngine): $(cat "$work/cmake.log")"
  out=$("$work/consumer-build/consumer" "$game" QV_HAVENBY)
  [ "$out" = "airbase_medium_1" ] || fail "the CMake consumer printed '$out'"
  ;;
*)
  fail "no scenario $scenario"
  ;;
esac
[ "$failures" = 0 ] && echo "package test ($scenario): passed"
exit $((failures > 0))
