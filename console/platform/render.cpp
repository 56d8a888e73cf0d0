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
#include <bit>
#include <bitset>
#include <cstring>
#include <string_view>

#include "console/platform/sequences.hpp"

namespace console::platform {

namespace {

using sequences::appendCsi;
using sequences::appendCup;
using sequences::appendDirectColour;
using sequences::csiSize;
using sequences::cup;
using sequences::cupSize;

// No cell of a picture looks like this, so the terminal cell is painted again.
constexpr Cell unknownCell{0, 0};

// A character that shows nothing: the blank, and the NUL a screen may hold.
bool showsBlank(std::uint8_t character) { return character == ' ' || character == 0; }
int background(int attribute) { return (attribute >> 4) & 7; }

// The form in which two cells look alike: a blank shows only its background.
Cell looks(Cell cell) {
  if (showsBlank(cell.character))
    return Cell{' ', static_cast<std::uint8_t>(cell.attribute & 0x70)};
  return cell;
}

// The PC numbers blue as bit 0 and red as bit 2; ANSI the other way round.
int ansiIndex(int pc) { return ((pc & 1) << 2) | (pc & 2) | ((pc & 4) >> 2); }

// The PC palette's colour as an exact colour parameter of SGR.
void appendPcColour(std::string& out, bool background, int pc) {
  int red = (pc & 4) ? 0xAA : 0;
  int green = (pc & 2) ? 0xAA : 0;
  int blue = (pc & 1) ? 0xAA : 0;
  if (pc == 6) green = 0x55;  // brown, not dark yellow
  if (pc & 8) {
    red += 0x55;
    green += 0x55;
    blue += 0x55;
  }
  appendDirectColour(out, background, static_cast<std::uint8_t>(red),
                     static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue));
}

constexpr std::size_t noWay = static_cast<std::size_t>(-1);

// Every byte's glyph as UTF-8, looked up per cell.
struct GlyphBytes {
  char bytes[3];
  std::uint8_t size;
};
const std::array<GlyphBytes, 256> glyphTable = [] {
  std::array<GlyphBytes, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) {
    std::string utf8;
    appendUtf8(utf8, codePoint(static_cast<std::uint8_t>(b)));
    utf8.copy(table[b].bytes, sizeof table[b].bytes);
    table[b].size = static_cast<std::uint8_t>(utf8.size());
  }
  return table;
}();
void appendGlyph(std::string& out, std::uint8_t character) {
  out.append(glyphTable[character].bytes, glyphTable[character].size);
}

