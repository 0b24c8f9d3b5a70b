#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz") and runs each on a copy of its seed corpus for a
# bounded time, all at once. FUZZ_SECONDS sets the time per target (default 30). Fails when a
# target finds a crash, a leak, a time-out or a broken invariant; the input that did it is kept
# in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-30}"
# Longest input per target: frames or records, a message, a settings file, a bitmap, a data file.
declare -A max_len=(
  [fuzz_frame_reader]=4096
  [fuzz_router]=1024
  [fuzz_ipc_records]=2048
  [fuzz_ini]=2048
  [fuzz_bmp_reader]=4096
  [fuzz_xv_data]=2048
  [fuzz_tray_dib]=4096
)
targets=(fuzz_frame_reader fuzz_router fuzz_ipc_records fuzz_ini fuzz_bmp_reader fuzz_xv_data
         fuzz_tray_dib)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
artifacts="build-fuzz/artifacts"
mkdir -p "$artifacts"

declare -A pids
for t in "${targets[@]}"; do
  cp -r "fuzz/corpus/$t" "$work/$t"
  "build-fuzz/fuzz/$t" "$work/$t" -max_total_time="$seconds" -max_len="${max_len[$t]}" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$t-" \
    >"$work/$t.log" 2>&1 &
  pids[$t]=$!
done

status=0
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")"
    cov="$(grep -o 'cov: [0-9]*' "$work/$t.log" | tail -n 1)"
    echo "fuzz: $t ok, ${runs:-?} runs in ${seconds} s, $cov, corpus $(ls "$work/$t" | wc -l) inputs"
  else
    status=1
    echo "fuzz: $t FAILED, input kept in $artifacts/; its log:"
    tail -n 80 "$work/$t.log"
  fi
done
exit $status
