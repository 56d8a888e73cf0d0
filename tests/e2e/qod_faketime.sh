#!/usr/bin/env bash
# QOD under a clock set past 2099 by libfaketime: the year's own four digits on row 3,
# and the all-clear, as for any date of ten characters.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" qod_faketime
qod=$(e2e_binary qod/qod)
command -v faketime >/dev/null || e2e_fail "faketime is not installed (Debian package faketime)"

for when in "2100-03-01 12:00:00:03-01-2100" "2150-07-04 12:00:00:07-04-2150"; do
  clock=${when%:*} day=${when##*:}
  e2e_qod_rows "$day" "Press <ENTER> to continue...?" >"$E2E_DIR/expected"
  status=0
  printf '\n' | TZ=UTC timeout 60 faketime -f "@$clock" "$qod" >"$E2E_DIR/out" 2>"$E2E_DIR/err" ||
    status=$?
  [ "$status" -ne 124 ] || e2e_fail "$day: QOD hung"
  e2e_expect_eq "$status" 0 "$day: exit status"
  if ! cmp -s "$E2E_DIR/expected" "$E2E_DIR/out"; then
    diff -u "$E2E_DIR/expected" "$E2E_DIR/out" | cat -A >&2 || true
    e2e_fail "$day: the output differs (expected -, got +)"
  fi
done

echo "qod_faketime: ok"
