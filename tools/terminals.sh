#!/usr/bin/env bash
# The terminal coverage run: every program in every emulator we support, each under a
# private Xvfb at 80x25, typed into with xdotool as a person would. For each run it
# checks that the program reached its screens and prompts, that the keys did what they
# should, that it ended with status 0 and the terminal given back (line mode and echo on,
# and the emulator taking plain typing again), and notes what the program chose to use
# there (24-bit or 16 colours, sixel, kitty graphics or the mosaic). A picture of the
# main screen of every run is left in the output folder to look at.
#
#   tools/terminals.sh [BUILD_FOLDER [OUTPUT_FOLDER]]
#       (default: build/default and /tmp/zol-terminals; build first)
#   TERMINALS="xterm urxvt" PROGRAMS="qod calibro" tools/terminals.sh   (a subset)
#
# Run by hand: it needs an X server of its own and is not part of ./run tests. As root it
# installs the Debian packages it needs; otherwise it prints the apt-get line.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source tools/xsession.sh
x_init "${1:-build/default}"
out=${2:-/tmp/zol-terminals}
mkdir -p "$out"
terminals=(${TERMINALS:-xterm xterm-vt340 sakura urxvt mlterm tmux})
programs=(${PROGRAMS:-qod fiscora kartos calibro linovare})

# A run's verdict: the problems found, none when it works.
problems=()
problem() { problems+=("$*"); }
expect_text() { x_log_text | grep -aqF -- "$1" || problem "never showed '$1'"; }

# The end of every run: status 0, the program's terminal back in line mode with echo, and
# the emulator taking a typed line at the shell afterwards.
finish() {
  local status
  if ! status=$(x_wait_end); then problem "did not end"; return; fi
  [ "$status" = 0 ] || problem "exit status $status"
  tr ' ;' '\n\n' <"$X_RUN/stty" | grep -qx icanon || problem "left the terminal without line mode"
  tr ' ;' '\n\n' <"$X_RUN/stty" | grep -qx echo || problem "left the terminal without echo"
  x_after || problem "the shell did not get a typed line after the end"
}

run_qod() {
  x_prompt || return
  expect_text "12-31-" ; expect_text "YOUR COMPUTER IS"  # the year shown is the machine's
  x_shot "$shot"
  x_keys Return
}

run_fiscora() {
  x_prompt || return
  x_shot "${shot%.png}-title.png"  # the emblem's shade glyphs and the credit colours
  x_reply ""
  x_answer 450 || return
  # The line editor: Backspace takes back a typed letter.
  x_prompt && x_type RENX && x_keys BackSpace && x_reply T
  x_answer 1 && x_answer 300 || return
  x_prompt || return
  expect_text '$450.00'; expect_text 'RENT'; expect_text '$150.00'
  x_shot "$shot"
  x_reply ""
  x_answer N || return
  x_prompt  # the closing screen, then the end
  expect_text "ZOL Pecunor"
}

run_kartos() {
  x_answer "" || return
  expect_text "CREDITS 100"
  x_answer 10 || return
  # A prompt shown again on an unchanged row is not written again: then the one
  # seen last is still waiting.
  local answers=0 shotTaken=0 prompt=""
  while x_prompt; do
    [ "$shotTaken" = 1 ] || { x_shot "$shot"; shotTaken=1; }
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
      *) problem "a prompt not known here: $(tail -n 1 <<<"$X_NEW_TEXT")"; break ;;
    esac
    answers=$((answers + 1))
    [ "$answers" -le 20 ] || { problem "the deal did not end"; break; }
  done
  x_log_text | grep -aqE 'CREDITS (90|110)' || problem "no settled credits after the deal"
  # Ctrl+C at the bet is Ctrl+Break: the break report, a key, the end.
  x_keys ctrl+c
  x_prompt
  expect_text "*Break*"
  # Keys held in the report's first moment are thrown away: press until it ends.
  local start=$SECONDS
  until [ -s "$X_RUN/stty" ] || [ $((SECONDS - start)) -ge 10 ]; do x_keys x; sleep 0.3; done
}

