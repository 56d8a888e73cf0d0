#!/usr/bin/python3
"""The terminal check: every program in every emulator we support, typed into as a person
would, its screens read back from pictures of the window (tools/xsession.py runs them:
X11 emulators under a private Xvfb, foot under a private headless sway). For each run it
checks:
  - that the program reached its screens and prompts and that the keys did what they
    should;
  - that every text screen pictured shows what the program sent: each cell blank or
    inked as it should be, in its colour, the shade glyphs as dense as their shade
    (shotcheck text);
  - that LINOVARE's strokes are lit where the keys drew them and nowhere else, in their
    colours, the whole picture in view: at 80x25, in a window started large, and after
    a resize into a larger one (shotcheck picture);
  - that synchronized output never shows a clear alone with the redraw after it
    (shotcheck sync);
  - that it ended with status 0 and gave the terminal back: line mode and echo on, and
    the emulator taking a typed line at the shell again.
It notes what the program chose to use there (24-bit or 16 colours, sixel, kitty
graphics or the mosaic, synchronized output) and leaves a picture of each screen
checked, and results.md, in the output folder.

    terminals.py [BUILD_FOLDER [OUTPUT_FOLDER]]   (build/default and /tmp/zol-terminals)

Environment: TERMINALS and PROGRAMS (subsets, by name), TERMINALS_STRICT=1 (the known
failures below count as failures), TERMINALS_JOBS (how many emulators run side by side),
and those of tools/xsession.py. It exits 1 when a check fails that is not on the list of
known failures, or when one on that list works now (then take it off the list).
"""

import collections
import fnmatch
import glob
import json
import multiprocessing
import os
import re
import signal
import sys
import tempfile
import time

import shotcheck
import xsession
from xsession import Stuck

# The known failures: faults of today's library that this check sees, so that it runs
# green until they are fixed. This is the one list. Each entry is (TERMINAL, CASE, CHECK,
# why it fails); the first three are patterns, * matching any. A check that fails and is
# not here fails the run; so does an entry here that had its chance and did not fail:
# then take it off. TERMINALS_STRICT=1 ignores the list. Empty now: every check counts.
KNOWN_FAILURES = [
]

TERMINALS = "xterm xterm-vt340 sakura urxvt mlterm tmux kitty foot konsole alacritty zutty".split()
PROGRAMS = "qod fiscora kartos calibro linovare linovare-large linovare-resize".split()
LARGE = 111, 35  # the window LINOVARE starts in for linovare-large
RESIZED = 132, 43  # and the one linovare-resize grows into
STRICT = os.environ.get("TERMINALS_STRICT", "0") == "1"


class Case:
    """One program in one emulator: its run and the problems found, each with the name of
    its check."""

    def __init__(self, out, terminal, name):
        self.out, self.terminal, self.name = out, terminal, name
        self.program = name.split("-")[0]
        self.run = None
        self.problems = []
        # The date QOD must show is the machine's, in the zone the program sees (our TZ
        # reaches it through the emulator): read before it starts and once it has shown
        # it, so that a run across midnight accepts either day.
        self.day_before = time.strftime("%m-%d-%Y")

    def problem(self, check, what):
        self.problems.append((check, what))

    def expect_text(self, text):
        if not self.run.wrote(text):
            self.problem("screens", "never showed '%s'" % text)

    def take(self, check, lines):
        """Each line a check printed ("check: what was wrong") is a problem of that check."""
        for line in lines:
            if ":" in line:
                self.problem(line.split(":", 1)[0], line.split(": ", 1)[-1])
            else:
                self.problem(check, line)

    def look(self, name, check, *args):
        """A picture of the window as it is now, kept as OUT/TERMINAL-NAME.png, and the
        check CHECK on it (the picture and the cells come first). An emulator busy with a
        frame, or starved on a loaded machine, may paint it later: a picture found wrong
        is taken again, a little later each time, for up to X_TIMEOUT seconds, and only
        what is wrong in the last one counts."""
        picture = os.path.join(self.out, "%s-%s.png" % (self.terminal, name))
        deadline, pause = time.monotonic() + xsession.TIMEOUT, 0.5
        while True:
            try:
                taken = self.run.shot(picture)
                lines = shotcheck.check(check, [taken, self.run.path("cells.json")] + [str(a) for a in args])
            except Stuck as e:
                lines = ["%s: no picture of the window: %s" % (check, e)]
            if not lines or time.monotonic() >= deadline:
                break
            time.sleep(pause)
            pause = min(pause * 2, 4)
        self.take(check, lines)

    def shoot(self, name):
        """The screen as it is now, checked cell by cell against what the program sent."""
        run = self.run
        self.look(name, "text", run.path("log"), run.path("timing"), run.log_size())

    def finish(self):
        """The end of every run: status 0, the program's terminal back in line mode with
        echo, and the emulator taking a typed line at the shell afterwards; and no blank
        flash."""
        try:
            status = self.run.wait_end()
        except Stuck:
            self.problem("end", "did not end")
            return
        if status != "0":
            self.problem("end", "exit status " + status)
        words = self.run.stty()
        if "icanon" not in words:
            self.problem("end", "left the terminal without line mode")
        if "echo" not in words:
            self.problem("end", "left the terminal without echo")
        if not self.run.after():
            self.problem("end", "the shell did not get a typed line after the end")
        self.take("sync", shotcheck.check("sync", [self.run.path("log"), self.run.path("timing")]))

    def features(self):
        """What the program chose in this terminal, read from the bytes it sent."""
        if self.run is None or not os.path.exists(self.run.path("log")):
            return ""
        log = self.run.log()
        f = ["24-bit colour" if re.search(rb"\x1b\[[0-9;]*38;2;", log) else "16 colours"]
        if re.search(rb"\x1bP[0-9;]*q", log):
            f.append("sixel")
        # Kitty graphics beyond the start-up query (a=q) and the delete at the end (a=d).
        if any(not re.search(rb"a=[qd]", m) for m in re.findall(rb"\x1b_G[^;\x1b\n]*", log)):
            f.append("kitty graphics")
        # The mosaic's glyphs: braille, quadrants or half blocks (the title emblems use the
        # shades, U+2591 to U+2593, and no others).
        if self.program == "linovare":
            text = log.decode("utf-8", "ignore")
            mosaic = [name for name, glyphs in (("braille", r"[\u2801-\u28ff]"), ("quadrants", r"[\u2596-\u259f]"),
                                                ("half blocks", r"[\u2580\u2584\u258c\u2590]"))
                      if re.search(glyphs, text)]
            if mosaic:
                f.append("mosaic (%s)" % "/".join(mosaic))
        if b"\x1b[?2026h" in log:
            f.append("synchronized output")
        return ", ".join(f)


