"""What tools/terminals.py, tools/lightend.py and tools/screenshots.py share: a private
display server, one terminal emulator at a time on it running one of our programs, keys
typed into it as a person would, its window saved as a PNG. X11 emulators run under a
private Xvfb (keys with xdotool); foot runs under a private headless sway (keys with
wtype, pictures with grim).

    with Session(build) as x:
        run = x.run("xterm", "qod")
        run.wait_log("continue...?"); run.shot("out.png"); run.keys("Return"); run.wait_end()

Each program runs under script(1) in the shell of tools/xshell.sh, so every byte it writes
lands in the run's folder (log; what it reads in input, the timing of both in timing)
while the emulator sees the same bytes: waits read that log, not the picture. A wait that
gives up raises Stuck, after printing "FAIL: " and what it waited for; every wait, and
every command run, gives up after X_TIMEOUT seconds.

Environment: X_TIMEOUT (seconds, 30), X_KEEP=1 (keep the runs' folders, with their logs
and the pictures as taken), X_COLUMNS and X_ROWS (a run's size when the tool sets none,
80x25), TMPDIR, TMUX_TMPDIR.
"""

import fcntl
import glob
import json
import os
import pwd
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

import shotcheck

TOOLS = os.path.dirname(os.path.abspath(__file__))
TIMEOUT = float(os.environ.get("X_TIMEOUT", "30"))
FONT = "DejaVu Sans Mono"
COLUMNS = int(os.environ.get("X_COLUMNS", "80"))
ROWS = int(os.environ.get("X_ROWS", "25"))
WAYLAND = {"foot"}  # the emulators that run under sway; the others under Xvfb


class Stuck(Exception):
    """A wait that gave up, or a step that could not be taken."""


def stuck(message):
    print("FAIL: " + message + "\n", end="", file=sys.stderr, flush=True)  # one write, whole among others
    return Stuck(message)


def wait_until(condition, timeout=None, pause=0.1):
    """CONDITION's first true value, asked every PAUSE seconds; None after TIMEOUT seconds."""
    deadline = time.monotonic() + (TIMEOUT if timeout is None else timeout)
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            return None
        time.sleep(pause)


def read(path, mode="r"):
    """The file's contents; empty when it is not there (yet)."""
    try:
        with open(path, mode) as f:
            return f.read()
    except FileNotFoundError:
        return "" if mode == "r" else b""


def filled(path):
    try:
        return os.path.getsize(path) > 0
    except OSError:
        return False


