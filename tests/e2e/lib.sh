# Shared helpers for the end-to-end tests: a real binary in a detached tmux window of
# exactly 80x25 on a private server, keys sent to it, the screen read back.
#
# Use:   source "$(dirname "$0")/lib.sh"; e2e_init "$1" name
#        e2e_start "$E2E_BUILD/qod/qod"; e2e_wait_for "Press <ENTER>"; e2e_keys Enter; ...
# Every helper fails the script (exit 1) with a clear message and the screen shown.

E2E_POLL=0.05      # seconds between screen reads
E2E_TIMEOUT=${E2E_TIMEOUT:-30}  # seconds before a wait gives up: a loaded 2-core machine waits
                                # longer, and only a failure pays for the margin

e2e_fail() {
  echo "FAIL: $*" >&2
  if [ -n "${E2E_SOCKET:-}" ] && tmux -L "$E2E_SOCKET" has-session -t e2e 2>/dev/null; then
    echo "--- screen ---" >&2
    tmux -L "$E2E_SOCKET" capture-pane -p -t e2e | cat -n >&2 || true
    echo "--------------" >&2
  fi
  exit 1
}

# e2e_kill_server: ends the current server and removes the socket it leaves behind.
e2e_kill_server() {
  [ -n "${E2E_SOCKET:-}" ] || return 0
  tmux -L "$E2E_SOCKET" kill-server 2>/dev/null || true
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/$E2E_SOCKET"
}

e2e_cleanup() {
  e2e_kill_server
  if [ -n "${E2E_DIR:-}" ]; then rm -rf "$E2E_DIR"; fi
}

