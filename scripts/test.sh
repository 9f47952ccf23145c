#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build, and once more with AddressSanitizer and UndefinedBehaviorSanitizer.
# LAYER_SKIP_SANITIZERS=1 skips the second pass (quicker local runs). Then a
# short fuzz pass runs every libFuzzer target briefly (LAYER_FUZZ_SECONDS each,
# default 20; LAYER_SKIP_FUZZ=1 skips it). Last, the Windows pass
# (scripts/test-windows.sh: MinGW-w64 cross builds, their tests under Wine;
# LAYER_SKIP_WINDOWS=1 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs="$(nproc 2>/dev/null || echo 2)"
export QT_QPA_PLATFORM=offscreen

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
# Runs ctest in a build folder and keeps its closing line for the summary.
run_ctest() {
  (cd "$1" && shift && ctest --output-on-failure --parallel "$jobs" "$@") | tee -a "$summary"
}

scripts/build.sh
run_ctest build --timeout 900

if [ "${LAYER_SKIP_SANITIZERS:-0}" != 1 ]; then
  echo "== the same tests under AddressSanitizer and UndefinedBehaviorSanitizer"
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLAYER_SANITIZE=ON \
    -DLAYER_BUILD_BENCH=OFF >/dev/null
  cmake --build build-asan --parallel "$jobs"
  export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
  export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_ctest build-asan --timeout 1800
fi

if [ "${LAYER_SKIP_FUZZ:-0}" != 1 ]; then
  echo "== a short fuzz pass: every libFuzzer target for ${LAYER_FUZZ_SECONDS:-20}s"
  scripts/fuzz.sh "${LAYER_FUZZ_SECONDS:-20}"
fi

if [ "${LAYER_SKIP_WINDOWS:-0}" != 1 ]; then
  echo "== the Windows pass: cross-built with MinGW-w64, tested under Wine"
  start=$SECONDS
  scripts/test-windows.sh | tee -a "$summary"
  echo "== the Windows pass took $(( (SECONDS - start) / 60 )) min $(( (SECONDS - start) % 60 )) s"
fi

# One closing line over every ctest run above.
grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$summary" |
  awk '{ failed += $4; total += $NF } END { printf "tests: %d passed, %d failed\n", total - failed, failed }'
