#!/usr/bin/env bash
# CALIBRO on a shifted real clock (libfaketime, four times as fast), in tmux at 80x25:
# its measurement begins twenty seconds before midnight, the process is stopped at once
# and continued after midnight, when no reading lies near the end time any more. The
# measurement ends at the first reading after the stop, and the settings file is written.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" calibro_midnight
calibro=$(e2e_binary calibro/calibro)
command -v faketime >/dev/null || e2e_fail "faketime is not installed"

e2e_start env TZ=UTC faketime -f "@2000-01-01 23:59:40 x4" "$calibro"
e2e_wait_row 3 "Press <Enter> to continue...?"
e2e_keys Enter
# The screen is cleared just before the first reading: the loop runs from here on.
e2e_wait_row 1 ""
# faketime runs the program as its child.
pid=$(ps -o pid= --ppid "$(e2e_program_pid)" | head -n 1 | tr -d ' ')
[ "$(ps -o comm= -p "$pid")" = calibro ] || e2e_fail "calibro is not faketime's child: $(ps -o pid,comm --ppid "$(e2e_program_pid)")"
kill -s STOP "$pid"
# Six seconds are twenty-four of the fake clock: past midnight.
sleep 6
kill -s CONT "$pid"
# Row 1 stays blank until the measurement ends and TEXT1 is asked.
text1_asked() {
  local row
  row=$(e2e_row 1)
  [ "$row" = "" ] || [ "$row" = "TEXT1?" ] || e2e_fail "row 1 should be blank or TEXT1: '$row'"
  [ "$row" = "TEXT1?" ]
}
e2e_until "$E2E_TIMEOUT" "the measurement did not end after midnight" text1_asked
e2e_type a; e2e_keys Enter
e2e_wait_row 2 "TEXT2?"
e2e_type b; e2e_keys Enter
e2e_expect_eq "$(e2e_wait_end)" 0 "exit status"
grep -qE '^"a","b",[0-9.E+]+'$'\r''$' "$E2E_DIR/ondl.dat" ||
  e2e_fail "ondl.dat is not one record: $(od -c "$E2E_DIR/ondl.dat")"

echo "calibro_midnight: ok"
