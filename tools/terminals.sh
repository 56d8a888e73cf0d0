#!/usr/bin/env bash
# The terminal check: every program in every emulator we support, typed into as a person
# would, its screens read back from pictures of the window. X11 emulators run under a
# private Xvfb and foot under a private headless sway (tools/xsession.sh). For each run
# it checks:
#   - that the program reached its screens and prompts and that the keys did what they
#     should;
#   - that every text screen pictured shows what the program sent: each cell blank or
#     inked as it should be, in its colour, the shade glyphs as dense as their shade
#     (tools/shotcheck.py text);
#   - that LINOVARE's strokes are lit where the keys drew them and nowhere else, in their
#     colours, the whole picture in view: at 80x25, in a window started large, and after
#     a resize into a larger one (tools/shotcheck.py picture);
#   - that synchronized output never shows a clear alone with the redraw after it
#     (tools/shotcheck.py sync);
#   - that it ended with status 0 and gave the terminal back: line mode and echo on, and
#     the emulator taking a typed line at the shell again.
# It notes what the program chose to use there (24-bit or 16 colours, sixel, kitty
# graphics or the mosaic, synchronized output) and leaves a picture of each screen
# checked in the output folder.
#
#   tools/terminals.sh [BUILD_FOLDER [OUTPUT_FOLDER]]
#       (default: build/default and /tmp/zol-terminals; build first)
#   TERMINALS="xterm foot" PROGRAMS="qod linovare-large" tools/terminals.sh   (a subset)
#   TERMINALS_STRICT=1 tools/terminals.sh    (the known failures below count as failures)
#
# As root it installs the Debian packages it needs; otherwise it prints the apt-get line.
# It exits 1 when a check fails that is not on the list of known failures, or when one
# on that list works now (then take it off the list).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source tools/xsession.sh

# The known failures: faults of today's library that this check sees, so that it runs
# green until they are fixed. This is the one list. Each entry is "TERMINAL CASE CHECK"
# (the words are patterns, * matching any), then after "|" why it fails. A check that
# fails and is not here fails the run; so does an entry here that had its chance and did
# not fail: then take it off. TERMINALS_STRICT=1 ignores the list. Empty now: every
# check counts.
known_failures=(
)
# entry_split ENTRY: its pattern words in t, c and k, the three as one in key, its reason.
entry_split() {
  read -r t c k _ <<<"${1%%|*}"
  key="$t $c $k" reason=${1#*|}
  reason=${reason#"${reason%%[! ]*}"}
}

out=${2:-/tmp/zol-terminals}
mkdir -p "$out"
terminals=(${TERMINALS:-xterm xterm-vt340 sakura urxvt mlterm tmux kitty foot konsole alacritty zutty})
programs=(${PROGRAMS:-qod fiscora kartos calibro linovare linovare-large linovare-resize})
large_columns=111 large_rows=35     # the window LINOVARE starts in for linovare-large
resize_columns=132 resize_rows=43   # and the one linovare-resize grows into

# A run's verdict: the problems found, each with the name of its check.
problems=()
problem() { problems+=("$1: $2"); }
expect_text() { x_log_text | grep -aqF -- "$1" || problem screens "never showed '$1'"; }

# Each line the checker prints ("check: what was wrong") is a problem of that check.
checker() {
  local line
  while IFS= read -r line; do
    case "$line" in
      *:*) problem "${line%%:*}" "${line#*: }" ;;
      *) problem "${1}" "$line" ;;
    esac
  done < <("$X_PYTHON" tools/shotcheck.py "$@" 2>&1)
}

# look NAME CHECK...: a picture of the window as it is now, kept as $out/TERMINAL-NAME.png,
# and the checker's CHECK on it (the picture and the cells come first). An emulator
# busy with a frame, or starved on a loaded machine, may paint it later: a picture found
# wrong is taken again, a little later each time, for up to X_TIMEOUT seconds, and only
# what is wrong in the last one counts.
look() {
  local name=$1 check=$2 start=$SECONDS pause=0.5
  shift 2
  while :; do
    x_shot "$out/$terminal-$name.png"
    "$X_PYTHON" tools/shotcheck.py "$check" "$X_SHOT_RAW" "$X_RUN/cells.json" "$@" >/dev/null 2>&1 && return
    [ $((SECONDS - start)) -lt "$X_TIMEOUT" ] || break
    sleep "$pause"
    pause=$(awk -v p="$pause" 'BEGIN { print (p < 4 ? p * 2 : 4) }')
  done
  checker "$check" "$X_SHOT_RAW" "$X_RUN/cells.json" "$@"
}

# shoot NAME: the screen as it is now, checked cell by cell against what the program sent.
shoot() { look "$1" text "$X_RUN/log" "$X_RUN/timing" "$(x_log_size)"; }

