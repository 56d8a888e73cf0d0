#!/usr/bin/python3
"""The Linux console check: the programs on the kernel's own console, in a virtual machine.

    linuxconsole.py BUILD_FOLDER OUTPUT_FOLDER

Debian's kernel (the image package that linux-image-amd64 depends on, fetched with
apt-get download and kept in $ZOL_CONSOLE_CACHE, /var/cache/zol-linux-console by default)
boots under QEMU with a small initramfs: busybox, the five programs and the libraries they
load, the terminfo entry "linux" and libfaketime. It boots twice: in VGA text mode
(`-vga std`, `nomodeset vga=normal`: the console's colour VGA text screen, 80x25) and on
the framebuffer console (the bochs-drm module and its DRM helpers loaded from the
initramfs). In each, every case is typed on tty1's busybox shell as a person would, with
keys through the emulated PS/2 keyboard (QMP input-send-event). A small agent in the
guest, on the second serial port, reads tty1's cells from /dev/vcsa1 (glyph index and
attribute) and /dev/vcsu1 (code point), and the results a wrapper leaves when a program
ends: its exit status and the terminal's settings before and after it (`stty -g`).

Each screen is checked against what the program meant to show after the same keys: the
program run in-process on the fake platform (tools/console_screens.cpp) says which glyph
and which colours each cell has and where the cursor waits. A glyph cell must show that
glyph (the font's own, never its stand-in) in exactly those colours; a blank its
background; the blank under a waiting cursor the prompt's foreground, in which the
console draws the cursor; cells beyond 80x25 blank. LINOVARE's pixel screen is checked
against the pixels drawn: every part of a mosaic cell lit where a pixel under it is, in
that pixel's colour, dark elsewhere, in glyphs the console font has. FISCORA's report on
/dev/lp0 must be the bytes meant, CALIBRO's ondl.dat the texts typed; every program must
end with status 0 and the terminal's settings as they were. The cases of SMALL start a
program on a console made smaller than 80x25 (QOD at 60x20): it must show the notice to
enlarge it (the size needed, the size now, the way out) and not its picture; a Ctrl+C typed
then must wait, unseen by the program, until the console is 80x25 again, and then bring the
break end. A picture of the screen (QMP screendump) is kept for each screen checked, and
results.md.

KVM is used where a guest really runs on it, TCG otherwise. Environment:
    CONSOLE_MODES="text fb"     the modes to boot
    CONSOLE_CASES="qod ..."     the cases to run (of CASES and SMALL)
    CONSOLE_ACCEL=kvm|tcg       skips the trial of KVM
    CONSOLE_TIMEOUT=SECONDS     how long a screen may take to show (default 60)
    CONSOLE_BINARIES=FOLDER     the programs from another build (the screens meant still
                                come from BUILD_FOLDER)

Prints one line for each case and exits 1 when any check failed.
"""

import base64
import fcntl
import gzip
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

CACHE = os.environ.get("ZOL_CONSOLE_CACHE", "/var/cache/zol-linux-console")
TIMEOUT = float(os.environ.get("CONSOLE_TIMEOUT", "60"))
PROGRAMS = ["qod", "fiscora", "kartos", "calibro", "linovare"]
# The clock KARTOS and QOD see, frozen (libfaketime): the deal and the date are the ones
# the in-process run gets from the same clock.
FROZEN = "1999-12-31 12:00:00"
FROZEN_HUNDREDTHS = 12 * 360000


def log(*words):
    print("linux-console:", *words, flush=True)


# ---- The kernel ----


