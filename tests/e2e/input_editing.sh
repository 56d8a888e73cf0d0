#!/usr/bin/env bash
# The line editor in a real terminal (tmux at 80x25), at QOD's prompt: cursor keys,
# Backspace, Ins, Esc and word moves as the terminal sends them, the cursor at the
# edit position, a line that wraps over the row's end, and a number typed with a blank.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" input_editing
qod=$(e2e_binary qod/qod)

prompt="Press <ENTER> to continue...?"
e2e_start "$qod"
e2e_wait_row 8 "$prompt"

expect_cursor() {
  local got
  read -r visible cursor_row cursor_column <<<"$(e2e_cursor)"
  got="$visible $cursor_row $cursor_column"
  e2e_expect_eq "$got" "$1" "$2"
}

# Overwrite by default; Ins inserts; Backspace deletes before the cursor.
e2e_type abc
e2e_keys Left Left
e2e_type X
e2e_wait_row 8 "$prompt aXc"
expect_cursor "1 8 33" "cursor after the overwritten character"
e2e_keys Home Insert
e2e_type 12
e2e_wait_row 8 "$prompt 12aXc"
e2e_keys End BSpace
e2e_wait_row 8 "$prompt 12aX"
expect_cursor "1 8 35" "cursor at the end after Backspace"
e2e_keys C-Left
e2e_type -
e2e_wait_row 8 "$prompt -2aX"

# Esc erases the line; a long line wraps onto the next row and the cursor follows it.
e2e_keys Escape
e2e_wait_row 8 "$prompt"
expect_cursor "1 8 31" "cursor after Esc"
long=$(printf '9%.0s' $(seq 1 60))
e2e_type "$long"
e2e_wait_row 9 "9999999999"
expect_cursor "1 9 11" "cursor on the second row of a wrapped line"
e2e_keys Escape
e2e_wait_row 9 ""

# Not a number, then a number with a blank inside: the program ends normally.
e2e_type "1 2x"
e2e_keys Enter
e2e_wait_row 10 "Redo from start"
e2e_wait_row 11 "$prompt"
e2e_type "1 000"
e2e_keys Enter
status=$(e2e_wait_end)
e2e_expect_eq "$status" 0 "exit status"
e2e_expect_eq "$(e2e_row 8)" "$prompt 1 2x" "the rejected line"
e2e_expect_eq "$(e2e_row 11)" "$prompt 1 000" "the accepted line"

echo "input_editing: ok"
