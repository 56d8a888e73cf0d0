# Helpers shared by tools/screenshots.sh and tools/terminals.sh: a private display server,
# one terminal emulator at a time on it running one of our programs (80x25 unless
# X_COLUMNS and X_ROWS say otherwise), keys typed into it as a person would, its window
# saved as a PNG. X11 emulators run under a private Xvfb (keys with xdotool); foot runs
# under a private headless sway (keys with wtype, pictures with grim).
#
# Use:   source tools/xsession.sh; x_init BUILD_FOLDER
#        x_run xterm qod; x_wait_log 'continue...?'; x_shot out.png; x_keys Return; x_wait_end
# The program runs under script(1), so every byte it writes lands in $X_RUN/log (and
# what it reads in $X_RUN/input, with the timing of both in $X_RUN/timing) while the
# emulator sees the same bytes: waits read that log, not the picture.

X_TIMEOUT=${X_TIMEOUT:-30}   # seconds before a wait gives up (only a failure waits that long)
X_FONT="DejaVu Sans Mono"
# Every Debian package the screenshot and terminal runs need, in this one place.
X_PACKAGES=(xvfb xterm sakura rxvt-unicode mlterm xdotool imagemagick x11-utils x11-apps tmux
  fonts-dejavu-core bsdutils kitty konsole alacritty zutty foot sway wtype grim
  libgl1-mesa-dri  # llvmpipe: the OpenGL of kitty, alacritty and zutty without a GPU
  python3 python3-pil python3-numpy python3-pyte)
X_TOOLS=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
X_PYTHON=/usr/bin/python3   # Debian's, which has the packages above
X_COLUMNS=${X_COLUMNS:-80} X_ROWS=${X_ROWS:-25} X_WAYLAND=0

x_fail() {
  echo "FAIL: $*" >&2
  return 1
}

# Installs what is missing when run as root; otherwise prints the apt-get line and stops.
x_packages() {
  source "$X_TOOLS/packages.sh"
  ensure_packages "${X_PACKAGES[@]}"
}

x_cleanup() {
  x_stop
  [ -n "${X_SWAY_PID:-}" ] && kill "$X_SWAY_PID" 2>/dev/null && wait "$X_SWAY_PID" 2>/dev/null
  [ -n "${X_SERVER_PID:-}" ] && kill "$X_SERVER_PID" 2>/dev/null && wait "$X_SERVER_PID" 2>/dev/null
  if [ "${X_KEEP:-0}" = 1 ]; then
    echo "The runs' folders (logs, pictures as taken) are kept in $X_TMP" >&2
  elif [ -n "${X_TMP:-}" ]; then
    rm -rf "$X_TMP"
  fi
  return 0
}

