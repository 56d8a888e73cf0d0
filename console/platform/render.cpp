// The diff renderer. It keeps a copy of what the terminal shows and sends only the
// difference, choosing for each step the shortest of the ways a terminal offers.
//
// Sequences sent, and why:
//   CSI 1;24 r           rows 1-24 scroll, row 25 stays (set again after a resize and after
//                        the pixel screen, which makes the whole window scroll)
//   CSI ?7l              no autowrap, so the cell at row 25, column 80 can be written safely
//   CSI ?1l, ESC >       cursor keys and keypad in their normal forms
//   CSI ?1036h           Alt sends Esc first, so a byte with the 8th bit set is a character
//   CSI ?2004h           bracketed paste
//   CSI > 1 u            kitty keyboard, where the terminal answered for it
//   CSI ?25l / ?25h      the cursor shows only at a prompt
//   CSI 4 SP q / 2 SP q  underline (overwrite) and block (insert); CSI ?2c / ?4c on the
//                        Linux console, whose parser reads CSI ... q as its keyboard LEDs
//   CUP, VPA, CHA, CUU, CUD, CUF, CUB, CR, LF, BS, or the glyphs already there
//                        whichever is shortest
//   SGR                  30-37, 90-97, 40-47, 5, 25, or 38;2 / 48;2 for the exact palette;
//                        22 before 30-37 on the Linux console, where 90-97 turn intensity on
//   ECH, EL, ED 2        runs of blanks, erased in the current background
//   SGR 0, CUP, ED       at the end, the rows below the last text in the terminal's own
//                        colours, which a light theme does not share with our black
//   LF at row 24, SU     the window scrolled by the terminal; the Linux console lacks SU
//   CSI ?2026h / l       frames larger than a row, where the terminal has synchronized output
#include "console/platform/render.hpp"

#include <algorithm>
#include <bitset>
#include <string_view>