# ---- The cases: what is typed and what must show ----


def run_qod(c):
    run = c.run
    run.prompt()
    if not any(run.wrote(day) for day in (c.day_before, time.strftime("%m-%d-%Y"))):
        c.problem("screens", "never showed today's date (%s)" % c.day_before)
    c.expect_text("YOUR COMPUTER IS FINE")
    c.shoot("qod")
    run.keys("Return")


def run_fiscora(c):
    run = c.run
    run.prompt()
    c.shoot("fiscora-title")  # the emblem's shade glyphs and the credit colours
    run.reply("")
    run.answer("450")
    # The line editor: Backspace takes back a typed letter.
    try:
        run.prompt()
        run.type("RENX")
        run.keys("BackSpace")
        run.reply("T")
    except Stuck:
        pass  # the answers that follow find out
    run.answer("1")
    run.answer("300")
    run.prompt()
    for text in ("$450.00", "RENT", "$150.00"):
        c.expect_text(text)
    c.shoot("fiscora")
    run.reply("")
    run.answer("N")
    try:
        run.prompt()  # the closing screen, then the end
    except Stuck:
        pass
    c.expect_text("ZOL Pecunor")


def run_kartos(c):
    run = c.run
    run.prompt()
    c.shoot("kartos-title")
    run.reply("")
    c.expect_text("CREDITS 100")
    run.answer("10")
    # A prompt shown again on an unchanged row is not written again: then the one seen
    # last is still waiting.
    answers, shot, prompt = 0, False, None
    while True:
        try:
            run.prompt()
        except Stuck:
            break
        if not shot:
            c.shoot("kartos")
            shot = True
        for words, name in (("1 OR 11?", "ace"), ("STAND?", "stand"), ("BET?", "bet"), ("continue...?", "pause")):
            if words in run.new_text:
                prompt = name
                break
        if prompt == "bet":
            break
        if prompt is None:
            c.problem("screens", "a prompt not known here: %s" % run.new_text.rstrip("\n").split("\n")[-1])
            break
        run.reply({"ace": "1", "stand": "2", "pause": ""}[prompt])
        answers += 1
        if answers > 20:
            c.problem("screens", "the deal did not end")
            break
    if not re.search(rb"CREDITS (90|110)", run.log_text()):
        c.problem("screens", "no settled credits after the deal")
    # Ctrl+C at the bet is Ctrl+Break: the break report, a key, the end.
    run.keys("ctrl+c")
    try:
        run.prompt()
    except Stuck:
        pass
    c.expect_text("*Break*")
    # Keys held in the report's first moment are thrown away: press until it ends.
    deadline = time.monotonic() + xsession.TIMEOUT
    while not xsession.filled(run.path("stty")) and time.monotonic() < deadline:
        try:
            run.keys("x")
        except Stuck:
            pass
        time.sleep(0.3)


