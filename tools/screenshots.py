#!/usr/bin/python3
"""Makes the pictures of the README (doc/images/*.png) anew from the real binaries in a
real terminal: xterm under a private Xvfb (tools/xsession.py), typed into with xdotool,
the window saved with ImageMagick and reduced to a small palette.

    screenshots.py [BUILD_FOLDER]     (default: build/default; build it first)
"""

import os
import re
import sys
import time

import xsession
from xsession import Stuck

OUT = "doc/images"


def qod(run):
    """The verdict on today's date."""
    run.prompt()


def fiscora(run):
    """The worksheet with two expenses, waiting for the third description."""
    for text in ("", "450", "RENT", "1", "300", "FOOD", "2", "85.50"):
        run.answer(text)
    run.prompt()


def kartos(run):
    """A deal in play, with a third card when a hit cannot go bust. The cards are random;
    any deal will do."""
    run.answer("")
    run.answer("10")
    hits = 0
    while True:
        try:
            run.prompt()
        except Stuck:
            break
        totals = re.findall(r"TOTAL ([0-9]*)", run.new_text)
        total = int(totals[-1]) if totals and totals[-1] else 99
        if "1 OR 11?" in run.new_text:
            run.reply("11" if hits == 0 else "1")
        elif "STAND?" in run.new_text and hits == 0 and total <= 11:
            hits = 1
            run.reply("1")
        else:
            break


def calibro(run):
    """The introduction. Enter is not pressed, so no ondl.dat is written."""
    run.prompt()


def house(run):
    """LINOVARE: a house and a tree drawn with all eight keys. Each press is 2 pixels; the
    pen starts at (160,100)."""
    run.answer("")
    run.wait_log("Press q to end the program.")
    run.keys("Return")  # ends the wait, never drawn
    time.sleep(0.5)

    def strokes(*moves):
        for key, count in zip(moves[::2], moves[1::2]):
            run.repeat(key, count, 8)

    def pen():
        run.keys("space")

    # Walls and floor: a square from (130,100) to (190,160); the roof over it.
    strokes("Left", 15, "Down", 30, "Right", 30, "Up", 30, "Left", 30)
    strokes("Prior", 15, "Next", 15)
    # The door, from (150,160).
    pen()
    strokes("Left", 20, "Down", 30)
    pen()
    strokes("Up", 10, "Right", 5, "Down", 10)
    # A window with a cross, from (176,124).
    pen()
    strokes("Right", 8, "Up", 18)
    pen()
    strokes("Right", 5, "Up", 5, "Left", 5, "Down", 5)
    strokes("Prior", 5)
    pen()
    strokes("Left", 5)
    pen()
    strokes("Next", 5)
    # A tree: the trunk from (96,160), a diamond crown with Home, Page Up, Page Down, End.
    pen()
    strokes("Left", 45, "Down", 18)
    pen()
    strokes("Up", 10, "Home", 8, "Prior", 8, "Next", 8, "End", 8)
    time.sleep(1)


# Each picture: its file, the emulator, the program, and the keys that bring it. LINOVARE
# once in sixel (xterm as a VT340) and once as the mosaic (plain xterm has no graphics
# protocol).
PICTURES = [
    ("qod.png", "xterm", "qod", qod),
    ("fiscora.png", "xterm", "fiscora", fiscora),
    ("kartos.png", "xterm", "kartos", kartos),
    ("calibro.png", "xterm", "calibro", calibro),
    ("linovare-sixel.png", "xterm-vt340", "linovare", house),
    ("linovare-mosaic.png", "xterm", "linovare", house),
]


def main(argv):
    os.chdir(os.path.dirname(xsession.TOOLS))
    os.makedirs(OUT, exist_ok=True)
    made = []
    with xsession.Session(argv[1] if len(argv) > 1 else "build/default") as x:
        for name, emulator, program, keys in PICTURES:
            try:
                run = x.run(emulator, program)
                keys(run)
                run.shot(os.path.join(OUT, name))
            except Stuck:
                continue
            made.append(os.path.join(OUT, name))
        x.stop()
    print("Pictures made:")
    for path in made:
        print("  %s (%d bytes)" % (path, os.path.getsize(path)))
    if len(made) != len(PICTURES):
        print("some pictures were not made (see FAIL above)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