run_calibro() {
  x_answer "" || return
  X_TIMEOUT=20 x_wait_log "TEXT1" || { problem "never showed 'TEXT1'"; return; }  # ten seconds of measuring
  X_LOG_MARK=$(x_log_size)
  # Line editing: Backspace, Home, Delete and End on the first text; a character
  # outside ASCII that code page 437 has (e with acute accent, byte 82h) on the second.
  x_type xwavf; x_keys BackSpace; x_type es; x_keys Home Delete End; x_reply "!"
  x_prompt || return
  x_shot "$shot"
  x_reply "Ondara é 2"
  local start=$SECONDS
  until [ -s "$X_RUN/ondl.dat" ] || [ $((SECONDS - start)) -ge 5 ]; do sleep 0.1; done
  local record
  record=$(head -c 40 "$X_RUN/ondl.dat" 2>/dev/null | od -An -c | tr -s ' ')
  case "$(tr -d '\r\n' <"$X_RUN/ondl.dat" 2>/dev/null)" in
    '"waves!","Ondara '$'\x82'' 2",'[0-9]*) ;;
    *) problem "ondl.dat holds:$record" ;;
  esac
}

run_linovare() {
  x_answer "" || return
  x_wait_log 'Press q to end the program.' || { problem "no instructions"; return; }
  x_keys Return
  sleep 0.5
  xdotool key --delay 20 --repeat 10 Up
  xdotool key --delay 20 --repeat 10 Right
  xdotool key --delay 20 --repeat 10 Next
  sleep 1
  x_shot "$shot"
  # Strokes are cyan (up), magenta (right) and white (diagonal): count such pixels.
  local colours
  colours=$(convert "$shot" -depth 8 -format %c histogram:info:- | awk '{
      if (!match($0, /\([0-9]+,[0-9]+,[0-9]+/)) next
      split(substr($0, RSTART + 1, RLENGTH - 1), p, ",")
      n = $1 + 0; r = p[1] + 0; g = p[2] + 0; b = p[3] + 0
      if (g > 120 && b > 120 && r < 90) c += n
      if (r > 120 && b > 120 && g < 90) m += n
      if (r > 150 && g > 150 && b > 150) w += n
    } END { printf "%d %d %d", c, m, w }')
  read -r cyan magenta white <<<"$colours"
  [ "$cyan" -gt 0 ] || problem "no cyan stroke on the screen"
  [ "$magenta" -gt 0 ] || problem "no magenta stroke on the screen"
  [ "$white" -gt 0 ] || problem "no white stroke on the screen"
  # The up and the right strokes are equally long: one much shorter lost pixels.
  if [ $((cyan * 2)) -lt "$magenta" ] || [ $((magenta * 2)) -lt "$cyan" ]; then
    problem "strokes lost on the way: $cyan cyan against $magenta magenta pixels"
  fi
  x_keys q
}

# What the program chose in this terminal, read from the bytes it sent.
features() {
  local log="$X_RUN/log" f=()
  if grep -aq $'\e\\[[0-9;]*38;2;' "$log"; then f+=("24-bit colour"); else f+=("16 colours"); fi
  grep -aq $'\eP[0-9;]*q' "$log" && f+=("sixel")
  # Kitty graphics beyond the start-up query (a=q) and the delete at the end (a=d).
  grep -a $'\e_G' "$log" | grep -aqv 'a=[qd]' && f+=("kitty graphics")
  # Half blocks or braille (the title emblems use the shades, U+2591 and U+2592).
  [ "$program" = linovare ] && grep -aqP '[\x{2580}\x{2584}\x{2588}\x{2801}-\x{28FF}]' \
    <(iconv -f UTF-8 -t UTF-8 -c "$log") 2>/dev/null && f+=("mosaic")
  grep -aq $'\e\\[?2026h' "$log" && f+=("synchronized output")
  local IFS=,
  printf '%s' "${f[*]}" | sed 's/,/, /g'
}

results="$out/results.md"
{
  echo "| terminal | program | result | what it used |"
  echo "|---|---|---|---|"
} >"$results"
failed=0
for terminal in "${terminals[@]}"; do
  for program in "${programs[@]}"; do
    problems=()
    shot="$out/$terminal-$program.png"
    rm -f "$shot"
    if x_run "$terminal" "$program"; then
      "run_$program"
      finish
    else
      problem "did not start"
    fi
    x_stop
    if [ ${#problems[@]} -eq 0 ]; then verdict="works"; else verdict="FAILS: ${problems[*]}"; failed=1; fi
    line="| $terminal | $program | $verdict | $(features) |"
    echo "$line" >>"$results"
    echo "$line"
  done
done
echo "Results in $results, pictures in $out"
exit "$failed"
