#include "console/platform/mosaic.hpp"

#include <algorithm>

#include "console/platform/cp437.hpp"
#include "console/platform/sequences.hpp"

namespace console::platform {

namespace {

using sequences::appendCsi;
using sequences::appendCup;
using sequences::appendDirectColour;
using sequences::appendNumber;

// The block glyph of each set of lit quadrants: bit 0 upper left, 1 upper right, 2 lower
// left, 3 lower right. All are in the Block Elements range that DejaVu Sans Mono and the
// other common monospace fonts cover, as braille and sextants are not.
constexpr char32_t quadrantGlyph[16] = {
    U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C', U'\u259E', U'\u259B',
    U'\u2597', U'\u259A', U'\u2590', U'\u259C', U'\u2584', U'\u2599', U'\u259F', U'\u2588'};

// The lit colour counted most often, the higher one on a tie; 0 when none is counted.
std::uint8_t mostLit(const int (&counts)[4]) {
  std::uint8_t best = 0;
  for (std::uint8_t c = 1; c < 4; ++c)
    if (counts[c] > 0 && (best == 0 || counts[c] >= counts[best])) best = c;
  return best;
}

constexpr int sgrForeground[4] = {30, 96, 95, 97};
constexpr int sgrBackground[4] = {40, 106, 105, 107};
constexpr int sgrBackgroundDim[4] = {40, 46, 45, 47};  // consoles without bright backgrounds

}  // namespace

void Mosaic::chooseView(const PixelGeometry& g) {
  if (features_.linuxConsole) {
    // The console's font is code page 437: half blocks and the full block, no quadrants.
    // They are exact where the screen has room, and a reduced view otherwise.
    view_ = MosaicView::HalfBlocks;
    cellColumns_ = std::min(g.columns, pixelWidth);
    cellRows_ = std::min(g.rows, pixelHeight / 2);
  } else if (g.columns >= pixelWidth && g.rows >= pixelHeight / 2) {
    view_ = MosaicView::HalfBlocks;
    cellColumns_ = pixelWidth;
    cellRows_ = pixelHeight / 2;
  } else {
    view_ = MosaicView::Quadrants;
    cellColumns_ = std::min(g.columns, pixelWidth / 2);
    cellRows_ = std::min(g.rows, pixelHeight / 2);
  }
  // Even spreading: every picture pixel falls in exactly one part of a cell.
  const int partColumns = view_ == MosaicView::Quadrants ? cellColumns_ * 2 : cellColumns_;
  const int partRows = cellRows_ * 2;
  xEdges_.resize(static_cast<std::size_t>(partColumns) + 1);
  yEdges_.resize(static_cast<std::size_t>(partRows) + 1);
  // Pixel x falls in part x * parts / width: part i starts at the ceiling of i * width / parts.
  for (int i = 0; i <= partColumns; ++i)
    xEdges_[static_cast<std::size_t>(i)] = (i * pixelWidth + partColumns - 1) / partColumns;
  for (int i = 0; i <= partRows; ++i)
    yEdges_[static_cast<std::size_t>(i)] = (i * pixelHeight + partRows - 1) / partRows;
  cells_.assign(static_cast<std::size_t>(cellColumns_ * cellRows_), Cell{});
}

Mosaic::Cell Mosaic::cellAt(const Picture& picture, int column, int row) const {
  // The colour of each quadrant: the one most of its lit pixels have (white, then magenta,
  // on a tie), black when none is lit. A half block is two quadrants wide.
  const bool halves = view_ == MosaicView::HalfBlocks;
  std::uint8_t part[4] = {};
  for (int q = 0; q < 4; ++q) {
    const int px = halves ? column : column * 2 + (q & 1);
    const int py = row * 2 + (q >> 1);
    if (halves && (q & 1)) {
      part[q] = part[q - 1];
      continue;
    }
    int counts[4] = {};
    for (int y = yEdges_[static_cast<std::size_t>(py)];
         y < yEdges_[static_cast<std::size_t>(py) + 1]; ++y)
      for (int x = xEdges_[static_cast<std::size_t>(px)];
           x < xEdges_[static_cast<std::size_t>(px) + 1]; ++x)
        ++counts[pixelAt(picture, x, y)];
    part[q] = mostLit(counts);
  }
  // Two colours a cell: the background black where a quadrant is unlit, else the second
  // most common colour; every other lit quadrant shows in the foreground, so none goes dark.
  // The Linux console's backgrounds are only the dim colours: there a cell lit all over
  // shows the one colour most of it has.
  int quadrants[4] = {};
  for (std::uint8_t c : part) ++quadrants[c];
  Cell cell;
  cell.fg = mostLit(quadrants);
  if (cell.fg == 0) return cell;
  if (quadrants[0] == 0 && !features_.linuxConsole) {
    quadrants[cell.fg] = 0;
    cell.bg = mostLit(quadrants);
  }
  unsigned mask = 0;
  for (int q = 0; q < 4; ++q)
    if (part[q] != cell.bg) mask |= 1u << q;
  if (mask == 15) cell.bg = 0;
  cell.glyph = quadrantGlyph[mask];
  return cell;
}

void Mosaic::moveTo(std::string& out, int row, int column) {
  if (row == cursorRow_ && cursorColumn_ != 0 && column == cursorColumn_ - 1) {
    out += '\b';  // a stroke often goes on in the cell just written
  } else if (row == cursorRow_ && cursorColumn_ != 0 && column >= cursorColumn_) {
    const int gap = column - cursorColumn_;
    if (gap == 1) out += "\x1b[C";
    if (gap > 1) appendCsi(out, gap, 'C');
  } else {
    appendCup(out, row, column);
  }
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Mosaic::setColours(std::string& out, int fg, int bg) {
  const bool fgChange = fg >= 0 && fg != fg_;
  const bool bgChange = bg != bg_;
  if (!fgChange && !bgChange) return;
  out += "\x1b[";
  auto add = [&](bool background, int colour) {
    if (features_.trueColor) {
      const Rgb& c = pixelPalette[static_cast<std::size_t>(colour)];
      appendDirectColour(out, background, c.r, c.g, c.b);
    } else {
      const int* table = !background              ? sgrForeground
                         : features_.linuxConsole ? sgrBackgroundDim
                                                  : sgrBackground;
      appendNumber(out, table[colour]);
    }
  };
  if (fgChange) add(false, fg);
  if (fgChange && bgChange) out += ';';
  if (bgChange) add(true, bg);
  out += 'm';
  if (fgChange) fg_ = fg;
  bg_ = bg;
}

std::string Mosaic::frame(const Picture& picture, bool repaint, const PixelArea& box,
                          const PixelGeometry& geometry) {
  std::string out;
  if (repaint) {
    columns_ = geometry.columns;
    chooseView(geometry);
    cursorRow_ = cursorColumn_ = 0;
    fg_ = bg_ = -1;
    out += "\x1b[?25l\x1b[0m";
    setColours(out, -1, 0);
    out += "\x1b[2J";  // erased in the black just set; the cells held blanks
  }
  const int partColumns = static_cast<int>(xEdges_.size()) - 1;
  const int partRows = static_cast<int>(yEdges_.size()) - 1;
  const int perColumn = view_ == MosaicView::Quadrants ? 2 : 1;
  const int perRow = 2;
  // The cells over the changed box: the parts whose pixel ranges meet it.
  auto partOf = [](const std::vector<int>& edges, int count, int pixel) {
    int i =
        static_cast<int>(std::upper_bound(edges.begin(), edges.end(), pixel) - edges.begin()) - 1;
    return std::clamp(i, 0, count - 1);
  };
  const int c0 = partOf(xEdges_, partColumns, box.x0) / perColumn;
  const int c1 = partOf(xEdges_, partColumns, box.x1 - 1) / perColumn;
  const int r0 = partOf(yEdges_, partRows, box.y0) / perRow;
  const int r1 = partOf(yEdges_, partRows, box.y1 - 1) / perRow;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const Cell cell = cellAt(picture, c, r);
      Cell& shown = cells_[static_cast<std::size_t>(r * cellColumns_ + c)];
      if (cell == shown) continue;
      moveTo(out, r + 1, c + 1);
      setColours(out, cell.glyph == U' ' ? -1 : cell.fg, cell.bg);
      appendUtf8(out, cell.glyph);
      shown = cell;
      // At the last column the terminal's cursor waits to wrap: its place is unknown.
      cursorColumn_ = c + 1 < columns_ ? c + 2 : 0;
    }
  }
  return out;
}

}  // namespace console::platform
