# Helpers of the fault tests (sourced after lib.sh): a program started as e2e_start
# does, but the shell reads the terminal afterwards, so a paste shows whether
# bracketed paste was left on; and the terminal checks made after every way out.

# faults_start COMMAND...: as e2e_start, then `cat -v` of what the terminal sends.
faults_start() {
  rm -f "$E2E_DIR/status" "$E2E_DIR/stty" "$E2E_DIR/after"
  {
    printf 'ulimit -c 0\n'
    printf '%q ' "$@"
    # Whatever reaches the shell afterwards (a flood's Ctrl+\ or Ctrl+Z) must not stop it.
    printf '\nstatus=$?; trap "" INT QUIT TSTP\necho $status >"%s/status"\n' "$E2E_DIR"
    printf 'stty -a >"%s/stty.part" && mv "%s/stty.part" "%s/stty"\n' "$E2E_DIR" "$E2E_DIR" "$E2E_DIR"
    printf 'exec cat -v >"%s/after"\n' "$E2E_DIR"
  } >"$E2E_DIR/run.sh"
  tmux -L "$E2E_SOCKET" -f /dev/null new-session -d -x 80 -y 25 -s e2e -c "$E2E_DIR" 'sleep 300' \; \
    set -g status off \; set -g remain-on-exit on \; set -g default-terminal "${E2E_TERM:-screen}" \
    >/dev/null || e2e_fail "tmux did not start"
  tmux -L "$E2E_SOCKET" respawn-pane -k -t e2e -c "$E2E_DIR" "bash '$E2E_DIR/run.sh'" ||
    e2e_fail "the program did not start"
}

# faults_check_terminal WHAT: after the program ended, the terminal is in its normal
# mode, the cursor shows, and no mode we turned on is left on.
faults_check_terminal() {
  local what=$1 flag
  for flag in icanon echo isig icrnl opost ixon; do
    e2e_stty_has "$flag" || e2e_fail "$what: $flag is off after the end: $(e2e_stty)"
  done
  local modes
  modes=$(tmux -L "$E2E_SOCKET" display -p -t e2e \
    '#{cursor_flag} #{keypad_cursor_flag} #{keypad_flag} #{insert_flag} #{origin_flag} #{wrap_flag} #{alternate_on} #{mouse_any_flag} #{scroll_region_upper} #{scroll_region_lower}')
  e2e_expect_eq "$modes" "1 0 0 0 0 1 0 0 0 24" \
    "$what: cursor shown, cursor keys, keypad, insert, origin, wrap, alternate screen, mouse, scroll region"
  # A paste reaches the shell plain: bracketed paste is off again.
  tmux -L "$E2E_SOCKET" set-buffer -b faults "pasted" \; paste-buffer -p -b faults -t e2e
  e2e_keys Enter
  local start=$SECONDS
  until grep -q pasted "$E2E_DIR/after" 2>/dev/null; do
    [ $((SECONDS - start)) -lt 5 ] || e2e_fail "$what: the paste never reached the shell"
    sleep 0.05
  done
  e2e_expect_eq "$(cat "$E2E_DIR/after")" "pasted" "$what: a paste after the end (bracketed paste left on?)"
}