def kill_tree(pid):
    """Ends the process and everything it started, children first, by process id."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    parents.setdefault(int(f.read().rsplit(")", 1)[1].split()[1]), []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass  # it ended meanwhile

    def end(p):
        for child in parents.get(p, []):
            end(child)
        try:
            os.kill(p, signal.SIGTERM)
        except ProcessLookupError:
            pass

    end(pid)


def processes_naming(path):
    """The ids of the processes with PATH, or a path inside it, among their arguments."""
    found, inside = [], (path + "/").encode()
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/cmdline" % entry, "rb") as f:
                    if any(a == path.encode() or a.startswith(inside) for a in f.read().split(b"\0")):
                        found.append(int(entry))
            except OSError:
                pass  # it ended meanwhile
    return found


def end_process(proc):
    """Ends a process we started and waits for it, at last with SIGKILL."""
    if proc is None:
        return
    kill_tree(proc.pid)
    try:
        proc.wait(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


# The program's output with escape sequences taken out, text runs whole: control
# sequences, then the strings of the control protocols (graphics, replies, titles).
CONTROL = re.compile(rb"\x1b\[[0-9;?<>=$ ]*[@-~]")
STRING = re.compile(rb"\x1b[\]P_][^\x1b\n]*\x1b\\")


def strip(data):
    return STRING.sub(b"", CONTROL.sub(b"", data)).replace(b"\r", b"")


def interrupted(signum, frame):
    raise SystemExit(130)


class Session:
    """The display servers of one tool's process and the run on them; as a context
    manager it ends them all and removes its folder (unless X_KEEP=1) however it ends."""

    def __init__(self, build):
        if not os.path.isdir(build):
            sys.exit("build folder '%s' does not exist: build first" % build)
        self.build = os.path.abspath(build)
        self.tmp = None
        self.xvfb = self.sway = self.current = None
        self.wl_env = None
        self.tmux = "zol-x-%d" % os.getpid()

    def __enter__(self):
        for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(s, interrupted)
        try:
            self.start()
        except BaseException:
            self.__exit__()
            raise
        return self

    def start(self):
        self.tmp = tempfile.mkdtemp(prefix="zol-x.", dir=os.environ.get("TMPDIR", "/tmp"))
        os.chmod(self.tmp, 0o711)  # the unprivileged user of the Wayland runs reaches its own folders
        # Home of the emulators: no user settings of theirs change what they show.
        home = os.path.join(self.tmp, "home")
        env = dict(os.environ)
        env.pop("DISPLAY", None)  # ours comes once Xvfb has started
        # Every emulator reports itself: nothing of the terminal we were started in.
        for name in ("COLORTERM", "TMUX", "TERM_PROGRAM", "VTE_VERSION", "WAYLAND_DISPLAY", "SWAYSOCK",
                     "KITTY_WINDOW_ID"):
            env.pop(name, None)
        # kitty, alacritty and zutty draw with OpenGL: the software renderer serves.
        env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
                   LANG="C.UTF-8", NO_AT_BRIDGE="1", LIBGL_ALWAYS_SOFTWARE="1")
        self.env = env
        for folder in (home + "/.mlterm", env["XDG_CONFIG_HOME"], env["XDG_DATA_HOME"] + "/konsole"):
            os.makedirs(folder, exist_ok=True)
        self.write(home + "/.mlterm/aafont", "DEFAULT = %s\n" % FONT)
        self.write(home + "/.mlterm/main",
                   "fontsize = 15\ntype_engine = xft\nuse_scrollbar = false\nfg_color = #aaaaaa\nbg_color = black\n")
        env["DISPLAY"] = ":" + self.start_xvfb()

    def __exit__(self, *exc):
        self.stop()
        end_process(self.sway)
        end_process(self.xvfb)
        if os.environ.get("X_KEEP", "0") == "1":
            print("The runs' folders (logs, pictures as taken) are kept in %s" % self.tmp, file=sys.stderr)
        elif self.tmp:
            shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    @staticmethod
    def write(path, text):
        with open(path, "w") as f:
            f.write(text)

    def start_xvfb(self):
        """Xvfb on a display number of its own choosing: the number it writes. It never
        resets: a server resetting as one emulator leaves refuses the next one."""
        reader, writer = os.pipe()
        with open(os.path.join(self.tmp, "xvfb.log"), "w") as log:
            self.xvfb = subprocess.Popen(
                ["Xvfb", "-displayfd", str(writer), "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(writer,), env=self.env)
        os.close(writer)
        number, deadline = b"", time.monotonic() + TIMEOUT
        try:
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([reader], [], [], left)[0]:
                    break
                piece = os.read(reader, 16)
                if not piece:
                    break  # it ended
                number += piece
        finally:
            os.close(reader)
        if not number.strip().isdigit():
            sys.stderr.write(read(os.path.join(self.tmp, "xvfb.log")))
            sys.exit("Xvfb did not start")
        return number.strip().decode()

    # ---- Wayland: a headless sway of our own, for foot ----

    def as_user(self):
        """sway will not run as root: as root the Wayland side runs as nobody."""
        if os.getuid() != 0:
            return {}
        nobody = pwd.getpwnam("nobody")
        return {"user": nobody.pw_uid, "group": nobody.pw_gid, "extra_groups": []}

    def own(self, top):
        """Gives the folder and all in it to the user of the Wayland side."""
        who = self.as_user()
        if not who:
            return
        os.chown(top, who["user"], who["group"])
        for folder, subfolders, files in os.walk(top):
            for name in subfolders + files:
                os.chown(os.path.join(folder, name), who["user"], who["group"], follow_symlinks=False)

    def wayland(self):
        if self.sway is not None:
            return
        wl = os.path.join(self.tmp, "wl")
        os.makedirs(wl + "/home")
        os.makedirs(os.path.join(self.tmp, "bin"), exist_ok=True)
        os.chmod(wl, 0o700)
        self.write(wl + "/sway.conf",
                   "xwayland disable\n"
                   "output HEADLESS-1 resolution 1600x1000 position 0 0\n"
                   "default_border none\n"
                   "default_floating_border none\n"
                   'for_window [app_id=".*"] floating enable, move position 0 0\n')
        self.own(wl)
        env = {k: v for k, v in self.env.items() if k != "DISPLAY"}
        env.update(XDG_RUNTIME_DIR=wl, HOME=wl + "/home", XDG_CONFIG_HOME=wl + "/home/.config",
                   WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1", LANG="C.UTF-8")
        log_path = os.path.join(self.tmp, "sway.log")
        with open(log_path, "w") as log:
            self.sway = subprocess.Popen(["sway", "-c", wl + "/sway.conf"], cwd=wl, stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=subprocess.STDOUT, env=env, **self.as_user())

        # Its IPC socket and its Wayland socket (wayland-1, not wayland-1.lock).
        def sockets():
            ipc = sorted(glob.glob(wl + "/sway-ipc.*.sock"))
            display = sorted(glob.glob(wl + "/wayland-?") + glob.glob(wl + "/wayland-??"))
            return ipc and display and (ipc[0], display[0])

        found = wait_until(sockets)
        if not found:
            sys.stderr.write(read(log_path))
            raise stuck("sway did not start")
        env.update(SWAYSOCK=found[0], WAYLAND_DISPLAY=os.path.basename(found[1]))
        self.wl_env = env

    def wl_rect(self, pid):
        """The rectangle of the window of process PID (x, y, width, height), from sway's tree."""
        got = self.call(["swaymsg", "-t", "get_tree"], wayland=True, check=False)
        if got.returncode != 0:
            return None

        def walk(node):
            if node.get("pid") == pid:
                r = node["rect"]
                return r["x"], r["y"], r["width"], r["height"]
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                found = walk(child)
                if found:
                    return found
            return None

        try:
            return walk(json.loads(got.stdout))
        except ValueError:
            return None

    # ---- Commands ----

    def call(self, argv, wayland=False, check=True, output=None):
        """Runs a command of the display side to its end, within X_TIMEOUT; its output as
        text, or into the file OUTPUT. With CHECK, one that fails raises Stuck."""
        extra = dict(env=self.wl_env, **self.as_user()) if wayland else dict(env=self.env)
        try:
            if output is None:
                got = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                     errors="replace", timeout=TIMEOUT, **extra)
            else:
                with open(output, "wb") as f:
                    got = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=f, stderr=subprocess.PIPE,
                                         text=True, errors="replace", timeout=TIMEOUT, **extra)
        except subprocess.TimeoutExpired:
            if check:
                raise stuck("%s did not finish" % argv[0])
            return subprocess.CompletedProcess(argv, 1, "", "")
        if check and got.returncode != 0:
            raise stuck("%s failed: %s" % (argv[0], (got.stderr or "").strip()))
        return got

    # ---- Emulators ----

    def emulator_command(self, name, shell, columns, rows):
        """The command line of each emulator we know, running the shell's command SHELL
        (a list) at COLUMNS x ROWS, and the window class to find its window by."""
        size = "%dx%d" % (columns, rows)
        dark = ["-bg", "black", "-fg", "grey"]
        xterm = ["xterm", "-geometry", size + "+0+0", "-fa", FONT, "-fs", "11"]
        if name == "xterm":
            return xterm + dark + ["-title", "zol-x", "-e"] + shell, None
        if name == "xterm-light":  # its own black on white
            return xterm + ["-title", "zol-x", "-e"] + shell, None
        if name == "xterm-vt340":
            return ["xterm", "-ti", "vt340"] + xterm[1:] + dark + ["-title", "zol-x", "-e"] + shell, None
        if name == "sakura":  # it splits its command line as a shell would
            return ["sakura", "-c", str(columns), "-r", str(rows), "-f", FONT + " 11", "-x", shlex.join(shell)], None
        if name == "urxvt":
            return (["urxvt", "-geometry", size + "+0+0", "-fn", "xft:%s:pixelsize=15" % FONT] + dark
                    + ["+sb", "-title", "zol-x", "-e"] + shell, None)
        if name == "mlterm":
            return ["mlterm", "-g", size + "+0+0", "-T", "zol-x", "-e"] + shell, None
        if name == "tmux":  # tmux 3.3a inside xterm: what a user of tmux sees
            conf = os.path.join(self.tmp, "tmux.conf")
            self.write(conf, "set -g status off\nset -g default-terminal tmux-256color\n")
            return (xterm + dark + ["-title", "zol-x", "-e", "tmux", "-L", self.tmux, "-f", conf, "new-session"]
                    + shell, None)
        # The emulators below keep their own default colours and font (monospace, which is
        # DejaVu Sans Mono here), as a new user of each would see them.
        if name == "kitty":
            return (["kitty", "--config", "NONE", "-o", "initial_window_width=%dc" % columns,
                     "-o", "initial_window_height=%dc" % rows, "-o", "remember_window_size=no",
                     "-o", "enable_audio_bell=no"] + shell, "kitty")
        if name in ("konsole", "konsole-light"):
            # The window's size in cells comes from the profile; konsole keeps the last
            # window's size in its settings, which are made anew. konsole-light has its
            # light colour scheme.
            self.write(self.env["XDG_CONFIG_HOME"] + "/konsolerc",
                       "[Desktop Entry]\nDefaultProfile=zol.profile\n\n[KonsoleWindow]\nShowMenuBarByDefault=false\n")
            profile = "[General]\nName=zol\nParent=FALLBACK/\nTerminalColumns=%d\nTerminalRows=%d\n" % (columns, rows)
            if name == "konsole-light":
                profile += "[Appearance]\nColorScheme=BlackOnWhite\n"
            self.write(self.env["XDG_DATA_HOME"] + "/konsole/zol.profile", profile)
            return ["konsole", "--nofork", "--hide-menubar", "--hide-tabbar", "-e"] + shell, "konsole"
        if name == "alacritty":
            return (["alacritty", "-o", "window.dimensions.columns=%d" % columns,
                     "-o", "window.dimensions.lines=%d" % rows, "-e"] + shell, "Alacritty")
        if name == "zutty":  # its default font is not installed here: it aborts without -font
            return ["zutty", "-font", "DejaVuSansMono", "-geometry", size, "-e"] + shell, "zutty"
        if name == "foot":
            return ["foot", "--font=%s:size=11" % FONT, "--window-size-chars=" + size] + shell, None
        raise stuck("unknown emulator '%s'" % name)

    def run(self, emulator, program, columns=None, rows=None, suffix="", after_lines=0):
        """Starts EMULATOR with PROGRAM in a fresh folder, once it shows the asked size and
        its cells have been found in its picture (Run.cells, also kept in cells.json):
        the Run, or Stuck. AFTER_LINES lines of the shell's own follow the program's end."""
        self.stop()
        run = Run(self, emulator, program, columns or COLUMNS, rows or ROWS, suffix)
        self.current = run
        run.start(after_lines)
        return run

    def stop(self):
        """Ends the last run: the program with the shell around it (a program left at a
        prompt outlives its emulator), then the emulator, each by the process id we know."""
        if self.current is not None:
            self.current.stop()
            self.current = None


