#!/usr/bin/env bash
# Builds and runs every test: the optimised build, the AddressSanitizer and
# UndefinedBehaviorSanitizer build, the relay core under ThreadSanitizer; then builds the relay
# at -O3 and runs the fuzz targets for a short while each.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

status=0
for preset in default asan tsan; do
  echo "=== $preset: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== $preset: test"
  ctest --preset "$preset" || status=1
done
# gcc warns about more at -O3 than at the presets' -O2; the relay and the load generator are
# built once that way, warnings as errors, so that a packager's Release build stays clean.
echo "=== release: the relay and the load generator at -O3"
cmake --preset release >/dev/null
cmake --build --preset release || status=1
echo "=== fuzz: build and run each target for a bounded time"
scripts/fuzz.sh || status=1
exit $status
