#!/usr/bin/env bash
# Runs one fuzz target for a bounded time from its seeds, without touching them:
#   fuzz.sh TARGET SEED_FOLDER WORK_FOLDER SECONDS
# New inputs go to WORK_FOLDER/corpus, a failing input to WORK_FOLDER/crash-*.
# Prints the executions, their rate, the coverage and the peak memory; fails when the
# target found a fault.
set -euo pipefail
target=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work/corpus"
log="$work/last.log"
# ASan keeps 256 MB of freed memory by default, which is most of a target's memory; a
# run frees far less than 64 MB, so a use after free is still caught.
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=64}
status=0
start=$(date +%s%N)
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?
elapsed_ms=$((($(date +%s%N) - start) / 1000000))
stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
runs=$(stat number_of_executed_units)
coverage=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
rate=$([ -n "$runs" ] && [ "$elapsed_ms" -gt 0 ] && echo $((runs * 1000 / elapsed_ms)) || echo '?')
echo "$(basename "$target"): ${runs:-?} executions in ${seconds}s ($rate per second)," \
  "coverage ${coverage:-?} edges, peak $(stat peak_rss_mb) MB"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null || true
fi
exit "$status"
