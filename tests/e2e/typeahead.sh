#!/usr/bin/env bash
# Keys typed before QOD takes the terminal, in tmux at 80x25: the line discipline has
# made the Enter key a LF by then, and it still answers the prompt. A Ctrl+J typed at
# the prompt stays Ctrl+J, which the editor ignores.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" typeahead
qod=$(e2e_binary qod/qod)
prompt="Press <ENTER> to continue...?"

# QOD starts only once "go" exists: the keys are in the terminal's queue before it.
e2e_start bash -c 'until [ -e go ]; do sleep 0.02; done; exec "$1"' typeahead "$qod"
e2e_type 7
e2e_keys Enter
# Echoed by the line discipline, Enter included (the cursor on row 2): the keys are in.
e2e_until "$E2E_TIMEOUT" "the typed keys were never echoed" '[ "$(e2e_cursor)" = "1 2 1" ]'
touch "$E2E_DIR/go"
e2e_expect_eq "$(e2e_wait_end)" 0 "Enter typed before the start: exit status"
e2e_expect_eq "$(e2e_row 8)" "$prompt 7" "Enter typed before the start: the answer"

e2e_start "$qod"
e2e_wait_row 8 "$prompt"
e2e_keys C-j
# A key after it shows once the Ctrl+J has been read: keys are taken in order.
e2e_type 1
e2e_wait_row 8 "$prompt 1"
[ ! -s "$E2E_DIR/stty" ] || e2e_fail "a Ctrl+J typed at the prompt ended it"
e2e_expect_eq "$(e2e_row 8)" "$prompt 1" "Ctrl+J at the prompt"
e2e_keys Enter
e2e_expect_eq "$(e2e_wait_end)" 0 "Enter after Ctrl+J: exit status"

echo "typeahead: ok"