# x_init BUILD_FOLDER: checks the binaries, starts Xvfb on a free display, and sets a
# clean environment so every emulator reports itself (no TERM, COLORTERM or TMUX of ours).
x_init() {
  x_packages
  [ -d "$1" ] || { echo "build folder '$1' does not exist: build first" >&2; exit 1; }
  X_BUILD=$(cd "$1" && pwd)
  X_TMP=$(mktemp -d "${TMPDIR:-/tmp}/zol-x.XXXXXX")
  chmod 711 "$X_TMP"  # the unprivileged user of the Wayland runs reaches its own folders
  trap x_cleanup EXIT
  trap 'exit 130' INT TERM HUP
  # Home of the emulators: no user settings of theirs change what they show.
  export HOME="$X_TMP/home" XDG_CONFIG_HOME="$X_TMP/home/.config" XDG_DATA_HOME="$X_TMP/home/.local/share"
  mkdir -p "$HOME/.mlterm" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/konsole"
  printf 'DEFAULT = %s\n' "$X_FONT" >"$HOME/.mlterm/aafont"
  printf 'fontsize = 15\ntype_engine = xft\nuse_scrollbar = false\nfg_color = #aaaaaa\nbg_color = black\n' \
    >"$HOME/.mlterm/main"
  unset COLORTERM TMUX TERM_PROGRAM VTE_VERSION WAYLAND_DISPLAY SWAYSOCK KITTY_WINDOW_ID
  # kitty, alacritty and zutty draw with OpenGL: the software renderer serves.
  export LANG=C.UTF-8 NO_AT_BRIDGE=1 LIBGL_ALWAYS_SOFTWARE=1
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$X_TMP/display" 2>"$X_TMP/xvfb.log" &
  X_SERVER_PID=$!
  local start=$SECONDS
  until [ -s "$X_TMP/display" ]; do
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || { cat "$X_TMP/xvfb.log" >&2; echo "Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  export DISPLAY=":$(cat "$X_TMP/display")"
}

# ---- Wayland: a headless sway of our own, for foot ----

# sway will not run as root: as root the Wayland side runs as nobody.
x_wl_user() { "${X_WL_PREFIX[@]}" "$@"; }
X_NOBODY="$(id -u nobody 2>/dev/null || echo 65534):$(id -g nobody 2>/dev/null || echo 65534)"
x_wl_prefix() {
  X_WL_PREFIX=(env -u DISPLAY "${X_WL_ENV[@]}")
  [ "$(id -u)" -ne 0 ] ||
    X_WL_PREFIX=(setpriv --reuid="${X_NOBODY%:*}" --regid="${X_NOBODY#*:}" --clear-groups "${X_WL_PREFIX[@]}")
}

x_wl_own() { [ "$(id -u)" -ne 0 ] || chown -R "$X_NOBODY" "$@"; }

x_wl_init() {
  [ -n "${X_SWAY_PID:-}" ] && return 0
  local wl="$X_TMP/wl"
  mkdir -p "$wl/home" "$X_TMP/bin"
  chmod 700 "$wl"
  {
    echo "xwayland disable"
    echo "output HEADLESS-1 resolution 1600x1000 position 0 0"
    echo "default_border none"
    echo "default_floating_border none"
    echo 'for_window [app_id=".*"] floating enable, move position 0 0'
  } >"$wl/sway.conf"
  x_wl_own "$wl"
  X_WL_ENV=(XDG_RUNTIME_DIR="$wl" HOME="$wl/home" XDG_CONFIG_HOME="$wl/home/.config"
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 LANG=C.UTF-8)
  x_wl_prefix
  (cd "$wl" && exec "${X_WL_PREFIX[@]}" sway -c "$wl/sway.conf" >"$X_TMP/sway.log" 2>&1) &
  X_SWAY_PID=$!
  # Its IPC socket and its Wayland socket (wayland-1, not wayland-1.lock).
  local start=$SECONDS socket="" display=""
  until [ -n "$socket" ] && [ -n "$display" ]; do
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || { cat "$X_TMP/sway.log" >&2; x_fail "sway did not start"; return 1; }
    sleep 0.1
    socket=$(ls "$wl"/sway-ipc.*.sock 2>/dev/null | head -n 1)
    display=$(ls "$wl"/wayland-? "$wl"/wayland-?? 2>/dev/null | head -n 1)
  done
  X_WL_ENV+=(WAYLAND_DISPLAY="${display##*/}" SWAYSOCK="$socket")
  x_wl_prefix
}

# The rectangle of the window of process $1 ("x,y wxh"), from sway's tree.
x_wl_rect() {
  x_wl_user swaymsg -t get_tree 2>/dev/null | "$X_PYTHON" -c '
import json, sys
def walk(n):
    if n.get("pid") == int(sys.argv[1]):
        r = n["rect"]; print("%d,%d %dx%d" % (r["x"], r["y"], r["width"], r["height"])); sys.exit(0)
    for c in n.get("nodes", []) + n.get("floating_nodes", []): walk(c)
walk(json.load(sys.stdin))' "$1"
}

# ---- Emulators ----

# The command line of each emulator we know, running the script $1 at X_COLUMNS x X_ROWS.
# X_CLASS is the window class to find its window by; X_WAYLAND says where it runs.
x_emulator_command() {
  local name=$1 script=$2 size="${X_COLUMNS}x${X_ROWS}"
  X_CLASS="" X_WAYLAND=0
  case "$name" in
    xterm) X_CMD=(xterm -geometry "$size+0+0" -fa "$X_FONT" -fs 11 -bg black -fg grey -title zol-x
      -e bash "$script") ;;
    xterm-light) X_CMD=(xterm -geometry "$size+0+0" -fa "$X_FONT" -fs 11 -title zol-x -e bash "$script") ;;  # its own black on white
    xterm-vt340) X_CMD=(xterm -ti vt340 -geometry "$size+0+0" -fa "$X_FONT" -fs 11 -bg black -fg grey
      -title zol-x -e bash "$script") ;;
    sakura) X_CMD=(sakura -c "$X_COLUMNS" -r "$X_ROWS" -f "$X_FONT 11" -x "bash $script") ;;
    urxvt) X_CMD=(urxvt -geometry "$size+0+0" -fn "xft:$X_FONT:pixelsize=15" -bg black -fg grey +sb
      -title zol-x -e bash "$script") ;;
    mlterm) X_CMD=(mlterm -g "$size+0+0" -T zol-x -e bash "$script") ;;
    tmux)  # tmux 3.3a inside xterm: what a user of tmux sees
      printf 'set -g status off\nset -g default-terminal tmux-256color\n' >"$X_TMP/tmux.conf"
      X_CMD=(xterm -geometry "$size+0+0" -fa "$X_FONT" -fs 11 -bg black -fg grey -title zol-x
        -e tmux -L "zol-x-$$" -f "$X_TMP/tmux.conf" new-session bash "$script") ;;
    # The emulators below keep their own default colours and font (monospace, which is
    # DejaVu Sans Mono here), as a new user of each would see them.
    kitty) X_CLASS=kitty
      X_CMD=(kitty --config NONE -o "initial_window_width=${X_COLUMNS}c" -o "initial_window_height=${X_ROWS}c"
        -o remember_window_size=no -o enable_audio_bell=no bash "$script") ;;
    konsole|konsole-light) X_CLASS=konsole
      # The window's size in cells comes from the profile; konsole keeps the last
      # window's size in its settings, which are made anew. konsole-light has its
      # light colour scheme.
      printf '[Desktop Entry]\nDefaultProfile=zol.profile\n\n[KonsoleWindow]\nShowMenuBarByDefault=false\n' \
        >"$XDG_CONFIG_HOME/konsolerc"
      printf '[General]\nName=zol\nParent=FALLBACK/\nTerminalColumns=%s\nTerminalRows=%s\n' \
        "$X_COLUMNS" "$X_ROWS" >"$XDG_DATA_HOME/konsole/zol.profile"
      [ "$name" = konsole ] || printf '[Appearance]\nColorScheme=BlackOnWhite\n' >>"$XDG_DATA_HOME/konsole/zol.profile"
      X_CMD=(konsole --nofork --hide-menubar --hide-tabbar -e bash "$script") ;;
    alacritty) X_CLASS=Alacritty
      X_CMD=(alacritty -o "window.dimensions.columns=$X_COLUMNS" -o "window.dimensions.lines=$X_ROWS"
        -e bash "$script") ;;
    zutty) X_CLASS=zutty  # its default font is not installed here: it aborts without -font
      X_CMD=(zutty -font DejaVuSansMono -geometry "$size" -e bash "$script") ;;
    foot) X_WAYLAND=1
      X_CMD=(foot --font="$X_FONT:size=11" --window-size-chars="$size" bash "$script") ;;
    *) echo "unknown emulator '$name'" >&2; return 1 ;;
  esac
}

