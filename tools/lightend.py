#!/usr/bin/python3
"""The end of a program in a terminal with a light background: the programs paint their
80x25 screen black, and what they leave on it stays, but from the row below their last
text the terminal shows its own colours again, so the shell's lines that follow are not
light strips on black. Run in xterm with its own colours (black on white) and konsole
with its BlackOnWhite scheme, under a private Xvfb (tools/xsession.py), for a normal end,
a closing screen and a break end; each picture is read back cell by cell (shotcheck tidy).

    lightend.py BUILD_FOLDER [OUT_FOLDER]   (pictures in /tmp/zol-light-end by default)
"""

import os
import sys
import time

import shotcheck
import xsession
from xsession import Stuck

AFTER_LINES = 3  # the shell's own lines after the program's end


def qod(run):
    run.wait_log("continue...?")
    run.keys("Return")


def fiscora_closing(run):
    for text in ("", "500", "", "N"):
        run.answer(text)


def qod_break(run):
    run.wait_log("continue...?")
    run.keys("ctrl+c")
    run.wait_log("return to system")
    run.keys("x")


# Each end: its name in a failure, the program, the picture's name, the row the shell's
# lines begin on, and the keys that bring it.
STEPS = [
    ("qod", "qod", "qod", 9, qod),  # QOD: the verdict on rows 1 to 8
    ("fiscora", "fiscora", "fiscora-closing", 3, fiscora_closing),  # answered N: the closing screen on rows 1 and 2
    ("qod-break", "qod", "qod-break", 10, qod_break),  # a break end at QOD's prompt: the key prompt on row 9
]


def main(argv):
    if len(argv) < 2:
        sys.exit("%s: build folder" % argv[0])
    out = argv[2] if len(argv) > 2 else "/tmp/zol-light-end"
    os.makedirs(out, exist_ok=True)
    failures = []

    def fail(what):
        print("FAIL " + what, flush=True)
        failures.append(what)

    def check(run, name, first):
        """The picture of the ended program, checked from row FIRST: the shell's three lines
        and its typed one take the rows from there, its cursor the next. An emulator slow
        to paint is pictured again, a little later each time, for up to X_TIMEOUT seconds."""
        shot = os.path.join(out, "%s-%s.png" % (run.emulator, name))
        try:
            status = run.wait_end()
        except Stuck:
            status = None
        if status != "0":
            return fail("%s %s: exit status" % (run.emulator, name))
        if not run.after():
            return fail("%s %s: the shell did not take a typed line" % (run.emulator, name))
        time.sleep(0.5)  # the emulator paints what the shell wrote
        deadline, pause = time.monotonic() + xsession.TIMEOUT, 0.5
        while True:
            try:
                taken = run.shot(shot)
                problems = shotcheck.check("tidy", [taken, run.path("cells.json"), str(first), str(first + 4)])
            except Stuck as e:
                problems = ["tidy: no picture of the window: %s" % e]
            if not problems or time.monotonic() >= deadline:
                break
            time.sleep(pause)
            pause = min(pause * 2, 4)
        if problems:
            print("\n".join(problems))
            return fail("%s %s (picture: %s)" % (run.emulator, name, shot))
        print("ok   %s %s" % (run.emulator, name), flush=True)

    with xsession.Session(argv[1]) as x:
        for emulator in ("xterm-light", "konsole-light"):
            for label, program, name, first, keys in STEPS:
                try:
                    run = x.run(emulator, program, after_lines=AFTER_LINES)
                    keys(run)
                except Stuck:
                    fail("%s %s" % (emulator, label))
                    continue
                check(run, name, first)
            x.stop()
    if failures:
        print("light-end: %d failed" % len(failures))
        return 1
    print("light-end: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