def kernel():
    """The kernel image and its modules folder, from the cache or fetched anew. One run at
    a time fills the cache."""
    os.makedirs(CACHE, exist_ok=True)
    with open(os.path.join(CACHE, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        return cached_kernel()


def cached_kernel():
    depends = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True, text=True).stdout
    names = re.findall(r"Depends: (linux-image-\S+)", depends)
    if not names:
        subprocess.run(["apt-get", "update", "-qq"], check=True)
        depends = subprocess.run(["apt-cache", "depends", "linux-image-amd64"], capture_output=True, text=True).stdout
        names = re.findall(r"Depends: (linux-image-\S+)", depends)
    if not names:
        raise SystemExit("linux-console: apt knows no linux-image-amd64")
    name = names[0]
    tree = os.path.join(CACHE, name)
    if not os.path.isdir(os.path.join(tree, "boot")):
        debs = [f for f in os.listdir(CACHE) if f.startswith(name + "_") and f.endswith(".deb")]
        if not debs:
            log("fetching", name)
            # As root into root's folder: apt's download user could not write there.
            subprocess.run(["apt-get", "download", "-q", "-o", "APT::Sandbox::User=root", name], cwd=CACHE,
                           check=True, stdout=subprocess.DEVNULL)
            debs = [f for f in os.listdir(CACHE) if f.startswith(name + "_") and f.endswith(".deb")]
        # Only this kernel's package is kept.
        for f in os.listdir(CACHE):
            if f.startswith("linux-image-") and not f.startswith(name + "_") and f != name:
                path = os.path.join(CACHE, f)
                shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
        part = tree + ".part"
        shutil.rmtree(part, ignore_errors=True)
        subprocess.run(["dpkg-deb", "-x", os.path.join(CACHE, debs[0]), part], check=True)
        os.rename(part, tree)
    image = [f for f in os.listdir(os.path.join(tree, "boot")) if f.startswith("vmlinuz-")][0]
    modules = os.path.join(tree, "lib", "modules", image[len("vmlinuz-"):])
    return os.path.join(tree, "boot", image), modules


def module_files(modules, wanted):
    """The module files for the names wanted and what they depend on, in loading order."""
    files = {}
    for root, _, names in os.walk(modules):
        for n in names:
            if n.endswith(".ko"):
                files[n[:-3].replace("-", "_")] = os.path.join(root, n)

    def depends(name):
        with open(files[name], "rb") as f:
            m = re.search(rb"depends=([^\0]*)\0", f.read())
        return [d.decode().replace("-", "_") for d in m.group(1).split(b",") if d] if m else []

    order = []

    def add(name):
        for d in depends(name):
            add(d)
        if name not in order:
            order.append(name)

    for w in wanted:
        add(w)
    return [files[n] for n in order]


# ---- The initramfs ----

INITTAB = """\
::sysinit:/etc/rc
tty1::respawn:-/bin/sh
ttyS1::respawn:/bin/agent
"""

RC = """\
#!/bin/sh
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
mount -t tmpfs tmp /tmp
mkdir -p /work
for m in /modules/lp/*.ko; do insmod "$m"; done
if grep -q zolmode=fb /proc/cmdline; then
  for m in /modules/fb/*.ko; do insmod "$m"; done
  # The framebuffer console takes tty1 over from the VGA text screen.
  n=0
  while [ ! -e /dev/fb0 ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n + 1)); done
fi
echo 0 >/proc/sys/kernel/printk
"""

PROFILE = """\
export PATH=/bin:/zol TERM=linux HOME=/work
cd /work
PS1='$ '
"""

# zrun PROGRAM: the program on this terminal, in /work; then its exit status and the
# terminal's settings before and after, for the agent. KARTOS and QOD see a frozen clock.
WRAPPER = """\
#!/bin/sh
rm -f /tmp/result
before=$(stty -g)
echo "$1" >/tmp/started
case $1 in
  kartos|qod) LD_PRELOAD=/faketime/libfaketime.so.1 FAKETIME="%s" FAKETIME_DONT_FAKE_MONOTONIC=1 /zol/$1 ;;
  *) /zol/$1 ;;
esac
status=$?
{ echo "status $status"; echo "before $before"; echo "after $(stty -g)"; stty -a; } >/tmp/result.part
mv /tmp/result.part /tmp/result
""" % FROZEN

# The agent: one command a line on the second serial port, each answer ended by a line
# holding only a dot.
AGENT = """\
#!/bin/sh
stty raw -echo
echo ready
echo .
while read -r command argument; do
  case $command in
    screen) cat /dev/vcsa1 /dev/vcsu1 | gzip -1 | base64 ;;
    result) cat /tmp/result 2>/dev/null ;;
    started) cat /tmp/started 2>/dev/null ;;
    keys) sed -n 's/^ *1: *\\([0-9]*\\).*/\\1/p' /proc/interrupts ;;
    file) base64 "$argument" 2>/dev/null ;;
    sh) sh -c "$argument" 2>&1 ;;
  esac
  echo .
done
"""


def libraries(binaries):
    """Every shared library the binaries load, with the dynamic loader."""
    found = set()
    for b in binaries:
        out = subprocess.run(["ldd", b], capture_output=True, text=True).stdout
        for line in out.splitlines():
            m = re.search(r"(/\S+) \(0x", line)
            if m:
                found.add(m.group(1))
    return sorted(found)


def initramfs(build, modules, out):
    root = tempfile.mkdtemp(prefix="zol-console-root.")
    try:
        def put(path, data, mode=0o644):
            full = root + path
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if os.path.lexists(full):
                os.remove(full)
            with open(full, "w" if isinstance(data, str) else "wb") as f:
                f.write(data)
            os.chmod(full, mode)

        def copy(source, path=None):
            full = root + (path or source)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            shutil.copy2(os.path.realpath(source), full)

        for d in ("proc", "sys", "dev", "tmp", "work", "etc", "zol"):
            os.makedirs(os.path.join(root, d), exist_ok=True)
        copy("/bin/busybox", "/bin/busybox")
        applets = subprocess.run(["/bin/busybox", "--list"], capture_output=True, text=True).stdout.split()
        for a in applets:
            if not os.path.exists(root + "/bin/" + a):
                os.symlink("busybox", root + "/bin/" + a)
        os.symlink("bin/busybox", root + "/init")
        put("/etc/inittab", INITTAB)
        put("/etc/rc", RC, 0o755)
        put("/etc/profile", PROFILE)
        put("/bin/zrun", WRAPPER, 0o755)
        put("/bin/agent", AGENT, 0o755)
        programs = os.environ.get("CONSOLE_BINARIES", build)
        binaries = [os.path.join(programs, p, p) for p in PROGRAMS]
        for b in binaries:
            copy(b, "/zol/" + os.path.basename(b))
        faketime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
        copy(faketime, "/faketime/libfaketime.so.1")
        for lib in libraries(binaries + [faketime]):
            copy(lib)
        copy("/lib/terminfo/l/linux", "/usr/share/terminfo/l/linux")
        for i, f in enumerate(module_files(modules, ["parport_pc", "lp"])):
            copy(f, "/modules/lp/%02d-%s" % (i, os.path.basename(f)))
        for i, f in enumerate(module_files(modules, ["bochs"])):
            copy(f, "/modules/fb/%02d-%s" % (i, os.path.basename(f)))
        names = subprocess.run(["find", "."], cwd=root, capture_output=True, check=True).stdout
        archive = subprocess.run(["cpio", "--quiet", "-o", "-H", "newc", "--owner", "0:0"], cwd=root, input=names,
                                 capture_output=True, check=True).stdout
        with open(out, "wb") as f:
            f.write(gzip.compress(archive, 1))
    finally:
        shutil.rmtree(root, ignore_errors=True)


# ---- The virtual machine ----


class Guest:
    def __init__(self, image, initrd, mode, folder, accel):
        self.folder = folder
        self.mode = mode
        sockets = tempfile.mkdtemp(prefix="zol-console.")
        self.sockets = sockets
        qmp, agent = os.path.join(sockets, "qmp"), os.path.join(sockets, "agent")
        append = "console=ttyS0 consoleblank=0 zolmode=" + mode
        if mode == "text":
            append += " nomodeset vga=normal"
        self.printer = os.path.join(folder, mode + "-lp0.bin")
        command = ["qemu-system-x86_64", "-accel", accel, "-m", "512", "-smp", "1", "-vga", "std",
                   "-display", "none", "-no-reboot", "-kernel", image, "-initrd", initrd, "-append", append,
                   "-qmp", "unix:%s,server=on,wait=off" % qmp,
                   "-serial", "file:" + os.path.join(folder, mode + "-kernel.log"),
                   "-serial", "unix:%s,server=on,wait=off" % agent,
                   "-chardev", "file,id=lp,path=" + self.printer, "-parallel", "chardev:lp"]
        self.started = time.monotonic()
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL,
                                        stdout=open(os.path.join(folder, mode + "-qemu.log"), "w"),
                                        stderr=subprocess.STDOUT)
        self.qmp = self._connect(qmp)
        self.qmp_file = self.qmp.makefile("rb")
        self.qmp_file.readline()  # the greeting
        self.command("qmp_capabilities")
        self.agent = self._connect(agent)
        self.agent_file = self.agent.makefile("rb")

    def _connect(self, path):
        deadline = time.monotonic() + 30
        while True:
            if self.process.poll() is not None:
                raise RuntimeError("QEMU ended (status %d)" % self.process.returncode)
            try:
                s = socket.socket(socket.AF_UNIX)
                s.connect(path)
                return s
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)

    def command(self, name, **arguments):
        message = {"execute": name}
        if arguments:
            message["arguments"] = arguments
        self.qmp.sendall(json.dumps(message).encode() + b"\n")
        while True:
            line = self.qmp_file.readline()
            if not line:
                raise RuntimeError("QMP closed")
            reply = json.loads(line)
            if "return" in reply:
                return reply["return"]
            if "error" in reply:
                raise RuntimeError("QMP %s: %s" % (name, reply["error"]))

    def ask(self, line, timeout=30):
        """One agent command; its answer's lines."""
        self.agent.settimeout(timeout)
        self.agent.sendall(line.encode() + b"\n")
        lines = []
        while True:
            l = self.agent_file.readline()
            if not l:
                raise RuntimeError("the agent went away")
            l = l.rstrip(b"\r\n")
            if l == b".":
                return lines
            lines.append(l)

    def wait_ready(self, timeout):
        """Waits until the agent answers; returns the seconds since QEMU started."""
        self.agent.settimeout(timeout)
        while True:
            l = self.agent_file.readline()
            if not l:
                raise RuntimeError("the agent went away")
            if l.strip() == b"ready":
                self.agent_file.readline()
                self.sent = self.read = self.keyboard_read()
                return time.monotonic() - self.started

    def screen(self):
        data = gzip.decompress(base64.b64decode(b"".join(self.ask("screen"))))
        rows, columns, x, y = data[0], data[1], data[2], data[3]
        n = rows * columns
        cells = data[4 : 4 + 2 * n]
        points = data[4 + 2 * n : 4 + 6 * n]
        return Screen(rows, columns, x, y, cells, points)

    def key(self, *qcodes):
        """Presses the keys in order and lets them go in the opposite order; with Alt and
        keypad digits, Alt is held while each digit is pressed and let go."""
        def event(q, down):
            self.sent += 2 if q in EXTENDED else 1  # the scan code bytes the guest reads
            return {"type": "key", "data": {"down": down, "key": {"type": "qcode", "data": q}}}

        if qcodes[0] == "alt" and qcodes[-1].startswith("kp_"):
            events = [event("alt", True)]
            for q in qcodes[1:]:
                events += [event(q, True), event(q, False)]
            events.append(event("alt", False))
        else:
            events = [event(q, True) for q in qcodes] + [event(q, False) for q in reversed(qcodes)]
        self.command("input-send-event", events=events)

    def keyboard_read(self):
        """The scan code bytes the guest has read: its keyboard interrupts."""
        return int(self.ask("keys")[0])

    def type(self, script, pause=0.002):
        """Types a key script. The emulated keyboard holds 16 bytes and drops what comes
        beyond, so no more than a few keys go out ahead of what the guest has read."""
        for keys in presses(script):
            if self.sent - self.read > 8:
                deadline = time.monotonic() + TIMEOUT
                while True:
                    self.read = self.keyboard_read()
                    if self.sent - self.read <= 2 or time.monotonic() > deadline:
                        break
                    time.sleep(0.005)
                self.sent = max(self.sent, self.read)
            self.key(*keys)
            # A person's Esc stands alone: the next key comes later than a sequence's would.
            time.sleep(0.3 if keys == ["esc"] else pause)

    def screendump(self, path):
        self.command("screendump", filename=path, format="png")

    def stop(self):
        try:
            self.command("quit")
        except Exception:
            pass
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        shutil.rmtree(self.sockets, ignore_errors=True)


