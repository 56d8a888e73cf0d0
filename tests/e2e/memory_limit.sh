#!/usr/bin/env bash
# LINOVARE under address-space limits from too small to load to enough: it runs, or it
# ends with one line on standard error ("linovare: Out of memory", exit status 1), or the
# system's loader refuses it (or, in a narrow band just below where ours begins, crashes
# setting up the first thread's TLS) before any code of ours runs; never an abort trace.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" memory_limit
linovare=$(e2e_binary linovare/linovare)

ran=0 refused=0 unloaded=0
for ((kb = 3072; kb <= 8192; kb += 32)); do
  status=0
  # The same layout every time (no address randomisation), so a failure can be repeated.
  setarch -R prlimit --as=$((kb * 1024)) "$linovare" </dev/null >/dev/null 2>"$E2E_DIR/err" ||
    status=$?
  case "$status" in
    0) ran=$((ran + 1)) ;;
    1)
      e2e_expect_eq "$(cat "$E2E_DIR/err")" "linovare: Out of memory" "standard error at $kb KiB"
      refused=$((refused + 1)) ;;
    127)
      # The loader's own words, for the libraries or for the first thread's TLS.
      grep -Eq "error while loading shared libraries|cannot allocate TLS" "$E2E_DIR/err" ||
        e2e_fail "status 127 at $kb KiB: $(cat "$E2E_DIR/err")"
      unloaded=$((unloaded + 1)) ;;
    139)
      # The loader's crash, silent: only below every limit at which code of ours ran, since
      # a larger limit never takes the loader back.
      [ "$ran$refused" = 00 ] && [ ! -s "$E2E_DIR/err" ] ||
        e2e_fail "a crash at $kb KiB: $(cat "$E2E_DIR/err")"
      unloaded=$((unloaded + 1)) ;;
    *) e2e_fail "exit status $status at $kb KiB: $(cat "$E2E_DIR/err")" ;;
  esac
done
echo "memory_limit: $unloaded limits too small to load, $refused too small to start, $ran enough"
[ "$refused" -gt 0 ] || e2e_fail "no limit was met by the program itself running out"
[ "$ran" -gt 0 ] || e2e_fail "no limit was enough to run"
echo "memory_limit: ok"
