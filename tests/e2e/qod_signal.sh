#!/usr/bin/env bash
# QOD ended by a signal while it waits at its prompt, in tmux at 80x25: it dies of
# that signal, and the terminal is given back as it was found, the picture left.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" qod_signal
qod=$(e2e_binary qod/qod)

prompt="Press <ENTER> to continue...?"
for signal in TERM QUIT HUP; do
  e2e_start "$qod"
  e2e_wait_row 8 "$prompt"
  kill -s "$signal" "$(e2e_program_pid)"
  status=$(e2e_wait_end)
  e2e_expect_eq "$status" "$((128 + $(kill -l "$signal")))" "SIG$signal: exit status (death by the signal)"
  for flag in icanon echo isig icrnl opost; do
    e2e_stty_has "$flag" || e2e_fail "SIG$signal: $flag is off after the end: $(e2e_stty)"
  done
  if [ "$signal" != HUP ]; then
    # SIGHUP means the terminal is gone: nothing is written to it, so only the mode is back.
    read -r visible _ _ <<<"$(e2e_cursor)"
    e2e_expect_eq "$visible" 1 "SIG$signal: the cursor shown after the end"
  fi
  e2e_expect_eq "$(e2e_row 1)" "ZOL QOD COMPUTER PROBLEM ANALYZER v1.02.01" "SIG$signal: row 1 kept"
  # The shell names the signal after the program's cursor ("Terminated"), so only the
  # start of the row is ours.
  row8=$(e2e_row 8)
  [ "${row8#"$prompt"}" != "$row8" ] || e2e_fail "SIG$signal: row 8 should start with the prompt: '$row8'"
  e2e_kill_server
done

echo "qod_signal: ok"