constexpr int cellCount = screenRows * screenColumns;
int cellIndex(int row, int column) { return (row - 1) * screenColumns + (column - 1); }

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
  if (!(sgrFeatures_ == features_)) {
    sgrCache_.fill(Sgr{});
    sgrFeatures_ = features_;
  }
  std::string out;
  view_.painted = 0;
  if (!regionSet_) {
    out += "\x1b[1;24r";
    view_.row = 1;
    view_.column = 1;
    regionSet_ = true;
  }
  if (screen.cursorShape() == CursorShape::Hidden && cursorVisible_ != 0) {
    out += "\x1b[?25l";  // before drawing, so it does not wander over the picture
    cursorVisible_ = 0;
  }
  const std::uint64_t lines = screen.scrollCount() - scrolls_;
  scrolls_ = screen.scrollCount();

  const Pen before{view_.row, view_.column, view_.attribute};
  std::string scrolled;
  if (!valid_ || lines > 0) drawnRows_.reset();
  if (valid_ && lines > 0 && lines < static_cast<std::uint64_t>(windowBottom) &&
      size_.rows >= windowBottom)
    scroll(static_cast<int>(lines), scrolled);
  const std::size_t bodyStart = out.size();
  out += paintFrame(screen, before, std::move(scrolled));
  if (features_.linuxConsole) colourCursorCell(screen, out.size() == bodyStart, out);
  valid_ = true;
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
void Renderer::scroll(int lines, std::string& out) {
  // LF on the bottom margin, or SU from anywhere inside the region. The move keeps the
  // column, so it passes over no cell.
  const int column = view_.row != 0 && view_.column >= 1 ? view_.column : 1;
  std::string feed;
  if (view_.row == 0) {
    appendCup(feed, windowBottom, column);
  } else if (view_.row != windowBottom) {
    // The shortest of CUP, LF, CUD, VPA and CUU that lands on the bottom margin.
    const int n = windowBottom - view_.row;
    std::size_t best = cupSize(windowBottom, column);
    char kind = 'H';
    auto consider = [&](char k, std::size_t size) {
      if (size < best) best = size, kind = k;
    };
    if (n > 0) {
      if (n <= 3) consider('\n', static_cast<std::size_t>(n));
      consider('B', csiSize(n));
    } else {
      consider('A', csiSize(-n));
    }
    consider('d', csiSize(windowBottom));
    if (kind == 'H')
      appendCup(feed, windowBottom, column);
    else if (kind == '\n')
      feed.append(static_cast<std::size_t>(n), '\n');
    else
      appendCsi(feed, kind == 'd' ? windowBottom : n > 0 ? n : -n, kind);
  }
  feed.append(static_cast<std::size_t>(lines), '\n');
  std::string up;
  if (!features_.linuxConsole && view_.row >= 1 && view_.row <= windowBottom)
    appendCsi(up, lines, 'S');
  if (!up.empty() && up.size() < feed.size()) {
    out += up;
  } else {
    out += feed;
    view_.row = windowBottom;
    view_.column = column;
  }
  // The rows brought in are blank in the terminal's current background.
  const Cell fill = view_.attribute >= 0
                        ? Cell{' ', static_cast<std::uint8_t>(view_.attribute & 0x70)}
                        : unknownCell;
  auto* cells = view_.cells.data();
  const int kept = (windowBottom - lines) * screenColumns;
  std::copy(cells + lines * screenColumns, cells + lines * screenColumns + kept, cells);
  std::fill(cells + kept, cells + windowBottom * screenColumns, fill);
}

int Renderer::Changes::next(int i, int end) const {
  if (i >= end) return end;
  std::size_t w = word(i);
  std::uint64_t bits = words_[w] & (~std::uint64_t{0} << (i & 63));
  for (;;) {
    if (bits != 0) return std::min(static_cast<int>(w * 64) + std::countr_zero(bits), end);
    if (++w >= words_.size() || static_cast<int>(w * 64) >= end) return end;
    bits = words_[w];
  }
}

const Renderer::Sgr& Renderer::sgr(int from, int to) {
  const int key = (from + 1) << 8 | to;
  Sgr& slot = sgrCache_[(static_cast<std::uint32_t>(key) * 2654435761u >> 23) % sgrCache_.size()];
  if (slot.key != key) {
    slot.key = key;
    slot.text = "\x1b[";
    slot.text += colours(from, to);
    slot.text += 'm';
  }
  return slot;
}

// A walk paints the changed cells in one order, from a given pen, and either counts the
// bytes it would send or sends them. Each step takes the shortest of the ways a terminal
// offers, its size computed before anything is written, and writes only the winner. Both
// orders leave the terminal showing the same cells, so walks differ only in bytes, the
// pen, and which cells they count as painted.
class Renderer::Walk {
 public:
  Walk(Renderer& renderer, const TextScreen& screen, const Changes& changes, Pen pen,
       int eraseBackground, std::string* out)
      : r_(renderer),
        screen_(screen),
        changes_(changes),
        pen_(pen),
        eraseBackground_(eraseBackground),
        out_(out) {}

  std::size_t cost = 0;   // bytes sent, or that would be
  int painted = 0;        // cells written or erased
  bool repeated = false;  // the reading order set a colour again that it had left before
  Pen pen() const { return pen_; }

