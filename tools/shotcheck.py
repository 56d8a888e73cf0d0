#!/usr/bin/python3
"""Reads the pictures and logs of the terminal runs (tools/xsession.py) and says what is
wrong in them. tools/terminals.py and tools/lightend.py call check() and find_grid(); from
the command line:

    shotcheck.py grid MARKS.png COLUMNS ROWS CELLS.json
        Finds the marks the shell drew in the first and the last cell and the strip of
        the emulator's colours; writes them to CELLS.json and prints "left top
        cellwidth cellheight" in pixels of the window's picture.
    shotcheck.py text SHOT.png CELLS.json LOG TIMING UPTO
        Compares every cell of the picture with the screen that the first UPTO bytes of
        the program's output make: blank where blank, ink where a glyph is, in the
        colour sent, shade glyphs as dense as their shade.
    shotcheck.py picture SHOT.png CELLS.json INPUT TIMING LOG [TYPED]
        Replays the keys LINOVARE read into the picture they draw and checks that every
        pixel shows where it belongs: lit in its colour where drawn, dark elsewhere;
        and that it read (all but 1% of) the TYPED drawing keys, when given.
    shotcheck.py tidy SHOT.png CELLS.json ROW [CURSOR_ROW]
        After a program has ended: every cell from row ROW down shows the emulator's
        own background (the shell's lines there included; the shell's cursor, in
        column 1 of CURSOR_ROW, aside), and row ROW - 1, the last that holds the
        program's text, still shows the program's black beside it.
    shotcheck.py sync LOG TIMING
        Finds synchronized frames that hold only a clear with the redraw coming in a
        later frame at once: the blank flash that synchronized output exists to prevent.

Each check prints what it found wrong, one line each, and exits 1 when it found
anything; the first word of each line is the name of the check that failed.
"""

import json
import re
import sys

import numpy as np
from PIL import Image

# ---- Logs of script(1) ----


def streams(log_path, timing_path, which):
    """The bytes of one stream (O output, I input) with the time of each chunk."""
    with open(timing_path) as f:
        entries = [line.split() for line in f if line[:2] in ("O ", "I ")]
    with open(log_path, "rb") as f:
        data = f.read()
    data = data[data.index(b"\n") + 1 :]  # the header line of script(1)
    chunks, at, clock = [], 0, 0.0
    for kind, delay, count in entries:
        clock += float(delay)
        if kind == which:
            n = int(count)
            chunks.append((clock, data[at : at + n]))
            at += n
    return chunks


def joined(chunks):
    return b"".join(c for _, c in chunks)


# Strings of the control protocols (graphics, replies, titles) are no text.
STRING = re.compile(rb"\x1b[P_\]^].*?(?:\x1b\\|\x07)", re.S)


def load(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=np.int32)


def box(mask):
    ys, xs = np.nonzero(mask)
    if len(xs) == 0:
        return None
    return int(xs.min()), int(ys.min()), int(xs.max()) + 1, int(ys.max()) + 1


def limited(problems, limit=6):
    """The first problems, and how many more there are."""
    if len(problems) <= limit:
        return problems
    return problems[:limit] + ["... and %d more" % (len(problems) - limit)]


# ---- The grid of cells ----


def cell_rect(left, top, cw, ch, row, column):
    """The pixels of a cell (0-based), as x0, y0, x1, y1 with the far edges excluded."""
    return (int(round(left + column * cw)), int(round(top + row * ch)),
            int(round(left + (column + 1) * cw)), int(round(top + (row + 1) * ch)))


class Cells:
    def __init__(self, path):
        with open(path) as f:
            d = json.load(f)
        self.left, self.top, self.cw, self.ch = d["left"], d["top"], d["cw"], d["ch"]
        self.columns, self.rows = d["columns"], d["rows"]
        self.palette = np.array(d["palette"])  # 16 colours, then the default fg and bg

    def rect(self, row, column):
        return cell_rect(self.left, self.top, self.cw, self.ch, row, column)

    def area(self):
        return self.left, self.top, self.left + self.columns * self.cw, self.top + self.rows * self.ch


