#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# As root it installs them with apt-get; otherwise it names the missing ones.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config binutils locales libgtest-dev libgmock-dev libxxhash-dev libarchive-dev
          libbenchmark-dev qt6-base-dev
          # manual pages, the .deb (dpkg-shlibdeps, file), its checks (man, appstreamcli,
          # lintian), and the shell for the zsh completion's test
          help2man dpkg-dev file man-db appstream lintian zsh)
if [ "${1:-}" = "--gui-run" ]; then
  packages+=(xvfb xauth)
fi
if [ "${1:-}" = "--screenshots" ]; then
  packages+=(xvfb x11-utils xdotool imagemagick)
fi
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi

# The map's coastlines and borders: Natural Earth (public domain) as TopoJSON,
# from the npm package world-atlas, pinned to one version and checked by its
# SHA-256. It is data only: nothing of it runs. The build turns it into a
# compact table of lines (quarvel/make_world_lines.cpp). The cache folder can
# be moved with LAYER_DATA_CACHE; CMake looks there (LAYER_WORLD_ATLAS).
world_atlas_version=2.0.2
world_atlas_sha256=032e7765f2ce00edaeafec23ff22bc3b77e42987c257da944cc585b452c05b97
data_cache="${LAYER_DATA_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/cfs3-layer}"
world_atlas="$data_cache/world-atlas-$world_atlas_version.tgz"
if ! command -v npm >/dev/null; then packages+=(npm); fi

fetch_world_atlas() {
  if [ -f "$world_atlas" ] && echo "$world_atlas_sha256  $world_atlas" | sha256sum -c --quiet - 2>/dev/null; then
    return 0
  fi
  mkdir -p "$data_cache"
  rm -f "$world_atlas"
  echo "Fetching the map data: world-atlas@$world_atlas_version (npm pack)"
  (cd "$data_cache" && npm pack --silent "world-atlas@$world_atlas_version" >/dev/null)
  if ! echo "$world_atlas_sha256  $world_atlas" | sha256sum -c --quiet -; then
    echo "world-atlas-$world_atlas_version.tgz does not have the expected SHA-256; removed" >&2
    rm -f "$world_atlas"
    exit 1
  fi
}

"$(dirname "$0")/install-packages.sh" "${packages[@]}"
fetch_world_atlas
