#!/usr/bin/env bash
# Every screen of every program survives a window shrunk to 10x5 and grown back: the small
# window shows the notice, and the picture comes back exactly, colours included, also in
# the middle of a prompt with a half-typed answer.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" faults_resize

# Ends the program at a prompt with Ctrl+C and answers the key prompt.
break_out() {
  e2e_keys C-c
  e2e_answer_key_prompt
  [ "$(e2e_wait_end)" = 0 ] || e2e_fail "exit status after the break"
}

resize() { tmux -L "$E2E_SOCKET" resize-window -t e2e -x "$1" -y "$2" || e2e_fail "resize to $1x$2"; }

# The picture: every row's text and the colours of its visible characters (a blank
# shows only its background, so its foreground is no part of the picture).
picture() { e2e_screen; e2e_row_colours; }

# shrink_and_back WHAT: the picture before, the notice while small, the same picture after.
shrink_and_back() {
  local before after start
  before=$(picture)
  resize 10 5
  e2e_wait_for "enlarge"
  resize 80 25
  start=$SECONDS
  until [ "$(picture)" = "$before" ]; do
    if [ $((SECONDS - start)) -ge "$E2E_TIMEOUT" ]; then
      after=$(picture)
      diff <(printf '%s\n' "$before") <(printf '%s\n' "$after") >&2 || true
      e2e_fail "$1: the picture did not come back after the resize"
    fi
    sleep "$E2E_POLL"
  done
}

e2e_start "$(e2e_binary qod/qod)"
e2e_wait_row 8 "Press <ENTER> to continue...?"
e2e_type 12
e2e_wait_row 8 "Press <ENTER> to continue...? 12"
shrink_and_back "QOD at its prompt, half typed"
e2e_type 3; e2e_keys Enter
[ "$(e2e_wait_end)" = 0 ] || e2e_fail "QOD's exit status"

e2e_kill_server
e2e_start "$(e2e_binary fiscora/fiscora)"
e2e_wait_row 23 "Press <ENTER> to continue...?"
shrink_and_back "FISCORA's title"
e2e_keys Enter; e2e_wait_row 6 "WEEKLY SALARY?"; e2e_type 500; e2e_keys Enter
e2e_wait_row 20 "EXPENSE  1  DESCRIPTION"
e2e_type RENT; e2e_keys Enter; e2e_wait_row 22 "WEEK (1 - 4)?"; e2e_type 1; e2e_keys Enter
e2e_wait_row 22 "AMOUNT?"; e2e_type 300; e2e_keys Enter
e2e_wait_row 20 "EXPENSE  2  DESCRIPTION"
shrink_and_back "FISCORA's worksheet"
e2e_keys Enter; e2e_wait_for "(Y/N)?"; e2e_type N; e2e_keys Enter
[ "$(e2e_wait_end)" = 0 ] || e2e_fail "FISCORA's exit status"

e2e_kill_server
e2e_start "$(e2e_binary kartos/kartos)"
e2e_wait_row 22 "Press <ENTER> to continue...?"
shrink_and_back "KARTOS's title"
e2e_keys Enter; e2e_wait_row 2 "BET?"
e2e_type 10; e2e_keys Enter; e2e_wait_for "YOUR CARDS"
shrink_and_back "KARTOS's deal"
break_out

e2e_kill_server
e2e_start "$(e2e_binary calibro/calibro)"
e2e_wait_row 3 "Press <Enter> to continue...?"
shrink_and_back "CALIBRO's introduction"
break_out

e2e_kill_server
e2e_start "$(e2e_binary linovare/linovare)"
e2e_wait_row 20 "Press ENTER to continue...?"
shrink_and_back "LINOVARE's title"
e2e_keys Enter; e2e_wait_for "Press <ENTER> to begin."
shrink_and_back "LINOVARE's instructions"
e2e_keys Enter
e2e_until "$E2E_TIMEOUT" "LINOVARE never showed the pixel screen" '! e2e_screen | grep -q "Press <ENTER> to begin"'
blank=$(picture)
for _ in 1 2 3 4 5 6; do e2e_keys Up; done
for _ in 1 2 3 4 5 6; do e2e_keys Right; done
e2e_until "$E2E_TIMEOUT" "LINOVARE drew nothing for the keys" '[ "$(picture)" != "$blank" ]'
e2e_wait_still
shrink_and_back "LINOVARE's pixel screen"
e2e_keys q
[ "$(e2e_wait_end)" = 0 ] || e2e_fail "LINOVARE's exit status"
echo "faults_resize: ok"