def run_calibro(c):
    run = c.run
    run.answer("")
    try:
        run.wait_log("TEXT1", xsession.TIMEOUT + 10)  # ten seconds of measuring
    except Stuck:
        c.problem("screens", "never showed 'TEXT1'")
        return
    run.log_mark = run.log_size()
    # Line editing: Backspace, Home, Delete and End on the first text; a character
    # outside ASCII that code page 437 has (e with acute accent, byte 82h) on the second.
    run.type("xwavf")
    run.keys("BackSpace")
    run.type("es")
    run.keys("Home", "Delete", "End")
    run.reply("!")
    run.prompt()
    c.shoot("calibro")
    run.reply("Ondara é 2")
    xsession.wait_until(lambda: xsession.filled(run.path("ondl.dat")))
    record = xsession.read(run.path("ondl.dat"), "rb")
    if not re.fullmatch(rb'"waves!","Ondara \x82 2",[0-9].*', record.replace(b"\r", b"").replace(b"\n", b""), re.S):
        c.problem("screens", "ondl.dat holds: %r" % record[:40])


# LINOVARE's drawing, two pixels a press from (160, 100): with the pen up to the top-left
# corner, a frame along the picture's four edges (magenta along the top and the bottom,
# cyan down the sides), then with the pen down again the four diagonals in white. A
# picture cut anywhere or drawn past the window loses some of the frame.
def frame(run):
    run.keys("space")
    run.repeat("Up", 50)
    run.repeat("Left", 80)
    run.keys("space")
    for key, count in (("Right", 159), ("Down", 99), ("Left", 159), ("Up", 99)):
        run.repeat(key, count)


def diagonals(run):
    for key, count in (("Next", 99), ("Prior", 40), ("Home", 40), ("End", 19)):
        run.repeat(key, count)


STROKES = 50 + 80 + 2 * (159 + 99) + 99 + 40 + 40 + 19  # the drawing keys of both


def linovare(c, resize=False):
    """LINOVARE in the window it starts in, or (RESIZE) grown between the frame and the
    diagonals. The title screen is checked as text, the drawing as pixels."""
    run = c.run
    run.prompt()
    c.shoot("linovare-title")
    run.reply("")
    try:
        run.wait_log("Press q to end the program.")
    except Stuck:
        c.problem("screens", "no instructions")
        return
    run.keys("Return")  # ends the wait, never drawn
    time.sleep(0.5)
    frame(run)
    if resize:
        try:
            run.quiet()
        except Stuck:
            c.problem("screens", "the frame's drawing never ended")
        try:
            run.resize(*RESIZED)
        except Stuck:
            c.problem("screens", "the window could not be resized")
            return
        time.sleep(1)
    diagonals(run)
    try:
        run.quiet()
    except Stuck:
        c.problem("screens", "the diagonals' drawing never ended")
    time.sleep(0.5)  # the emulator paints the last frame
    c.look(c.name, "picture", run.path("input"), run.path("timing"), run.path("log"), STROKES)
    run.keys("q")


CASES = {"qod": run_qod, "fiscora": run_fiscora, "kartos": run_kartos, "calibro": run_calibro,
         "linovare": linovare, "linovare-large": linovare, "linovare-resize": lambda c: linovare(c, resize=True)}


# ---- The known failures ----


def entry_key(entry):
    return " ".join(entry[:3])


def applies(terminal, case, ran):
    """Counts the run for the known failures it falls under."""
    for entry in KNOWN_FAILURES:
        if fnmatch.fnmatchcase(terminal, entry[0]) and fnmatch.fnmatchcase(case, entry[1]):
            ran[entry_key(entry)] += 1


def known(terminal, case, check, hit):
    """Whether that failure is on the list; counts it for each entry it matches."""
    if STRICT:
        return False
    found = False
    for entry in KNOWN_FAILURES:
        if all(fnmatch.fnmatchcase(v, p) for v, p in zip((terminal, case, check), entry)):
            hit[entry_key(entry)] += 1
            found = True
    return found


# ---- Batches ----


