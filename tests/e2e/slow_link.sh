#!/usr/bin/env bash
# Far-away terminals: the programs behind a link that delays every byte by 300 ms each
# way, with the far end played as xterm (with sixel), as kitty, or as a terminal that
# answers nothing. No reply to the programs' queries reaches the shell after QOD ends;
# replies that come after the start's wait are still used (LINOVARE's graphics, kitty's
# keyboard and colours); an Enter typed while the link was still connecting, in line
# mode, answers the first prompt.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" slow_link
link=$(e2e_binary tests/slow_link)
qod=$(e2e_binary qod/qod)
fiscora=$(e2e_binary fiscora/fiscora)
linovare=$(e2e_binary linovare/linovare)
delay=300

# An interactive shell behind the link; QOD started there with Enter typed ahead ends at
# once, before the far end's replies are back. The next command line must be the one typed.
for far in xterm kitty none; do
  e2e_start "$link" --delay $delay --answer $far -- env PS1='$ ' bash --norc --noprofile -i
  e2e_wait_row 1 '$'
  e2e_type "$qod"
  e2e_keys Enter Enter
  # QOD's verdict with the shell's prompt after it: QOD has ended.
  e2e_until "$E2E_TIMEOUT" "the shell's prompt did not come back after QOD ($far)" \
    'e2e_screen | grep -q "YOUR COMPUTER IS" && [ "$(e2e_screen | grep -v "^$" | tail -n 1)" = "\$" ]'
  e2e_type "echo line-after-$far"
  e2e_keys Enter
  e2e_until "$E2E_TIMEOUT" "the echo did not run ($far)" \
    '[ "$(e2e_screen | grep -cx "line-after-$far")" = 1 ]'
  ! e2e_screen | grep -q "command not found" || e2e_fail "a reply reached the shell ($far)"
  e2e_type "exit"
  e2e_keys Enter
  e2e_expect_eq "$(e2e_wait_end)" 0 "the shell behind the link ($far)"
done

# LINOVARE: the replies come 600 ms after the queries, long after the start's wait; the
# strokes are drawn with the far end's graphics all the same, and kitty's keyboard and
# colours are taken up.
for far in xterm kitty; do
  log="$E2E_DIR/linovare-$far.log"
  e2e_start "$link" --delay $delay --answer $far --log "$log" -- "$linovare"
  e2e_wait_for "Press ENTER to continue...?"
  e2e_keys Enter
  e2e_wait_for "Press q to end the program."
  e2e_keys Up
  e2e_until "$E2E_TIMEOUT" "the picture was not drawn ($far)" '[ -z "$(e2e_row 3)" ]'
  e2e_keys Up Up Right
  e2e_keys q
  e2e_expect_eq "$(e2e_wait_end)" 0 "LINOVARE behind the link ($far)"
  if [ $far = xterm ]; then
    grep -qa $'\eP[0-9;]*q' "$log" || e2e_fail "no sixel image with xterm's late replies"
  else
    grep -qa $'\e_Ga=T' "$log" || grep -qa $'\e_G[^;]*a=T' "$log" ||
      e2e_fail "no kitty image with kitty's late replies"
    grep -qa $'\e\\[>1u' "$log" || e2e_fail "kitty's keyboard was not taken up"
    grep -qa $'\e\\[<u' "$log" || e2e_fail "kitty's keyboard was not given back"
    grep -qa '38;2;' "$log" || e2e_fail "kitty's 24-bit colour was not taken up"
  fi
done

# Typed while the link connects, in line mode: Enter arrives as LF after the program has
# the terminal, and answers QOD's prompt; FISCORA takes the whole of an expense.
prompt="Press <ENTER> to continue...?"
e2e_start "$link" --delay $delay --answer xterm --connect-until "$E2E_DIR/connected" -- "$qod"
e2e_keys Enter
e2e_until "$E2E_TIMEOUT" "the Enter was never echoed" '[ "$(e2e_cursor)" = "1 2 1" ]'
touch "$E2E_DIR/connected"
e2e_expect_eq "$(e2e_wait_end)" 0 "QOD with Enter typed while connecting"
e2e_expect_eq "$(e2e_row 8)" "$prompt" "QOD's prompt answered by the early Enter"

rm -f "$E2E_DIR/connected"
e2e_start "$link" --delay $delay --answer xterm --connect-until "$E2E_DIR/connected" -- "$fiscora"
e2e_keys Enter
e2e_type 500; e2e_keys Enter
e2e_type RENT; e2e_keys Enter
e2e_type 1; e2e_keys Enter
e2e_type 300; e2e_keys Enter
e2e_until "$E2E_TIMEOUT" "the typed lines were never echoed" '[ "$(e2e_cursor)" = "1 6 1" ]'
touch "$E2E_DIR/connected"
e2e_wait_row 20 "EXPENSE  2  DESCRIPTION"
e2e_screen | grep -q "RENT" || e2e_fail "the expense typed while connecting is not on the worksheet"
e2e_keys Enter
e2e_wait_for "PRINT"
e2e_type N; e2e_keys Enter
e2e_expect_eq "$(e2e_wait_end)" 0 "FISCORA with its lines typed while connecting"

echo "slow_link: ok"