# x_run EMULATOR PROGRAM [SETUP]: starts the emulator with the program in a fresh folder
# ($X_RUN). Before the program the shell waits for the asked window size and shows two
# marks, in the first and the last cell, from which x_run reads where the cells lie in
# the window's picture (X_GRID: left, top, cell width, cell height in pixels), and the
# emulator's 16 colours (kept with the grid in $X_RUN/cells.json). The shell
# around the program records its exit status and `stty -a` of its terminal, then asks
# for a line ("after> ") that x_after types, to show that the emulator takes plain typing
# again. SETUP, if given, is shell code run first; X_AFTER, if set, shell code run at the
# shell right after the program has ended.
x_run() {
  local emulator=$1 program=$2 setup=${3:-}
  x_stop
  X_RUN="$X_TMP/run-$emulator-$program${X_RUN_SUFFIX:-}"
  X_LOG_MARK=0 X_NEW_TEXT="" X_GRID=""
  rm -rf "$X_RUN" && mkdir -p "$X_RUN"
  x_emulator_command "$emulator" "$X_RUN/run.sh" || return 1
  local binary="$X_BUILD/$program/$program"
  [ -x "$binary" ] || { echo "binary $binary is missing: build first" >&2; exit 1; }
  if [ "$X_WAYLAND" = 1 ]; then
    x_wl_init || return 1
    # A copy the unprivileged user can run.
    cp "$binary" "$X_TMP/bin/$program" && chmod 755 "$X_TMP/bin/$program"
    binary="$X_TMP/bin/$program"
  fi
  local inner
  inner=$(printf '%q; echo $? >status; stty -a >stty.part' "$binary")
  {
    printf 'run=%q rows=%q columns=%q\n' "$X_RUN" "$X_ROWS" "$X_COLUMNS"
    cat <<'EOF'
echo $$ >"$run/shell.pid"
cd "$run" || exit 1
tty >tty
# Some emulators settle their size a moment after they start.
for i in $(seq 40); do [ "$(stty size)" = "$rows $columns" ] && break; sleep 0.1; done
stty size >size
read -r r c <size
printf '\033[?25l\033[0m\033[H\033[2J\033[101m \033[%d;%dH \033[0m' "$r" "$c"
# The 16 colours of the emulator's palette, from the 21st cell from the right of row 2.
printf '\033[2;%dH' $((c - 20))
for n in 40 41 42 43 44 45 46 47 100 101 102 103 104 105 106 107; do printf '\033[%dm ' "$n"; done
printf '\033[0;7m \033[0m '  # and its own foreground and background
touch marked
for i in $(seq 1200); do [ -e go ] && break; sleep 0.05; done
printf '\033[?25h\033[H\033[2J'
EOF
    printf '%s\n' "$setup"
    printf 'echo "TERM=$TERM COLORTERM=${COLORTERM:-}" >env\n'
    printf 'script -qfe -O log -I input -T timing -c %q\n' "$inner"
    printf '%s\n' "${X_AFTER:-}"
    cat <<'EOF'
mv stty.part stty
printf "after> "; IFS= read -r line; printf "%s\n" "$line" >after
sleep 600
EOF
  } >"$X_RUN/run.sh"
  if [ "$X_WAYLAND" = 1 ]; then
    x_wl_own "$X_RUN"
    X_CMD=("${X_WL_PREFIX[@]}" "${X_CMD[@]}")
  fi
  (cd "$X_RUN" && exec "${X_CMD[@]}" >"$X_RUN/emulator.log" 2>&1) &
  X_EMULATOR_PID=$!
  local start=$SECONDS
  X_WINDOW=""
  until [ -n "$X_WINDOW" ]; do
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || { x_fail "$emulator opened no window"; return 1; }
    sleep 0.2
    if [ "$X_WAYLAND" = 1 ]; then
      # setpriv and env exec: the process started is the emulator's.
      X_WINDOW=$(x_wl_rect "$X_EMULATOR_PID")
    elif [ -n "$X_CLASS" ]; then
      X_WINDOW=$(xdotool search --onlyvisible --class "$X_CLASS" 2>/dev/null | tail -n 1)
    else
      X_WINDOW=$(xdotool search --onlyvisible --pid "$X_EMULATOR_PID" 2>/dev/null | tail -n 1)
      [ -n "$X_WINDOW" ] || X_WINDOW=$(xdotool search --onlyvisible --name 'zol-x|bash|sakura' 2>/dev/null | tail -n 1)
    fi
  done
  if [ "$X_WAYLAND" = 0 ]; then
    xdotool windowfocus --sync "$X_WINDOW" 2>/dev/null || true
    # With no window manager the keys go where the pointer is: it rests in the window's
    # bottom-right corner, away from toolbar buttons whose tooltips would cover the text.
    local WIDTH=0 HEIGHT=0
    eval "$(xdotool getwindowgeometry --shell "$X_WINDOW" 2>/dev/null | grep -E '^(WIDTH|HEIGHT)=[0-9]+$')"
    xdotool mousemove --window "$X_WINDOW" $((WIDTH > 4 ? WIDTH - 3 : 1)) $((HEIGHT > 4 ? HEIGHT - 3 : 1)) 2>/dev/null || true
  fi
  x_wait_file marked || { x_fail "the shell in $emulator never started"; return 1; }
  local size
  size=$(cat "$X_RUN/size")
  [ "$size" = "$X_ROWS $X_COLUMNS" ] || { x_fail "$emulator opened $size (rows columns), not $X_ROWS $X_COLUMNS"; return 1; }
  sleep 0.5  # the emulator paints the marks
  x_shot "$X_RUN/marks.png" raw
  X_GRID=$("$X_PYTHON" "$X_TOOLS/shotcheck.py" grid "$X_RUN/marks.png" "$X_COLUMNS" "$X_ROWS" "$X_RUN/cells.json") ||
    { x_fail "the marks of the first and the last cell were not found in $emulator"; return 1; }
  touch "$X_RUN/go"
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
    x_kill_tree "$X_EMULATOR_PID"
    wait "$X_EMULATOR_PID" 2>/dev/null
    X_EMULATOR_PID=""
  fi
  tmux -L "zol-x-$$" kill-server 2>/dev/null
  rm -f "${TMUX_TMPDIR:-/tmp}/tmux-$(id -u)/zol-x-$$"  # the server leaves its socket behind
  return 0
}

