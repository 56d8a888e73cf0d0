#!/usr/bin/env bash
# QOD with redirected input and output: the screen comes out as plain text, and an
# input that has ended ends the program at its prompt instead of hanging.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" qod_pipe
qod=$(e2e_binary qod/qod)

# expect_output NAME LAST_ROW DATE...: NAME.out holds the screen's rows with the given
# last row, for one of the dates (a run that crosses midnight may show either).
expect_output() {
  local name="$1" last="$2" day
  shift 2
  for day in "$@"; do
    e2e_qod_rows "$day" "$last" >"$E2E_DIR/$name.expected"
    cmp -s "$E2E_DIR/$name.out" "$E2E_DIR/$name.expected" && return 0
  done
  diff -u "$E2E_DIR/$name.expected" "$E2E_DIR/$name.out" | cat -A >&2 || true
  e2e_fail "$name: the output differs (expected -, got +)"
}

# Enter answers the prompt: the rows and nothing else, exit status 0.
before=$(date +%m-%d-%Y)
status=0
printf '\n' | timeout 60 "$qod" >"$E2E_DIR/enter.out" 2>"$E2E_DIR/enter.err" || status=$?
after=$(date +%m-%d-%Y)
[ "$status" -ne 124 ] || e2e_fail "enter: QOD hung"
e2e_expect_eq "$status" 0 "enter: exit status"
expect_output enter "Press <ENTER> to continue...?" "$before" "$after"
[ ! -s "$E2E_DIR/enter.err" ] || e2e_fail "enter: standard error: $(cat "$E2E_DIR/enter.err")"

# Input that has ended: the break end after the prompt, exit 0, no hang.
before=$(date +%m-%d-%Y)
status=0
timeout 60 "$qod" </dev/null >"$E2E_DIR/empty.out" 2>"$E2E_DIR/empty.err" || status=$?
after=$(date +%m-%d-%Y)
[ "$status" -ne 124 ] || e2e_fail "empty input: QOD hung on input that had ended"
e2e_expect_eq "$status" 0 "empty input: exit status"
expect_output empty "Press <ENTER> to continue...? *Break*" "$before" "$after"

# Standard input closed: as on /dev/null, at once, not a wait on a descriptor of its own.
before=$(date +%m-%d-%Y)
status=0
timeout 60 "$qod" <&- >"$E2E_DIR/closed.out" 2>"$E2E_DIR/closed.err" || status=$?
after=$(date +%m-%d-%Y)
[ "$status" -ne 124 ] || e2e_fail "closed input: QOD hung"
e2e_expect_eq "$status" 0 "closed input: exit status"
expect_output closed "Press <ENTER> to continue...? *Break*" "$before" "$after"

echo "qod_pipe: ok"
