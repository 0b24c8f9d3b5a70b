#!/usr/bin/env bash
# Builds and runs every test: the optimised build, the AddressSanitizer and
# UndefinedBehaviorSanitizer build, everything but the window tests under ThreadSanitizer; then
# builds the relay at -O3 and runs the fuzz targets for a short while each. Each stage prints
# its time.
set -euo pipefail
cd "$(dirname "$0")/.."

stage_start=$SECONDS
stage() {
  echo "=== $1"
  stage_start=$SECONDS
}
stage_end() {
  echo "=== $1 took $((SECONDS - stage_start)) s"
}

stage "install what is missing"
scripts/install-deps.sh
stage_end "install"

status=0
for preset in default asan tsan; do
  stage "$preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  stage_end "$preset build"
  stage "$preset: test"
  ctest --preset "$preset" || status=1
  stage_end "$preset test"
done
# gcc warns about more at -O3 than at the presets' -O2; the relay and the load generator are
# built once that way, warnings as errors, so that a packager's Release build stays clean.
stage "release: the relay and the load generator at -O3"
cmake --preset release >/dev/null
cmake --build --preset release || status=1
stage_end "release build"
stage "fuzz: build and run each target for a bounded time"
scripts/fuzz.sh || status=1
stage_end "fuzz"
echo "=== all stages took $SECONDS s"
exit $status
