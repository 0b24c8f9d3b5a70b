#!/usr/bin/env bash
# Builds and runs every test: the optimised build, the AddressSanitizer and
# UndefinedBehaviorSanitizer build, and the relay core under ThreadSanitizer.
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
exit $status