# x_wait_file NAME: waits until the run's folder holds the file NAME.
x_wait_file() {
  local start=$SECONDS
  until [ -e "$X_RUN/$1" ]; do
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || return 1
    sleep 0.1
  done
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

x_log_size() { stat -c %s "$X_RUN/log" 2>/dev/null || echo 0; }

# x_quiet [TICKS]: waits until the program has written nothing for TICKS tenths of a
# second (default 5), leaving the size of its output then in X_QUIET_SIZE; returns 1
# when it has not gone quiet within X_TIMEOUT seconds.
x_quiet() {
  local ticks=${1:-5} quiet=0 size start=$SECONDS
  X_QUIET_SIZE=$(x_log_size)
  while [ "$quiet" -lt "$ticks" ]; do
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || { x_fail "the program never went quiet"; return 1; }
    sleep 0.1
    size=$(x_log_size)
    if [ "$size" = "$X_QUIET_SIZE" ]; then quiet=$((quiet + 1)); else quiet=0 X_QUIET_SIZE=$size; fi
  done
}

# x_prompt: waits for the program to write something new and then go quiet, as it does
# when it waits at a prompt. Waiting for the prompt's words alone is not enough: the
# renderer sends only what changed, so a prompt shown again may not be written again.
# X_NEW_TEXT is then what was written since the previous call, without escape sequences.
x_prompt() {
  local start=$SECONDS
  until [ "$(x_log_size)" -gt "$X_LOG_MARK" ]; do
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || { x_fail "the program wrote nothing more"; return 1; }
    sleep 0.1
  done
  x_quiet 4 || return 1
  X_NEW_TEXT=$(tail -c +"$((X_LOG_MARK + 1))" "$X_RUN/log" | x_strip)
  X_LOG_MARK=$X_QUIET_SIZE
}

# x_reply TEXT: types TEXT and Enter; the echo of TEXT does not count as the program's
# next output. x_answer TEXT: the same at the next prompt.
x_reply() {
  if [ -n "$1" ]; then x_type "$1"; sleep 0.3; X_LOG_MARK=$(x_log_size); fi
  x_keys Return
}
x_answer() { x_prompt && x_reply "$1"; }

# wtype makes a new virtual keyboard each time, and a key sent at once can be lost
# while the emulator takes its keymap (3 in 20 were, here): it waits a moment first.
x_wtype() { x_wl_user wtype -s 50 "$@"; }

# x_keys KEY...: xdotool key names (Return, Up, Prior, space, ctrl+c), each pressed in turn.
x_keys() {
  if [ "$X_WAYLAND" = 1 ]; then
    local args=() key
    for key in "$@"; do
      case "$key" in
        ctrl+*) args+=(-M ctrl -k "${key#ctrl+}" -m ctrl -s 60) ;;
        *) args+=(-k "$key" -s 60) ;;
      esac
    done
    x_wtype "${args[@]}"
  else
    xdotool key --delay 60 "$@"
  fi
}
# x_repeat KEY COUNT [DELAY_MS]: presses KEY COUNT times, DELAY_MS apart (default 10).
x_repeat() {
  local key=$1 count=$2 delay=${3:-10}
  [ "$count" -gt 0 ] || return 0
  if [ "$X_WAYLAND" = 1 ]; then
    local args=() i
    for ((i = 0; i < count; i++)); do args+=(-k "$key" -s "$delay"); done
    x_wtype "${args[@]}"
  else
    xdotool key --delay "$delay" --repeat "$count" "$key"
  fi
}
# x_type TEXT: types the text.
x_type() {
  if [ "$X_WAYLAND" = 1 ]; then x_wtype -d 60 -- "$1"; else xdotool type --delay 60 -- "$1"; fi
}

