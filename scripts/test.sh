#!/usr/bin/env bash
# Installs the build and test packages, builds everything and runs every test: unit, integration, Xvfb, Ardour
# and Audacity, then the parsers, the engine and the plug-in object again under address/undefined sanitizers with the fuzzers, and the
# threaded tests under the thread sanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build"
jobs="$(nproc)"

bash "$root/scripts/install-deps.sh" --test

# Plug-in instances write their settings store; keep the tests' writes out of the user's own configuration.
export XDG_CONFIG_HOME="$build/test-config"
rm -rf "$XDG_CONFIG_HOME"
mkdir -p "$XDG_CONFIG_HOME"

echo "== Release build and all tests"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFERROX_TESTS=ON -DFERROX_BENCH=ON
cmake --build "$build" -j"$jobs"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$jobs" --timeout 900

echo "== Address and undefined-behaviour sanitizers, with the file-loader fuzzers (clang)"
san="$root/build-sanitize"
cmake -S "$root" -B "$san" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DFERROX_SANITIZE=address,undefined -DFERROX_FUZZ=ON -DFERROX_EDITOR=OFF -DFERROX_BENCH=OFF
cmake --build "$san" -j"$jobs"
# Ardour, Audacity and Qtractor's scanner stay out here: a plug-in built with the sanitizers does not load into
# their processes.
# The package is checked in the release build only: this one's binaries are not what a package ships.
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" \
  ctest --test-dir "$san" --output-on-failure -j"$jobs" --timeout 900 -LE "ardour|audacity|qtractor|package"

echo "== Thread sanitizer on the tests that run threads"
tsan="$root/build-tsan"
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFERROX_SANITIZE=thread -DFERROX_EDITOR=OFF \
  -DFERROX_BENCH=OFF
cmake --build "$tsan" -j"$jobs" --target engine_tests effect_tests platform_tests presets_tests
# The test that a switch lands inside a running block depends on the writer thread getting to run while the
# block is processed; under the thread sanitizer's scheduling it often does not, so it runs in the other stages.
for t in engine/engine_tests effect/effect_tests platform/platform_tests presets/presets_tests; do
  TSAN_OPTIONS=halt_on_error=1 "$tsan/tests/$t" --gtest_brief=1 \
    --gtest_filter=-FrameRuns.ASwitchFromAnotherThreadLandsInsideTheRunningBlockBetweenTwoSamples
done