  // The changed cells in reading order: runs of blanks at once, each glyph on its own.
  void readingOrder() {
    std::bitset<256> set;  // the attributes glyphs were written in
    if (pen_.attribute >= 0) set[static_cast<std::size_t>(pen_.attribute)] = true;
    const int end = r_.visibleRows() * screenColumns;
    for (int i = changes_.next(0, end); i < end; i = changes_.next(i, end)) {
      const int row = i / screenColumns + 1, column = i % screenColumns + 1;
      const Cell cell = screen_.cell(row, column);
      if (showsBlank(cell.character)) {
        i = cellIndex(row, paintBlanks(row, column));
        continue;
      }
      if (pen_.attribute != cell.attribute) {
        repeated = repeated || set[cell.attribute];
        set[cell.attribute] = true;
      }
      paintCell(row, column, cell);
      ++i;
    }
    finish();
  }

  // The blanks first, in reading order: they show only their background. Then the glyphs
  // one attribute at a time: the terminal's current one first, the others in the order
  // they first appear, each group in reading order.
  void byColour() {
    std::array<std::uint16_t, cellCount> glyphs;  // cell indexes, reading order
    std::size_t count = 0;
    const int end = r_.visibleRows() * screenColumns;
    for (int i = changes_.next(0, end); i < end; i = changes_.next(i, end)) {
      const int row = i / screenColumns + 1, column = i % screenColumns + 1;
      if (showsBlank(screen_.cell(row, column).character)) {
        i = cellIndex(row, paintBlanks(row, column));
      } else {
        glyphs[count++] = static_cast<std::uint16_t>(i);
        ++i;
      }
    }
    auto attributeAt = [&](std::uint16_t i) {
      return screen_.cell(i / screenColumns + 1, i % screenColumns + 1).attribute;
    };
    std::array<int, 256> rank;
    rank.fill(-1);
    int ranks = 0;
    if (pen_.attribute >= 0) rank[static_cast<std::size_t>(pen_.attribute)] = ranks++;
    for (std::size_t k = 0; k < count; ++k) {
      int& r = rank[attributeAt(glyphs[k])];
      if (r < 0) r = ranks++;
    }
    std::array<std::size_t, 258> start{};  // a counting sort by rank keeps reading order
    for (std::size_t k = 0; k < count; ++k)
      ++start[static_cast<std::size_t>(rank[attributeAt(glyphs[k])]) + 1];
    for (std::size_t r = 1; r < start.size(); ++r) start[r] += start[r - 1];
    std::array<std::uint16_t, cellCount> ordered;
    for (std::size_t k = 0; k < count; ++k)
      ordered[start[static_cast<std::size_t>(rank[attributeAt(glyphs[k])])]++] = glyphs[k];
    for (std::size_t k = 0; k < count; ++k) {
      const int row = ordered[k] / screenColumns + 1, column = ordered[k] % screenColumns + 1;
      paintCell(row, column, screen_.cell(row, column));
    }
    finish();
  }

  // The colours set as part of erasing, which count as the walk's own bytes.
  void setAttribute(int attribute, bool blank) {
    if (blank && pen_.attribute >= 0) {
      // A blank shows only its background: keep the rest as it is.
      if (background(pen_.attribute) == background(attribute)) return;
      attribute = (pen_.attribute & 0x8F) | (attribute & 0x70);
    }
    if (pen_.attribute == attribute) return;
    const Sgr& s = r_.sgr(pen_.attribute, attribute);
    send(s.text.data(), s.text.size());
    pen_.attribute = attribute;
  }

  // The blank at `at` written in `attribute`, the cursor left on it.
  void blankInColour(Place at, int attribute) {
    moveTo(at);
    setAttribute(attribute, false);
    putGlyph(at.row, at.column, ' ');
    moveTo(at);
  }

 private:
  enum class Vertical : std::uint8_t { None, Absolute, LineFeeds, Down, Row, Up };
  enum class Horizontal : std::uint8_t {
    None,
    Column,
    Return,
    ReturnRight,
    ReturnOverwrite,
    Right,
    Overwrite,
    Backspaces,
    Left
  };
  struct Across {
    Horizontal way;
    std::size_t size;
  };
  struct Move {
    Vertical vertical;
    Horizontal horizontal;
    std::size_t size;
  };

  void send(const char* bytes, std::size_t size) {
    cost += size;
    if (out_) out_->append(bytes, size);
  }