class Run:
    """One emulator with one program in it, and what has been read of its output."""

    def __init__(self, session, emulator, program, columns, rows, suffix):
        self.x, self.emulator, self.program = session, emulator, program
        self.columns, self.rows = columns, rows
        self.folder = os.path.join(session.tmp, "run-%s-%s%s" % (emulator, program, suffix))
        self.proc = self.window = None
        self.old_windows = set()
        self.wayland = False
        self.cells = None
        self.log_mark, self.quiet_size, self.new_text = 0, 0, ""

    def path(self, name):
        return os.path.join(self.folder, name)

    def start(self, after_lines):
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        binary = os.path.join(self.x.build, self.program, self.program)
        if not os.access(binary, os.X_OK):
            sys.exit("binary %s is missing: build first" % binary)
        shell_script = os.path.join(TOOLS, "xshell.sh")
        self.wayland = self.emulator in WAYLAND
        if self.wayland:
            self.x.wayland()
            # Copies the unprivileged user can read and run.
            copies = []
            for source in (binary, shell_script):
                copies.append(shutil.copy(source, os.path.join(self.x.tmp, "bin")))
                os.chmod(copies[-1], 0o755)
            binary, shell_script = copies
            self.x.own(self.folder)
        shell = ["bash", shell_script, self.folder, str(self.rows), str(self.columns), binary, str(after_lines)]
        argv, window_class = self.x.emulator_command(self.emulator, shell, self.columns, self.rows)
        env = dict(env=self.x.wl_env, **self.x.as_user()) if self.wayland else dict(env=self.x.env)
        if not self.wayland:  # windows left by earlier runs are never this run's
            self.old_windows = {w for how in ("--name", "--class") for w in self.x.call(
                ["xdotool", "search", "--onlyvisible", how, ""], check=False).stdout.split()}
        with open(self.path("emulator.log"), "w") as log:
            self.proc = subprocess.Popen(argv, cwd=self.folder, stdin=subprocess.DEVNULL, stdout=log,
                                         stderr=subprocess.STDOUT, **env)
        self.window = wait_until(lambda: self.find_window(window_class), pause=0.2)
        if not self.window:
            ended = self.proc.poll()
            last = read(self.path("emulator.log")).strip().split("\n")[-1]
            raise stuck("%s opened no window (%s%s)" % (self.emulator, "it is running" if ended is None else
                                                        "it ended with status %d" % ended, ": " + last if last else ""))
        if not self.wayland:
            self.x.call(["xdotool", "windowfocus", "--sync", self.window], check=False)
            # With no window manager the keys go where the pointer is: it rests in the window's
            # bottom-right corner, away from toolbar buttons whose tooltips would cover the text.
            width, height = self.geometry()
            self.x.call(["xdotool", "mousemove", "--window", self.window,
                         str(width - 3 if width > 4 else 1), str(height - 3 if height > 4 else 1)], check=False)
        if not wait_until(lambda: os.path.exists(self.path("marked"))):
            raise stuck("the shell in %s never started" % self.emulator)
        size = read(self.path("size")).strip()
        if size != "%d %d" % (self.rows, self.columns):
            raise stuck("%s opened %s (rows columns), not %d %d" % (self.emulator, size, self.rows, self.columns))
        time.sleep(0.5)  # the emulator paints the marks
        self.cells = self.find_cells()
        with open(self.path("go"), "w"):
            pass

    def find_window(self, window_class):
        if self.wayland:
            return self.x.wl_rect(self.proc.pid)  # the process started is the emulator

        def search(*how):
            got = self.x.call(["xdotool", "search", "--onlyvisible"] + list(how), check=False)
            found = [w for w in got.stdout.split() if w not in self.old_windows]
            return found[-1] if found else None

        if window_class:
            return search("--class", window_class)
        return search("--pid", str(self.proc.pid)) or search("--name", "zol-x|bash|sakura")

    def geometry(self):
        """The X window's width and height in pixels."""
        got = self.x.call(["xdotool", "getwindowgeometry", "--shell", self.window], check=False)
        values = dict(re.findall(r"^(WIDTH|HEIGHT)=([0-9]+)$", got.stdout, re.M))
        return int(values.get("WIDTH", 0)), int(values.get("HEIGHT", 0))

    def find_cells(self):
        """The cells from a picture of the marks; an emulator slow to paint them is
        pictured again, a little later each time, for up to X_TIMEOUT seconds."""
        deadline, pause = time.monotonic() + TIMEOUT, 0.5
        while True:
            try:
                self.shot(self.path("marks.png"), raw=True)
                cells = shotcheck.find_grid(self.path("marks.png"), self.columns, self.rows)
                with open(self.path("cells.json"), "w") as f:
                    json.dump(cells, f)
                return cells
            except (Stuck, ValueError, OSError) as e:
                why = e
            if time.monotonic() >= deadline:
                raise stuck("the marks of the first and the last cell were not found in %s (%s)" % (self.emulator, why))
            time.sleep(pause)
            pause = min(pause * 2, 4)

    def stop(self):
        pid = read(self.path("shell.pid")).strip()
        if pid.isdigit():
            kill_tree(int(pid))
            os.remove(self.path("shell.pid"))
        end_process(self.proc)
        self.proc = None
        # A process the emulator forked and left behind (konsole's children have been seen
        # hung after its fork) keeps its connection to the server, and with it the window.
        # (The shell and its children, ended above, may take a moment.)
        if not wait_until(lambda: not processes_naming(self.folder), timeout=3):
            left = processes_naming(self.folder)
            print("%s left behind, killed: %s" % (self.emulator, " ".join(
                "%s(%d)" % (read("/proc/%d/comm" % pid).strip(), pid) for pid in left)), file=sys.stderr)
            for pid in left:
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            wait_until(lambda: not processes_naming(self.folder), timeout=10)
        # The server may list the window of an emulator that has ended for a while: the
        # next run must not take it for its own.
        if not self.wayland and self.window:
            if not wait_until(lambda: self.x.call(["xwininfo", "-id", self.window], check=False).returncode != 0):
                print("the window of %s outlived it" % self.emulator, file=sys.stderr)
            self.window = None
        if self.emulator == "tmux":
            self.x.call(["tmux", "-L", self.x.tmux, "kill-server"], check=False)
            # The server leaves its socket behind.
            socket = os.path.join(os.environ.get("TMUX_TMPDIR", "/tmp"), "tmux-%d" % os.getuid(), self.x.tmux)
            if os.path.exists(socket):
                os.remove(socket)

    # ---- The program's output ----

    def log(self):
        return read(self.path("log"), "rb")

    def log_size(self):
        try:
            return os.path.getsize(self.path("log"))
        except OSError:
            return 0

    def log_text(self):
        """What the program wrote so far, without escape sequences (bytes)."""
        return strip(self.log())

    def wrote(self, text):
        return text.encode() in self.log_text()

    def wait_log(self, text, timeout=None):
        """Waits until the program has written TEXT."""
        if not wait_until(lambda: self.wrote(text), timeout):
            raise stuck("the program never wrote '%s'" % text)
        time.sleep(0.3)  # the emulator paints what it read

    def quiet(self, ticks=5):
        """Waits until the program has written nothing for TICKS tenths of a second,
        leaving the size of its output then in quiet_size."""
        deadline = time.monotonic() + TIMEOUT
        self.quiet_size, quiet = self.log_size(), 0
        while quiet < ticks:
            if time.monotonic() >= deadline:
                raise stuck("the program never went quiet")
            time.sleep(0.1)
            size = self.log_size()
            if size == self.quiet_size:
                quiet += 1
            else:
                quiet, self.quiet_size = 0, size

    def prompt(self):
        """Waits for the program to write something new and then go quiet, as it does when
        it waits at a prompt. Waiting for the prompt's words alone is not enough: the
        renderer sends only what changed, so a prompt shown again may not be written
        again. new_text is then what was written since the previous call, as text."""
        if not wait_until(lambda: self.log_size() > self.log_mark):
            raise stuck("the program wrote nothing more")
        self.quiet(4)
        self.new_text = strip(self.log()[self.log_mark:]).decode("utf-8", "replace")
        self.log_mark = self.quiet_size

    def reply(self, text):
        """Types TEXT and Enter; the echo of TEXT does not count as the program's next output."""
        if text:
            self.type(text)
            time.sleep(0.3)
            self.log_mark = self.log_size()
        self.keys("Return")

    def answer(self, text):
        """reply at the next prompt."""
        self.prompt()
        self.reply(text)

    # ---- Keys ----

    def wtype(self, *args):
        # wtype makes a new virtual keyboard each time, and a key sent at once can be lost
        # while the emulator takes its keymap (3 in 20 were, here): it waits a moment first.
        self.x.call(["wtype", "-s", "50"] + list(args), wayland=True)

    def keys(self, *names):
        """xdotool key names (Return, Up, Prior, space, ctrl+c), each pressed in turn."""
        if not self.wayland:
            self.x.call(["xdotool", "key", "--delay", "60"] + list(names))
            return
        args = []
        for key in names:
            if key.startswith("ctrl+"):
                args += ["-M", "ctrl", "-k", key[5:], "-m", "ctrl", "-s", "60"]
            else:
                args += ["-k", key, "-s", "60"]
        self.wtype(*args)

    def repeat(self, key, count, delay=10):
        """Presses KEY COUNT times, DELAY milliseconds apart."""
        if count <= 0:
            return
        if self.wayland:
            self.wtype(*["-k", key, "-s", str(delay)] * count)
        else:
            self.x.call(["xdotool", "key", "--delay", str(delay), "--repeat", str(count), key])

    def type(self, text):
        if self.wayland:
            self.wtype("-d", "60", "--", text)
        else:
            self.x.call(["xdotool", "type", "--delay", "60", "--", text])

    # ---- The window ----

    def tty_size(self):
        """The rows and columns of the terminal the shell runs in."""
        try:
            fd = os.open(read(self.path("tty")).strip(), os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        except OSError:
            return None
        try:
            return struct.unpack("hhhh", fcntl.ioctl(fd, termios.TIOCGWINSZ, bytes(8)))[:2]
        except OSError:
            return None
        finally:
            os.close(fd)

    def resize(self, columns, rows):
        """Makes the window that many cells, by the cell size read at the start, and waits
        until its terminal has that size."""
        dw = int((columns - self.columns) * self.cells["cw"] + 0.5)
        dh = int((rows - self.rows) * self.cells["ch"] + 0.5)
        if self.wayland:
            rect = self.x.wl_rect(self.proc.pid)
            if rect is None:
                raise stuck("sway does not show the window of %s" % self.emulator)
            # sway grows a floating window about its middle: it is put back in the corner.
            self.x.call(["swaymsg", "[pid=%d] resize set width %d px height %d px, move position 0 0"
                         % (self.proc.pid, rect[2] + dw, rect[3] + dh)], wayland=True, check=False)
        else:
            width, height = self.geometry()
            self.x.call(["xdotool", "windowsize", self.window, str(width + dw), str(height + dh)], check=False)
        self.columns, self.rows = columns, rows
        if not wait_until(lambda: self.tty_size() == (rows, columns)):
            raise stuck("the window did not become %d x %d cells" % (columns, rows))
        # The cells stay where they were; there are more of them.
        self.cells.update(columns=columns, rows=rows)
        with open(self.path("cells.json"), "w") as f:
            json.dump(self.cells, f)

    def shot(self, path, raw=False):
        """The emulator's window as a PNG with an 8-bit palette, for people to look at; the
        picture as taken, with every colour, stays in the run's folder for measuring: its
        path is returned. With RAW, PATH gets the picture as taken."""
        taken = self.path("shot-" + os.path.basename(path))
        if self.wayland:
            rect = self.x.wl_rect(self.proc.pid)
            if rect is None:
                raise stuck("sway does not show the window of %s" % self.emulator)
            self.x.call(["grim", "-g", "%d,%d %dx%d" % rect, "-"], wayland=True, output=taken)
        elif self.x.call(["import", "-window", self.window, taken], check=False).returncode != 0:
            self.x.call(["import", "-window", "root", taken])
        if raw:
            shutil.copy(taken, path)
        else:
            self.x.call(["convert", taken, "-colors", "64", "-define", "png:compression-level=9", "-strip",
                         "PNG8:" + path])
        return taken

    # ---- The end ----

    def wait_end(self):
        """Waits until the program has ended: its exit status."""
        if not wait_until(lambda: filled(self.path("stty"))):
            raise stuck("the program did not end")
        return read(self.path("status")).strip()

    def stty(self):
        """The settings the program left its terminal in, as the words of `stty -a`."""
        return re.split(r"[ ;\n]+", read(self.path("stty")))

    def after(self):
        """Types a line at the shell's "after>" prompt: whether it arrived as typed."""
        time.sleep(0.3)
        try:
            self.type("typed ok")
            self.keys("Return")
        except Stuck:
            return False
        return bool(wait_until(lambda: filled(self.path("after")))) and \
            read(self.path("after")).rstrip("\n") == "typed ok"