# x_resize COLUMNS ROWS: makes the window that many cells, by the cell size read at the
# start, and waits until its terminal has that size.
x_resize() {
  local columns=$1 rows=$2 cw ch w h
  read -r _ _ cw ch <<<"$X_GRID"
  local dw dh
  dw=$(awk -v n="$((columns - X_COLUMNS))" -v c="$cw" 'BEGIN { printf "%d", n * c + 0.5 }')
  dh=$(awk -v n="$((rows - X_ROWS))" -v c="$ch" 'BEGIN { printf "%d", n * c + 0.5 }')
  if [ "$X_WAYLAND" = 1 ]; then
    local rect
    rect=$(x_wl_rect "$X_EMULATOR_PID")
    w=${rect#* } h=${w#*x} w=${w%x*}
    # sway grows a floating window about its middle: it is put back in the corner.
    x_wl_user swaymsg "[pid=$X_EMULATOR_PID] resize set width $((w + dw)) px height $((h + dh)) px, move position 0 0" >/dev/null
  else
    eval "$(xdotool getwindowgeometry --shell "$X_WINDOW")"
    xdotool windowsize "$X_WINDOW" $((WIDTH + dw)) $((HEIGHT + dh))
  fi
  X_COLUMNS=$columns X_ROWS=$rows
  local start=$SECONDS
  until [ "$(stty -F "$(cat "$X_RUN/tty")" size 2>/dev/null)" = "$rows $columns" ]; do
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || { x_fail "the window did not become $columns x $rows cells"; return 1; }
    sleep 0.1
  done
  # The cells stay where they were; there are more of them.
  "$X_PYTHON" -c 'import json, sys
d = json.load(open(sys.argv[1])); d["columns"], d["rows"] = int(sys.argv[2]), int(sys.argv[3])
json.dump(d, open(sys.argv[1], "w"))' "$X_RUN/cells.json" "$columns" "$rows"
}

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
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || return 1
    sleep 0.1
  done
  [ "$(cat "$X_RUN/after")" = "typed ok" ]
}

# x_shot FILE [raw]: the emulator's window as a PNG with an 8-bit palette, for people
# to look at; the picture as taken, with every colour, stays in the run's folder for
# measuring ($X_SHOT_RAW). With raw, FILE gets the picture as taken.
x_shot() {
  X_SHOT_RAW="$X_RUN/shot-$(basename "$1")"
  if [ "$X_WAYLAND" = 1 ]; then
    local rect
    rect=$(x_wl_rect "$X_EMULATOR_PID")
    x_wl_user grim -g "$rect" - >"$X_SHOT_RAW" 2>/dev/null
  else
    import -window "$X_WINDOW" "$X_SHOT_RAW" 2>/dev/null || import -window root "$X_SHOT_RAW"
  fi
  if [ "${2:-}" = raw ]; then
    cp "$X_SHOT_RAW" "$1"
  else
    convert "$X_SHOT_RAW" -colors 64 -define png:compression-level=9 -strip "PNG8:$1"
  fi
}
