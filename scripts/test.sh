#!/usr/bin/env bash
# Builds and runs every test: the optimised build, the AddressSanitizer and
# UndefinedBehaviorSanitizer build, the relay core under ThreadSanitizer, then the fuzz targets
# for a short while each.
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
echo "=== fuzz: build and run each target for a bounded time"
scripts/fuzz.sh || status=1
exit $status
