#!/usr/bin/env bash
# The end of a program in a terminal with a light background: the programs paint their
# 80x25 screen black, and what they leave on it stays, but from the row below their last
# text the terminal shows its own colours again, so the shell's lines that follow are not
# light strips on black. Run in xterm with its own colours (black on white) and konsole
# with its BlackOnWhite scheme, under a private Xvfb (tools/xsession.sh), for a normal end,
# a closing screen and a break end; each picture is read back cell by cell.
#   tools/light-end.sh BUILD_FOLDER [OUT_FOLDER]   (pictures in /tmp/zol-light-end by default)
set -uo pipefail
source "$(dirname "$0")/xsession.sh"
x_init "${1:?build folder}"
out=${2:-/tmp/zol-light-end}
mkdir -p "$out"
X_AFTER='printf "shell line %s after the program\n" 1 2 3'
failures=0

fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}

# check EMULATOR NAME FIRST_ROW: the picture of the ended program, checked from FIRST_ROW;
# the shell's three lines and its typed one take the rows from there, its cursor the next.
check() {
  local shot="$out/$1-$2.png"
  [ "$(x_wait_end)" = 0 ] || { fail "$1 $2: exit status"; return; }
  x_after || { fail "$1 $2: the shell did not take a typed line"; return; }
  sleep 0.5  # the emulator paints what the shell wrote
  x_shot "$shot"
  if "$X_PYTHON" "$X_TOOLS/shotcheck.py" tidy "$X_SHOT_RAW" "$X_RUN/cells.json" "$3" $(($3 + 4)); then
    echo "ok   $1 $2"
  else
    fail "$1 $2 (picture: $shot)"
  fi
}

for emulator in xterm-light konsole-light; do
  # QOD: the verdict on rows 1 to 8, the shell from row 9.
  { x_run "$emulator" qod && x_wait_log 'continue...?' && x_keys Return && check "$emulator" qod 9; } ||
    fail "$emulator qod"
  # FISCORA answered N: its closing screen on rows 1 and 2.
  { x_run "$emulator" fiscora && x_answer "" && x_answer 500 && x_answer "" && x_answer N &&
    check "$emulator" fiscora-closing 3; } || fail "$emulator fiscora"
  # A break end at QOD's prompt: the key prompt on row 9.
  { x_run "$emulator" qod && x_wait_log 'continue...?' && x_keys ctrl+c &&
    x_wait_log 'return to system' && x_keys x && check "$emulator" qod-break 10; } || fail "$emulator qod-break"
  x_stop
done
if [ "$failures" -eq 0 ]; then echo "light-end: ok"; else echo "light-end: $failures failed"; exit 1; fi
