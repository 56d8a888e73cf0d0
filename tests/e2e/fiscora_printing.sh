#!/usr/bin/env bash
# FISCORA printing from a real terminal (tmux at 80x25) through a private print spooler
# (tests/cups_server.sh). No program links the spooler's library; FISCORA loads it only
# when it starts printing. A job that cannot print is reported after the closing screen,
# and a server that does not answer is "Device timeout" within seconds.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" fiscora_printing
fiscora=$(e2e_binary fiscora/fiscora)
server=$(cd "$(dirname "$0")/.." && pwd)/cups_server.sh

for program in qod kartos calibro linovare fiscora; do
  if ldd "$(e2e_binary "$program/$program")" | grep -q libcups; then
    e2e_fail "$program links libcups: $(ldd "$(e2e_binary "$program/$program")" | grep libcups)"
  fi
done

# A folder of its own: the spooler's filters run as user lp and must reach it.
spool=$(mktemp -d "${TMPDIR:-/tmp}/e2e-spool.XXXXXX")
# The stop continues the server where a test left it stopped.
trap 'sh "$server" stop "$spool"; rm -rf "$spool"; e2e_cleanup' EXIT
sh "$server" start "$spool" $$ >/dev/null || e2e_fail "the private print spooler did not start"
export CUPS_SERVER="$spool/cups.sock"
cupsd=$(cat "$spool/cupsd.pid")

# to_question QUEUE: FISCORA with a salary and no expense, at the report question,
# with the spooler's library not loaded.
to_question() {
  e2e_start env CUPS_SERVER="$CUPS_SERVER" PRINTER="$1" "$fiscora"
  e2e_wait_row 23 "Press <ENTER> to continue...?"
  e2e_keys Enter
  e2e_wait_row 6 "WEEKLY SALARY?"
  e2e_type 500
  e2e_keys Enter
  e2e_wait_row 20 "EXPENSE  1  DESCRIPTION"
  e2e_keys Enter
  e2e_wait_row 1 "WOULD YOU LIKE TO PRINT THE REPORT OUT (Y/N)?"
  if grep -q libcups "/proc/$(e2e_program_pid)/maps"; then
    e2e_fail "libcups is mapped before anything is printed"
  fi
}

address='at address [0-9A-F]{4}:[0-9A-F]{4}$'

# No printout: the library is never loaded, and the program ends as usual.
to_question report
e2e_type n
e2e_keys Enter
e2e_expect_eq "$(e2e_wait_end)" 0 "exit status without a printout"
e2e_expect_eq "$(e2e_row 1)" "ZOL Pecunor v1.02.01" "closing screen without a printout"

# A queue with a driver gets a page.
to_question pdf
e2e_keys Y Enter
e2e_expect_eq "$(e2e_wait_end)" 0 "exit status after printing"
e2e_expect_eq "$(e2e_row 1)" "ZOL Pecunor v1.02.01" "closing screen after printing"
e2e_until "$E2E_TIMEOUT" "the PDF queue printed no page" 'grep -q "%PDF-" "$spool/out/pdf.out" 2>/dev/null'

# A queue that does not exist: the report, and once the terminal is given back, below
# it, what was tried and what the spooler answered, in its own words.
to_question nosuchqueue
e2e_keys Y Enter
e2e_wait_row 5 "Hit any key to return to system"
e2e_row 3 | grep -Eq "^Device unavailable in module FISCORA  $address" || e2e_fail "row 3: '$(e2e_row 3)'"
e2e_answer_key_prompt
e2e_expect_eq "$(e2e_wait_end)" 0 "exit status after the missing queue"
told=$(e2e_screen | sed -n '6,8p' | tr -d '\n' | sed 's/[[:space:]]*$//')
e2e_expect_eq "$told" "FISCORA: printing failed: no printer device (/dev/lp0, /dev/usb/lp0); CUPS destination \"nosuchqueue\": PRINTER environment variable names default destination that does not exist." \
  "the line on standard error after the report"

# A backend that finds no paper: the closing screen, then the report and its key prompt.
echo "media-empty-error 1" >"$spool/out/paper.out.fail"
lpadmin -p paper -E -v "tofile:$spool/out/paper.out" -o printer-error-policy=stop-printer
to_question paper
e2e_keys Y Enter
e2e_wait_row 6 "Hit any key to return to system"
e2e_expect_eq "$(e2e_row 1)" "ZOL Pecunor v1.02.01" "closing screen before the failure"
e2e_row 4 | grep -Eq "^Out of paper in module FISCORA  $address" || e2e_fail "row 4: '$(e2e_row 4)'"
e2e_answer_key_prompt
e2e_expect_eq "$(e2e_wait_end)" 0 "exit status after the failure"

# A server that takes the connection and never answers.
to_question report
kill -STOP "$cupsd"
started=$SECONDS
e2e_keys Y Enter
e2e_wait_row 5 "Hit any key to return to system"
e2e_row 3 | grep -Eq "^Device timeout in module FISCORA  $address" || e2e_fail "row 3: '$(e2e_row 3)'"
echo "a hung server: Device timeout after $((SECONDS - started)) s"
kill -CONT "$cupsd"
e2e_answer_key_prompt
e2e_expect_eq "$(e2e_wait_end)" 0 "exit status after the timeout"

echo "fiscora_printing: ok"
