#!/usr/bin/env bash
# KARTOS in a real terminal (tmux at 80x25) through one whole deal on the real clock:
# the title screen, the first credits line, a bet of 10, every prompt of the hands
# answered as it comes, the settled credits on the next credits line, and Ctrl+C at the
# bet ending the program with the terminal given back.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" kartos_tmux
kartos=$(e2e_binary kartos/kartos)

pause="Press <ENTER> to continue...?"

e2e_start "$kartos"
e2e_wait_row 22 "$pause"
e2e_expect_eq "$(e2e_row 14)" "             ZOL BLACKJACK" "row 14"
# The emblem's first row: nine blanks, then the shade glyphs as UTF-8.
[[ "$(e2e_row 2)" =~ ^\ {9}[░▒] ]] || e2e_fail "row 2 is not the emblem: '$(e2e_row 2)'"

e2e_keys Enter
e2e_wait_row 1 "CREDITS 100"
e2e_wait_row 2 "BET?"
e2e_type 10
e2e_keys Enter
e2e_wait_row 1 "YOUR CARDS"

# The last row with text on it: the prompt that waits.
last_row() { e2e_screen | sed 's/[[:space:]]*$//' | grep -v '^$' | tail -n 1; }

# Answer each prompt once and wait for the screen to change before looking again.
answers=0
while :; do
  screen=$(e2e_screen)
  prompt=$(last_row)
  case "$prompt" in
    "YOU HAVE AN ACE. 1 OR 11?") e2e_type 1; e2e_keys Enter ;;
    "1.HIT   2.STAND?") e2e_type 2; e2e_keys Enter ;;
    "$pause") e2e_keys Enter ;;
    "BET?") break ;;
    *) sleep "$E2E_POLL"; continue ;;
  esac
  answers=$((answers + 1))
  [ "$answers" -le 20 ] || e2e_fail "the deal did not end after 20 answers"
  e2e_until "$E2E_TIMEOUT" "no answer to '$prompt'" '[ "$(e2e_screen)" != "$screen" ]'
done

# The deal is settled: 90 after a loss or a push, 110 after a win.
credits=$(e2e_screen | sed 's/[[:space:]]*$//' | grep '^CREDITS ' | tail -n 1)
case "$credits" in
  "CREDITS 90" | "CREDITS 110") ;;
  *) e2e_fail "the credits after the deal read '$credits'" ;;
esac

e2e_keys C-c
e2e_wait_for "*Break*"
e2e_answer_key_prompt
status=$(e2e_wait_end)
e2e_expect_eq "$status" 0 "exit status"
e2e_stty_has icanon || e2e_fail "icanon is off after the end: $(e2e_stty)"
e2e_stty_has echo || e2e_fail "echo is off after the end: $(e2e_stty)"
read -r visible _ <<<"$(e2e_cursor)"
e2e_expect_eq "$visible" 1 "the cursor shown after the end"

echo "kartos_tmux: ok"