# The end of every run: status 0, the program's terminal back in line mode with echo, and
# the emulator taking a typed line at the shell afterwards; and no blank flash.
finish() {
  local status
  if ! status=$(x_wait_end); then problem end "did not end"; return; fi
  [ "$status" = 0 ] || problem end "exit status $status"
  tr ' ;' '\n\n' <"$X_RUN/stty" | grep -qx icanon || problem end "left the terminal without line mode"
  tr ' ;' '\n\n' <"$X_RUN/stty" | grep -qx echo || problem end "left the terminal without echo"
  x_after || problem end "the shell did not get a typed line after the end"
  checker sync "$X_RUN/log" "$X_RUN/timing"
}

# The date QOD must show is the machine's, in the zone the program sees (this script's
# TZ reaches it through the emulator): read before it starts and once it has shown it, so
# that a run across midnight accepts either day.
run_qod() {
  x_prompt || return
  local shown=0 day
  for day in "$qod_day_before" "$(date +%m-%d-%Y)"; do
    x_log_text | grep -aqF -- "$day" && shown=1
  done
  [ "$shown" = 1 ] || problem screens "never showed today's date ($qod_day_before)"
  expect_text "YOUR COMPUTER IS FINE"
  shoot qod
  x_keys Return
}

run_fiscora() {
  x_prompt || return
  shoot fiscora-title  # the emblem's shade glyphs and the credit colours
  x_reply ""
  x_answer 450 || return
  # The line editor: Backspace takes back a typed letter.
  x_prompt && x_type RENX && x_keys BackSpace && x_reply T
  x_answer 1 && x_answer 300 || return
  x_prompt || return
  expect_text '$450.00'; expect_text 'RENT'; expect_text '$150.00'
  shoot fiscora
  x_reply ""
  x_answer N || return
  x_prompt  # the closing screen, then the end
  expect_text "ZOL Pecunor"
}

run_kartos() {
  x_prompt || return
  shoot kartos-title
  x_reply ""
  expect_text "CREDITS 100"
  x_answer 10 || return
  # A prompt shown again on an unchanged row is not written again: then the one
  # seen last is still waiting.
  local answers=0 shotTaken=0 prompt=""
  while x_prompt; do
    [ "$shotTaken" = 1 ] || { shoot kartos; shotTaken=1; }
    case "$X_NEW_TEXT" in
      *"1 OR 11?"*) prompt=ace ;;
      *"STAND?"*) prompt=stand ;;
      *"BET?"*) prompt=bet ;;
      *"continue...?"*) prompt=pause ;;
    esac
    case "$prompt" in
      ace) x_reply 1 ;;
      stand) x_reply 2 ;;
      pause) x_reply "" ;;
      bet) break ;;
      *) problem screens "a prompt not known here: $(tail -n 1 <<<"$X_NEW_TEXT")"; break ;;
    esac
    answers=$((answers + 1))
    [ "$answers" -le 20 ] || { problem screens "the deal did not end"; break; }
  done
  x_log_text | grep -aqE 'CREDITS (90|110)' || problem screens "no settled credits after the deal"
  # Ctrl+C at the bet is Ctrl+Break: the break report, a key, the end.
  x_keys ctrl+c
  x_prompt
  expect_text "*Break*"
  # Keys held in the report's first moment are thrown away: press until it ends.
  local start=$SECONDS
  until [ -s "$X_RUN/stty" ] || [ $((SECONDS - start)) -ge "$X_TIMEOUT" ]; do x_keys x; sleep 0.3; done
}

run_calibro() {
  x_answer "" || return
  X_TIMEOUT=$((X_TIMEOUT + 10)) x_wait_log "TEXT1" || { problem screens "never showed 'TEXT1'"; return; }  # ten seconds of measuring
  X_LOG_MARK=$(x_log_size)
  # Line editing: Backspace, Home, Delete and End on the first text; a character
  # outside ASCII that code page 437 has (e with acute accent, byte 82h) on the second.
  x_type xwavf; x_keys BackSpace; x_type es; x_keys Home Delete End; x_reply "!"
  x_prompt || return
  shoot calibro
  x_reply "Ondara é 2"
  local start=$SECONDS
  until [ -s "$X_RUN/ondl.dat" ] || [ $((SECONDS - start)) -ge "$X_TIMEOUT" ]; do sleep 0.1; done
  local record
  record=$(head -c 40 "$X_RUN/ondl.dat" 2>/dev/null | od -An -c | tr -s ' ')
  case "$(tr -d '\r\n' <"$X_RUN/ondl.dat" 2>/dev/null)" in
    '"waves!","Ondara '$'\x82'' 2",'[0-9]*) ;;
    *) problem screens "ondl.dat holds:$record" ;;
  esac
}