# ---- Keys ----

# The keys whose scan codes take a prefix byte.
EXTENDED = {"up", "down", "left", "right", "home", "end", "pgup", "pgdn", "insert", "delete"}
# The fake terminal's key names (console/platform/fake) as keys of the PC keyboard.
NAMED = {"enter": ["ret"], "bksp": ["backspace"], "tab": ["tab"], "esc": ["esc"], "space": ["spc"],
         "up": ["up"], "down": ["down"], "left": ["left"], "right": ["right"], "home": ["home"],
         "end": ["end"], "pgup": ["pgup"], "pgdn": ["pgdn"], "ins": ["insert"], "del": ["delete"],
         "lt": ["shift", "comma"], "s-tab": ["shift", "tab"]}
PLAIN = {" ": "spc", "-": "minus", "=": "equal", "[": "bracket_left", "]": "bracket_right", ";": "semicolon",
         "'": "apostrophe", "`": "grave_accent", "\\": "backslash", ",": "comma", ".": "dot", "/": "slash"}
SHIFTED = {"!": "1", "@": "2", "#": "3", "$": "4", "%": "5", "^": "6", "&": "7", "*": "8", "(": "9", ")": "0",
           "_": "minus", "+": "equal", "{": "bracket_left", "}": "bracket_right", ":": "semicolon",
           '"': "apostrophe", "~": "grave_accent", "|": "backslash", "<": "comma", ">": "dot", "?": "slash"}


