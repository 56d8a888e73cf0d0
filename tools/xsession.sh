# Helpers shared by tools/screenshots.sh and tools/terminals.sh: a private X server
# (Xvfb), one terminal emulator at a time on it running one of our programs at 80x25,
# keys typed into it with xdotool, its window saved as a PNG.
#
# Use:   source tools/xsession.sh; x_init BUILD_FOLDER
#        x_run xterm qod; x_wait_log 'continue...?'; x_shot out.png; x_keys Return; x_wait_end
# The program runs under script(1), so every byte it writes lands in $X_RUN/log while
# the emulator sees the same bytes: waits read that log, not the picture.

X_TIMEOUT=${X_TIMEOUT:-15}   # seconds before a wait gives up
X_FONT="DejaVu Sans Mono"
X_PACKAGES=(xvfb xterm sakura rxvt-unicode mlterm xdotool imagemagick x11-utils x11-apps tmux
  fonts-dejavu-core bsdutils)

x_fail() {
  echo "FAIL: $*" >&2
  return 1
}

# Installs what is missing when run as root; otherwise prints the apt-get line and stops.
x_packages() {
  local missing=() p
  for p in "${X_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing: ${missing[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq >&2 && apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
  else
    echo "Missing Debian packages. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}

x_cleanup() {
  x_stop
  [ -n "${X_SERVER_PID:-}" ] && kill "$X_SERVER_PID" 2>/dev/null
  [ -n "${X_TMP:-}" ] && rm -rf "$X_TMP"
  return 0
}

# x_init BUILD_FOLDER: checks the binaries, starts Xvfb on a free display, and sets a
# clean environment so every emulator reports itself (no TERM, COLORTERM or TMUX of ours).
x_init() {
  x_packages
  [ -d "$1" ] || { echo "build folder '$1' does not exist: build first" >&2; exit 1; }
  X_BUILD=$(cd "$1" && pwd)
  X_TMP=$(mktemp -d "${TMPDIR:-/tmp}/zol-x.XXXXXX")
  trap x_cleanup EXIT
  trap 'exit 130' INT TERM HUP
  # Home of the emulators: no user settings of theirs change what they show.
  export HOME="$X_TMP/home" XDG_CONFIG_HOME="$X_TMP/home/.config"
  mkdir -p "$HOME/.mlterm" "$XDG_CONFIG_HOME"
  printf 'DEFAULT = %s\n' "$X_FONT" >"$HOME/.mlterm/aafont"
  printf 'fontsize = 15\ntype_engine = xft\nuse_scrollbar = false\nfg_color = #aaaaaa\nbg_color = black\n' \
    >"$HOME/.mlterm/main"
  unset COLORTERM TMUX TERM_PROGRAM VTE_VERSION
  export LANG=C.UTF-8 NO_AT_BRIDGE=1
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$X_TMP/display" 2>"$X_TMP/xvfb.log" &
  X_SERVER_PID=$!
  local start=$SECONDS
  until [ -s "$X_TMP/display" ]; do
    [ $((SECONDS - start)) -lt 10 ] || { cat "$X_TMP/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  export DISPLAY=":$(cat "$X_TMP/display")"
}

# The command line of each emulator we know, running the script $1 at 80x25.
x_emulator_command() {
  local name=$1 script=$2
  case "$name" in
    xterm) X_CMD=(xterm -geometry 80x25+0+0 -fa "$X_FONT" -fs 11 -bg black -fg grey -title zol-x
      -e bash "$script") ;;
    xterm-vt340) X_CMD=(xterm -ti vt340 -geometry 80x25+0+0 -fa "$X_FONT" -fs 11 -bg black -fg grey
      -title zol-x -e bash "$script") ;;
    sakura) X_CMD=(sakura -c 80 -r 25 -f "$X_FONT 11" -x "bash $script") ;;
    urxvt) X_CMD=(urxvt -geometry 80x25+0+0 -fn "xft:$X_FONT:pixelsize=15" -bg black -fg grey +sb
      -title zol-x -e bash "$script") ;;
    mlterm) X_CMD=(mlterm -g 80x25+0+0 -T zol-x -e bash "$script") ;;
    tmux)  # tmux 3.3a inside xterm: what a user of tmux sees
      printf 'set -g status off\nset -g default-terminal tmux-256color\n' >"$X_TMP/tmux.conf"
      X_CMD=(xterm -geometry 80x25+0+0 -fa "$X_FONT" -fs 11 -bg black -fg grey -title zol-x
        -e tmux -L "zol-x-$$" -f "$X_TMP/tmux.conf" new-session bash "$script") ;;
    *) echo "unknown emulator '$name'" >&2; return 1 ;;
  esac
}

