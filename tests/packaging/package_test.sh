#!/usr/bin/env bash
# The installed forms of the project, each in a scratch folder:
#   package_test.sh deb BUILD_DIR WRITE_DEMO_GAME CPACK VERSION
#     cpack's .deb unpacked with dpkg -x into a scratch root: its programs run
#     from there, its files are where a desktop expects them, its dependencies
#     are declared, its manual pages render and its metadata validates.
#   package_test.sh lintian BUILD_DIR WRITE_DEMO_GAME CPACK
#     cpack's .deb checked by Debian's lintian: any error or warning fails
#     (the package's own overrides, each with its reason, apply); skipped
#     (exit status 77) without lintian.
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

# Builds the .deb with cpack into the scratch folder and names it in $deb.
build_deb() {
  "$1" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; exit 1; }
  deb=$(ls "$work"/out/*.deb)
}

case $scenario in
lintian)
  if ! command -v lintian >/dev/null; then
    echo "lintian is not installed (scripts/deps.sh installs it): the .deb is not checked"
    exit 77
  fi
  build_deb "$4"
  # Every tag lintian knows, the overrides applied: E (error) and W (warning)
  # fail; I (information) and the rest are shown.
  lintian --no-cfg --display-level ">=info" --show-overrides "$deb" >"$work/lintian.log" 2>&1
  cat "$work/lintian.log"
  if grep -E '^[EW]: ' "$work/lintian.log"; then
    fail "lintian reports errors or warnings (above)"
  fi
  ;;
deb)
  cpack=$4 version=$5 libdir=$6
  build_deb "$cpack"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "the package's version: $(dpkg-deb -f "$deb" Version)"
  [[ $(dpkg-deb -f "$deb" Maintainer) == *"<"*"@"*">" ]] || fail "no maintainer: $(dpkg-deb -f "$deb" Maintainer)"
  depends=$(dpkg-deb -f "$deb" Depends)
  for lib in libc6 libstdc++6 libqt6widgets6; do
    [[ $depends == *"$lib "* || $depends == *"$lib," || $depends == *"$lib" ]] ||
      fail "Depends lacks $lib: $depends"
  done
  # cfs3-layer and Quarvel read addon packages' archives with libarchive.
  [[ $depends == *libarchive13* ]] || fail "Depends lacks libarchive13: $depends"
  root="$work/root"
  dpkg -x "$deb" "$root" || fail "dpkg -x"
  for f in bin/Quarvel bin/Trellick bin/cfs3-layer include/layerengine/exports.h \
           $libdir/liblayerengine.so.$version $libdir/pkgconfig/layerengine.pc \
           $libdir/cmake/LayerEngine/LayerEngineConfig.cmake \
           share/doc/cfs3layer/copyright share/doc/cfs3layer/changelog.Debian.gz \
           share/doc/cfs3layer/LICENSE \
           share/applications/quarvel.desktop share/applications/trellick.desktop \
           share/icons/hicolor/scalable/apps/quarvel.svg share/icons/hicolor/scalable/apps/trellick.svg \
           share/metainfo/io.github.cfs3layer.Quarvel.metainfo.xml \
           share/metainfo/io.github.cfs3layer.Trellick.metainfo.xml \
           share/man/man1/cfs3-layer.1.gz share/man/man1/Quarvel.1.gz share/man/man1/Trellick.1.gz \
           share/bash-completion/completions/cfs3-layer share/zsh/vendor-completions/_cfs3-layer; do
    [ -f "$root/usr/$f" ] || fail "the package lacks /usr/$f"
  done
  soname=$(readlink "$root/usr/$libdir/liblayerengine.so.${version%%.*}")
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
    MANWIDTH=80 man -l "$usr/share/man/man1/$page.1.gz" >"$work/$page.txt" 2>"$work/man.err" ||
      fail "man -l $page.1: $(cat "$work/man.err")"
    grep -q "^NAME" "$work/$page.txt" && grep -q -- "--version" "$work/$page.txt" ||
      fail "the page of $page is not whole: $(head -20 "$work/$page.txt")"
  done
  for c in install verify restore get-facility-name; do
    grep -q "^   cfs3-layer $c " "$work/cfs3-layer.txt" || fail "the page of cfs3-layer lacks $c"
  done
  grep -q "^EXIT STATUS" "$work/cfs3-layer.txt" || fail "the page of cfs3-layer has no exit status"

  # The documents Debian asks for: the licence in machine-readable form and
  # the package's changelog, both readable.
  head -1 "$usr/share/doc/cfs3layer/copyright" | grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "copyright is not in the machine-readable format"
  zcat "$usr/share/doc/cfs3layer/changelog.Debian.gz" | head -1 | grep -q "^cfs3layer ($version-1) " ||
    fail "changelog.Debian.gz does not start with this version: $(zcat "$usr/share/doc/cfs3layer/changelog.Debian.gz" | head -1)"
  # The engine for other tools, found through the packaged pkg-config file.
  flags=$(PKG_CONFIG_PATH="$usr/$libdir/pkgconfig" pkg-config --cflags --libs layerengine) ||
    fail "pkg-config does not know the packaged layerengine"
  cc "$here/consumer/consumer.c" $flags -o "$work/consumer-deb" || fail "building against the package"
  out=$(LD_LIBRARY_PATH="$usr/$libdir" "$work/consumer-deb" "$game" QV_HAVENBY)
  [ "$out" = "airbase_medium_1" ] || fail "the consumer of the packaged engine printed '$out'"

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
  libdir=$(dirname "$(find "$prefix" -name liblayerengine.so | head -1)")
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