def presses(script):
    """The key presses of a key script: each a list of qcodes held together. A character
    outside ASCII is typed as Alt with its code on the keypad, as the console reads it."""
    out = []
    i = 0
    while i < len(script):
        ch = script[i]
        if ch == "<":
            end = script.index(">", i)
            name = script[i + 1 : end]
            i = end + 1
            if name in NAMED:
                out.append(NAMED[name])
            elif len(name) == 3 and name[1] == "-" and name[0] in "ca":
                out.append(["ctrl" if name[0] == "c" else "alt"] + presses(name[2])[0])
            else:
                raise ValueError("unknown key name: " + name)
            continue
        i += 1
        if "a" <= ch <= "z" or "0" <= ch <= "9":
            out.append([ch])
        elif "A" <= ch <= "Z":
            out.append(["shift", ch.lower()])
        elif ch in PLAIN:
            out.append([PLAIN[ch]])
        elif ch in SHIFTED:
            out.append(["shift", SHIFTED[ch]])
        elif ord(ch) > 127:
            out.append(["alt"] + ["kp_" + d for d in str(ord(ch))])
        else:
            raise ValueError("no key for %r" % ch)
    return out


class Screen:
    def __init__(self, rows, columns, x, y, cells, points):
        self.rows, self.columns, self.x, self.y = rows, columns, x, y
        self.cells, self.points = cells, points

    def glyph(self, row, column):  # 1-based
        return self.cells[2 * ((row - 1) * self.columns + column - 1)]

    def attribute(self, row, column):
        return self.cells[2 * ((row - 1) * self.columns + column - 1) + 1]

    def point(self, row, column):
        i = 4 * ((row - 1) * self.columns + column - 1)
        return int.from_bytes(self.points[i : i + 4], "little")

    def text(self, row):
        return "".join(chr(self.point(row, c)) for c in range(1, self.columns + 1)).rstrip()



