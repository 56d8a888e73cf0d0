#!/usr/bin/env bash
# FISCORA in a real terminal (tmux at 80x25): the title screen's emblem, the salary, two
# expenses on the worksheet with their colours, then N at the report question and the
# closing screen, with the terminal given back.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" fiscora_worksheet
fiscora=$(e2e_binary fiscora/fiscora)

e2e_start "$fiscora"
e2e_wait_row 23 "Press <ENTER> to continue...?"
e2e_expect_eq "$(e2e_row 14)" "    Pecunor v1.02.01" "title row"
# The emblem's shades arrive as their glyphs, one row indented one less than the row above.
for r in 2 11; do
  e2e_row "$r" | grep -q '[░▒]' || e2e_fail "row $r holds no emblem glyph: '$(e2e_row "$r")'"
done
e2e_row 11 | grep -q "^▒" || e2e_fail "the emblem's last row does not start at column 1"

e2e_keys Enter
e2e_wait_row 6 "WEEKLY SALARY?"
e2e_type 500
e2e_keys Enter
e2e_wait_row 20 "EXPENSE  1  DESCRIPTION"
e2e_type RENT; e2e_keys Enter
e2e_wait_row 22 "WEEK (1 - 4)?"
e2e_type 1; e2e_keys Enter
e2e_wait_row 22 "AMOUNT?"
e2e_type 300; e2e_keys Enter
e2e_wait_row 20 "EXPENSE  2  DESCRIPTION"
e2e_type FOOD; e2e_keys Enter
e2e_wait_row 22 "WEEK (1 - 4)?"
e2e_type 2.5; e2e_keys Enter
e2e_wait_row 22 "AMOUNT?"
e2e_type 50.5; e2e_keys Enter
e2e_wait_row 20 "EXPENSE  3  DESCRIPTION"

e2e_expect_eq "$(e2e_row 1)" "       WEEK 1  WEEK 2  WEEK 3  WEEK 4" "headings"
e2e_expect_eq "$(e2e_row 2)" 'INCOME $500.00 $500.00 $500.00 $500.00' "income"
e2e_expect_eq "$(e2e_row 4)" 'RENT   $300.00' "first expense"
e2e_expect_eq "$(e2e_row 5)" 'FOOD               $ 50.50' "second expense, at column 20"
e2e_expect_eq "$(e2e_row 19)" 'TOTAL  $200.00     $449.50' "balances"
e2e_expect_eq "$(e2e_row 21)" "?" "description prompt"
e2e_expect_eq "$(e2e_row 22)" "" "row 22 blanked"

colours=$(e2e_row_colours)
colour_of() { printf '%s\n' "$colours" | awk -v r="$1" '$1 == r { print $2 }'; }
expect_fg() {
  local got
  got=$(colour_of "$1")
  [ "$got" = "$2" ] || [ "$got" = "$3" ] || e2e_fail "row $1: expected $4 ($2 or $3), got '$got'"
}
expect_fg 1 32 "38;2;0;170;0" green
expect_fg 20 37 "38;2;170;170;170" "light grey"
e2e_expect_eq "$(colour_of 4)" mixed "row 4: a blue description and a light grey amount"

e2e_keys Enter
e2e_wait_row 1 "WOULD YOU LIKE TO PRINT THE REPORT OUT (Y/N)?"
e2e_type n; e2e_keys Enter
status=$(e2e_wait_end)
e2e_expect_eq "$status" 0 "exit status"
e2e_expect_eq "$(e2e_row 1)" "ZOL Pecunor v1.02.01" "closing screen"
e2e_stty_has icanon || e2e_fail "icanon is off after the end: $(e2e_stty)"
e2e_stty_has echo || e2e_fail "echo is off after the end: $(e2e_stty)"

echo "fiscora_worksheet: ok"