  // A glyph cell: the cursor moved to it, its colours set, its glyph written.
  void paintCell(int row, int column, Cell cell) {
    moveTo({row, column});
    setAttribute(cell.attribute, false);
    putGlyph(row, column, cell.character);
  }

  void putGlyph(int row, int column, std::uint8_t character) {
    send(glyphTable[character].bytes, glyphTable[character].size);
    changes_.clear(cellIndex(row, column));
    ++painted;
    pen_.row = row;
    // Without autowrap the cursor stays on the last column of the window.
    if (column < r_.size_.columns) pen_.column = column + 1;
  }

  // The run of blanks in one background from (row, column), painted by writing blanks,
  // erasing characters or erasing the line, whichever is shortest with the move that
  // follows it. Returns the column after the run's last changed cell.
  int paintBlanks(int row, int column) {
    const Cell first = screen_.cell(row, column);
    const int bg = background(first.attribute);
    int end = column;   // the run of blanks in this background: [column, end)
    int last = column;  // its last cell that differs
    for (; end <= screenColumns; ++end) {
      const Cell cell = screen_.cell(row, end);
      if (!showsBlank(cell.character) || background(cell.attribute) != bg) break;
      if (changes_.test(cellIndex(row, end))) last = end;
    }
    const int count = last - column + 1;
    moveTo({row, column});
    setAttribute(first.attribute, true);

    // Blanks written move the cursor; erasing does not, which the next move pays for.
    const Place next = nextChange(row, last + 1);
    auto onward = [&](Place from) {
      return next.row == 0 ? std::size_t{0} : plan(from, next).size;
    };
    const int afterBlanks = last < r_.size_.columns ? last + 1 : last;
    const std::size_t writeCost = static_cast<std::size_t>(count) + onward({row, afterBlanks});
    const std::size_t eraseCost = csiSize(count) + onward({row, column});
    const bool toEnd = end > screenColumns && eraseLineAllowed(bg);
    const std::size_t lineCost = toEnd ? 3 + onward({row, column}) : noWay;

    if (writeCost <= eraseCost && writeCost <= lineCost) {
      for (int c = column; c <= last; ++c) putGlyph(row, c, screen_.cell(row, c).character);
    } else if (eraseCost <= lineCost) {
      cost += csiSize(count);
      if (out_) appendCsi(*out_, count, 'X');
      for (int c = column; c <= last; ++c) changes_.clear(cellIndex(row, c));
      painted += count;
    } else {
      send("\x1b[K", 3);
      for (int c = column; c <= screenColumns; ++c) changes_.clear(cellIndex(row, c));
      painted += screenColumns + 1 - column;
    }
    return last + 1;
  }

  bool eraseLineAllowed(int bg) const {
    // EL also erases beyond column 80 of a wider window, which must keep its colour.
    return r_.size_.columns <= screenColumns || bg == eraseBackground_;
  }

  Place nextChange(int row, int column) const {
    const int end = r_.visibleRows() * screenColumns;
    const int i = changes_.next(cellIndex(row, column), end);
    if (i < end) return {i / screenColumns + 1, i % screenColumns + 1};
    if (screen_.cursorShape() != CursorShape::Hidden) return r_.finalCursor(screen_);
    return {0, 0};
  }

  void finish() {
    if (screen_.cursorShape() != CursorShape::Hidden) moveTo(r_.finalCursor(screen_));
  }

  void moveTo(Place to) {
    if (pen_.row == to.row && pen_.column == to.column) return;
    const Place from{pen_.row, pen_.column};
    const Move move = plan(from, to);
    cost += move.size;
    if (out_) appendMove(*out_, move, from, to);
    pen_.row = to.row;
    pen_.column = to.column;
  }