# ---- What the program meant ----

# Each case: the program, the key steps (fake terminal key scripts) typed one at a time,
# each when the screen shows what the program meant before it, and what the in-process
# run's clock does. The console's default keymap sends Ctrl+Left, Ctrl+Right and
# Ctrl+End as the plain keys, so the editor's Ctrl+B, Ctrl+F and Ctrl+E stand for them.
FRAME = ["<space>" + "<up>" * 50 + "<left>" * 80 + "<space>", "<right>" * 159, "<down>" * 99, "<left>" * 159,
         "<up>" * 99]
DIAGONALS = ["<pgdn>" * 99 + "<pgup>" * 40 + "<home>" * 40 + "<end>" * 19]
CASES = {
    "qod": {"program": "qod", "clock": FROZEN_HUNDREDTHS, "steps": ["<enter>"]},
    "fiscora": {"program": "fiscora", "steps": [
        "<enter>", "450<enter>",
        "RENX<bksp>T<enter>", "1<enter>", "300<enter>",
        # Esc, Home, Del, Ins, Right, Tab, Ctrl+B, Ctrl+F and Ctrl+E on one description.
        "junk<esc>TEA<home><del>S<ins>P<right><tab>CUPS X<c-b><c-b><c-f><c-e>OK<enter>", "2<enter>", "75.5<enter>",
        "<enter>", "Y<enter>"]},
    "kartos": {"program": "kartos", "clock": FROZEN_HUNDREDTHS, "steps": [
        "<enter>", "10<enter>", "1<enter>", "2<enter>", "<enter>", "<enter>", "<enter>", "<enter>", "<c-c>", "x"],
        "again": True},
    "calibro": {"program": "calibro", "tick": 1, "steps": [
        "<enter>", "xwavf<bksp>es<home><del><end>!<enter>", "Ondara \u00e9 2<enter>"],
        "slow": {1: 10}},
    "linovare": {"program": "linovare", "steps": ["<enter>", "<enter>"] + FRAME + DIAGONALS + ["q"]},
}
# Cases on a console made smaller than 80x25 with stty: the program shows the notice's
# rows (the size needed and now, the way out) and none of its picture (the texts listed);
# Ctrl+C typed then waits until the console is 80x25 again, and then brings the break end.
SMALL = {
    "small": {"program": "qod", "columns": 60, "rows": 20, "picture": ["QOD COMPUTER", "continue"],
              "notice": ["Please enlarge the window to 80x25 (it is %(columns)dx%(rows)d).",
                         "Ctrl+C, then any key, ends the program.",
                         "Keys typed meanwhile are kept until then."],
              "after": "Hit any key to return to system"},
}


def meant(build, case):
    """The screens the program means to show before each step and after its end, and its end."""
    c = CASES[case]
    command = [os.path.join(os.path.abspath(build), "tools", "console_screens"), c["program"]]
    if "clock" in c:
        command += ["--clock", str(c["clock"])]
    if "tick" in c:
        command += ["--tick", str(c["tick"])]
    with tempfile.TemporaryDirectory() as folder:
        out = subprocess.run(command + c["steps"], cwd=folder, capture_output=True, text=True, check=True).stdout
    lines = [json.loads(l) for l in out.splitlines()]
    end = lines.pop()
    if end["steps"] != len(c["steps"]) or len(lines) != len(c["steps"]) + 1:
        raise SystemExit("linux-console: %s in-process took %d of %d steps in %d waits"
                         % (case, end["steps"], len(c["steps"]), len(lines) - 1))
    return lines, end


# ---- Checks ----

HALVES = {32: 0, 223: 1, 220: 2, 219: 3}  # code page 437: blank, upper, lower and full block
PIXEL_ATTRIBUTE = {1: 11, 2: 13, 3: 15}   # light cyan, light magenta, white on black


