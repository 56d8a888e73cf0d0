#include "console/platform/sixel.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "console/platform/sequences.hpp"

namespace console::platform {

namespace {

using sequences::appendCup;
using sequences::appendNumber;

// A sixel is placed at the top-left of a cell: the image starts on a cell corner, at
// (ox, oy) of the scaled picture, is declared w x h, and sets the pixels of
// [px0, x1) x [py0, y1) in it.
struct SixelPatch {
  int row = 1, column = 1;
  int ox = 0, oy = 0, w = 0, h = 0;
  int px0 = 0, py0 = 0, x1 = 0, y1 = 0;
};

SixelPatch patchOf(int k, bool repaint, const PixelArea& box, const PixelGeometry& g) {
  const int imageWidth = pixelWidth * k, imageHeight = pixelHeight * k;
  SixelPatch p{1, 1, 0, 0, imageWidth, imageHeight, 0, 0, imageWidth, imageHeight};
  if (repaint) return p;
  if (g.cellWidth > 0) {
    const int cw = g.cellWidth, ch = g.cellHeight;
    const PixelArea cells = wholeCells(scaled(box, k), cw, ch, imageWidth, imageHeight);
    p.column = cells.x0 / cw + 1;
    p.row = cells.y0 / ch + 1;
    p.px0 = p.ox = cells.x0;
    p.py0 = p.oy = cells.y0;
    p.x1 = cells.x1;
    p.y1 = cells.y1;
    p.w = p.x1 - p.ox;
    p.h = p.y1 - p.oy;
    return p;
  }
  // Without a cell size the only cell corner known is the picture's own. The patch is
  // the whole picture with only the bands of six rows over the change set: the bands
  // above are skipped, and so are the pixels left of the change, and P2=1 keeps what is
  // shown there. A terminal that keeps sixels per cell blanks the cells from the corner
  // to the change instead; the ones seen doing so tell their cell size.
  p.px0 = box.x0 * k;
  p.py0 = box.y0 * k / 6 * 6;
  p.x1 = box.x1 * k;
  p.y1 = std::min((box.y1 * k + 5) / 6 * 6, imageHeight);
  return p;
}

// The colours of the pixels the patch sets: only those get a register.
struct Colours {
  bool used[4] = {};
};
Colours coloursIn(const Picture& picture, int k, const SixelPatch& p) {
  Colours c;
  for (int y = p.py0 / k; y < (p.y1 + k - 1) / k; ++y)
    for (int x = p.px0 / k; x < (p.x1 + k - 1) / k; ++x) c.used[pixelAt(picture, x, y)] = true;
  return c;
}

// The image's start: placed, declared, its colour registers set, the bands above the
// patch skipped.
void appendStart(std::string& out, const SixelPatch& p, const Colours& colours) {
  appendCup(out, p.row, p.column);
  // P2=1: pixels left unset keep what is there; every pixel of the patch is set.
  out += "\x1bP0;1;0q\"1;1;";
  appendNumber(out, p.w);
  out += ';';
  appendNumber(out, p.h);
  for (int c = 0; c < 4; ++c) {
    if (!colours.used[c]) continue;
    const Rgb& rgb = pixelPalette[static_cast<std::size_t>(c)];
    out += '#';
    appendNumber(out, c);
    out += ";2;";
    appendNumber(out, rgb.r * 100 / 255);
    out += ';';
    appendNumber(out, rgb.g * 100 / 255);
    out += ';';
    appendNumber(out, rgb.b * 100 / 255);
  }
  out.append(static_cast<std::size_t>((p.py0 - p.oy) / 6), '-');
}

// A sixel repeated `run` times, with the repeat introducer where that is shorter.
void appendRepeat(std::string& out, int run, char sixel) {
  if (run > 3) {
    out += '!';
    appendNumber(out, run);
    out += sixel;
  } else {
    out.append(static_cast<std::size_t>(run), sixel);
  }
}

// One colour of one band: its sixels from px0 on (the ones before it skipped as empty),
// up to the last one set. `bits` has room for the span; false when none is set.
bool appendColour(std::string& out, const Picture& picture, int k, const SixelPatch& p, int band,
                  int colour, bool first, std::vector<std::uint8_t>& bits) {
  const int span = p.x1 - p.px0;
  std::fill(bits.begin(), bits.end(), std::uint8_t{0});
  bool any = false;
  for (int dy = 0; dy < 6 && band + dy < p.y1; ++dy) {
    const int py = (band + dy) / k;
    for (int x = 0; x < span; ++x) {
      if (pixelAt(picture, (p.px0 + x) / k, py) == colour) {
        bits[static_cast<std::size_t>(x)] |= static_cast<std::uint8_t>(1 << dy);
        any = true;
      }
    }
  }
  if (!any) return false;
  if (!first) out += '$';
  out += '#';
  appendNumber(out, colour);
  appendRepeat(out, p.px0 - p.ox, '?');
  int end = span;
  while (end > 0 && bits[static_cast<std::size_t>(end - 1)] == 0) --end;
  for (int x = 0; x < end;) {
    const std::uint8_t b = bits[static_cast<std::size_t>(x)];
    int run = 1;
    while (x + run < end && bits[static_cast<std::size_t>(x + run)] == b) ++run;
    appendRepeat(out, run, static_cast<char>('?' + b));
    x += run;
  }
  return true;
}

}  // namespace

std::string sixelFrame(const Picture& picture, int k, bool repaint, const PixelArea& box,
                       const PixelGeometry& geometry) {
  std::string out;
  if (repaint) out += "\x1b[?25l\x1b[0m\x1b[2J";
  const SixelPatch p = patchOf(k, repaint, box, geometry);
  const Colours colours = coloursIn(picture, k, p);
  appendStart(out, p, colours);
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(p.x1 - p.px0));
  for (int band = p.py0; band < p.y1; band += 6) {
    if (band > p.py0) out += '-';
    bool first = true;
    for (int c = 0; c < 4; ++c)
      if (colours.used[c] && appendColour(out, picture, k, p, band, c, first, bits)) first = false;
  }
  out += "\x1b\\";
  return out;
}

}  // namespace console::platform
