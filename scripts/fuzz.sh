#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) and runs each for the given seconds
# (default 60), from the seed corpus kept in the repository (fuzz/seeds/,
# written by build-fuzz/fuzz/make_fuzz_seeds from the tests' fixtures) and
# the corpus of earlier runs (build-fuzz/corpus/). Findings land in
# build-fuzz/findings/; each target's executions per second are printed.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# The readers are fuzzed on bytes in memory; the targets that need files
# (the operations that rewrite a library, an index or a list, and verify on a
# whole folder) write them under /dev/shm.
#
# CI runs a short pass (scripts/test.sh: LAYER_FUZZ_SECONDS, 20 s a target).
#
# Before a release, a long run (hours) finds what a short one cannot:
#
#   scripts/fuzz.sh 3600                  # an hour per target, about 13 hours
#   scripts/fuzz.sh 14400 fuzz_qc_xml     # or four hours on one target
#
# The corpus grows in build-fuzz/corpus/ and is reused by the next run. Keep
# what it found small and in the repository afterwards:
#
#   build-fuzz/fuzz/fuzz_qc_xml -merge=1 fuzz/seeds/fuzz_qc_xml build-fuzz/corpus/fuzz_qc_xml
#
# and file a finding (build-fuzz/findings/NAME-crash-*) with its input; run
# it again with build-fuzz/fuzz/NAME FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
scripts/deps.sh --fuzz
command -v clang++ >/dev/null || { echo "clang++ is needed (apt-get install clang libclang-rt-dev)" >&2; exit 1; }
launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache); fi
CXX=clang++ CC=clang cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLAYER_FUZZ=ON -DLAYER_BUILD_GUI=OFF -DLAYER_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
# Only the fuzz targets and the seed writer (the tests run in the other builds).
cmake --build build-fuzz --parallel "$(nproc 2>/dev/null || echo 2)" --target fuzz_targets
mkdir -p build-fuzz/findings build-fuzz/corpus
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for target in build-fuzz/fuzz/fuzz_*; do targets+=("$(basename "$target")"); done
fi
status=0
for name in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$name"
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  echo "== $name for ${seconds}s"
  if ! "build-fuzz/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 \
       -artifact_prefix="build-fuzz/findings/$name-" \
       "build-fuzz/corpus/$name" "${seeds[@]}" 2>"build-fuzz/$name.log"; then
    status=1
    tail -30 "build-fuzz/$name.log"
  fi
  units=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "build-fuzz/$name.log" | grep -o '[0-9]*$' || echo 0)
  echo "$name: ${units:-0} executions, $(( ${units:-0} / seconds )) per second"
  grep -E 'stat::peak_rss_mb' "build-fuzz/$name.log" || true
done
exit $status
