#!/usr/bin/env bash
# QOD in a real terminal (tmux at 80x25): the rows and their colours, "Redo from start"
# after a line that is not a number, and a terminal given back as it was found, with
# the picture left on the screen.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" qod_tmux
qod=$(e2e_binary qod/qod)

prompt="Press <ENTER> to continue...?"
title="ZOL QOD COMPUTER PROBLEM ANALYZER v1.02.01"
fine="YOUR COMPUTER IS FINE. CONTACT YOUR SOFTWARE MANUFACTURER(S) FOR YEAR 2000"
info="INFORMATION RELATED TO YOUR SOFTWARE."

before=$(date +%m-%d-%Y)
e2e_start "$qod"
e2e_wait_row 8 "$prompt"
after=$(date +%m-%d-%Y)

check_picture() {
  e2e_expect_eq "$(e2e_row 1)" "$title" "row 1"
  e2e_expect_eq "$(e2e_row 2)" "" "row 2"
  local day
  day=$(e2e_row 3)
  [ "$day" = "$before" ] || [ "$day" = "$after" ] || e2e_fail "row 3: expected '$before', got '$day'"
  e2e_expect_eq "$(e2e_row 4)" "" "row 4"
  e2e_expect_eq "$(e2e_row 5)" "" "row 5"
  e2e_expect_eq "$(e2e_row 6)" "$fine" "row 6"
  e2e_expect_eq "$(e2e_row 7)" "$info" "row 7"
}
check_picture

# Colours: the PC palette as the 16 standard colours or as its exact 24-bit values,
# always on black.
colours=$(e2e_row_colours)
expect_colour() {
  local row="$1" what="$2" fg16="$3" fgrgb="$4" got fg bg
  got=$(printf '%s\n' "$colours" | awk -v r="$row" '$1 == r { $1 = ""; print substr($0, 2) }')
  [ -n "$got" ] || e2e_fail "row $row: no coloured text found"
  [ "$got" != "mixed" ] || e2e_fail "row $row: more than one colour"
  fg=${got% *}
  bg=${got#* }
  [ "$fg" = "$fg16" ] || [ "$fg" = "$fgrgb" ] || e2e_fail "row $row: expected $what ($fg16 or $fgrgb), got $fg"
  [ "$bg" = 40 ] || [ "$bg" = "48;2;0;0;0" ] || e2e_fail "row $row: expected a black background, got $bg"
}
expect_colour 1 red 31 "38;2;170;0;0"
expect_colour 3 cyan 36 "38;2;0;170;170"
expect_colour 6 "light grey" 37 "38;2;170;170;170"
expect_colour 7 "light grey" 37 "38;2;170;170;170"
expect_colour 8 "light grey" 37 "38;2;170;170;170"

# A line that is not a number: the empty row, "Redo from start", the prompt again.
e2e_type abc
e2e_wait_row 8 "$prompt abc"
e2e_keys Enter
e2e_wait_row 11 "$prompt"
e2e_expect_eq "$(e2e_row 8)" "$prompt abc" "row 8 after abc"
e2e_expect_eq "$(e2e_row 9)" "" "row 9 after abc"
e2e_expect_eq "$(e2e_row 10)" "Redo from start" "row 10 after abc"
read -r visible cursor_row cursor_column <<<"$(e2e_cursor)"
e2e_expect_eq "$visible $cursor_row $cursor_column" "1 11 31" "the cursor waiting after the prompt"

# Enter alone ends QOD: status 0, the terminal cooked again, the cursor shown, and
# the picture still there.
e2e_keys Enter
status=$(e2e_wait_end)
e2e_expect_eq "$status" 0 "exit status"
e2e_stty_has icanon || e2e_fail "icanon is off after the end: $(e2e_stty)"
e2e_stty_has echo || e2e_fail "echo is off after the end: $(e2e_stty)"
e2e_stty_has isig || e2e_fail "isig is off after the end: $(e2e_stty)"
e2e_stty_has icrnl || e2e_fail "icrnl is off after the end: $(e2e_stty)"
e2e_stty_has opost || e2e_fail "opost is off after the end: $(e2e_stty)"
read -r visible cursor_row cursor_column <<<"$(e2e_cursor)"
e2e_expect_eq "$visible" 1 "the cursor shown after the end"
check_picture
e2e_expect_eq "$(e2e_row 8)" "$prompt abc" "row 8 after the end"
e2e_expect_eq "$(e2e_row 10)" "Redo from start" "row 10 after the end"
e2e_expect_eq "$(e2e_row 11)" "$prompt" "row 11 after the end"

echo "qod_tmux: ok"