namespace console::platform {

namespace {

// No cell of a picture looks like this, so the terminal cell is painted again.
constexpr Cell unknownCell{0, 0};

bool isBlank(std::uint8_t character) { return character == ' ' || character == 0; }
int background(int attribute) { return (attribute >> 4) & 7; }

// The form in which two cells look alike: a blank shows only its background.
Cell looks(Cell cell) {
  if (isBlank(cell.character)) return Cell{' ', static_cast<std::uint8_t>(cell.attribute & 0x70)};
  return cell;
}

// CSI n final, with n left out where it is the default of 1.
std::string csi(int n, char final) {
  std::string s = "\x1b[";
  if (n != 1) s += std::to_string(n);
  s += final;
  return s;
}

std::string cup(int row, int column) {
  std::string s = "\x1b[";
  if (row != 1) s += std::to_string(row);
  if (column != 1) {
    s += ';';
    s += std::to_string(column);
  }
  s += 'H';
  return s;
}

// The PC numbers blue as bit 0 and red as bit 2; ANSI the other way round.
int ansiIndex(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

void appendRgb(std::string& out, int pc) {
  int red = (pc & 4) ? 0xAA : 0;
  int green = (pc & 2) ? 0xAA : 0;
  int blue = (pc & 1) ? 0xAA : 0;
  if (pc == 6) green = 0x55;  // brown, not dark yellow
  if (pc & 8) {
    red += 0x55;
    green += 0x55;
    blue += 0x55;
  }
  out += std::to_string(red) + ';' + std::to_string(green) + ';' + std::to_string(blue);
}

constexpr std::size_t noWay = static_cast<std::size_t>(-1);

}  // namespace

std::string Renderer::startModes() const {
  std::string out = "\x1b[1;24r\x1b[?7l\x1b[?1l\x1b>\x1b[?1036h\x1b[?2004h";
  if (features_.kittyKeyboard) out += "\x1b[>1u";
  out += "\x1b[?25l";
  return out;
}

std::string Renderer::resume() const {
  return startModes() + "\x1b[" + colours(-1, 7) + "m\x1b[2J";
}

std::string Renderer::start() {
  std::string out = startModes();
  view_ = View{};
  view_.row = 1;  // setting the scroll region homes the cursor
  view_.column = 1;
  valid_ = false;
  regionSet_ = true;
  pristine_ = true;
  cursorVisible_ = 0;
  shapeSent_ = CursorShape::Hidden;
  shapeChanged_ = false;
  cursorCellAttribute_ = -1;
  return out;
}

void Renderer::invalidate(WindowSize size) {
  valid_ = false;
  cursorCellAttribute_ = -1;
  size_ = size;
  if (pristine_) return;
  // A resize resets the scroll region in most terminals, and whatever was shown in
  // between (the pixel screen) may have moved the cursor or changed the colours.
  regionSet_ = false;
  view_.row = 0;
  view_.attribute = -1;
  cursorVisible_ = -1;
  shapeSent_ = CursorShape::Hidden;
}

std::string Renderer::upgrade(const TerminalFeatures& features) {
  std::string out;
  if (features.kittyKeyboard && !features_.kittyKeyboard) out += "\x1b[>1u";
  features_ = features;
  invalidate(size_);
  view_.attribute = -1;  // the colours may be sent another way now
  return out;
}

std::string Renderer::tooSmallNotice(WindowSize size, std::span<const std::string> lines) {
  size_ = size;
  valid_ = false;
  pristine_ = false;
  regionSet_ = false;
  cursorCellAttribute_ = -1;
  std::string out;
  if (cursorVisible_ != 0) out += "\x1b[?25l";
  cursorVisible_ = 0;
  out += "\x1b[0m\x1b[2J";
  view_.row = 0;
  view_.attribute = -1;
  // Word-wrapped to the width, cut where a word alone is too wide or rows run out.
  const auto width = static_cast<std::size_t>(std::max(size.columns, 0));
  if (width == 0) return out;
  int row = 1;
  for (const std::string& notice : lines) {
    std::string line;
    auto emit = [&] {
      if (row <= size.rows && !line.empty()) out += cup(row, 1) + line;
      ++row;
      line.clear();
    };
    std::size_t at = 0;
    while (at < notice.size()) {
      std::size_t end = notice.find(' ', at);
      if (end == std::string::npos) end = notice.size();
      std::string word = notice.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.size() + 1 + word.size() > width) emit();
      if (!line.empty()) line += ' ';
      line += word.substr(0, width - line.size());
    }
    emit();
  }
  return out;
}

std::string Renderer::restore(int cursorRow, int cursorColumn) const {
  std::string out;
  if (features_.synchronizedOutput) out += "\x1b[?2026l";  // a frame cut short by a signal
  out += "\x1b[0m\x1b[r\x1b[?7h\x1b[?25h";
  if (shapeChanged_) out += features_.linuxConsole ? "\x1b[?0c" : "\x1b[0 q";
  if (features_.kittyKeyboard) out += "\x1b[<u";
  out += "\x1b[?2004l\x1b[?1l\x1b>\x1b[?1036l";
  out += cup(std::clamp(cursorRow, 1, screenRows), std::clamp(cursorColumn, 1, screenColumns));
  // The shell's prompt must not be glued to our last row. With the scroll region whole
  // again, a LF on the terminal's last row scrolls the picture up as any shell does.
  if (cursorColumn > 1) out += "\r\n";
  return out;
}

std::string Renderer::eraseBelow(int lastRow) const {
  if (lastRow >= size_.rows) return {};
  // Erased after SGR 0: in the terminal's default background, to the window's edges.
  return "\x1b[0m" + cup(std::max(lastRow, 0) + 1, 1) + "\x1b[J";
}

std::string Renderer::frame(const TextScreen& screen) {
  pristine_ = false;
  std::string head;
  View view = view_;
  view.painted = 0;
  if (!regionSet_) {
    head += "\x1b[1;24r";
    view.row = 1;
    view.column = 1;
    regionSet_ = true;
  }
  if (screen.cursorShape() == CursorShape::Hidden && cursorVisible_ != 0) {
    head += "\x1b[?25l";  // before drawing, so it does not wander over the picture
    cursorVisible_ = 0;
  }
  const std::uint64_t lines = screen.scrollCount() - scrolls_;
  scrolls_ = screen.scrollCount();

  View best = view;
  std::string body;
  if (valid_) {
    if (lines > 0 && lines < static_cast<std::uint64_t>(windowBottom) && size_.rows >= windowBottom)
      scroll(best, screen, static_cast<int>(lines), body);
    paintShortest(best, screen, body);
  }
  if (!valid_ || best.painted > screenColumns) {
    // Erasing everything first may be shorter than the difference (a clear, a new screen).
    View fresh = view;
    std::string other;
    eraseAll(fresh, screen, other);
    paintShortest(fresh, screen, other);
    if (!valid_ || other.size() < body.size()) {
      best = fresh;
      body = std::move(other);
    }
  }
  if (features_.linuxConsole) colourCursorCell(best, screen, body.empty(), body);
  valid_ = true;
  view_ = best;
  std::string out = std::move(head);
  out += body;
  showCursor(screen, out);
  if (features_.synchronizedOutput && view_.painted > screenColumns)
    out = "\x1b[?2026h" + out + "\x1b[?2026l";
  return out;
}

void Renderer::showCursor(const TextScreen& screen, std::string& out) {
  const CursorShape shape = screen.cursorShape();
  if (shape == CursorShape::Hidden) return;
  if (shapeSent_ != shape) {
    const bool underline = shape == CursorShape::Underline;
    if (features_.linuxConsole) {
      out += underline ? "\x1b[?2c" : "\x1b[?4c";  // underline, lower half
    } else {
      out += underline ? "\x1b[4 q" : "\x1b[2 q";  // steady underline, steady block
    }
    shapeSent_ = shape;
    shapeChanged_ = true;
  }
  if (cursorVisible_ != 1) out += "\x1b[?25h";
  cursorVisible_ = 1;
}

Renderer::Place Renderer::finalCursor(const TextScreen& screen) const {
  return {std::clamp(screen.cursorRow(), 1, visibleRows()),
          std::clamp(screen.cursorColumn(), 1, screenColumns)};
}

void Renderer::scroll(View& view, const TextScreen& screen, int lines, std::string& out) const {
  // LF on the bottom margin, or SU from anywhere inside the region.
  const int column = view.row != 0 && view.column >= 1 ? view.column : 1;
  std::string feed = movement(view, screen, {view.row, view.column}, {windowBottom, column});
  feed.append(static_cast<std::size_t>(lines), '\n');
  if (!features_.linuxConsole && view.row >= 1 && view.row <= windowBottom) {
    std::string up = csi(lines, 'S');
    if (up.size() < feed.size()) {
      out += up;
    } else {
      out += feed;
      view.row = windowBottom;
      view.column = column;
    }
  } else {
    out += feed;
    view.row = windowBottom;
    view.column = column;
  }
  // The rows brought in are blank in the terminal's current background.
  const Cell fill = view.attribute >= 0
                        ? Cell{' ', static_cast<std::uint8_t>(view.attribute & 0x70)}
                        : unknownCell;
  for (int r = 1; r <= windowBottom; ++r)
    for (int c = 1; c <= screenColumns; ++c)
      view.at(r, c) = r + lines <= windowBottom ? view.at(r + lines, c) : fill;
}

void Renderer::eraseAll(View& view, const TextScreen& screen, std::string& out) const {
  // Erase to the background most blanks have; draw the rest over it.
  std::array<int, 8> blanks{};
  for (int r = 1; r <= visibleRows(); ++r)
    for (int c = 1; c <= screenColumns; ++c)
      if (isBlank(screen.cell(r, c).character)) ++blanks[background(screen.cell(r, c).attribute)];
  const int bg = static_cast<int>(std::max_element(blanks.begin(), blanks.end()) - blanks.begin());
  if (view.attribute < 0 || background(view.attribute) != bg) {
    // Take the attribute of the first text in that background, which saves an SGR later.
    int attribute = view.attribute >= 0 ? (view.attribute & 0x8F) | (bg << 4) : (bg << 4) | 7;
    for (int i = 0; i < screenRows * screenColumns; ++i) {
      const Cell cell = screen.cell(i / screenColumns + 1, i % screenColumns + 1);
      if (!isBlank(cell.character)) {
        if (background(cell.attribute) == bg) attribute = cell.attribute;
        break;
      }
    }
    setAttribute(view, attribute, false, out);
  }
  out += "\x1b[2J";
  view.cells.fill(Cell{' ', static_cast<std::uint8_t>(bg << 4)});
  view.eraseBackground = bg;
  view.painted += screenRows * screenColumns;
}

// The changed cells painted in reading order, and where that set a colour again that it
// had left before, one colour at a time as well; the shorter wins. Both end with the
// cursor where the model shows it.
void Renderer::paintShortest(View& view, const TextScreen& screen, std::string& out) const {
  const bool shown = screen.cursorShape() != CursorShape::Hidden;
  View byColour = view;
  const std::size_t start = out.size();
  const bool colourRepeated = paint(view, screen, out);
  if (shown) moveTo(view, screen, finalCursor(screen), out);
  if (!colourRepeated) return;
  std::string other;
  paintByColour(byColour, screen, other);
  if (shown) moveTo(byColour, screen, finalCursor(screen), other);
  if (other.size() < out.size() - start) {
    view = byColour;
    out.resize(start);
    out += other;
  }
}

template <typename Glyph>
void Renderer::forEachChange(View& view, const TextScreen& screen, std::string& out,
                             Glyph glyph) const {
  for (int r = 1; r <= visibleRows(); ++r) {
    int c = 1;
    while (c <= screenColumns) {
      const Cell cell = screen.cell(r, c);
      if (view.at(r, c) == looks(cell)) {
        ++c;
      } else if (isBlank(cell.character)) {
        c = paintBlanks(view, screen, r, c, out);
      } else {
        glyph(r, c, cell);
        ++c;
      }
    }
  }
}

bool Renderer::paint(View& view, const TextScreen& screen, std::string& out) const {
  std::bitset<256> set;  // the attributes glyphs were written in
  if (view.attribute >= 0) set[static_cast<std::size_t>(view.attribute)] = true;
  bool repeated = false;
  forEachChange(view, screen, out, [&](int r, int c, const Cell& cell) {
    if (view.attribute != cell.attribute) {
      repeated = repeated || set[cell.attribute];
      set[cell.attribute] = true;
    }
    paintCell(view, screen, r, c, cell, out);
  });
  return repeated;
}

void Renderer::paintByColour(View& view, const TextScreen& screen, std::string& out) const {
  // The blanks first, in reading order: they show only their background.
  std::array<std::uint16_t, screenRows * screenColumns> glyphs;  // cell indexes, reading order
  std::size_t count = 0;
  forEachChange(view, screen, out, [&](int r, int c, const Cell&) {
    glyphs[count++] = static_cast<std::uint16_t>((r - 1) * screenColumns + (c - 1));
  });
  // Then the glyphs one attribute at a time: the terminal's current one first, the
  // others in the order they first appear, each group in reading order.
  auto attributeAt = [&](std::uint16_t i) {
    return screen.cell(i / screenColumns + 1, i % screenColumns + 1).attribute;
  };
  std::array<int, 256> rank;
  rank.fill(-1);
  int ranks = 0;
  if (view.attribute >= 0) rank[static_cast<std::size_t>(view.attribute)] = ranks++;
  for (std::size_t k = 0; k < count; ++k) {
    int& r = rank[attributeAt(glyphs[k])];
    if (r < 0) r = ranks++;
  }
  std::array<std::size_t, 258> start{};  // a counting sort by rank keeps reading order
  for (std::size_t k = 0; k < count; ++k)
    ++start[static_cast<std::size_t>(rank[attributeAt(glyphs[k])]) + 1];
  for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
  std::array<std::uint16_t, screenRows * screenColumns> ordered;
  for (std::size_t k = 0; k < count; ++k)
    ordered[start[static_cast<std::size_t>(rank[attributeAt(glyphs[k])])]++] = glyphs[k];
  for (std::size_t k = 0; k < count; ++k) {
    const int r = ordered[k] / screenColumns + 1, c = ordered[k] % screenColumns + 1;
    paintCell(view, screen, r, c, screen.cell(r, c), out);
  }
}

void Renderer::paintCell(View& view, const TextScreen& screen, int row, int column, Cell cell,
                         std::string& out) const {
  moveTo(view, screen, {row, column}, out);
  setAttribute(view, cell.attribute, false, out);
  putGlyph(view, row, column, cell, out);
}

int Renderer::paintBlanks(View& view, const TextScreen& screen, int row, int column,
                          std::string& out) const {
  const Cell first = screen.cell(row, column);
  const int bg = background(first.attribute);
  int end = column;   // the run of blanks in this background: [column, end)
  int last = column;  // its last cell that differs
  for (; end <= screenColumns; ++end) {
    const Cell cell = screen.cell(row, end);
    if (!isBlank(cell.character) || background(cell.attribute) != bg) break;
    if (view.at(row, end) != looks(cell)) last = end;
  }
  const int count = last - column + 1;
  moveTo(view, screen, {row, column}, out);
  setAttribute(view, first.attribute, true, out);

  // Blanks written move the cursor; erasing does not, which the next move pays for.
  const Place next = nextChange(view, screen, row, last + 1);
  auto onward = [&](Place from) {
    return next.row == 0 ? std::size_t{0} : movement(view, screen, from, next).size();
  };
  const int afterBlanks = last < size_.columns ? last + 1 : last;
  const std::size_t writeCost = static_cast<std::size_t>(count) + onward({row, afterBlanks});
  const std::string erase = csi(count, 'X');
  const std::size_t eraseCost = erase.size() + onward({row, column});
  const bool toEnd = end > screenColumns && eraseLineAllowed(view, bg);
  const std::size_t lineCost = toEnd ? 3 + onward({row, column}) : noWay;

  const Cell blank{' ', static_cast<std::uint8_t>(bg << 4)};
  if (writeCost <= eraseCost && writeCost <= lineCost) {
    for (int c = column; c <= last; ++c) putGlyph(view, row, c, screen.cell(row, c), out);
  } else if (eraseCost <= lineCost) {
    out += erase;
    for (int c = column; c <= last; ++c) view.at(row, c) = blank;
    view.painted += count;
  } else {
    out += "\x1b[K";
    for (int c = column; c <= screenColumns; ++c) view.at(row, c) = blank;
    view.painted += screenColumns + 1 - column;
  }
  return last + 1;
}

bool Renderer::eraseLineAllowed(const View& view, int bg) const {
  // EL also erases beyond column 80 of a wider window, which must keep its colour.
  return size_.columns <= screenColumns || bg == view.eraseBackground;
}

Renderer::Place Renderer::nextChange(const View& view, const TextScreen& screen, int row,
                                     int column) const {
  for (int r = row; r <= visibleRows(); ++r) {
    for (int c = r == row ? column : 1; c <= screenColumns; ++c)
      if (view.at(r, c) != looks(screen.cell(r, c))) return {r, c};
  }
  if (screen.cursorShape() != CursorShape::Hidden) return finalCursor(screen);
  return {0, 0};
}

void Renderer::moveTo(View& view, const TextScreen& screen, Place to, std::string& out) const {
  out += movement(view, screen, {view.row, view.column}, to);
  view.row = to.row;
  view.column = to.column;
}

std::string Renderer::movement(const View& view, const TextScreen& screen, Place from,
                               Place to) const {
  if (from.row == to.row && from.column == to.column) return {};
  std::string best = cup(to.row, to.column);
  if (from.row == 0) return best;  // the cursor is lost: only an absolute move will do
  auto consider = [&](const std::string& vertical) {
    if (vertical.size() >= best.size()) return;
    std::string way = vertical + horizontal(view, screen, to.row, from.column, to.column);
    if (way.size() < best.size()) best = std::move(way);
  };
  if (to.row == from.row) {
    consider("");
  } else if (to.row > from.row) {
    const int n = to.row - from.row;
    // LF and CUD stop at the bottom margin, row 24.
    if (to.row <= windowBottom) {
      if (n <= 3) consider(std::string(static_cast<std::size_t>(n), '\n'));
      consider(csi(n, 'B'));
    }
    consider(csi(to.row, 'd'));
  } else {
    consider(csi(from.row - to.row, 'A'));
    consider(csi(to.row, 'd'));
  }
  return best;
}

std::string Renderer::horizontal(const View& view, const TextScreen& screen, int row, int from,
                                 int to) const {
  if (from == to) return {};
  std::string best = csi(to, 'G');
  auto consider = [&](std::string way) {
    if (way.size() < best.size()) best = std::move(way);
  };
  // Writing the cells in between again, where they already show the current attribute.
  auto overwrite = [&](int start, std::size_t prefix) {
    const std::size_t cost = overwriteCost(view, screen, row, start, to, best.size() - prefix);
    if (cost == noWay) return;
    std::string way = prefix ? std::string("\r") : std::string();
    for (int c = start; c < to; ++c) way += glyph(screen.cell(row, c).character);
    consider(std::move(way));
  };
  if (to == 1) {
    consider("\r");
    return best;
  }
  consider("\r" + csi(to - 1, 'C'));
  overwrite(1, 1);
  if (to > from) {
    consider(csi(to - from, 'C'));
    overwrite(from, 0);
  } else {
    const int n = from - to;
    if (n <= 3) consider(std::string(static_cast<std::size_t>(n), '\b'));
    consider(csi(n, 'D'));
  }
  return best;
}

std::size_t Renderer::overwriteCost(const View& view, const TextScreen& screen, int row, int from,
                                    int to, std::size_t limit) const {
  if (view.attribute < 0 || from < 1 || to > screenColumns + 1) return noWay;
  std::size_t cost = 0;
  for (int c = from; c < to; ++c) {
    const Cell cell = screen.cell(row, c);
    if (view.at(row, c) != looks(cell)) return noWay;
    const bool fits = isBlank(cell.character)
                          ? background(cell.attribute) == background(view.attribute)
                          : cell.attribute == view.attribute;
    if (!fits) return noWay;
    cost += glyph(cell.character).size();
    if (cost >= limit) return noWay;
  }
  return cost;
}

void Renderer::setAttribute(View& view, int attribute, bool blank, std::string& out) const {
  if (blank && view.attribute >= 0) {
    // A blank shows only its background: keep the rest as it is.
    if (background(view.attribute) == background(attribute)) return;
    attribute = (view.attribute & 0x8F) | (attribute & 0x70);
  }
  if (view.attribute == attribute) return;
  out += "\x1b[";
  out += colours(view.attribute, attribute);
  out += 'm';
  view.attribute = attribute;
}

std::string Renderer::colours(int from, int to) const {
  std::string p;
  auto add = [&](const std::string& part) {
    if (!p.empty()) p += ';';
    p += part;
  };
  const bool exact = features_.trueColor && !features_.linuxConsole;
  if (from < 0) add("0");  // whatever the shell left on
  const int fg = to & 15;
  const int bg = background(to);
  if (from < 0 || (from & 15) != fg) {
    if (exact) {
      std::string s = "38;2;";
      appendRgb(s, fg);
      add(s);
    } else {
      add(foreground(from, fg));
    }
  }
  if (from < 0 || background(from) != bg) {
    if (exact) {
      std::string s = "48;2;";
      appendRgb(s, bg);
      add(s);
    } else {
      add(std::to_string(40 + ansiIndex(bg)));
    }
  }
  const bool blink = (to & 0x80) != 0;
  if (from < 0) {
    if (blink) add("5");
  } else if (((from ^ to) & 0x80) != 0) {
    add(blink ? "5" : "25");
  }
  return p;
}

std::string Renderer::foreground(int from, int fg) const {
  std::string sgr = std::to_string((fg < 8 ? 30 : 90) + ansiIndex(fg & 7));
  // The Linux console shows 90-97 as 30-37 with intensity, which 30-37 leave on: a dim
  // colour after a bright one takes it off first (after SGR 0 it is off already).
  if (features_.linuxConsole && fg < 8 && from >= 0 && (from & 8) != 0) sgr = "22;" + sgr;
  return sgr;
}

// The Linux console draws the cursor in the foreground of the cell under it. A blank
// shows only its background, so its foreground is whatever it was last written or
// erased in: the blank under a waiting cursor is written once more in the prompt's
// colours, which are then the cursor's.
void Renderer::colourCursorCell(View& view, const TextScreen& screen, bool sentNothing,
                                std::string& out) {
  if (!sentNothing) cursorCellAttribute_ = -1;  // what was sent may have written over it
  if (screen.cursorShape() == CursorShape::Hidden) return;
  const Place at = finalCursor(screen);
  const Cell cell = screen.cell(at.row, at.column);
  if (!isBlank(cell.character)) return;
  const int attribute = (cell.attribute & 0xF0) | (screen.cursorAttribute() & 0x0F);
  if (cursorCellAttribute_ == attribute && cursorCell_.row == at.row &&
      cursorCell_.column == at.column)
    return;
  setAttribute(view, attribute, false, out);
  putGlyph(view, at.row, at.column, Cell{' ', static_cast<std::uint8_t>(attribute)}, out);
  moveTo(view, screen, at, out);
  cursorCell_ = at;
  cursorCellAttribute_ = attribute;
}

void Renderer::putGlyph(View& view, int row, int column, Cell cell, std::string& out) const {
  out += glyph(cell.character);
  view.at(row, column) = looks(cell);
  ++view.painted;
  view.row = row;
  // Without autowrap the cursor stays on the last column of the window.
  if (column < size_.columns) view.column = column + 1;
}

}  // namespace console::platform
