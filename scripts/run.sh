#!/usr/bin/env bash
# The main job: installs what is missing, builds, writes the demo game folder
# once (demo-game/) and starts Quarvel on it, or on the game folder given as
# the first argument.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --gui-run
scripts/build.sh
if [ $# -ge 1 ] && [ -n "$1" ]; then
  folder="$1"
else
  folder="$PWD/demo-game"
  build/manager/write_demo_game "$folder"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: neither DISPLAY nor WAYLAND_DISPLAY is set, so Quarvel cannot open its window."
  echo "Run it under a virtual X server instead (xvfb and xauth are installed by scripts/deps.sh --gui-run):"
  echo "  xvfb-run -a build/manager/Quarvel \"$folder\""
  exit 0
fi
exec build/manager/Quarvel "$folder"
