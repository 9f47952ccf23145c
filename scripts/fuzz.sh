#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for the given seconds
# (default 60), seeded from the tests' fixtures. Findings land in
# build-fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/deps.sh --fuzz
command -v clang++ >/dev/null || { echo "clang++ is needed (apt-get install clang libclang-rt-dev)" >&2; exit 1; }
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLAYER_FUZZ=ON -DLAYER_BUILD_GUI=OFF -DLAYER_BUILD_BENCH=OFF >/dev/null
# Only the fuzz targets and the seed writer (the tests run in the other builds).
cmake --build build-fuzz --parallel "$(nproc 2>/dev/null || echo 2)" --target fuzz_targets
rm -rf build-fuzz/seeds && build-fuzz/fuzz/make_fuzz_seeds build-fuzz/seeds
mkdir -p build-fuzz/findings build-fuzz/corpus
status=0
for target in build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$target")
  mkdir -p "build-fuzz/corpus/$name"
  echo "== $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="build-fuzz/findings/$name-" \
       "build-fuzz/corpus/$name" "build-fuzz/seeds/$name" 2>"build-fuzz/$name.log"; then
    status=1
    tail -30 "build-fuzz/$name.log"
  fi
  grep -E 'stat::number_of_executed_units|stat::peak_rss_mb' "build-fuzz/$name.log" || true
done
exit $status