def run_batch(build, out, terminals, programs):
    """Every case in every terminal given, on display servers of their own: the results
    table's rows of each terminal, how often each known failure had its chance (ran) and
    was seen (hit), and whether a check failed."""
    rows = {t: [] for t in terminals}
    ran, hit, failed = collections.Counter(), collections.Counter(), False
    with xsession.Session(build) as x:
        for terminal in terminals:
            for name in programs:
                began = time.monotonic()
                for picture in glob.glob(os.path.join(glob.escape(out), "%s-%s*.png" % (terminal, name))):
                    os.remove(picture)
                columns, lines = LARGE if name == "linovare-large" else (80, 25)
                c = Case(out, terminal, name)
                applies(terminal, name, ran)
                try:
                    c.run = x.run(terminal, c.program, columns, lines, name[len(c.program):])
                except Stuck:
                    c.problem("start", "did not start")
                else:
                    try:
                        CASES[name](c)
                    except Stuck:
                        pass  # said as it happened; what it left undone shows below
                    c.finish()
                x.stop()
                # Each problem is new, or known to fail.
                new, old, verdict = [], [], []
                for check, what in c.problems:
                    (old if known(terminal, name, check, hit) else new).append("%s: %s" % (check, what))
                if new:
                    verdict.append("FAILS: " + " ".join(new))
                    failed = True
                if old:
                    verdict.append("known to fail: " + " ".join(old))
                line = "| %s | %s | %s | %s | %d s |" % (terminal, name, " ".join(verdict) or "works", c.features(),
                                                       time.monotonic() - began)
                rows[terminal].append(line)
                print(line + "\n", end="", flush=True)  # one write: the batches share the output
    return {"rows": rows, "ran": ran, "hit": hit, "failed": failed}


def batch_process(build, out, terminals, programs, result):
    """A batch in a process of its own, its result as JSON in the file RESULT."""
    got = run_batch(build, out, terminals, programs)
    with open(result, "w") as f:
        json.dump(got, f)
    sys.exit(1 if got["failed"] else 0)


def settle(status, out, terminals, batches, started):
    """The table of every batch in the order of the terminals, and the known failures that
    had their chance and did not happen: they work now."""
    results = os.path.join(out, "results.md")
    lines = ["| terminal | case | result | what it used | time |", "|---|---|---|---|---|"]
    ran, hit = collections.Counter(), collections.Counter()
    for batch in batches:
        ran.update(batch["ran"])
        hit.update(batch["hit"])
    for terminal in terminals:
        for batch in batches:
            lines += batch["rows"].get(terminal, [])
    if not STRICT:
        for entry in KNOWN_FAILURES:
            key = entry_key(entry)
            if ran[key] > 0 and hit[key] == 0:
                line = "WORKS NOW: '%s' (%s) is on the list of known failures; take it off" % (key, entry[3])
                print(line)
                lines.append(line)
                status = 1
    with open(results, "w") as f:
        f.write("\n".join(lines) + "\n")
    print("Results in %s, pictures in %s (%d s)" % (results, out, time.monotonic() - started))
    if status:
        print("terminal check: FAILED (see FAILS and WORKS NOW above)")
    return status


def main(argv):
    started = time.monotonic()
    build = argv[1] if len(argv) > 1 else "build/default"
    out = argv[2] if len(argv) > 2 else "/tmp/zol-terminals"
    os.makedirs(out, exist_ok=True)
    terminals = (os.environ.get("TERMINALS") or " ".join(TERMINALS)).split()
    programs = (os.environ.get("PROGRAMS") or " ".join(PROGRAMS)).split()
    for name in programs:
        if name not in CASES:
            sys.exit("unknown case '%s' (the cases: %s)" % (name, " ".join(PROGRAMS)))
    # Terminals run side by side, each process with a display server of its own. A run
    # mostly waits on the emulator, so two side by side fit even 2 cores (9 minutes there).
    jobs = int(os.environ.get("TERMINALS_JOBS") or (4 if len(os.sched_getaffinity(0)) >= 12 else 2))
    if jobs <= 1 or len(terminals) <= 1:
        got = run_batch(build, out, terminals, programs)
        return settle(1 if got["failed"] else 0, out, terminals, [got], started)
    if not os.path.isdir(build):
        sys.exit("build folder '%s' does not exist: build first" % build)
    spawn = multiprocessing.get_context("spawn")  # a fresh interpreter each: nothing shared but the files
    with tempfile.TemporaryDirectory(prefix="zol-terminals.") as folder:
        processes = []
        for i in range(jobs):
            if terminals[i::jobs]:
                result = os.path.join(folder, "%d.json" % i)
                p = spawn.Process(target=batch_process, args=(build, out, terminals[i::jobs], programs, result))
                processes.append((p, result))

        def interrupted(signum, frame):
            for p, _ in processes:
                if p.pid is not None:
                    p.terminate()
            raise SystemExit(130)

        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, interrupted)
        for p, _ in processes:
            p.start()
        status, batches = 0, []
        for p, result in processes:
            p.join()  # each batch's waits are bounded: so is this
            if p.exitcode != 0:
                status = 1
            if os.path.exists(result):
                with open(result) as f:
                    batches.append(json.load(f))
    return settle(status, out, terminals, batches, started)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