# e2e_init BUILD_FOLDER NAME: checks the folder, makes a scratch folder ($E2E_DIR) and
# socket names of our own; the server is killed however the script ends.
e2e_init() {
  [ $# -eq 2 ] || e2e_fail "usage: e2e_init BUILD_FOLDER NAME"
  [ -d "$1" ] || e2e_fail "build folder '$1' does not exist"
  command -v tmux >/dev/null || e2e_fail "tmux is not installed"
  unset TMUX
  E2E_BUILD=$(cd "$1" && pwd)
  E2E_SOCKET_BASE="e2e-$2-$$"
  E2E_SERVERS=0
  E2E_SOCKET=""
  E2E_DIR=$(mktemp -d "${TMPDIR:-/tmp}/e2e-$2.XXXXXX")
  trap e2e_cleanup EXIT
  trap 'exit 130' INT TERM HUP
}

# e2e_nobody u|g: the user or group id of this machine's unprivileged user "nobody".
e2e_nobody() { id -"$1" nobody 2>/dev/null || echo 65534; }

# e2e_binary RELATIVE_PATH: the path of a built binary, or a failure saying it is missing.
e2e_binary() {
  local path="$E2E_BUILD/$1"
  [ -x "$path" ] || e2e_fail "binary $path is missing: build first"
  printf '%s\n' "$path"
}

# e2e_new_window: a new server with one 80x25 window, a placeholder running in it. The
# status line must be off before the program starts, or it would see 80x24 and then a
# resize. Each server gets a socket name of its own: one just killed may still be
# shutting down on the old name, and a client that reaches it fails.
e2e_new_window() {
  e2e_kill_server
  E2E_SERVERS=$((E2E_SERVERS + 1))
  E2E_SOCKET="$E2E_SOCKET_BASE-$E2E_SERVERS"
  tmux -L "$E2E_SOCKET" -f /dev/null new-session -d -x 80 -y 25 -s e2e -c "$E2E_DIR" 'sleep 300' \; \
    set -g status off \; set -g remain-on-exit on \; set -g default-terminal "${E2E_TERM:-screen}" \
    >/dev/null || e2e_fail "tmux did not start"
}

# e2e_launch SHELL_LINE [AFTER]: runs the line of shell in a new 80x25 window (in
# $E2E_DIR) from a script that afterwards writes the exit status of the line's first
# command to $E2E_DIR/status and the terminal's settings to $E2E_DIR/stty, then runs the
# shell line AFTER (default: it idles, so the picture the program left stays on the screen).
e2e_launch() {
  rm -f "$E2E_DIR/status" "$E2E_DIR/stty"
  {
    printf 'ulimit -c 0\n'  # a test that kills with SIGQUIT leaves no core behind
    printf '%s\n' "$1"
    # Whatever reaches the shell afterwards (a flood's Ctrl+\ or Ctrl+Z) must not stop it.
    printf 'status=${PIPESTATUS[0]}; trap "" INT QUIT TSTP\necho $status >"%s/status"\n' "$E2E_DIR"
    printf 'stty -a >"%s/stty.part" && mv "%s/stty.part" "%s/stty"\n' "$E2E_DIR" "$E2E_DIR" "$E2E_DIR"
    printf '%s\n' "${2:-sleep 300}"
  } >"$E2E_DIR/run.sh"
  e2e_new_window
  local size
  size=$(tmux -L "$E2E_SOCKET" display -p -t e2e '#{pane_width}x#{pane_height}')
  [ "$size" = "80x25" ] || e2e_fail "the window is $size, not 80x25"
  tmux -L "$E2E_SOCKET" respawn-pane -k -t e2e -c "$E2E_DIR" "bash '$E2E_DIR/run.sh'" ||
    e2e_fail "the program did not start"
}

# e2e_start COMMAND...: e2e_launch of the command.
e2e_start() { e2e_launch "$(printf '%q ' "$@")"; }

# e2e_program_pid: the process id of the program started in the window.
e2e_program_pid() {
  local shell_pid pid
  shell_pid=$(tmux -L "$E2E_SOCKET" display -p -t e2e '#{pane_pid}')
  pid=$(ps -o pid= --ppid "$shell_pid" | head -n 1 | tr -d ' ')
  [ -n "$pid" ] || e2e_fail "the program is not running"
  printf '%s\n' "$pid"
}

# e2e_keys KEY...: tmux send-keys names (Enter, Up, C-c) or words typed as they are.
e2e_keys() { tmux -L "$E2E_SOCKET" send-keys -t e2e "$@" || e2e_fail "send-keys $*"; }
# e2e_type TEXT: types the text literally.
e2e_type() { tmux -L "$E2E_SOCKET" send-keys -t e2e -l "$1" || e2e_fail "send-keys -l $1"; }

# e2e_screen: the 25 rows as text. e2e_screen_colours: the same with the SGR sequences.
e2e_screen() { tmux -L "$E2E_SOCKET" capture-pane -p -t e2e; }
e2e_screen_colours() { tmux -L "$E2E_SOCKET" capture-pane -p -e -t e2e; }

# e2e_row N: row N (1-based) of the screen, trailing blanks cut.
e2e_row() { e2e_screen | sed -n "${1}p" | sed 's/[[:space:]]*$//'; }

# e2e_cursor: "visible row column" of the pane's cursor (1-based), visible 1 or 0.
e2e_cursor() {
  tmux -L "$E2E_SOCKET" display -p -t e2e '#{cursor_flag} #{cursor_y} #{cursor_x}' |
    awk '{ print $1, $2 + 1, $3 + 1 }'
}

# e2e_until LIMIT WHAT CONDITION: polls every E2E_POLL seconds until `eval CONDITION`
# holds; after LIMIT seconds it fails with "WHAT (LIMITs)". The condition sees the
# caller's variables (the names here all begin with _e2e_).
e2e_until() {
  local _e2e_limit=$1 _e2e_what=$2 _e2e_condition=$3 _e2e_start=$SECONDS
  until eval "$_e2e_condition"; do
    [ $((SECONDS - _e2e_start)) -lt "$_e2e_limit" ] || e2e_fail "$_e2e_what (${_e2e_limit}s)"
    sleep "$E2E_POLL"
  done
}

# e2e_wait_for TEXT [SECONDS]: waits until the screen shows the text.
e2e_wait_for() {
  local text="$1"
  e2e_until "${2:-$E2E_TIMEOUT}" "the screen never showed '$text'" 'e2e_screen | grep -qF -- "$text"'
}

# e2e_wait_row N TEXT [SECONDS]: waits until row N is exactly the text (the screen shown
# on a failure has the row numbers).
e2e_wait_row() {
  local row="$1" text="$2"
  e2e_until "${3:-$E2E_TIMEOUT}" "row $row never became '$text'" '[ "$(e2e_row "$row")" = "$text" ]'
}

# e2e_wait_still [SECONDS]: waits until two readings of the screen, colours included, one
# poll apart are the same: what the program was drawing is on the screen.
e2e_wait_still() {
  local _e2e_last="" _e2e_now
  e2e_until "${1:-$E2E_TIMEOUT}" "the screen never stood still" \
    '_e2e_now=$(e2e_screen_colours); [ "$_e2e_now" = "$_e2e_last" ] || { _e2e_last=$_e2e_now; false; }'
}

# e2e_wait_end [SECONDS]: waits until the program has ended; prints its exit status.
e2e_wait_end() {
  e2e_until "${1:-$E2E_TIMEOUT}" "the program did not end" '[ -s "$E2E_DIR/stty" ]'
  cat "$E2E_DIR/status"
}

# e2e_answer_key_prompt: answers the key prompt of a fatal report or a break end. Keys
# typed in the prompt's first moment are thrown away, so x is pressed, and pressed again
# while the program has not ended half a second later.
e2e_answer_key_prompt() {
  e2e_wait_for "Hit any key to return to system"
  e2e_until "$E2E_TIMEOUT" "the key prompt did not end the program" _e2e_key_ends
}
_e2e_key_ends() {
  local _e2e_tick
  e2e_keys x
  for _e2e_tick in 1 2 3 4 5 6 7 8 9 10; do
    [ ! -s "$E2E_DIR/stty" ] || return 0
    sleep "$E2E_POLL"
  done
  return 1
}

# e2e_stty: `stty -a` of the pane's terminal after the program ended.
e2e_stty() { cat "$E2E_DIR/stty"; }

# e2e_stty_has FLAG: the flag is on (e.g. icanon, not -icanon) after the program ended.
e2e_stty_has() { tr ' ;' '\n\n' <"$E2E_DIR/stty" | grep -qx -- "$1"; }

# e2e_row_colours: one line per row, "N FG BG", the colours of the row's non-blank
# characters as SGR parameters ("31", "38;2;170;0;0", "default"); "mixed" when the
# row has more than one; rows without a non-blank character are left out.
e2e_row_colours() {
  e2e_screen_colours | awk '
    BEGIN { fg = "default"; bg = "default"; esc = sprintf("%c", 27) }
    function sgr(params,   n, p, i, c) {
      n = split(params, p, ";")
      if (params == "") { n = 1; p[1] = 0 }
      for (i = 1; i <= n; i++) {
        c = p[i] + 0
        if (c == 0) { fg = "default"; bg = "default" }
        else if ((c >= 30 && c <= 37) || (c >= 90 && c <= 97)) fg = c
        else if (c == 39) fg = "default"
        else if ((c >= 40 && c <= 47) || (c >= 100 && c <= 107)) bg = c
        else if (c == 49) bg = "default"
        else if ((c == 38 || c == 48) && p[i + 1] == 2) {
          if (c == 38) fg = "38;2;" p[i + 2] ";" p[i + 3] ";" p[i + 4]
          else bg = "48;2;" p[i + 2] ";" p[i + 3] ";" p[i + 4]
          i += 4
        } else if ((c == 38 || c == 48) && p[i + 1] == 5) {
          if (c == 38) fg = "38;5;" p[i + 2]; else bg = "48;5;" p[i + 2]
          i += 2
        }
      }
    }
    {
      line = $0; style = ""
      while (length(line) > 0) {
        ch = substr(line, 1, 1)
        if (ch == esc && substr(line, 2, 1) == "[") {
          rest = substr(line, 3)
          if (match(rest, /^[0-9;]*m/)) {
            sgr(substr(rest, 1, RLENGTH - 1))
            line = substr(rest, RLENGTH + 1)
            continue
          }
        }
        if (ch != " ") {
          s = fg " " bg
          if (style == "") style = s
          else if (style != s) style = "mixed"
        }
        line = substr(line, 2)
      }
      if (style != "") print NR, style
    }'
}

# e2e_qod_rows DATE LAST_ROW: QOD's screen as redirected output writes it, with the
# all-clear (the date has ten characters) and the given last row.
e2e_qod_rows() {
  printf '%s\n' \
    "ZOL QOD COMPUTER PROBLEM ANALYZER v1.02.01" \
    "" \
    "$1" \
    "" \
    "" \
    "YOUR COMPUTER IS FINE. CONTACT YOUR SOFTWARE MANUFACTURER(S) FOR YEAR 2000" \
    "INFORMATION RELATED TO YOUR SOFTWARE." \
    "$2"
}

# e2e_expect_eq ACTUAL EXPECTED WHAT
e2e_expect_eq() {
  [ "$1" = "$2" ] || e2e_fail "$3: expected '$2', got '$1'"
}
