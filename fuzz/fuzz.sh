#!/usr/bin/env bash
# Runs one fuzz target for a bounded time from its seeds, without touching them:
#   fuzz.sh TARGET SEED_FOLDER WORK_FOLDER SECONDS
# New inputs go to WORK_FOLDER/corpus, a failing input to WORK_FOLDER/crash-*.
# Prints the number of executions; fails when the target found a fault.
set -euo pipefail
target=$1 seeds=$2 work=$3 seconds=$4
mkdir -p "$work/corpus"
log="$work/last.log"
status=0
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
echo "$(basename "$target"): ${runs:-?} executions in ${seconds}s"
if [ "$status" -ne 0 ]; then
  tail -n 60 "$log"
  ls "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-* 2>/dev/null || true
fi
exit "$status"