# x_run EMULATOR PROGRAM [SETUP]: starts the emulator with the program in a fresh folder
# ($X_RUN). The shell around the program records its exit status and `stty -a` of its
# terminal, then asks for a line ("after> ") that x_after types, to show that the
# emulator takes plain typing again. SETUP, if given, is shell code run first.
x_run() {
  local emulator=$1 program=$2 setup=${3:-}
  x_stop
  X_RUN="$X_TMP/run-$emulator-$program"
  X_LOG_MARK=0 X_NEW_TEXT=""
  rm -rf "$X_RUN" && mkdir -p "$X_RUN"
  local binary="$X_BUILD/$program/$program"
  [ -x "$binary" ] || { echo "binary $binary is missing: build first" >&2; exit 1; }
  local inner
  inner=$(printf '%q; echo $? >%q; stty -a >%q' "$binary" "$X_RUN/status" "$X_RUN/stty.part")
  {
    printf 'echo $$ >%q\n' "$X_RUN/shell.pid"
    printf 'cd %q || exit 1\n%s\n' "$X_RUN" "$setup"
    printf 'echo "TERM=$TERM COLORTERM=${COLORTERM:-}" >%q\n' "$X_RUN/env"
    printf 'script -qfec %q %q\n' "$inner" "$X_RUN/log"
    printf 'mv %q %q\n' "$X_RUN/stty.part" "$X_RUN/stty"
    printf 'printf "after> "; IFS= read -r line; printf "%%s\\n" "$line" >%q\n' "$X_RUN/after"
    printf 'sleep 600\n'
  } >"$X_RUN/run.sh"
  x_emulator_command "$emulator" "$X_RUN/run.sh" || return 1
  (cd "$X_RUN" && exec "${X_CMD[@]}" >"$X_RUN/emulator.log" 2>&1) &
  X_EMULATOR_PID=$!
  local start=$SECONDS
  X_WINDOW=""
  until [ -n "$X_WINDOW" ]; do
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || { x_fail "$emulator opened no window"; return 1; }
    sleep 0.2
    X_WINDOW=$(xdotool search --onlyvisible --pid "$X_EMULATOR_PID" 2>/dev/null | tail -n 1)
    [ -n "$X_WINDOW" ] || X_WINDOW=$(xdotool search --onlyvisible --name 'zol-x|bash|sakura' 2>/dev/null | tail -n 1)
  done
  xdotool windowfocus --sync "$X_WINDOW" 2>/dev/null || true
  xdotool mousemove --window "$X_WINDOW" 5 5 2>/dev/null || true
}

# x_kill_tree PID: ends the process and everything it started, by process id.
x_kill_tree() {
  local child
  for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do x_kill_tree "$child"; done
  kill "$1" 2>/dev/null
}

# Ends the last run: the program with the shell around it (a program left at a prompt
# outlives its emulator), then the emulator, each by the process id we started.
x_stop() {
  if [ -n "${X_RUN:-}" ] && [ -s "$X_RUN/shell.pid" ]; then
    x_kill_tree "$(cat "$X_RUN/shell.pid")"
    rm -f "$X_RUN/shell.pid"
  fi
  if [ -n "${X_EMULATOR_PID:-}" ]; then
    kill "$X_EMULATOR_PID" 2>/dev/null
    wait "$X_EMULATOR_PID" 2>/dev/null
    X_EMULATOR_PID=""
  fi
  tmux -L "zol-x-$$" kill-server 2>/dev/null
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/zol-x-$$"  # the server leaves its socket behind
  return 0
}