def text_problems(want, seen, rows=25, final=False):
    """What differs between the screen meant and the console's cells."""
    problems = []
    if seen.rows < 25 or seen.columns < 80:
        return ["the console is %dx%d" % (seen.columns, seen.rows)]
    cells = want["cells"]
    for r in range(1, rows + 1):
        for c in range(1, 81):
            byte, point, attribute = cells[(r - 1) * 80 + c - 1]
            g, u, a = seen.glyph(r, c), seen.point(r, c), seen.attribute(r, c)
            where = "%d,%d" % (r, c)
            if point == 32:
                if u != 32:
                    problems.append("%s should be blank: %r" % (where, chr(u)))
                elif a & 0xF0 != attribute & 0xF0:
                    problems.append("%s blank in background %d, not %d" % (where, a >> 4, attribute >> 4))
                continue
            if g != byte or u != point:
                problems.append("%s should be %r (glyph %d): %r (glyph %d)" % (where, chr(point), byte, chr(u), g))
            elif a != attribute:
                problems.append("%s %r in colours %02x, not %02x" % (where, chr(point), a, attribute))
    for r in range(1, seen.rows + 1):
        for c in range(1 if r > 25 else 81, seen.columns + 1):
            if seen.point(r, c) != 32 or seen.attribute(r, c) & 0xF0:
                problems.append("%d,%d beyond 80x25 is not blank" % (r, c))
                break
    if want["shape"] and not final:
        row, column = want["cursor"][0], min(want["cursor"][1], 80)
        if (seen.y + 1, seen.x + 1) != (row, column):
            problems.append("the cursor at %d,%d, not %d,%d" % (seen.y + 1, seen.x + 1, row, column))
        elif cells[(row - 1) * 80 + column - 1][1] == 32:
            fg, prompt = seen.attribute(row, column) & 15, want["cursorAttribute"] & 15
            if fg != prompt:
                problems.append("the cursor at %d,%d in colour %d, not the prompt's %d" % (row, column, fg, prompt))
    return problems