  // The shortest way from one place to another: an absolute move, or a vertical one
  // followed by a horizontal one.
  Move plan(Place from, Place to) const {
    if (from.row == to.row && from.column == to.column)
      return {Vertical::None, Horizontal::None, 0};
    Move best{Vertical::Absolute, Horizontal::None, cupSize(to.row, to.column)};
    if (from.row == 0) return best;  // the cursor is lost: only an absolute move will do
    bool known = false;
    Across across{};
    auto consider = [&](Vertical vertical, std::size_t size) {
      if (size >= best.size) return;
      if (!known) across = horizontal(to.row, from.column, to.column), known = true;
      if (size + across.size < best.size) best = {vertical, across.way, size + across.size};
    };
    if (to.row == from.row) {
      consider(Vertical::None, 0);
    } else if (to.row > from.row) {
      const int n = to.row - from.row;
      // LF and CUD stop at the bottom margin, row 24.
      if (to.row <= windowBottom) {
        if (n <= 3) consider(Vertical::LineFeeds, static_cast<std::size_t>(n));
        consider(Vertical::Down, csiSize(n));
      }
      consider(Vertical::Row, csiSize(to.row));
    } else {
      consider(Vertical::Up, csiSize(from.row - to.row));
      consider(Vertical::Row, csiSize(to.row));
    }
    return best;
  }

  Across horizontal(int row, int from, int to) const {
    if (from == to) return {Horizontal::None, 0};
    Across best{Horizontal::Column, csiSize(to)};
    auto consider = [&](Horizontal way, std::size_t size) {
      if (size < best.size) best = {way, size};
    };
    if (to == 1) {
      consider(Horizontal::Return, 1);
      return best;
    }
    consider(Horizontal::ReturnRight, 1 + csiSize(to - 1));
    // Writing the cells in between again, where they already show the current attribute.
    if (const std::size_t size = overwriteCost(row, 1, to, best.size - 1); size != noWay)
      consider(Horizontal::ReturnOverwrite, 1 + size);
    if (to > from) {
      consider(Horizontal::Right, csiSize(to - from));
      if (const std::size_t size = overwriteCost(row, from, to, best.size); size != noWay)
        consider(Horizontal::Overwrite, size);
    } else {
      const int n = from - to;
      if (n <= 3) consider(Horizontal::Backspaces, static_cast<std::size_t>(n));
      consider(Horizontal::Left, csiSize(n));
    }
    return best;
  }

  // The bytes of writing the cells [from, to) of the row again, noWay where one of them
  // is not shown as the model has it in the current attribute, or at `limit` bytes.
  std::size_t overwriteCost(int row, int from, int to, std::size_t limit) const {
    if (pen_.attribute < 0 || from < 1 || to > screenColumns + 1) return noWay;
    std::size_t size = 0;
    for (int c = from; c < to; ++c) {
      const Cell cell = screen_.cell(row, c);
      if (changes_.test(cellIndex(row, c))) return noWay;
      const bool fits = showsBlank(cell.character)
                            ? background(cell.attribute) == background(pen_.attribute)
                            : cell.attribute == pen_.attribute;
      if (!fits) return noWay;
      size += glyphTable[cell.character].size;
      if (size >= limit) return noWay;
    }
    return size;
  }

  void appendMove(std::string& out, const Move& move, Place from, Place to) const {
    switch (move.vertical) {
      case Vertical::None: break;
      case Vertical::Absolute: appendCup(out, to.row, to.column); return;
      case Vertical::LineFeeds:
        out.append(static_cast<std::size_t>(to.row - from.row), '\n');
        break;
      case Vertical::Down: appendCsi(out, to.row - from.row, 'B'); break;
      case Vertical::Row: appendCsi(out, to.row, 'd'); break;
      case Vertical::Up: appendCsi(out, from.row - to.row, 'A'); break;
    }
    auto overwrite = [&](int start) {
      for (int c = start; c < to.column; ++c) appendGlyph(out, screen_.cell(to.row, c).character);
    };
    switch (move.horizontal) {
      case Horizontal::None: break;
      case Horizontal::Column: appendCsi(out, to.column, 'G'); break;
      case Horizontal::Return: out += '\r'; break;
      case Horizontal::ReturnRight:
        out += '\r';
        appendCsi(out, to.column - 1, 'C');
        break;
      case Horizontal::ReturnOverwrite:
        out += '\r';
        overwrite(1);
        break;
      case Horizontal::Right: appendCsi(out, to.column - from.column, 'C'); break;
      case Horizontal::Overwrite: overwrite(from.column); break;
      case Horizontal::Backspaces:
        out.append(static_cast<std::size_t>(from.column - to.column), '\b');
        break;
      case Horizontal::Left: appendCsi(out, from.column - to.column, 'D'); break;
    }
  }

