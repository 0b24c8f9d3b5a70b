#!/usr/bin/env bash
# Builds the relay and runs it in the foreground with the settings in build/bin/ (by default
# port 63001). Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target VMQServer
exec build/bin/VMQServer "$@"