def mosaic_problems(want, seen):
    """The pixel screen as half blocks: as large as the screen allows, each half lit where a
    pixel under it is, in that pixel's colour, on black, in glyphs the font has."""
    columns, rows = min(seen.columns, 320), min(seen.rows, 100)
    pixels = want["pixels"]
    lit = {}
    colours = {}
    for y in range(200):
        for x in range(320):
            p = ord(pixels[y * 320 + x]) - 48
            if p:
                cx, part = x * columns // 320, y * rows * 2 // 200
                lit[(cx, part)] = True
                colours.setdefault((cx, part // 2), set()).add(p)
    problems = []
    for r in range(1, seen.rows + 1):
        for c in range(1, seen.columns + 1):
            g, u, a = seen.glyph(r, c), seen.point(r, c), seen.attribute(r, c)
            where = "%d,%d" % (r, c)
            if r > rows or c > columns:
                if u != 32:
                    problems.append("%s beyond the picture is not blank" % where)
                continue
            if g not in HALVES or chr(u) not in " \u2580\u2584\u2588":
                problems.append("%s is no half block: %r (glyph %d)" % (where, chr(u), g))
                continue
            mask = HALVES[g]
            for half in (0, 1):
                want_lit = lit.get((c - 1, (r - 1) * 2 + half), False)
                if want_lit != bool(mask & (1 << half)):
                    problems.append("%s %s half %s" % (where, ("upper", "lower")[half],
                                                       "dark where a pixel is lit" if want_lit else "lit where none is"))
            if mask and a & 0xF0:
                problems.append("%s on background %d" % (where, a >> 4))
            if mask and a & 15 not in [PIXEL_ATTRIBUTE[p] for p in colours.get((c - 1, r - 1), ())]:
                problems.append("%s in colour %d, which no pixel under it has" % (where, a & 15))
    return problems


def problems_of(want, seen, final=False):
    if want["mode"] == 1:
        return mosaic_problems(want, seen)
    rows = 25
    if final:
        # The shell's prompt follows on the row after the program's last output.
        row, column = want["cursor"]
        rows = min(row - 1 if column == 1 else row, 24)
    return text_problems(want, seen, rows, final)


def describe(problems, limit=4):
    more = " (and %d more)" % (len(problems) - limit) if len(problems) > limit else ""
    return "; ".join(problems[:limit]) + more


# ---- Running the cases ----


class Run:
    def __init__(self, guest, out, mode):
        self.guest, self.out, self.mode = guest, out, mode
        self.shots = 0

    def shot(self, case, name):
        self.shots += 1
        self.guest.screendump(os.path.join(self.out, "%s-%s-%s.png" % (self.mode, case, name)))

    def shell(self, line, started=None):
        """Types a line at tty1's shell; with started, waits until the wrapper began it."""
        self.guest.type(line + "<enter>")
        if started is None:
            return True
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            if self.guest.ask("started") == [started.encode()]:
                return True
            time.sleep(0.2)
        return False

    def until(self, test, timeout):
        """Reads the console's screen until test(screen) says nothing is wrong; returns the
        problems of the last reading."""
        deadline = time.monotonic() + timeout
        pause = 0.1
        while True:
            seen = self.guest.screen()
            problems = test(seen)
            if not problems or time.monotonic() > deadline:
                return problems, seen
            time.sleep(pause)
            pause = min(pause * 2, 1.0)

    def result(self, timeout, again=None):
        """The wrapper's notes once the program ended: status and terminal settings. With
        again, that key is typed anew every few seconds while it has not ended."""
        deadline = time.monotonic() + timeout
        typed = time.monotonic()
        while time.monotonic() < deadline:
            lines = [l.decode(errors="replace") for l in self.guest.ask("result")]
            if lines:
                return {l.split(" ", 1)[0]: l.split(" ", 1)[-1] for l in lines[:3]}, lines[3:]
            if again and time.monotonic() - typed > 3:
                self.guest.type(again)
                typed = time.monotonic()
            time.sleep(0.2)
        return None, []

    def ended(self, problems, again=None):
        notes, settings = self.result(TIMEOUT, again)
        if notes is None:
            problems.append("end: the program did not end")
            return
        if notes.get("status") != "0":
            problems.append("end: exit status %s" % notes.get("status"))
        if notes.get("before") != notes.get("after"):
            words = " ".join(settings).split()
            lost = [w for w in ("icanon", "echo", "opost", "isig") if w not in words]
            problems.append("end: the terminal's settings changed (%s)" % (" ".join(lost) or "stty -g differs"))

    def case(self, build, name):
        c = CASES[name]
        screens, end = meant(build, name)
        problems = []
        if not self.shell("zrun " + c["program"], c["program"]):
            return ["start: the shell did not start it"], 0
        steps = c["steps"]
        lost = False  # a screen never came: the rest get a short wait each
        for i, want in enumerate(screens):
            final = i == len(steps)
            if final:
                self.ended(problems, steps[-1] if c.get("again") else None)
            timeout = TIMEOUT + c.get("slow", {}).get(i, 0)
            wrong, seen = self.until(lambda s: problems_of(want, s, final), 10 if final or lost else timeout)
            self.shot(name, "%02d" % i)
            if wrong:
                problems.append("screen %d: %s" % (i, describe(wrong)))
                lost = True
            if not final:
                self.guest.type(steps[i])
        if lost and not self.guest.ask("result"):
            # Out of step with it: ended by TERM, so that the next case has the shell.
            self.guest.ask("sh kill $(pidof %s)" % c["program"])
            self.result(TIMEOUT)
        if name == "fiscora" and not problems:
            with open(self.guest.printer, "rb") as f:
                printed = f.read()
            if printed != bytes.fromhex(end["printer"]):
                problems.append("printer: /dev/lp0 got %d bytes, not the %d meant" % (len(printed), len(end["printer"]) // 2))
        if name == "calibro" and not problems:
            record = base64.b64decode(b"".join(self.guest.ask("file /work/ondl.dat")))
            if not re.fullmatch(rb'"waves!","Ondara \x82 2", ?[0-9.E+]+ ?\r\n', record):
                problems.append("file: ondl.dat holds %r" % record)
        return problems, len(screens)

    def small(self, name):
        """A console smaller than 80x25: the notice instead of the picture (the size needed,
        the size now, the way out); a Ctrl+C typed then is held, not acted on blind; once
        the console is 80x25 again the picture comes back with the break end, a key ends
        the program, and the terminal comes back as it was."""
        c = SMALL[name]
        size = (c["columns"], c["rows"])
        problems = []
        self.shell("stty rows %d cols %d" % (c["rows"], c["columns"]))
        wrong, seen = self.until(lambda s: [] if (s.columns, s.rows) == size else ["%dx%d" % (s.columns, s.rows)],
                                 TIMEOUT)
        if wrong:
            self.shot(name, "setup")
            return ["setup: the console did not become %dx%d (%s; the shell shows %r)"
                    % (size + (wrong[0], [seen.text(r) for r in range(1, seen.rows + 1) if seen.text(r)][-3:]))], 0
        if not self.shell("zrun " + c["program"], c["program"]):
            return ["start: the shell did not start it"], 0
        lines = [l % {"columns": size[0], "rows": size[1]} for l in c["notice"]]

        def notice(s):
            text = "\n".join(s.text(r) for r in range(1, s.rows + 1))
            if any(t in text for t in c["picture"]):
                return ["the picture shows: %r" % text.strip()[:80]]
            rows = [s.text(r) for r in range(1, s.rows + 1)]
            if rows[:len(lines)] != lines or any(rows[len(lines):]):
                return ["not the notice: %r" % [r for r in rows if r][:4]]
            return []

        wrong, seen = self.until(notice, TIMEOUT)
        self.shot(name, "00")
        if wrong:
            problems.append("screen 0: " + describe(wrong))
        # Ctrl+C while the notice shows is held: after a while the program still runs and
        # the notice still stands (a key acted on at once would show by then).
        self.guest.type("<c-c>")
        time.sleep(2)
        if self.guest.ask("result"):
            problems.append("hidden: Ctrl+C ended the program while its picture was hidden")
            return problems, 1
        wrong, _ = self.until(notice, 1)
        if wrong:
            problems.append("hidden: after Ctrl+C " + describe(wrong))
        # From outside: the console's size set back, as a person would enlarge a window.
        self.guest.ask("sh stty -F /dev/tty1 rows 25 cols 80")
        wrong, _ = self.until(lambda s: [] if any(c["after"] in s.text(r) for r in range(1, 26))
                              else ["no %r" % c["after"]], TIMEOUT)
        self.shot(name, "01")
        if wrong:
            problems.append("enlarged: " + describe(wrong))
        self.ended(problems, "x")
        return problems, 2


def boot(image, initrd, mode, out, accels):
    """A guest that runs: on KVM where it runs a guest, else on TCG. An accelerator that
    could not run one is taken off `accels`."""
    if "kvm" in accels and not os.access("/dev/kvm", os.R_OK | os.W_OK):
        accels.remove("kvm")
    for accel in list(accels):
        try:
            guest = Guest(image, initrd, mode, out, accel)
        except RuntimeError:
            if len(accels) > 1:
                accels.remove(accel)
            continue
        kernel_log = os.path.join(out, mode + "-kernel.log")
        # A guest that runs prints its first lines at once; one on a KVM that cannot run it
        # prints nothing.
        deadline = time.monotonic() + (15 if accel == "kvm" and len(accels) > 1 else TIMEOUT)
        while time.monotonic() < deadline and os.path.getsize(kernel_log) == 0 and guest.process.poll() is None:
            time.sleep(0.2)
        if os.path.getsize(kernel_log) > 0:
            try:
                seconds = guest.wait_ready(TIMEOUT * 2)
                return guest, accel, seconds
            except (OSError, RuntimeError):
                pass
        guest.stop()
        if len(accels) > 1:
            accels.remove(accel)
    raise SystemExit("linux-console: the guest did not boot in %s mode (see %s)" % (mode, out))


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    build, out = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)
    for f in os.listdir(out):
        if f.endswith((".png", ".log", ".bin")):
            os.remove(os.path.join(out, f))
    modes = os.environ.get("CONSOLE_MODES", "text fb").split()
    cases = os.environ.get("CONSOLE_CASES", " ".join(list(CASES) + list(SMALL))).split()
    unknown = [c for c in cases if c not in CASES and c not in SMALL]
    if unknown:
        raise SystemExit("linux-console: no such case: " + " ".join(unknown))
    began = time.monotonic()
    image, modules = kernel()
    initrd = os.path.join(out, "initrd.gz")
    initramfs(build, modules, initrd)
    rows = []
    failed = False
    accels = [os.environ["CONSOLE_ACCEL"]] if os.environ.get("CONSOLE_ACCEL") else ["kvm", "tcg"]
    for mode in modes:
        guest, accel, seconds = boot(image, initrd, mode, out, accels)
        header = guest.screen()
        log("%s mode: %dx%d, booted in %.1f s on %s" % (mode, header.columns, header.rows, seconds, accel.upper()))
        run = Run(guest, out, mode)
        try:
            for name in cases:
                started = time.monotonic()
                try:
                    problems, count = run.small(name) if name in SMALL else run.case(build, name)
                except (OSError, RuntimeError) as e:
                    problems, count = ["guest: %s" % e], 0
                verdict = "FAILS: " + "; ".join(problems) if problems else "works"
                failed = failed or bool(problems)
                line = "| %s (%dx%d) | %s | %s | %d | %.0f s |" % (mode, header.columns, header.rows, name, verdict,
                                                                 count, time.monotonic() - started)
                rows.append(line)
                print(line, flush=True)
        finally:
            guest.stop()
    with open(os.path.join(out, "results.md"), "w") as f:
        f.write("| console | case | result | screens | time |\n|---|---|---|---|---|\n")
        f.write("\n".join(rows) + "\n")
    log("results in %s/results.md, pictures in %s (%.0f s)" % (out, out, time.monotonic() - began))
    if failed:
        log("FAILED")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