# LINOVARE's drawing, two pixels a press from (160, 100): with the pen up to the top-left
# corner, a frame along the picture's four edges (magenta along the top and the bottom,
# cyan down the sides), then with the pen down again the four diagonals in white. A
# picture cut anywhere or drawn past the window loses some of the frame.
linovare_frame() {
  x_keys space; x_repeat Up 50; x_repeat Left 80; x_keys space
  x_repeat Right 159; x_repeat Down 99; x_repeat Left 159; x_repeat Up 99
}
linovare_diagonals() {
  x_repeat Next 99; x_repeat Prior 40; x_repeat Home 40; x_repeat End 19
}
linovare_strokes=$((50 + 80 + 2 * (159 + 99) + 99 + 40 + 40 + 19))  # the drawing keys of both

# LINOVARE in the window it starts in, or ($1 = resize) grown between the frame and the
# diagonals. The title screen is checked as text, the drawing as pixels.
linovare() {
  x_prompt || return
  shoot linovare-title
  x_reply ""
  x_wait_log 'Press q to end the program.' || { problem screens "no instructions"; return; }
  x_keys Return  # ends the wait, never drawn
  sleep 0.5
  linovare_frame
  if [ "${1:-}" = resize ]; then
    x_quiet || problem screens "the frame's drawing never ended"
    x_resize "$resize_columns" "$resize_rows" || { problem screens "the window could not be resized"; return; }
    sleep 1
  fi
  linovare_diagonals
  x_quiet || problem screens "the diagonals' drawing never ended"
  sleep 0.5  # the emulator paints the last frame
  look "$case" picture "$X_RUN/input" "$X_RUN/timing" "$X_RUN/log" "$linovare_strokes"
  x_keys q
}
run_linovare() { linovare; }
run_linovare-large() { linovare; }
run_linovare-resize() { linovare resize; }