  Renderer& r_;
  const TextScreen& screen_;
  Changes changes_;  // the cells still to paint
  Pen pen_;
  int eraseBackground_;
  std::string* out_;  // null while counting
};

// The changed cells painted in reading order, and where that set a colour again that it
// had left before, one colour at a time as well; the shorter wins. Each way ends with the
// cursor where the model shows it. A frame that changes more than a row is also tried
// from a terminal erased first (a clear, a new screen). Every way is counted first; only
// the winner is walked again to send its bytes.
std::string Renderer::paintFrame(const TextScreen& screen, Pen before, std::string scrolled) {
  enum class Order { Reading, ByColour };
  struct Way {
    bool erase;
    Order order;
    std::size_t size;
  };
  auto cheapest = [&](const Changes& changes, Pen pen, int eraseBackground, bool erase,
                      std::size_t prefix, int& painted) {
    Walk reading(*this, screen, changes, pen, eraseBackground, nullptr);
    reading.readingOrder();
    painted = reading.painted;
    Way way{erase, Order::Reading, prefix + reading.cost};
    if (reading.repeated) {
      Walk other(*this, screen, changes, pen, eraseBackground, nullptr);
      other.byColour();
      if (prefix + other.cost < way.size) way = {erase, Order::ByColour, prefix + other.cost};
    }
    return way;
  };
  const int visible = visibleRows() * screenColumns;

  Changes changed;  // what differs from the terminal's picture, once scrolled
  Way best{false, Order::Reading, 0};
  int painted = 0;
  if (valid_) {
    for (int row = 1; row <= visibleRows(); ++row) {
      // Most rows of most frames are as the last frame drew them.
      const Cell* model = &screen.cell(row, 1);
      const Cell* drawn = &drawn_[static_cast<std::size_t>(cellIndex(row, 1))];
      if (drawnRows_[static_cast<std::size_t>(row - 1)] &&
          std::memcmp(model, drawn, sizeof(Cell) * screenColumns) == 0)
        continue;
      const Cell* shown = &view_.cells[static_cast<std::size_t>(cellIndex(row, 1))];
      bool differs = false;
      for (int c = 0; c < screenColumns; ++c) differs |= shown[c] != looks(model[c]);
      if (!differs) continue;
      for (int c = 0; c < screenColumns; ++c)
        if (shown[c] != looks(model[c])) changed.set(cellIndex(row, c + 1));
    }
    best = cheapest(changed, {view_.row, view_.column, view_.attribute}, view_.eraseBackground,
                    false, scrolled.size(), painted);
  }

  Changes unerased;  // what differs from an erased terminal
  int bg = 0;
  std::string erasing;
  Pen afterErase = before;
  if (!valid_ || painted > screenColumns) {
    // Erase to the background most blanks have; draw the rest over it.
    std::array<int, 8> blanks{};
    for (int i = 0; i < visible; ++i) {
      const Cell cell = screen.cell(i / screenColumns + 1, i % screenColumns + 1);
      if (showsBlank(cell.character))
        ++blanks[static_cast<std::size_t>(background(cell.attribute))];
    }
    bg = static_cast<int>(std::max_element(blanks.begin(), blanks.end()) - blanks.begin());
    if (before.attribute < 0 || background(before.attribute) != bg) {
      // Take the attribute of the first text in that background, which saves an SGR later.
      int attribute = before.attribute >= 0 ? (before.attribute & 0x8F) | (bg << 4) : (bg << 4) | 7;
      for (int i = 0; i < cellCount; ++i) {
        const Cell cell = screen.cell(i / screenColumns + 1, i % screenColumns + 1);
        if (!showsBlank(cell.character)) {
          if (background(cell.attribute) == bg) attribute = cell.attribute;
          break;
        }
      }
      Walk setting(*this, screen, unerased, before, bg, &erasing);
      setting.setAttribute(attribute, false);
      afterErase = setting.pen();
    }
    erasing += "\x1b[2J";
    for (int i = 0; i < visible; ++i) {
      const Cell cell = screen.cell(i / screenColumns + 1, i % screenColumns + 1);
      if (!showsBlank(cell.character) || background(cell.attribute) != bg) unerased.set(i);
    }
    int erasedPainted = 0;
    const Way way = cheapest(unerased, afterErase, bg, true, erasing.size(), erasedPainted);
    if (!valid_ || way.size < best.size) best = way;
  }

  // The winner, walked again to send it.
  std::string out;
  out.reserve(best.size);
  const Changes& changes = best.erase ? unerased : changed;
  Pen pen{view_.row, view_.column, view_.attribute};
  if (best.erase) {
    out += erasing;
    pen = afterErase;
    view_.painted += cellCount;
    view_.eraseBackground = bg;
  } else {
    out += scrolled;
  }
  Walk walk(*this, screen, changes, pen, view_.eraseBackground, &out);
  if (best.order == Order::ByColour)
    walk.byColour();
  else
    walk.readingOrder();
  view_.painted += walk.painted;
  view_.row = walk.pen().row;
  view_.column = walk.pen().column;
  view_.attribute = walk.pen().attribute;
  // Every cell the walk painted now shows as the model has it; after an erase, so does
  // every other visible one, and the rows beyond the window are blank.
  const int end = best.erase ? cellCount : visible;
  for (int i = changes.next(0, end); i < end; i = changes.next(i + 1, end))
    view_.cells[static_cast<std::size_t>(i)] =
        looks(screen.cell(i / screenColumns + 1, i % screenColumns + 1));
  if (best.erase) {
    const Cell blank{' ', static_cast<std::uint8_t>(bg << 4)};
    for (int i = 0; i < cellCount; ++i)
      if (i >= visible || !changes.test(i)) view_.cells[static_cast<std::size_t>(i)] = blank;
  }
  // The terminal shows every visible row as the model has it now.
  for (int row = 1; row <= screenRows; ++row) {
    const auto r = static_cast<std::size_t>(row - 1);
    if (row > visibleRows()) {
      drawnRows_[r] = false;
    } else if (!drawnRows_[r] || std::memcmp(&screen.cell(row, 1), &drawn_[r * screenColumns],
                                             sizeof(Cell) * screenColumns) != 0) {
      std::memcpy(&drawn_[r * screenColumns], &screen.cell(row, 1), sizeof(Cell) * screenColumns);
      drawnRows_[r] = true;
    }
  }
  return out;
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
      std::string s;
      appendPcColour(s, false, fg);
      add(s);
    } else {
      add(foreground(from, fg));
    }
  }
  if (from < 0 || background(from) != bg) {
    if (exact) {
      std::string s;
      appendPcColour(s, true, bg);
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
void Renderer::colourCursorCell(const TextScreen& screen, bool sentNothing, std::string& out) {
  if (!sentNothing) cursorCellAttribute_ = -1;  // what was sent may have written over it
  if (screen.cursorShape() == CursorShape::Hidden) return;
  const Place at = finalCursor(screen);
  const Cell cell = screen.cell(at.row, at.column);
  if (!showsBlank(cell.character)) return;
  const int attribute = (cell.attribute & 0xF0) | (screen.cursorAttribute() & 0x0F);
  if (cursorCellAttribute_ == attribute && cursorCell_.row == at.row &&
      cursorCell_.column == at.column)
    return;
  const Changes none;
  Walk walk(*this, screen, none, {view_.row, view_.column, view_.attribute}, view_.eraseBackground,
            &out);
  walk.blankInColour(at, attribute);
  view_.row = walk.pen().row;
  view_.column = walk.pen().column;
  view_.attribute = walk.pen().attribute;
  view_.cells[static_cast<std::size_t>(cellIndex(at.row, at.column))] =
      looks(Cell{' ', static_cast<std::uint8_t>(attribute)});
  cursorCell_ = at;
  cursorCellAttribute_ = attribute;
}

}  // namespace console::platform
