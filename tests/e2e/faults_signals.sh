#!/usr/bin/env bash
# Every way out of every program, in a real terminal (tmux at 80x25): the normal end, the
# fatal report, the break end, input that ends while redirected, an output nobody reads
# any more, SIGTERM, SIGHUP (sent with kill, the pane kept, as when a window closes),
# SIGQUIT and SIGINT from outside at a prompt, on LINOVARE's pixel screen and while
# CALIBRO measures, CALIBRO over a CPU time limit (SIGXCPU), and SIGTSTP then SIGCONT.
# After each end: the exit status (a signal ends the program by that signal), the shell's
# next output at column 1 of the row below the program's last output, the cursor shown
# and every mode the program set reset.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/faults/common.sh"
e2e_init "$1" faults_signals
command -v faketime >/dev/null || e2e_fail "faketime is not installed"

# program | its first prompt (trailing blank cut)
programs=(
  "qod|Press <ENTER> to continue...?"
  "fiscora|Press <ENTER> to continue...?"
  "kartos|Press <ENTER> to continue...?"
  "calibro|Press <Enter> to continue...?"
  "linovare|Press ENTER to continue...?"
)
signals=(TERM HUP QUIT INT)
hit_any_key="Hit any key to return to system"

signal_status() { echo $((128 + $(kill -l "$1"))); }

break_out() {
  e2e_keys C-c
  e2e_answer_key_prompt
}

# Each program's way to its normal end from its first prompt; prints its last row.
end_qod() { e2e_keys Enter; }
end_fiscora() {
  e2e_keys Enter
  e2e_wait_row 6 "WEEKLY SALARY?"
  e2e_type 500; e2e_keys Enter
  e2e_wait_row 20 "EXPENSE  1  DESCRIPTION"
  e2e_keys Enter
  e2e_wait_row 1 "WOULD YOU LIKE TO PRINT THE REPORT OUT (Y/N)?"
  e2e_type "${1:-n}"; e2e_keys Enter
}
end_kartos() {
  # Every credit on every deal: the first lost deal ends the game.
  e2e_keys Enter
  local deals=0 screen prompt credits
  while ! e2e_screen | grep -qF "YOU HAVE BEEN KICKED OFF THE TABLE"; do
    screen=$(e2e_screen)
    prompt=$(printf '%s\n' "$screen" | sed 's/[[:space:]]*$//' | grep -v '^$' | tail -n 1)
    case "$prompt" in
      "BET?")
        credits=$(printf '%s\n' "$screen" | sed -n 's/^CREDITS \([0-9]*\).*/\1/p' | tail -n 1)
        deals=$((deals + 1))
        [ "$deals" -le 30 ] || e2e_fail "kartos: still playing after 30 deals"
        e2e_type "$credits"; e2e_keys Enter ;;
      "YOU HAVE AN ACE. 1 OR 11?") e2e_type 1; e2e_keys Enter ;;
      "1.HIT   2.STAND?") e2e_type 2; e2e_keys Enter ;;
      "Press <ENTER> to continue...?") e2e_keys Enter ;;
      *) sleep "$E2E_POLL"; continue ;;
    esac
    e2e_until "$E2E_TIMEOUT" "kartos: no answer to '$prompt'" '[ "$(e2e_screen)" != "$screen" ]'
  done
}
end_calibro() {
  e2e_keys Enter
  e2e_wait_row 1 "TEXT1?" $((E2E_TIMEOUT + 10))  # after ten seconds of measuring
  e2e_type a; e2e_keys Enter
  e2e_wait_row 2 "TEXT2?"
  e2e_type b; e2e_keys Enter
}
end_linovare() {
  e2e_keys Enter
  enter_pixel_screen
  e2e_keys q
}
enter_pixel_screen() {
  e2e_wait_for "Press <ENTER> to begin"
  e2e_keys Enter
  e2e_until "$E2E_TIMEOUT" "LINOVARE never showed the pixel screen" '! e2e_screen | grep -q "Press <ENTER> to begin"'
  local before
  before=$(e2e_screen_colours)
  e2e_keys Up Up Right Right
  e2e_until "$E2E_TIMEOUT" "LINOVARE drew nothing for the keys" '[ "$(e2e_screen_colours)" != "$before" ]'
  e2e_wait_still
}