# The program's output so far, with escape sequences taken out (text runs stay whole).
x_strip() { sed -e 's/\x1b\[[0-9;?<>=$ ]*[@-~]//g' -e 's/\x1b[]P_][^\x1b]*\x1b\\//g' | tr -d '\r'; }
x_log_text() {
  [ -f "$X_RUN/log" ] || return 0
  x_strip <"$X_RUN/log"
}

# x_wait_log TEXT [COUNT]: waits until the program has written TEXT at least COUNT times.
x_wait_log() {
  local text=$1 count=${2:-1} start=$SECONDS
  until [ "$(x_log_text | grep -aoF -- "$text" | wc -l)" -ge "$count" ]; do
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || { x_fail "the program never wrote '$text'"; return 1; }
    sleep 0.1
  done
  sleep 0.3  # the emulator paints what it read
}

# x_prompt: waits for the program to write something new and then go quiet, as it does
# when it waits at a prompt. Waiting for the prompt's words alone is not enough: the
# renderer sends only what changed, so a prompt shown again may not be written again.
# X_NEW_TEXT is then what was written since the previous call, without escape sequences.
x_log_size() { stat -c %s "$X_RUN/log" 2>/dev/null || echo 0; }
x_prompt() {
  local start=$SECONDS size last quiet=0
  until [ "$(x_log_size)" -gt "$X_LOG_MARK" ]; do
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || { x_fail "the program wrote nothing more"; return 1; }
    sleep 0.1
  done
  last=$(x_log_size)
  while [ "$quiet" -lt 4 ]; do
    sleep 0.1
    size=$(x_log_size)
    if [ "$size" = "$last" ]; then quiet=$((quiet + 1)); else quiet=0 last=$size; fi
  done
  X_NEW_TEXT=$(tail -c +"$((X_LOG_MARK + 1))" "$X_RUN/log" | x_strip)
  X_LOG_MARK=$last
}

# x_reply TEXT: types TEXT and Enter; the echo of TEXT does not count as the program's
# next output. x_answer TEXT: the same at the next prompt.
x_reply() {
  if [ -n "$1" ]; then x_type "$1"; sleep 0.3; X_LOG_MARK=$(x_log_size); fi
  x_keys Return
}
x_answer() { x_prompt && x_reply "$1"; }

# x_keys KEY...: xdotool key names (Return, Up, Prior, space, ctrl+c), each pressed in turn.
x_keys() { xdotool key --delay 60 "$@"; }
# x_type TEXT: types the text.
x_type() { xdotool type --delay 60 -- "$1"; }

# x_wait_end: waits until the program has ended; prints its exit status.
x_wait_end() {
  local start=$SECONDS
  until [ -s "$X_RUN/stty" ]; do
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || { x_fail "the program did not end"; return 1; }
    sleep 0.1
  done
  cat "$X_RUN/status"
}

# x_after: types a word at the shell's "after>" line; true when it arrived as typed.
x_after() {
  local start=$SECONDS
  sleep 0.3
  x_type "typed ok"
  x_keys Return
  until [ -s "$X_RUN/after" ]; do
    [ $((SECONDS - start)) -lt 5 ] || return 1
    sleep 0.1
  done
  [ "$(cat "$X_RUN/after")" = "typed ok" ]
}

# x_shot FILE: the emulator's window as a PNG with an 8-bit palette.
x_shot() {
  local raw="$X_TMP/shot.png"
  import -window "$X_WINDOW" "$raw" 2>/dev/null || import -window root "$raw"
  convert "$raw" -colors 64 -define png:compression-level=9 -strip "PNG8:$1"
}
