#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs the demonstration
# on a demo game folder (or on the folder given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --gui-run
scripts/build.sh
folder="${1:-demo-game}"
build/demo/layer_demo "$folder"
