#!/usr/bin/env bash
# A window too small for 80x25 shows a notice with the size needed, the size now and the
# way out of what it hides; no key typed meanwhile is acted on before the picture shows
# again: the keys wait in order, Ctrl+C brings "*Break*" once the window has grown, and
# the key prompt takes no key typed while it was hidden.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
e2e_init "$1" too_small

resize() { tmux -L "$E2E_SOCKET" resize-window -t e2e -x "$1" -y "$2" || e2e_fail "resize to $1x$2"; }

# The bytes typed into the pane that the program has not read yet (its terminal's input
# queue), asked of the terminal itself.
unread() {
  perl -e 'open(my $t, "<", $ARGV[0]) or die "$ARGV[0]: $!"; my $n = pack("L", 0);
    ioctl($t, 0x541B, $n) or die "FIONREAD: $!"; print unpack("L", $n), "\n"' \
    "$(tmux -L "$E2E_SOCKET" display -p -t e2e '#{pane_tty}')"
}
# typed KEY...: sends the keys and waits until the program has read them.
typed() {
  e2e_keys "$@"
  e2e_until "$E2E_TIMEOUT" "the program did not read the keys $*" '[ "$(unread)" = 0 ]'
}

# FISCORA at the first description: the notice, and "Bus" Enter typed while it shows.
e2e_start "$(e2e_binary fiscora/fiscora)"
e2e_wait_row 23 "Press <ENTER> to continue...?"
e2e_keys Enter; e2e_wait_row 6 "WEEKLY SALARY?"; e2e_type 500; e2e_keys Enter
e2e_wait_row 21 "?"
resize 71 22
e2e_wait_row 1 "Please enlarge the window to 80x25 (it is 71x22)."
e2e_expect_eq "$(e2e_row 2)" "Ctrl+C, then any key, ends the program." "the way out at a prompt"
e2e_expect_eq "$(e2e_row 3)" "Keys typed meanwhile are kept until then." "the keys wait"
typed B u s Enter
e2e_expect_eq "$(e2e_row 1)" "Please enlarge the window to 80x25 (it is 71x22)." "the notice while keys are typed"
resize 80 25
e2e_wait_row 22 "WEEK (1 - 4)?"
e2e_expect_eq "$(e2e_row 21)" "? Bus" "the description typed while the window was small"

# Ctrl+C while hidden: nothing happens until the window has grown, then "*Break*" and the
# key prompt, which a key typed while hidden does not answer.
resize 60 20
e2e_wait_row 1 "Please enlarge the window to 80x25 (it is 60x20)."
typed C-c
typed x
e2e_expect_eq "$(e2e_row 1)" "Please enlarge the window to 80x25 (it is 60x20)." "the notice after Ctrl+C"
resize 80 25
e2e_wait_row 23 "Hit any key to return to system"
e2e_expect_eq "$(e2e_row 22)" "WEEK (1 - 4)? *Break*" "the break shown once the window has grown"
[ ! -s "$E2E_DIR/stty" ] || e2e_fail "a key typed while the window was small answered the key prompt"
# Hidden again at the key prompt: a key then still answers nothing.
resize 60 20
e2e_wait_row 2 "Then any key returns to the system."
typed y
resize 80 25
e2e_wait_row 23 "Hit any key to return to system"
[ ! -s "$E2E_DIR/stty" ] || e2e_fail "a key typed while the key prompt was hidden answered it"
e2e_answer_key_prompt
e2e_expect_eq "$(e2e_wait_end)" 0 "FISCORA's exit status"

# LINOVARE's sketch: its own way out, and a q typed while hidden ends it once shown.
e2e_start "$(e2e_binary linovare/linovare)"
e2e_wait_row 20 "Press ENTER to continue...?"
e2e_keys Enter; e2e_wait_for "Press <ENTER> to begin."
e2e_keys Enter
e2e_until "$E2E_TIMEOUT" "LINOVARE never showed the pixel screen" '! e2e_screen | grep -q "Press <ENTER> to begin"'
resize 40 10
e2e_wait_row 3 "q in the sketch ends the program."
typed q
[ ! -s "$E2E_DIR/stty" ] || e2e_fail "LINOVARE took the q while its sketch was hidden"
resize 80 25
e2e_expect_eq "$(e2e_wait_end)" 0 "LINOVARE's exit status"
echo "too_small: ok"
