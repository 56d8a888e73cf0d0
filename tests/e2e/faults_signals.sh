#!/usr/bin/env bash
# TERM, HUP (sent with kill, the pane kept, as when a window closes) and QUIT while each
# program waits at a prompt, while LINOVARE shows the pixel screen and while CALIBRO
# measures: the program dies of the signal and the terminal is given back whole.
# An existing settings file is left as it was when CALIBRO is stopped before writing.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/faults/common.sh"
e2e_init "$1" faults_signals

# program | text the first prompt shows
programs=(
  "qod|Press <ENTER> to continue...?"
  "fiscora|Press <ENTER> to continue...?"
  "kartos|Press <ENTER> to continue...?"
  "calibro|Press <Enter> to continue...?"
  "linovare|Press ENTER to continue...?"
)

# stop SIGNAL WHAT: kills the program, waits for its end, checks status and terminal.
stop() {
  local signal=$1 what=$2
  kill -s "$signal" "$(e2e_program_pid)"
  local status
  status=$(e2e_wait_end)
  e2e_expect_eq "$status" "$((128 + $(kill -l "$signal")))" "$what: exit status (death by SIG$signal)"
  faults_check_terminal "$what"
  tmux -L "$E2E_SOCKET" kill-server
}

for entry in "${programs[@]}"; do
  name=${entry%%|*} prompt=${entry#*|}
  [ -x "$E2E_BUILD/$name/$name" ] || { echo "faults_signals: $name not built, skipped"; continue; }
  for signal in TERM HUP QUIT; do
    faults_start "$E2E_BUILD/$name/$name"
    e2e_wait_for "$prompt"
    stop "$signal" "$name at its prompt, SIG$signal"
  done
done

if [ -x "$E2E_BUILD/linovare/linovare" ]; then
  for signal in TERM HUP QUIT; do
    faults_start "$E2E_BUILD/linovare/linovare"
    e2e_wait_for "Press ENTER to continue...?"
    e2e_keys Enter
    e2e_wait_for "Press <ENTER> to begin"
    e2e_keys Enter
    start=$SECONDS
    while e2e_screen | grep -q "Press <ENTER> to begin"; do
      [ $((SECONDS - start)) -lt 5 ] || e2e_fail "LINOVARE never showed the pixel screen"
      sleep 0.05
    done
    e2e_keys Up Up Right Right
    sleep 0.2
    stop "$signal" "linovare on the pixel screen, SIG$signal"
  done
fi

if [ -x "$E2E_BUILD/calibro/calibro" ]; then
  for signal in TERM HUP QUIT; do
    printf '"old","settings",1\r\n' >"$E2E_DIR/ondl.dat"
    faults_start "$E2E_BUILD/calibro/calibro"
    e2e_wait_for "Press <Enter> to continue...?"
    e2e_keys Enter
    sleep 1  # well inside the ten seconds of the measurement
    stop "$signal" "calibro measuring, SIG$signal"
    e2e_expect_eq "$(cat "$E2E_DIR/ondl.dat")" "$(printf '"old","settings",1\r')" \
      "calibro stopped by SIG$signal: the settings file it had not begun to write"
  done
fi

echo "faults_signals: ok"