def find_grid(path, columns, rows):
    """Where the cells lie in the picture of the marks, and the emulator's colours: the
    contents of CELLS.json. Raises ValueError when the marks are not there."""
    img = load(path)
    r, g, b = img[:, :, 0], img[:, :, 1], img[:, :, 2]
    # The marks are bright red cells: whatever shade of it the emulator uses.
    red = (r > 120) & (r - g > 30) & (r - b > 30)
    h, w = red.shape
    first = box(red[: h // 2, : w // 2])
    last = box(red[h // 2 :, w // 2 :])
    if first is None or last is None:
        raise ValueError("marks not found")
    lx, ly = last[0] + w // 2, last[1] + h // 2
    cw = (lx - first[0]) / (columns - 1)
    ch = (ly - first[1]) / (rows - 1)
    # Each mark fills its cell: its size is the cell's.
    if abs((first[2] - first[0]) - cw) > 1.5 or abs((first[3] - first[1]) - ch) > 1.5:
        raise ValueError("marks of %dx%d pixels in cells of %.2fx%.2f"
                         % (first[2] - first[0], first[3] - first[1], cw, ch))
    d = {"left": first[0], "top": first[1], "cw": cw, "ch": ch, "columns": columns, "rows": rows}
    palette = []
    for i in range(18):  # the strip on row 2, from the 21st column from the right
        x0, y0, x1, y1 = cell_rect(first[0], first[1], cw, ch, 1, columns - 21 + i)
        palette.append([int(v) for v in np.median(img[y0 + 2 : y1 - 2, x0 + 2 : x1 - 2].reshape(-1, 3), axis=0)])
    d["palette"] = palette
    return d


def grid(args):
    try:
        d = find_grid(args[0], int(args[1]), int(args[2]))
    except ValueError as e:
        print(e, file=sys.stderr)
        return 1
    with open(args[3], "w") as f:
        json.dump(d, f)
    print("%d %d %.3f %.3f" % (d["left"], d["top"], d["cw"], d["ch"]))
    return 0


# ---- Text screens ----

NAMES = ["black", "red", "green", "brown", "blue", "magenta", "cyan", "white"]
SHADES = {"\u2591": 0.25, "\u2592": 0.5, "\u2593": 0.75, "\u2588": 1.0, "\u2580": 0.5, "\u2584": 0.5,
          "\u258c": 0.5, "\u2590": 0.5}


def model(data, columns, rows):
    """The screen a terminal shows after these bytes: pyte, with the bright colours kept."""
    import pyte
    import pyte.graphics as g

    for table in (g.FG_AIXTERM, g.BG_AIXTERM):  # once in a process that models many screens
        for code, name in list(table.items()):
            if not name.startswith("bright"):
                table[code] = "bright" + name
    screen = pyte.Screen(columns, rows)
    pyte.ByteStream(screen).feed(STRING.sub(b"", data))
    return screen


def colour(name, palette, foreground):
    if name == "default":
        return palette[16 if foreground else 17]
    if name.startswith("bright") and name[6:] in NAMES:
        return palette[8 + NAMES.index(name[6:])]
    if name in NAMES:
        return palette[NAMES.index(name)]
    return np.array([int(name[i : i + 2], 16) for i in (0, 2, 4)])


def text(args):
    shot, cells, log, timing, upto = load(args[0]), Cells(args[1]), args[2], args[3], int(args[4])
    out = joined(streams(log, timing, "O"))
    with open(log, "rb") as f:
        header = f.read().index(b"\n") + 1
    screen = model(out[: max(upto - header, 0)], cells.columns, cells.rows)
    # The colours a glyph can be told apart from: the palette and the PC's 16.
    pc = [0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
          0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF]
    candidates = np.vstack([cells.palette, [[(v >> 16) & 255, (v >> 8) & 255, v & 255] for v in pc]])
    problems = []
    for row in range(cells.rows):
        for column in range(cells.columns):
            if not screen.cursor.hidden and (row, column) == (screen.cursor.y, screen.cursor.x):
                continue  # the cursor is drawn there, each emulator its own way
            ch = screen.buffer[row][column]
            fg, bg = colour(ch.fg, cells.palette, True), colour(ch.bg, cells.palette, False)
            if ch.reverse:
                fg, bg = bg, fg
            x0, y0, x1, y1 = cells.rect(row, column)
            pixels = shot[y0:y1, x0:x1].reshape(-1, 3)
            if len(pixels) == 0:
                problems.append("text: cell %d,%d lies outside the picture" % (row + 1, column + 1))
                continue
            where = "cell %d,%d" % (row + 1, column + 1)
            distance = np.abs(pixels - bg).max(axis=1)
            ink = distance > 48
            glyph = ch.data
            if glyph in (" ", "\u00a0", ""):
                # A glyph may reach a pixel or two into its neighbour.
                if ink.sum() > max(3, 0.04 * len(pixels)):
                    problems.append("text: %s should be blank: %d of %d pixels inked" % (where, ink.sum(), len(pixels)))
                continue
            span = fg - bg
            if glyph in SHADES:
                # How far the cell's mean is from the background towards the foreground.
                # Emulators draw the shades their own way: some blend the colours, some
                # set a pattern of pixels, kitty half as dense as the font's.
                mean = pixels.mean(axis=0) - bg
                density = float(np.dot(mean, span) / max(np.dot(span, span), 1))
                want = SHADES[glyph]
                if not (0.4 * want <= density <= want + 0.2):
                    problems.append("text: %s should show %r at %.0f%% density: seen %.0f%%"
                                    % (where, glyph, want * 100, density * 100))
                    continue
                seen = bg + mean / density  # the colour at full density
            elif ink.sum() < 2:
                problems.append("text: %s should show %r: nothing there" % (where, glyph))
                continue
            else:
                strong = pixels[distance >= 0.7 * distance.max()]
                seen = strong.mean(axis=0)
            nearest = candidates[np.argmin(((candidates - seen) ** 2).sum(axis=1))]
            # A glyph of thin strokes never reaches its full colour: it is right too when
            # it lies on the way from the background to that colour, most of the way.
            share = float(np.dot(seen - bg, span) / max(np.dot(span, span), 1))
            off = np.abs(seen - (bg + share * span)).max()
            if np.abs(nearest - fg).max() > 24 and not (0.4 <= share <= 1.25 and off <= 40):
                problems.append("text: %s %r should be #%02x%02x%02x: seen #%02x%02x%02x"
                                % ((where, glyph) + tuple(int(v) for v in fg) + tuple(int(v) for v in seen)))
    return problems


# ---- LINOVARE's picture ----

# Each drawing key: the move of one press and the colour of its stroke.
STROKES = {"Up": (0, -1, 1), "Down": (0, 1, 1), "Left": (-1, 0, 2), "Right": (1, 0, 2),
           "Home": (-1, -1, 3), "PageUp": (1, -1, 3), "End": (-1, 1, 3), "PageDown": (1, 1, 3)}
CSI_KEYS = {b"A": "Up", b"B": "Down", b"C": "Right", b"D": "Left", b"H": "Home", b"F": "End",
            b"1~": "Home", b"7~": "Home", b"4~": "End", b"8~": "End", b"5~": "PageUp", b"6~": "PageDown"}
TOKEN = re.compile(rb"\x1b\[([0-9;?<>=]*)([ -/]*)([@-~])|\x1bO([A-Z])|\x1b[P_\]^].*?(?:\x1b\\|\x07)|[\x00-\xff]", re.S)


def keys(data):
    """The keys in bytes an emulator sent, by name; replies and other sequences as None."""
    for m in TOKEN.finditer(data):
        if m.group(3) is not None:
            params, final = m.group(1), m.group(3)
            name = None
            if not m.group(2) and final == b"~":
                name = CSI_KEYS.get(params + b"~")
            elif not m.group(2) and params in (b"", b"1"):
                name = CSI_KEYS.get(final)
            yield name
        elif m.group(4) is not None:
            yield CSI_KEYS.get(m.group(4))
        elif len(m.group(0)) == 1:
            yield {b"\r": "Enter", b" ": "Space", b"q": "q", b"Q": "q"}.get(m.group(0), m.group(0).decode("latin-1"))
        else:
            yield None


def sketch(data):
    """The picture the keys draw: the title's Enter, then the key that starts the sketch,
    then strokes of two pixels from (160, 100) with the pen down, space lifting it.
    Returns the picture and the number of drawing keys."""
    picture = np.zeros((200, 320), dtype=np.int8)
    x, y, down, enters, started, strokes = 160, 100, True, 0, False, 0
    for key in keys(data):
        if not started:
            if key == "Enter":
                enters += 1
            elif enters == 1 and key is not None:
                enters = 2  # any key ends the instructions
            if enters == 2:
                started = True
            continue
        if key == "q":
            break
        if key == "Space":
            down = not down
        elif key in STROKES:
            strokes += 1
            dx, dy, c = STROKES[key]
            if down:
                for i in range(3):
                    px, py = x + i * dx, y + i * dy
                    if 0 <= px < 320 and 0 <= py < 200:
                        picture[py, px] = c
            x, y = x + 2 * dx, y + 2 * dy
    return picture, strokes


def classify(shot, cells):
    """Each pixel of the text area as 0 (dark), 1 cyan, 2 magenta, 3 white, or -1 other."""
    p = cells.palette
    tones = [
        (0, [p[17], p[0], [0, 0, 0]]),
        (1, [[0x55, 0xFF, 0xFF], p[14], p[6]]),
        (2, [[0xFF, 0x55, 0xFF], p[13], p[5]]),
        (3, [[0xFF, 0xFF, 0xFF], p[15], p[7]]),
    ]
    refs = np.array([c for _, cs in tones for c in cs], dtype=np.int32)
    labels = np.array([t for t, cs in tones for _ in cs])
    d = ((shot[:, :, None, :] - refs[None, None, :, :]) ** 2).sum(axis=3)
    cls = labels[np.argmin(d, axis=2)]
    bg = np.array(p[17])
    dark = np.abs(shot - bg).max(axis=2) < 60
    cls[dark] = 0
    far = np.sqrt(d.min(axis=2)) > 120
    cls[far & ~dark] = -1
    return cls


def sent_scale(out):
    """The scale of the widest picture sent (a sixel's raster or a kitty image sent whole),
    when it is a whole multiple of 320; None when the bytes do not say."""
    widths = [int(m.group(1)) for m in re.finditer(rb'q"1;1;(\d+);\d+', out)]
    for m in re.finditer(rb"\x1b_G([^;\x1b]*)", out):
        keys = dict(kv.split(b"=", 1) for kv in m.group(1).split(b",") if b"=" in kv)
        if keys.get(b"a") in (b"T", b"t") and keys.get(b"s", b"").isdigit():
            widths.append(int(keys[b"s"]))
    if not widths or max(widths) < 320 or max(widths) % 320:
        return None
    return max(widths) // 320


def placed(seen, shape, k, ox, oy):
    """What the screen shows at the middle of each picture pixel, for the picture at scale
    k placed at ox, oy: the class of that screen pixel, -2 where it lies outside."""
    xs = ox + np.arange(320) * k + k // 2
    ys = oy + np.arange(200) * k + k // 2
    inside = (xs[None, :] >= 0) & (xs[None, :] < shape[1]) & (ys[:, None] >= 0) & (ys[:, None] < shape[0])
    got = np.full((200, 320), -2, dtype=np.int32)
    got[inside] = seen[np.clip(ys, 0, shape[0] - 1)[:, None].repeat(320, 1)[inside],
                       np.clip(xs, 0, shape[1] - 1)[None, :].repeat(200, 0)[inside]]
    return inside, got


def picture(args):
    shot, cells = load(args[0]), Cells(args[1])
    want, strokes = sketch(joined(streams(args[2], args[3], "I")))
    out = joined(streams(args[4], args[3], "O"))
    problems = []
    # The picture is replayed from the keys read, so it holds whatever the emulator
    # delivered; an emulator under load may drop a key or two on the way, but a drawing
    # that lost more than that is not the one meant.
    if len(args) > 5 and strokes < 0.99 * int(args[5]):
        problems.append("keys: the program read %d of the %s drawing keys typed" % (strokes, args[5]))
    exact = b"\x1bP" in out and b"q\"1;1;" in out or re.search(rb"\x1b_G[^;]*a=[Tt]", out) is not None
    ax0, ay0, ax1, ay1 = (int(round(v)) for v in cells.area())
    area = shot[ay0:ay1, ax0:ax1]
    seen = classify(area, cells)
    lit = seen > 0
    wanted = want > 0
    if not wanted.any():
        return problems + ["picture: the keys read drew nothing"]
    if not lit.any():
        return problems + ["picture: none of the %d pixels drawn shows" % wanted.sum()]
    sb = box(lit)
    eb = box(wanted)
    ew, eh = eb[2] - eb[0], eb[3] - eb[1]
    sw, sh = sb[2] - sb[0], sb[3] - sb[1]
    sx, sy = sw / ew, sh / eh
    if exact:
        # The scale the program sent the whole picture at, or else the one the strokes
        # seen span; the picture lies at the first cell, or where the strokes seen put it.
        k = sent_scale(out)
        if k is None:
            k = max(1, int(round(sx)))
            # Exact pixels are square: strokes that span less in height lost rows.
            if abs(sy - k) > 0.5 / eh * k + 0.02:
                problems.append("picture: cut or out of place: at scale %d the strokes span %dx%d pixels where the "
                                "drawing spans %dx%d" % (k, sw, sh, ew * k, eh * k))
                return problems
        best = None
        for ox, oy in [(0, 0), (sb[0] - eb[0] * k, sb[1] - eb[1] * k)]:
            inside, got = placed(seen, area.shape, k, ox, oy)
            errors = (wanted != (got > 0)).sum()
            if best is None or errors < best[0]:
                best = (errors, ox, oy, inside, got)
        _, ox, oy, inside, got = best
        if not inside.all():
            problems.append("picture: cut: the picture at scale %d, placed at %d,%d of the text area, reaches past the window"
                            % (k, ox, oy))
        missing = wanted & (got <= 0)
        stray = ~wanted & (got > 0)
        wrong = wanted & (got > 0) & (got != want)
        describe = "scale %d at %d,%d" % (k, ox, oy)
    else:
        # The mosaic: cells of several pixels each, from the first cell on; a pixel
        # counts as shown when its neighbourhood of about a cell's share holds a lit
        # pixel, in its colour.
        ox, oy = 0, 0
        sx, sy = sb[2] / eb[2], sb[3] / eb[3]
        rx, ry = int(np.ceil(2.5 * sx)), int(np.ceil(2.5 * sy))
        ys, xs = np.nonzero(wanted)
        missing = np.zeros_like(wanted)
        wrong = np.zeros_like(wanted)
        for y, x in zip(ys, xs):
            cx, cy = int(ox + (x + 0.5) * sx), int(oy + (y + 0.5) * sy)
            window = seen[max(cy - ry, 0) : cy + ry + 1, max(cx - rx, 0) : cx + rx + 1]
            if not (window > 0).any():
                missing[y, x] = True
            elif not (window == want[y, x]).any():
                wrong[y, x] = True
        # Lit screen pixels far from every drawn pixel: farther than half a cell, the
        # largest block a mosaic lights for one pixel (a quadrant).
        nx = max(3, int(np.ceil(cells.cw / 2 / sx)))
        ny = max(3, int(np.ceil(cells.ch / 2 / sy)))
        near = np.zeros_like(wanted)
        for dy in range(-ny, ny + 1):
            for dx in range(-nx, nx + 1):
                near |= np.roll(np.roll(wanted, dy, axis=0), dx, axis=1)
        ly, lx = np.nonzero(lit)
        px = np.clip(((lx - ox) / sx).astype(int), 0, 319)
        py = np.clip(((ly - oy) / sy).astype(int), 0, 199)
        stray = np.zeros_like(wanted)
        stray[py[~near[py, px]], px[~near[py, px]]] = True
        describe = "the mosaic, %.2fx%.2f screen pixels a pixel" % (sx, sy)
        if wrong.sum() <= 0.1 * wanted.sum():
            wrong[:] = False  # a mosaic cell has one colour: where strokes meet, one wins
    if missing.any():
        ys, _ = np.nonzero(missing)
        problems.append("picture: %d of the %d pixels drawn do not show (%s; picture rows %d-%d)"
                        % (missing.sum(), wanted.sum(), describe, ys.min(), ys.max()))
    if wrong.any():
        problems.append("picture: %d pixels show in the wrong colour (%s)" % (wrong.sum(), describe))
    if stray.any():
        ys, xs = np.nonzero(stray)
        problems.append("picture: %d pixels lit where nothing was drawn (%s; first at %d,%d)"
                        % (stray.sum(), describe, xs[0], ys[0]))
    return problems


# ---- Synchronized output ----

SYNC_ON, SYNC_OFF = b"\x1b[?2026h", b"\x1b[?2026l"
SEQUENCE = re.compile(rb"\x1b\[[0-9;?<>=]*[ -/]*[@-~]|\x1b[P_\]^].*?(?:\x1b\\|\x07)|\x1b.", re.S)
GRAPHICS = re.compile(rb"\x1bP[0-9;]*q|\x1b_G")


def visible(data):
    return GRAPHICS.search(data) is not None or SEQUENCE.sub(b"", data).strip(b"\r\n\b") != b""


def sync(args):
    chunks = streams(args[0], args[1], "O")
    data = joined(chunks)
    times = np.zeros(len(data))
    at = 0
    for t, c in chunks:
        times[at : at + len(c)] = t
        at += len(c)
    flashes = []
    start = data.find(SYNC_ON)
    while start >= 0:
        end = data.find(SYNC_OFF, start)
        if end < 0:
            break
        frame = data[start + len(SYNC_ON) : end]
        clear = frame.rfind(b"\x1b[2J")
        if clear >= 0 and not visible(frame[clear + 4 :]):
            # What comes next, and when.
            after = end + len(SYNC_OFF)
            nxt = data.find(SYNC_ON, after)
            upto = nxt if nxt >= 0 else len(data)
            if nxt >= 0 and not visible(data[after:nxt]):
                nend = data.find(SYNC_OFF, nxt)
                upto = nend if nend >= 0 else len(data)
            if visible(data[after:upto]):
                gap = times[min(upto, len(data)) - 1] - times[end]
                if gap < 0.1:
                    words = SEQUENCE.sub(b" ", data[after:upto]).decode("utf-8", "replace")
                    flashes.append((" ".join(words.split())[:32], gap))
        start = data.find(SYNC_ON, end)
    if not flashes:
        return []
    return ["flash: %d synchronized frames held only a clear, the redraw following at once in a frame of its own "
            "(first: '%s' %.0f ms later)" % (len(flashes), flashes[0][0], flashes[0][1] * 1000)]


# ---- The end of a program ----


def tidy(args):
    img, cells, first = load(args[0]), Cells(args[1]), int(args[2])
    cursor = int(args[3]) - 1 if len(args) > 3 else -1
    own, black = cells.palette[17], np.array([0, 0, 0])
    if np.abs(own - black).max() < 60:
        return ["tidy: the emulator's own background is dark (%s): nothing to tell apart" % own.tolist()]

    def ground(row, column):
        """The colour most of the cell shows (0-based): its background, glyph or not."""
        x0, y0, x1, y1 = cells.rect(row, column)
        pixels = img[y0:y1, x0:x1].reshape(-1, 3)
        values, counts = np.unique(pixels, axis=0, return_counts=True)
        return values[counts.argmax()]

    problems = []
    for row in range(first - 1, cells.rows):
        for column in range(cells.columns):
            if (row, column) == (cursor, 0):
                continue
            g = ground(row, column)
            if np.abs(g - own).max() > 40:
                problems.append("tidy: row %d column %d shows %s, not the emulator's background %s"
                                % (row + 1, column + 1, g.tolist(), own.tolist()))
    kept = ground(first - 2, cells.columns - 1)
    if np.abs(kept - black).max() > 60:
        problems.append("tidy: row %d, the program's last text, lost its black: %s" % (first - 1, kept.tolist()))
    return problems


CHECKS = {"text": text, "picture": picture, "sync": sync, "tidy": tidy}


def check(name, args):
    """What the check NAME finds wrong with ARGS (its command line's words after the
    name), a line each as printed; a check that breaks down says so in a line of its own."""
    try:
        return limited(CHECKS[name](args))
    except Exception as e:  # a picture or log it cannot read is a failure, never a pass
        return ["%s: the check itself failed: %s: %s" % (name, type(e).__name__, e)]


def main(argv):
    if len(argv) > 1 and argv[1] == "grid":
        return grid(argv[2:])
    if len(argv) < 2 or argv[1] not in CHECKS:
        print(__doc__, file=sys.stderr)
        return 2
    problems = limited(CHECKS[argv[1]](argv[2:]))
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
