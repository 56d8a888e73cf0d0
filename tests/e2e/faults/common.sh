# Helpers of the fault tests (sourced after lib.sh): a program started as e2e_start
# does (e2e_launch), but the shell reads the terminal afterwards, so a paste shows whether
# bracketed paste was left on; and the terminal checks made after every way out.

# faults_start COMMAND...: as e2e_start, then `cat -v` of what the terminal sends.
faults_start() { faults_start_line "$(printf '%q ' "$@")"; }

# faults_start_line SHELL_LINE: the same for a line of shell (a pipeline, a redirection);
# the status kept is its first command's. Right after it the shell writes "[shell]", so
# a test sees where the shell's output begins.
faults_start_line() {
  rm -f "$E2E_DIR/after"
  e2e_launch "$1" "printf '[shell]\\n'
exec cat -v >\"$E2E_DIR/after\""
}

# faults_start_job COMMAND...: as faults_start, with the program run as a job-control
# shell runs one: in a process group of its own in the terminal's foreground, so that
# SIGTSTP really stops it (the shell's own group is orphaned, where the kernel drops a
# SIGTSTP). The shell does not notice the stop; $E2E_DIR/pid holds the program's pid.
faults_start_job() {
  cat >"$E2E_DIR/job.pl" <<'PERL'
use POSIX ();
my $pidFile = shift @ARGV;
$SIG{TTOU} = 'IGNORE';  # tcsetpgrp from a group that is not in the foreground
my $pid = fork() // die "fork: $!";
if ($pid == 0) {
  POSIX::setpgid(0, 0);
  POSIX::tcsetpgrp(0, POSIX::getpgrp());
  $SIG{TTOU} = 'DEFAULT';
  exec(@ARGV) or die "exec: $!";
}
POSIX::setpgid($pid, $pid);
POSIX::tcsetpgrp(0, $pid);
open(my $f, '>', $pidFile) or die "$pidFile: $!";
print {$f} "$pid\n";
close($f);
waitpid($pid, 0);  # a stop is no end
my $status = $?;
POSIX::tcsetpgrp(0, POSIX::getpgrp());
exit(($status & 127) ? 128 + ($status & 127) : $status >> 8);
PERL
  rm -f "$E2E_DIR/pid"
  faults_start perl "$E2E_DIR/job.pl" "$E2E_DIR/pid" "$@"
}

# faults_job_pid: the pid of the program faults_start_job started.
faults_job_pid() {
  e2e_until 5 "the job's pid never came" '[ -s "$E2E_DIR/pid" ]'
  cat "$E2E_DIR/pid"
}

# faults_row_of TEXT: the number of the last row that holds the text (0 for "").
faults_row_of() {
  [ -n "$1" ] || { echo 0; return; }
  local row
  row=$(e2e_screen | sed 's/[[:space:]]*$//' | grep -nF -- "$1" | cut -d: -f1 | tail -n 1)
  [ -n "$row" ] || e2e_fail "'$1' is not on the screen"
  echo "$row"
}

# faults_check_below WHAT LAST: after the program ended, its last output row is LAST
# exactly (nothing glued to it; "" when it left an empty screen), and the shell's first
# output (its note of a signal, or "[shell]") starts at column 1 of the row below.
faults_check_below() {
  local what=$1 last=$2
  e2e_until 5 "$what: the shell wrote nothing after the end" 'e2e_screen | grep -qF "[shell]"'
  local row next
  row=$(faults_row_of "$last")
  [ "$row" -eq 0 ] || e2e_expect_eq "$(e2e_row "$row")" "$last" "$what: the program's last row"
  next=$(e2e_row $((row + 1)))
  [[ "$next" =~ ^[^[:space:]] ]] ||
    e2e_fail "$what: the shell's output should start at column 1 of row $((row + 1)): '$next'"
}

# faults_check_end WHAT LAST STATUS: the exit status, where the shell goes on, and the
# terminal given back whole.
faults_check_end() {
  local what=$1 last=$2 expected=$3
  e2e_expect_eq "$(e2e_wait_end)" "$expected" "$what: exit status"
  faults_check_below "$what" "$last"
  faults_check_terminal "$what"
}

# faults_modes: the pane's cursor and mode flags, as faults_check_terminal reads them.
faults_modes() {
  tmux -L "$E2E_SOCKET" display -p -t e2e \
    '#{cursor_flag} #{keypad_cursor_flag} #{keypad_flag} #{insert_flag} #{origin_flag} #{wrap_flag} #{alternate_on} #{mouse_any_flag} #{scroll_region_upper} #{scroll_region_lower}'
}

# faults_stop_and_continue WHAT BELOW_ROW [REGION_END]: SIGTSTP from outside to a program
# started with faults_start_job. Stopped, the program
# has handed the terminal back: its modes off, the cursor shown at the start of row
# BELOW_ROW. What a shell writes meanwhile is painted over when SIGCONT takes it back:
# the picture, its colours and the cursor are as before, and the scroll region ends on
# REGION_END (0-based: 23 is the text screen's rows 1-24, 24 the whole pixel screen).
faults_stop_and_continue() {
  local what=$1 below=$2 region=${3:-23} pid before cursor
  pid=$(faults_job_pid)
  before=$(e2e_screen; e2e_row_colours)
  cursor=$(e2e_cursor)
  kill -s TSTP "$pid"
  e2e_until 5 "$what: SIGTSTP did not stop the program" '[[ "$(ps -o stat= -p "$pid")" == T* ]]'
  e2e_expect_eq "$(faults_modes)" "1 0 0 0 0 1 0 0 0 24" "$what, stopped: cursor, keypad, wrap, scroll region"
  e2e_expect_eq "$(e2e_cursor)" "1 $below 1" "$what, stopped: the cursor"
  printf 'the shell meanwhile\r\n' >"$(tmux -L "$E2E_SOCKET" display -p -t e2e '#{pane_tty}')"
  e2e_wait_for "the shell meanwhile" 5
  kill -s CONT "$pid"
  e2e_until 5 "$what: continued, the picture did not come back" \
    '[ "$(e2e_screen; e2e_row_colours)" = "$before" ]'
  # A hidden cursor may be anywhere; a shown one is where it was.
  [[ "$cursor" == 0* ]] || e2e_expect_eq "$(e2e_cursor)" "$cursor" "$what, continued: the cursor"
  e2e_expect_eq "$(faults_modes | cut -d' ' -f6-)" "0 0 0 0 $region" \
    "$what, continued: wrap, alternate screen, mouse, scroll region"
}

# faults_check_terminal WHAT: after the program ended, the terminal is in its normal
# mode, the cursor shows, and no mode we turned on is left on.
faults_check_terminal() {
  local what=$1 flag
  for flag in icanon echo isig icrnl opost ixon; do
    e2e_stty_has "$flag" || e2e_fail "$what: $flag is off after the end: $(e2e_stty)"
  done
  e2e_expect_eq "$(faults_modes)" "1 0 0 0 0 1 0 0 0 24" \
    "$what: cursor shown, cursor keys, keypad, insert, origin, wrap, alternate screen, mouse, scroll region"
  # A paste reaches the shell plain: bracketed paste is off again.
  tmux -L "$E2E_SOCKET" set-buffer -b faults "pasted" \; paste-buffer -p -b faults -t e2e
  e2e_keys Enter
  e2e_until 5 "$what: the paste never reached the shell" 'grep -q pasted "$E2E_DIR/after" 2>/dev/null'
  e2e_expect_eq "$(cat "$E2E_DIR/after")" "pasted" "$what: a paste after the end (bracketed paste left on?)"
}