# What the program chose in this terminal, read from the bytes it sent.
features() {
  local log="$X_RUN/log" f=()
  [ -f "$log" ] || return 0
  if grep -aq $'\e\\[[0-9;]*38;2;' "$log"; then f+=("24-bit colour"); else f+=("16 colours"); fi
  grep -aq $'\eP[0-9;]*q' "$log" && f+=("sixel")
  # Kitty graphics beyond the start-up query (a=q) and the delete at the end (a=d).
  # (Counted, not grep -q: an early end would fail the pipe.)
  [ "$(grep -ao $'\e_G[^;\e]*' "$log" | grep -acv 'a=[qd]')" -gt 0 ] && f+=("kitty graphics")
  # The mosaic's glyphs: braille, quadrants or half blocks (the title emblems use the
  # shades, U+2591 to U+2593, and no others).
  if [ "$program" = linovare ]; then
    local mosaic=() text
    text=$(iconv -f UTF-8 -t UTF-8 -c "$log" 2>/dev/null | tr -d '\0')
    grep -aqP '[\x{2801}-\x{28FF}]' <<<"$text" && mosaic+=(braille)
    grep -aqP '[\x{2596}-\x{259F}]' <<<"$text" && mosaic+=(quadrants)
    grep -aqP '[\x{2580}\x{2584}\x{258C}\x{2590}]' <<<"$text" && mosaic+=("half blocks")
    [ ${#mosaic[@]} -eq 0 ] || f+=("mosaic ($(IFS=/; echo "${mosaic[*]}"))")
  fi
  grep -aq $'\e\\[?2026h' "$log" && f+=("synchronized output")
  local IFS=,
  printf '%s' "${f[*]}" | sed 's/,/, /g'
}

# known TERMINAL CASE CHECK: whether that failure is on the list. Each entry counts the
# runs it applied to (ran) and the failures it matched (hit), by its pattern words.
declare -A ran=() hit=()
known() {
  [ "${TERMINALS_STRICT:-0}" = 1 ] && return 1
  local entry t c k key reason found=1
  for entry in "${known_failures[@]}"; do
    entry_split "$entry"
    if [[ $1 == $t && $2 == $c && $3 == $k ]]; then hit[$key]=$((${hit[$key]:-0} + 1)); found=0; fi
  done
  return $found
}
# applies TERMINAL CASE: counts the run for the entries it falls under.
applies() {
  local entry t c k key reason
  for entry in "${known_failures[@]}"; do
    entry_split "$entry"
    [[ $1 == $t && $2 == $c ]] && ran[$key]=$((${ran[$key]:-0} + 1))
  done
  return 0
}

# run_batch N: every case in every terminal of this process (its batch), after x_init;
# its rows go to $batches/N.md and how the known failures fared to $batches/N.known.
run_batch() {
  local batch=$1 failed=0
  x_init "$build"
  batches=${batches:-$X_TMP/batches}
  mkdir -p "$batches"
  : >"$batches/$batch.md"
  : >"$batches/$batch.known"
  for terminal in "${terminals[@]}"; do
    for case in "${programs[@]}"; do
      local began=$SECONDS
      problems=()
      program=${case%%-*}
      rm -f "$out/$terminal-$case"*.png
      case "$case" in
        linovare-large) X_COLUMNS=$large_columns X_ROWS=$large_rows ;;
        *) X_COLUMNS=80 X_ROWS=25 ;;
      esac
      X_RUN_SUFFIX=${case#"$program"}
      applies "$terminal" "$case"
      qod_day_before=$(date +%m-%d-%Y)
      if x_run "$terminal" "$program"; then
        "run_$case"
        finish
      else
        problem start "did not start"
      fi
      x_stop
      # Each problem is new, or known to fail.
      local new=() old=() p verdict=""
      for p in "${problems[@]}"; do
        if known "$terminal" "$case" "${p%%:*}"; then old+=("$p"); else new+=("$p"); fi
      done
      [ ${#new[@]} -eq 0 ] || { verdict+="FAILS: ${new[*]} "; failed=1; }
      [ ${#old[@]} -eq 0 ] || verdict+="known to fail: ${old[*]}"
      local line="| $terminal | $case | ${verdict:-works} | $(features) | $((SECONDS - began)) s |"
      echo "$line" >>"$batches/$batch.md"
      echo "$line"
    done
  done
  for entry in "${!ran[@]}"; do echo "ran ${ran[$entry]} $entry"; done >>"$batches/$batch.known"
  for entry in "${!hit[@]}"; do echo "hit ${hit[$entry]} $entry"; done >>"$batches/$batch.known"
  return "$failed"
}

# settle: the table of every batch in the order of the terminals, and the known failures
# that had their chance and did not happen: they work now.
settle() {
  local status=$1 results="$out/results.md" terminal entry t c k key reason
  {
    echo "| terminal | case | result | what it used | time |"
    echo "|---|---|---|---|---|"
    for terminal in "${terminals[@]}"; do cat "$batches"/*.md | grep -F "| $terminal |" | grep "^| $terminal |"; done
  } >"$results"
  declare -A total_ran=() total_hit=()
  local kind count rest
  while read -r kind count rest; do
    if [ "$kind" = ran ]; then total_ran[$rest]=$((${total_ran[$rest]:-0} + count)); fi
    if [ "$kind" = hit ]; then total_hit[$rest]=$((${total_hit[$rest]:-0} + count)); fi
  done < <(cat "$batches"/*.known)
  if [ "${TERMINALS_STRICT:-0}" != 1 ]; then
    for entry in "${known_failures[@]}"; do
      entry_split "$entry"
      [ "${total_ran[$key]:-0}" -gt 0 ] && [ "${total_hit[$key]:-0}" = 0 ] || continue
      echo "WORKS NOW: '$key' ($reason) is on the list of known failures; take it off" | tee -a "$results"
      status=1
    done
  fi
  rm -rf "$batches"
  echo "Results in $results, pictures in $out ($((SECONDS - started)) s)"
  [ "$status" = 0 ] || echo "terminal check: FAILED (see FAILS and WORKS NOW above)"
  return "$status"
}

build=${1:-build/default}
started=$SECONDS
if [ -n "${TERMINALS_BATCH:-}" ]; then
  batches=$TERMINALS_BATCHES
  run_batch "$TERMINALS_BATCH"
  exit
fi
# Terminals run side by side, each process with a display server of its own. A run
# mostly waits on the emulator, so two side by side fit even 2 cores (9 minutes there).
jobs=${TERMINALS_JOBS:-$(($(nproc) >= 12 ? 4 : 2))}
batches=""
if [ "$jobs" -le 1 ] || [ ${#terminals[@]} -le 1 ]; then
  run_batch 0
  settle "$?"
  exit
fi
x_packages  # once, before the batches start
[ -d "$build" ] || { echo "build folder '$build' does not exist: build first" >&2; exit 1; }
batches=$(mktemp -d "${TMPDIR:-/tmp}/zol-terminals.XXXXXX")
pids=()
trap 'kill "${pids[@]}" 2>/dev/null; rm -rf "$batches"; exit 130' INT TERM HUP
for ((i = 0; i < jobs; i++)); do
  batch=()
  for ((j = i; j < ${#terminals[@]}; j += jobs)); do batch+=("${terminals[j]}"); done
  [ ${#batch[@]} -gt 0 ] || continue
  TERMINALS_BATCH=$i TERMINALS_BATCHES=$batches TERMINALS="${batch[*]}" bash tools/terminals.sh "$build" "$out" &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
settle "$status"
