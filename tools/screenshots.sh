#!/usr/bin/env bash
# Regenerates the pictures of the README (doc/images/*.png) from the real binaries in a
# real terminal: xterm under a private Xvfb, typed into with xdotool, the window saved
# with ImageMagick and reduced to a small palette.
#
#   tools/screenshots.sh [BUILD_FOLDER]     (default: build/default; build it first)
#
# Run by hand: it needs an X server of its own and is not part of ./run tests. As root it
# installs the Debian packages it needs; otherwise it prints the apt-get line.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source tools/xsession.sh
x_init "${1:-build/default}"
out=doc/images
mkdir -p "$out"
made=()

shot() { x_shot "$out/$1" && made+=("$out/$1"); }

# QOD: the verdict on today's date.
x_run xterm qod && x_prompt && shot qod.png

# FISCORA: the worksheet with two expenses, waiting for the third description.
x_run xterm fiscora &&
  x_answer "" && x_answer 450 &&
  x_answer RENT && x_answer 1 && x_answer 300 &&
  x_answer FOOD && x_answer 2 && x_answer 85.50 &&
  x_prompt && shot fiscora.png

# KARTOS: a deal in play, with a third card when a hit cannot go bust. The cards are
# random; any deal will do.
if x_run xterm kartos && x_answer "" && x_answer 10; then
  hits=0
  while x_prompt; do
    total=$(grep -ao 'TOTAL [0-9]*' <<<"$X_NEW_TEXT" | tail -n 1 | tr -dc 0-9)
    case "$X_NEW_TEXT" in
      *"1 OR 11?"*) if [ "$hits" -eq 0 ]; then x_reply 11; else x_reply 1; fi ;;
      *"STAND?"*) [ "$hits" -eq 0 ] && [ "${total:-99}" -le 11 ] || break; hits=1; x_reply 1 ;;
      *) break ;;
    esac
  done
  shot kartos.png
fi

# CALIBRO: the introduction. Enter is not pressed, so no ondl.dat is written.
x_run xterm calibro && x_prompt && shot calibro.png

# LINOVARE: a house and a tree drawn with all eight keys, once in sixel (xterm as a VT340)
# and once as the mosaic (plain xterm has no graphics protocol). Each press is 2 pixels;
# the pen starts at (160,100).
strokes() { xdotool key --delay 8 --repeat "$2" "$1"; }
pen() { x_keys space; }
house() {
  x_answer "" || return 1
  x_wait_log 'Press q to end the program.' || return 1
  x_keys Return  # ends the wait, never drawn
  sleep 0.5
  # Walls and floor: a square from (130,100) to (190,160); the roof over it.
  strokes Left 15; strokes Down 30; strokes Right 30; strokes Up 30; strokes Left 30
  strokes Prior 15; strokes Next 15
  # The door, from (150,160).
  pen; strokes Left 20; strokes Down 30; pen
  strokes Up 10; strokes Right 5; strokes Down 10
  # A window with a cross, from (176,124).
  pen; strokes Right 8; strokes Up 18; pen
  strokes Right 5; strokes Up 5; strokes Left 5; strokes Down 5
  strokes Prior 5; pen; strokes Left 5; pen; strokes Next 5
  # A tree: the trunk from (96,160), a diamond crown with Home, Page Up, Page Down, End.
  pen; strokes Left 45; strokes Down 18; pen
  strokes Up 10; strokes Home 8; strokes Prior 8; strokes Next 8; strokes End 8
  sleep 1
}
x_run xterm-vt340 linovare && house && shot linovare-sixel.png
x_run xterm linovare && house && shot linovare-mosaic.png
x_stop

echo "Pictures made:"
for f in "${made[@]}"; do printf '  %s (%s bytes)\n' "$f" "$(stat -c %s "$f")"; done
[ ${#made[@]} -eq 6 ] || { echo "some pictures were not made (see FAIL above)" >&2; exit 1; }