declare -A last_row=(
  [qod]="Press <ENTER> to continue...?"
  [fiscora]="Copyright 1991, ZOL Software Inc."
  [kartos]="Programmed by T. Wendling."
  [calibro]="TEXT2? b"
  [linovare]=""
)

# The ten seconds of CALIBRO's measurement pass ten times as fast.
fast_clock() { printf 'faketime -f %q ' "+0 x10"; }

for entry in "${programs[@]}"; do
  name=${entry%%|*} prompt=${entry#*|}
  binary="$E2E_BUILD/$name/$name"
  [ -x "$binary" ] || { echo "faults_signals: $name not built, skipped"; continue; }
  quoted=$(printf '%q' "$binary")

  for signal in "${signals[@]}"; do
    faults_start "$binary"
    e2e_wait_for "$prompt"
    kill -s "$signal" "$(e2e_program_pid)"
    faults_check_end "$name at its prompt, SIG$signal" "$prompt" "$(signal_status "$signal")"
  done

  faults_start "$binary"
  e2e_wait_for "$prompt"
  break_out
  faults_check_end "$name, the break end" "$hit_any_key" 0

  faults_start_line "$quoted </dev/null"
  faults_check_end "$name with its input at its end" "$prompt *Break*" 0

  faults_start_line "$quoted | true"
  # Ended by itself, with no key typed: a program that missed the broken pipe would wait
  # at its prompt for good.
  e2e_expect_eq "$(e2e_wait_end)" "$(signal_status PIPE)" "$name with nothing reading its output: exit status"
  faults_check_below "$name with nothing reading its output" ""
  faults_check_terminal "$name with nothing reading its output"

  faults_start_job "$binary"
  e2e_wait_for "$prompt"
  faults_stop_and_continue "$name at its prompt" $(($(faults_row_of "$prompt") + 1))
  break_out
  faults_check_end "$name stopped and continued, then the break end" "$hit_any_key" 0

  if [ "$name" = calibro ]; then
    faults_start_line "$(fast_clock)$quoted"
  else
    faults_start "$binary"
  fi
  e2e_wait_for "$prompt"
  "end_$name"
  faults_check_end "$name, the normal end" "${last_row[$name]}" 0
done

# The fatal report at the terminal: FISCORA with no printer and no print spooler, CALIBRO
# with a folder where its settings file should go.
if [ -x "$E2E_BUILD/fiscora/fiscora" ]; then
  faults_start_line "CUPS_SERVER=$E2E_DIR/no-spooler $(printf '%q' "$E2E_BUILD/fiscora/fiscora")"
  e2e_wait_for "Press <ENTER> to continue...?"
  end_fiscora y
  e2e_answer_key_prompt
  e2e_wait_for "Device unavailable in module FISCORA  at address "
  faults_check_end "fiscora, the fatal report" "$hit_any_key" 0
fi
if [ -x "$E2E_BUILD/calibro/calibro" ]; then
  rm -f "$E2E_DIR/ondl.dat"
  mkdir "$E2E_DIR/ondl.dat"
  faults_start_line "$(fast_clock)$(printf '%q' "$E2E_BUILD/calibro/calibro")"
  e2e_wait_for "Press <Enter> to continue...?"
  end_calibro
  e2e_answer_key_prompt
  e2e_wait_for "Path/File access error in module CALIBRO  at address "
  faults_check_end "calibro, the fatal report" "$hit_any_key" 0
  rmdir "$E2E_DIR/ondl.dat"
fi

# LINOVARE's pixel screen fills the window: the shell goes on below it, on the last row,
# and each of its lines scrolls the picture up by one, untouched.
if [ -x "$E2E_BUILD/linovare/linovare" ]; then
  for signal in "${signals[@]}"; do
    faults_start "$E2E_BUILD/linovare/linovare"
    e2e_wait_for "Press ENTER to continue...?"
    e2e_keys Enter
    enter_pixel_screen
    mapfile -t picture < <(e2e_screen)
    kill -s "$signal" "$(e2e_program_pid)"
    what="linovare on the pixel screen, SIG$signal"
    e2e_expect_eq "$(e2e_wait_end)" "$(signal_status "$signal")" "$what: exit status"
    e2e_wait_for "[shell]"
    mapfile -t after < <(e2e_screen)
    # How far the picture scrolled, found from the rows alone: the shell's note of the
    # signal is in the user's language.
    scrolled=0
    for s in 1 2 3 4 5 6 7 8; do
      same=1
      for ((r = 0; r < 25 - s; r++)); do
        [ "${after[r]}" = "${picture[r + s]}" ] || { same=0; break; }
      done
      if [ $same = 1 ]; then scrolled=$s; break; fi
    done
    [ $scrolled -gt 0 ] || e2e_fail "$what: the picture did not scroll up by the shell's lines"
    first=$((26 - scrolled))
    [[ "${after[first - 1]}" =~ ^[^[:space:]] ]] ||
      e2e_fail "$what: the shell's output is not at column 1: '${after[first - 1]}'"
    for ((r = 0; r < first - 1; r++)); do
      [ "${after[r]}" = "${picture[r + scrolled]}" ] ||
        e2e_fail "$what: row $((r + 1)) is not the picture's row $((r + 1 + scrolled)): '${after[r]}'"
    done
    faults_check_terminal "$what"
  done
  faults_start_job "$E2E_BUILD/linovare/linovare"
  e2e_wait_for "Press ENTER to continue...?"
  e2e_keys Enter
  enter_pixel_screen
  faults_stop_and_continue "linovare on the pixel screen" 25 24  # the whole window scrolls
  e2e_keys q
  faults_check_end "linovare stopped on the pixel screen, then q" "" 0
fi

# CALIBRO while it measures: a signal leaves the old settings file as it was; a stop and
# continue leaves the screen blank, and the measurement still ends.
if [ -x "$E2E_BUILD/calibro/calibro" ]; then
  for signal in "${signals[@]}"; do
    printf '"old","settings",1\r\n' >"$E2E_DIR/ondl.dat"
    faults_start "$E2E_BUILD/calibro/calibro"
    e2e_wait_for "Press <Enter> to continue...?"
    e2e_keys Enter
    # The screen is cleared just before the first reading: it measures from here on.
    e2e_wait_row 1 ""
    kill -s "$signal" "$(e2e_program_pid)"
    faults_check_end "calibro measuring, SIG$signal" "" "$(signal_status "$signal")"
    e2e_expect_eq "$(cat "$E2E_DIR/ondl.dat")" "$(printf '"old","settings",1\r')" \
      "calibro stopped by SIG$signal: the settings file it had not begun to write"
  done
  # A limit on CPU time, met while it measures: SIGXCPU, which ends a program by default
  # as the signals above do. One second of the ten-second measurement's CPU time, so that
  # a loaded machine still reaches it.
  faults_start_line "prlimit --cpu=1:30 $(printf '%q' "$E2E_BUILD/calibro/calibro")"
  e2e_wait_for "Press <Enter> to continue...?"
  e2e_keys Enter
  faults_check_end "calibro over its CPU time limit" "" "$(signal_status XCPU)"

  faults_start_job "$E2E_BUILD/calibro/calibro"
  e2e_wait_for "Press <Enter> to continue...?"
  e2e_keys Enter
  e2e_wait_row 1 ""
  faults_stop_and_continue "calibro measuring" 1
  e2e_wait_row 1 "TEXT1?" $((E2E_TIMEOUT + 10))  # after ten seconds of measuring
  break_out
  faults_check_end "calibro stopped while measuring, then the break end" "$hit_any_key" 0
fi

echo "faults_signals: ok"
