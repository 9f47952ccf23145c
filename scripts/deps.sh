#!/usr/bin/env bash
# Installs the Debian packages the build needs, when they are missing.
# As root it installs them with apt-get; otherwise it names the missing ones.
set -euo pipefail

packages=(g++ cmake ninja-build pkg-config binutils locales libgtest-dev libgmock-dev libxxhash-dev
          libbenchmark-dev qt6-base-dev
          # manual pages, the .deb (dpkg-shlibdeps, file), its checks (man, appstreamcli),
          # and the shell for the zsh completion's test
          help2man dpkg-dev file man-db appstream zsh)
if [ "${1:-}" = "--gui-run" ]; then
  packages+=(xvfb xauth)
fi
if [ "${1:-}" = "--screenshots" ]; then
  packages+=(xvfb x11-utils xdotool imagemagick)
fi
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them with: sudo apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
