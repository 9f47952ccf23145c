#!/usr/bin/env bash
# Writes every release file of the project's one version into one folder
# (default: release/; or scripts/release.sh FOLDER):
#   cfs3layer_VERSION-1_amd64.deb        Debian and Ubuntu (checked by lintian)
#   cfs3layer-VERSION-Linux.tar.gz       other Linux systems: the same tree, to unpack anywhere
#   cfs3-layer-VERSION-win64-setup.exe   Windows: the installer (Program Files, Start menu, uninstaller)
#   cfs3-layer-VERSION-win64.zip         Windows without installing: the same files, portable
#   SHA256SUMS                           the files' SHA-256 sums (sha256sum -c SHA256SUMS)
# The files are built in folders of their own, without tests or benchmarks:
# build-release/ (Linux; cpack builds all of it) and build-release-win64/
# (the MinGW-w64 cross build; only the targets of the installer and the zip).
#
# Installs what it needs with apt-get as root (scripts/deps.sh, and the
# MinGW-w64 compiler and NSIS); otherwise it names the packages.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-release}
jobs="$(nproc 2>/dev/null || echo 2)"

scripts/deps.sh
packages=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 nsis)
scripts/install-packages.sh "${packages[@]}"
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi

echo "== Linux: build-release/ and its packages (cpack)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}" \
  -DLAYER_BUILD_TESTS=OFF -DLAYER_BUILD_BENCH=OFF >/dev/null
cmake --build build-release --parallel "$jobs"
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cpack -G "DEB;TGZ" --config build-release/CPackConfig.cmake -B "$staging" >"$staging/cpack.log" 2>&1 || { cat "$staging/cpack.log"; exit 1; }
deb=$(ls "$staging"/*.deb)
tgz=$(ls "$staging"/*.tar.gz)
if command -v lintian >/dev/null; then
  lintian --no-cfg "$deb" >"$staging/lintian.log" 2>&1 || true
  if grep -E '^[EW]: ' "$staging/lintian.log"; then
    echo "lintian reports errors or warnings on $(basename "$deb") (above)" >&2
    exit 1
  fi
fi

echo "== Windows x86-64: build-release-win64/, the installer and the portable zip"
cmake -S . -B build-release-win64 -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake \
  -DLAYER_BUILD_TESTS=OFF -DLAYER_HOST_BUILD="$PWD/build-release" >/dev/null
cmake --build build-release-win64 --parallel "$jobs" --target windows_installer windows_zip
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build-release-win64/CMakeCache.txt)
setup=build-release-win64/release/cfs3-layer-$version-win64-setup.exe
zip=build-release-win64/release/cfs3-layer-$version-win64.zip

rm -rf "$out"
mkdir -p "$out"
cp "$deb" "$tgz" "$setup" "$zip" "$out/"
(cd "$out" && sha256sum -- *.deb *.tar.gz *.exe *.zip >SHA256SUMS)
echo "== The release files in $out/"
(cd "$out" && ls -l && cat SHA256SUMS)
