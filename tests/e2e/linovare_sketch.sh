#!/bin/bash
# LINOVARE in a real terminal: strokes show as mosaic cells where they belong, q brings
# back the empty 80-column screen with the terminal as it was; with standard output
# redirected the pixel screen cannot be shown.
set -u
source "$(dirname "$0")/lib.sh"
e2e_init "$1" linovare
linovare=$(e2e_binary linovare/linovare)

e2e_start "$linovare"
e2e_wait_for "Press ENTER to continue...?"
e2e_expect_eq "$(e2e_row 14 | grep -c '1.01')" "1" "the version line"
e2e_keys Enter
e2e_wait_for "Press q to end the program."
e2e_keys Up  # ends the wait; never drawn
e2e_wait_row 1 ""
e2e_keys Up Up Up Up Up Right Right Right Right Right

# tmux offers no graphics protocol: quadrant cells of 4x8 pixels, each quadrant 2x4. The
# pen went up from (160,100) to (160,90), then right to (170,90). Row 12 shows U+259B (the
# magenta corner over the cyan line) and U+2580 twice, row 13 U+258C (the cyan line), written
# as their UTF-8 bytes: bash's \u escapes need a UTF-8 locale, which a bare environment lacks.
blanks=$(printf '%40s' '')
e2e_wait_row 12 "$blanks"$'\xe2\x96\x9b\xe2\x96\x80\xe2\x96\x80'
e2e_wait_row 13 "$blanks"$'\xe2\x96\x8c'
for r in 1 11 14 25; do e2e_expect_eq "$(e2e_row $r)" "" "row $r of the picture"; done

e2e_keys q
status=$(e2e_wait_end)
e2e_expect_eq "$status" "0" "exit status"
for r in $(seq 1 25); do e2e_expect_eq "$(e2e_row "$r")" "" "row $r after q"; done
e2e_expect_eq "$(e2e_cursor)" "1 1 1" "cursor after the end"
e2e_stty_has icanon || e2e_fail "raw mode was not left"
e2e_stty_has echo || e2e_fail "echo was not restored"

# Output that is not a terminal: error 5 through the fatal report, nothing hangs.
printf '\r\r' | timeout 60 "$linovare" >"$E2E_DIR/out.txt"
e2e_expect_eq "$?" "0" "exit status with redirected output"
grep -q "Illegal function call in module LINOVARE" "$E2E_DIR/out.txt" ||
  e2e_fail "no report of error 5: $(cat "$E2E_DIR/out.txt")"
echo PASS
