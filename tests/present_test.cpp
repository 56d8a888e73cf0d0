#include "console/platform/present.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/terminal_model.hpp"

namespace {

using console::pixelHeight;
using console::pixelWidth;
using console::platform::MosaicView;
using console::platform::Picture;
using console::platform::PixelGeometry;
using console::platform::PixelMethod;
using console::platform::pixelPalette;
using console::platform::PixelPresenter;
using console::platform::TerminalFeatures;
using testing_support::TerminalModel;

void set(Picture& p, int x, int y, int c) {
  p[static_cast<std::size_t>(y * pixelWidth + x)] = static_cast<std::uint8_t>(c);
}
int get(const Picture& p, int x, int y) { return p[static_cast<std::size_t>(y * pixelWidth + x)]; }

// Line art over every edge and corner, in all colours, plus scattered single pixels.
Picture sketch() {
  Picture p{};
  for (int i = 0; i < 200; ++i) set(p, 60 + i, 100, 2);
  for (int i = 0; i < 200; ++i) set(p, 160, i, 1);
  for (int i = 0; i < 200; ++i) set(p, i, i, 3);
  for (int x : {0, 319})
    for (int y : {0, 199}) set(p, x, y, 1 + (x + y) % 3);
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i)
    set(p, static_cast<int>(random() % 320), static_cast<int>(random() % 200),
        1 + static_cast<int>(random() % 3));
  return p;
}

int colourOf(int r, int g, int b) {
  for (int c = 0; c < 4; ++c)
    if (pixelPalette[c].r == r && pixelPalette[c].g == g && pixelPalette[c].b == b) return c;
  return -1;
}

// ---- The mosaic read back from the terminal model ----
// Its cells in the picture's colours: -1 where a colour is the terminal's own, and for
// the foreground of a blank.
struct CellTerminal {
  struct Cell {
    char32_t glyph = U' ';
    int fg = -1, bg = -1;
    bool operator==(const Cell&) const = default;
  };
  int columns, rows;
  TerminalModel terminal;
  CellTerminal(int c, int r) : columns(c), rows(r), terminal(r, c) {}
  void feed(const std::string& s) { terminal.feed(s); }

  static int pictureColour(const TerminalModel::Colour& colour, bool background) {
    using Kind = TerminalModel::Colour::Kind;
    if (colour.kind == Kind::Default) return -1;
    if (colour.kind == Kind::Rgb) return colourOf(colour.r, colour.g, colour.b);
    // The picture's colours: black, and cyan, magenta and white, bright as a foreground and
    // either way as a background.
    const bool dim = colour.index >= 1 && colour.index <= 7;
    switch (background && dim ? colour.index + 8 : colour.index) {
      case 0: return 0;
      case 14: return 1;
      case 13: return 2;
      case 15: return 3;
      default: break;
    }
    ADD_FAILURE() << "a colour the picture does not have: SGR index " << colour.index;
    return -1;
  }
  Cell at(int r, int c) const {
    const TerminalModel::Cell& cell = terminal.at(r, c);
    EXPECT_FALSE(cell.blink) << "a blinking mosaic cell";
    return Cell{cell.glyph, cell.glyph == U' ' ? -1 : pictureColour(cell.fg, false),
                pictureColour(cell.bg, true)};
  }
  std::vector<Cell> cells() const {
    std::vector<Cell> all;
    for (int r = 1; r <= rows; ++r)
      for (int c = 1; c <= columns; ++c) all.push_back(at(r, c));
    return all;
  }
};

// The quadrants each glyph lights: bit 0 upper left, 1 upper right, 2 lower left, 3 lower right.
int quadrantsOf(char32_t glyph) {
  static const std::map<char32_t, int> masks{
      {U' ', 0},       {U'\u2598', 1},  {U'\u259D', 2},  {U'\u2580', 3},
      {U'\u2596', 4},  {U'\u258C', 5},  {U'\u259E', 6},  {U'\u259B', 7},
      {U'\u2597', 8},  {U'\u259A', 9},  {U'\u2590', 10}, {U'\u259C', 11},
      {U'\u2584', 12}, {U'\u2599', 13}, {U'\u259F', 14}, {U'\u2588', 15}};
  const auto it = masks.find(glyph);
  EXPECT_NE(it, masks.end()) << "glyph " << std::hex << static_cast<unsigned>(glyph);
  return it == masks.end() ? 0 : it->second;
}

// Quadrants: a quadrant shows lit exactly where a pixel under it is lit, in a colour the
// cell's pixels have.
void expectQuadrantsShow(const Picture& p, CellTerminal& t) {
  const int partColumns = t.columns * 2, partRows = t.rows * 2;
  std::vector<int> litParts(static_cast<std::size_t>(partColumns * partRows));
  std::vector<int> cellColours(static_cast<std::size_t>(t.columns * t.rows));  // bit per colour
  for (int y = 0; y < pixelHeight; ++y)
    for (int x = 0; x < pixelWidth; ++x) {
      const int px = x * partColumns / pixelWidth, py = y * partRows / pixelHeight;
      if (get(p, x, y)) litParts[static_cast<std::size_t>(py * partColumns + px)] = 1;
      cellColours[static_cast<std::size_t>(py / 2 * t.columns + px / 2)] |= 1 << get(p, x, y);
    }
  for (int r = 1; r <= t.rows; ++r)
    for (int c = 1; c <= t.columns; ++c) {
      const CellTerminal::Cell& cell = t.at(r, c);
      const int mask = quadrantsOf(cell.glyph);
      SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
      for (int q = 0; q < 4; ++q) {
        const int shown = mask & (1 << q) ? cell.fg : cell.bg;
        const int px = (c - 1) * 2 + (q & 1), py = (r - 1) * 2 + (q >> 1);
        ASSERT_EQ(shown != 0, litParts[static_cast<std::size_t>(py * partColumns + px)] == 1)
            << "quadrant " << q;
        ASSERT_TRUE(cellColours[static_cast<std::size_t>((r - 1) * t.columns + c - 1)] &
                    (1 << shown))
            << "colour " << shown;
      }
    }
}

TEST(Mosaic, ReducedViewsKeepEveryLitPixel) {
  struct Case {
    int columns, rows;
    bool trueColor;
  };
  for (const Case& c : {Case{80, 25, false}, Case{80, 24, true}, Case{111, 35, false},
                        Case{200, 60, false}, Case{319, 120, true}, Case{20, 8, false}}) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    TerminalFeatures features;
    features.trueColor = c.trueColor;
    PixelPresenter presenter(features);
    const Picture p = sketch();
    const std::string bytes = presenter.frame(p, true, PixelGeometry{c.columns, c.rows, 0, 0});
    ASSERT_EQ(presenter.mosaicView(), MosaicView::Quadrants);
    CellTerminal t(presenter.mosaicColumns(), presenter.mosaicRows());
    t.feed(bytes);
    EXPECT_LE(t.columns, c.columns);
    EXPECT_LE(t.rows, c.rows);
    expectQuadrantsShow(p, t);
  }
}

// Two colours a cell: black where a quadrant is unlit, else the two most common; a third
// colour shows in the foreground rather than going dark. At 160x100 cells a quadrant is a pixel.
TEST(Mosaic, QuadrantCellsChooseTheirTwoColours) {
  struct Case {
    int ul, ur, ll, lr;
    char32_t glyph;
    int fg, bg;
  };
  for (const Case& c : {Case{1, 0, 0, 0, U'\u2598', 1, 0}, Case{0, 2, 2, 0, U'\u259E', 2, 0},
                        Case{1, 2, 0, 0, U'\u2580', 2, 0}, Case{1, 1, 2, 2, U'\u2584', 2, 1},
                        Case{1, 2, 3, 3, U'\u2599', 3, 2}, Case{3, 3, 3, 3, U'\u2588', 3, 0},
                        Case{0, 0, 0, 0, U' ', -1, 0}}) {
    SCOPED_TRACE(testing::Message() << c.ul << c.ur << c.ll << c.lr);
    Picture p{};
    set(p, 0, 0, c.ul);
    set(p, 1, 0, c.ur);
    set(p, 0, 1, c.ll);
    set(p, 1, 1, c.lr);
    PixelPresenter presenter;
    CellTerminal t(160, 100);
    t.feed(presenter.frame(p, true, PixelGeometry{160, 100, 0, 0}));
    EXPECT_EQ(t.at(1, 1), (CellTerminal::Cell{c.glyph, c.fg, c.bg}));
  }
}

void expectHalfBlocksShow(const Picture& p, CellTerminal& t);

TEST(Mosaic, HalfBlocksAreExactWhereTheWindowHasRoom) {
  // From a window of exactly one cell a pixel wide and two high on.
  for (const PixelGeometry& g : {PixelGeometry{320, 100, 0, 0}, PixelGeometry{330, 110, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << g.columns << "x" << g.rows);
    PixelPresenter presenter;
    const Picture p = sketch();
    CellTerminal t(320, 100);
    t.feed(presenter.frame(p, true, g));
    ASSERT_EQ(presenter.mosaicView(), MosaicView::HalfBlocks);
    expectHalfBlocksShow(p, t);
  }
  // A cell narrower than that: quadrants.
  PixelPresenter presenter;
  presenter.frame(sketch(), true, PixelGeometry{319, 100, 0, 0});
  EXPECT_EQ(presenter.mosaicView(), MosaicView::Quadrants);
}

// The last column: the terminal's cursor waits there to wrap, so a stroke that goes on in
// that same cell is placed anew, not with a step back from a column past the edge.
TEST(Mosaic, StrokesInTheLastColumnLandThere) {
  PixelPresenter presenter;
  const PixelGeometry g{80, 25, 0, 0};
  Picture p{};
  CellTerminal t(80, 25);
  t.feed(presenter.frame(p, true, g));
  set(p, 319, 0, 1);
  t.feed(presenter.frame(p, false, g));
  set(p, 319, 5, 1);
  t.feed(presenter.frame(p, false, g));
  PixelPresenter fresh;
  CellTerminal full(80, 25);
  full.feed(fresh.frame(p, true, g));
  EXPECT_TRUE(t.cells() == full.cells());
  EXPECT_EQ(t.at(1, 79).glyph, U' ');
}

// Half blocks: each cell shows its two pixels exactly.
void expectHalfBlocksShow(const Picture& p, CellTerminal& t) {
  for (int r = 1; r <= 100; ++r)
    for (int c = 1; c <= 320; ++c) {
      const CellTerminal::Cell& cell = t.at(r, c);
      const int top = get(p, c - 1, (r - 1) * 2), bottom = get(p, c - 1, (r - 1) * 2 + 1);
      int shownTop = 0, shownBottom = 0;
      switch (cell.glyph) {
        case U' ': shownTop = shownBottom = cell.bg; break;
        case U'\u2588': shownTop = shownBottom = cell.fg; break;
        case U'\u2580':
          shownTop = cell.fg;
          shownBottom = cell.bg;
          break;
        case U'\u2584':
          shownTop = cell.bg;
          shownBottom = cell.fg;
          break;
        default: ADD_FAILURE() << "glyph " << std::hex << static_cast<unsigned>(cell.glyph);
      }
      ASSERT_EQ(shownTop, top) << r << "," << c;
      ASSERT_EQ(shownBottom, bottom) << r << "," << c;
    }
}

// The Linux console's font has no quadrants and its backgrounds are only the dim colours:
// half blocks over as much of the screen as the picture can use, each half lit where a
// pixel under it is, in one of their colours, on black.
TEST(Mosaic, TheLinuxConsoleGetsHalfBlocksOnBlack) {
  struct Case {
    int columns, rows;
  };
  for (const Case& c : {Case{80, 25}, Case{160, 50}, Case{60, 20}, Case{330, 110}}) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    TerminalFeatures features;
    features.linuxConsole = true;
    PixelPresenter presenter(features);
    Picture p = sketch();
    for (int x = 40; x < 60; ++x) set(p, x, 41, 2);  // a magenta stroke beside a white one
    for (int x = 40; x < 60; ++x) set(p, x, 42, 3);
    const std::string bytes = presenter.frame(p, true, PixelGeometry{c.columns, c.rows, 0, 0});
    ASSERT_EQ(presenter.mosaicView(), MosaicView::HalfBlocks);
    ASSERT_EQ(presenter.mosaicColumns(), std::min(c.columns, 320));
    ASSERT_EQ(presenter.mosaicRows(), std::min(c.rows, 100));
    CellTerminal t(presenter.mosaicColumns(), presenter.mosaicRows());
    t.feed(bytes);
    const int partRows = t.rows * 2;
    std::vector<int> lit(static_cast<std::size_t>(t.columns * partRows));
    std::vector<int> colours(static_cast<std::size_t>(t.columns * t.rows));  // bit per colour
    for (int y = 0; y < pixelHeight; ++y)
      for (int x = 0; x < pixelWidth; ++x) {
        const int px = x * t.columns / pixelWidth, py = y * partRows / pixelHeight;
        if (get(p, x, y) == 0) continue;
        lit[static_cast<std::size_t>(py * t.columns + px)] = 1;
        colours[static_cast<std::size_t>(py / 2 * t.columns + px)] |= 1 << get(p, x, y);
      }
    for (int r = 1; r <= t.rows; ++r)
      for (int col = 1; col <= t.columns; ++col) {
        const CellTerminal::Cell& cell = t.at(r, col);
        SCOPED_TRACE(testing::Message() << "cell " << r << "," << col);
        const int mask = quadrantsOf(cell.glyph);
        ASSERT_TRUE(mask == 0 || mask == 3 || mask == 12 || mask == 15) << "not a half block";
        ASSERT_EQ(cell.bg, 0);
        for (int half = 0; half < 2; ++half) {
          const bool shown = (mask & (half ? 12 : 3)) != 0;
          ASSERT_EQ(shown,
                    lit[static_cast<std::size_t>(((r - 1) * 2 + half) * t.columns + col - 1)] == 1)
              << (half ? "lower" : "upper");
        }
        if (mask != 0) {
          ASSERT_TRUE(colours[static_cast<std::size_t>((r - 1) * t.columns + col - 1)] &
                      (1 << cell.fg))
              << "colour " << cell.fg;
        }
      }
  }
}

// Only the cells a stroke changes are sent, and the result equals a full repaint.
TEST(Mosaic, StrokesSendOnlyChangedCells) {
  for (bool trueColor : {false, true}) {
    SCOPED_TRACE(trueColor ? "24-bit colour" : "16 colours");
    TerminalFeatures features;
    features.trueColor = trueColor;
    PixelPresenter presenter(features);
    const PixelGeometry g{80, 25, 0, 0};
    Picture p = sketch();
    CellTerminal t(80, 25);
    t.feed(presenter.frame(p, true, g));
    EXPECT_EQ(presenter.frame(p, false, g), "");
    int x = 161, y = 150;
    std::size_t most = 0;
    for (int stroke = 0; stroke < 20; ++stroke) {  // up, then right, in cyan and magenta
      const bool up = stroke % 2 == 0;
      for (int i = 1; i <= 2; ++i) set(p, up ? x : x + i, up ? y - i : y, up ? 1 : 2);
      (up ? y : x) += up ? -2 : 2;
      const std::string bytes = presenter.frame(p, false, g);
      most = std::max(most, bytes.size());
      t.feed(bytes);
    }
    EXPECT_LT(most, 60u);
    PixelPresenter fresh(features);
    CellTerminal full(80, 25);
    full.feed(fresh.frame(p, true, g));
    EXPECT_TRUE(t.cells() == full.cells());
  }
}

// ---- sixel read back ----
// The pixels of every sixel image the terminal model places.
struct SixelCanvas {
  int cellWidth, cellHeight, width, height;
  std::vector<int> pixels;  // colour numbers, -1 where never painted
  struct Placed {
    int x, y, width, height;
  };
  std::vector<Placed> images;  // where each image of the last feed went, in pixels
  TerminalModel terminal;
  SixelCanvas(int columns, int rows, int cw, int ch)
      : cellWidth(cw),
        cellHeight(ch),
        width(columns * cw),
        height(rows * ch),
        pixels(static_cast<std::size_t>(width * height), -1),
        terminal(rows, columns, options(cw, ch)) {
    terminal.onString = [this](char kind, const std::string& body, int row, int column) {
      if (kind != 'P') {
        ADD_FAILURE() << "a string other than sixel";
        return;
      }
      image(body, (column - 1) * cellWidth, (row - 1) * cellHeight);
    };
  }
  SixelCanvas(const SixelCanvas&) = delete;
  static TerminalModel::Options options(int cw, int ch) {
    TerminalModel::Options o;
    o.cellWidth = cw;
    o.cellHeight = ch;
    return o;
  }

  // Applies every image of the stream at its cursor position.
  void feed(const std::string& s) {
    images.clear();
    terminal.feed(s);
    EXPECT_EQ(terminal.glyphs(), 0) << "text among the sixel images";
  }
  void image(const std::string& body, int ox, int oy) {
    std::size_t i = body.find('q');
    ASSERT_EQ(body.substr(0, i), "0;1;0");  // unset pixels stay as they are
    ++i;
    std::map<int, int> registers;  // register -> colour number
    int colour = 0, x = 0, band = 0, rasterWidth = 0, rasterHeight = 0;
    auto number = [&](std::size_t& k) {
      int v = 0;
      while (k < body.size() && body[k] >= '0' && body[k] <= '9') v = v * 10 + (body[k++] - '0');
      return v;
    };
    while (i < body.size()) {
      const char c = body[i];
      if (c == '"') {
        ++i;
        number(i);
        ++i;
        number(i);
        ++i;
        rasterWidth = number(i);
        ++i;
        rasterHeight = number(i);
        images.push_back({ox, oy, rasterWidth, rasterHeight});
      } else if (c == '#') {
        ++i;
        const int n = number(i);
        if (i < body.size() && body[i] == ';') {
          ++i;
          EXPECT_EQ(number(i), 2);
          ++i;
          const int r = number(i);
          ++i;
          const int g = number(i);
          ++i;
          const int b = number(i);
          for (int k = 0; k < 4; ++k)
            if (pixelPalette[k].r * 100 / 255 == r && pixelPalette[k].g * 100 / 255 == g &&
                pixelPalette[k].b * 100 / 255 == b)
              registers[n] = k;
        } else {
          ASSERT_TRUE(registers.count(n)) << "register " << n << " used before it was defined";
          colour = registers[n];
        }
      } else if (c == '$') {
        x = 0;
        ++i;
      } else if (c == '-') {
        x = 0;
        band += 6;
        ++i;
      } else {
        int repeat = 1;
        if (c == '!') {
          ++i;
          repeat = number(i);
        }
        const int bits = body[i++] - '?';
        ASSERT_TRUE(bits >= 0 && bits < 64);
        for (int k = 0; k < repeat; ++k, ++x)
          for (int b = 0; b < 6; ++b)
            if (bits & (1 << b)) {
              ASSERT_LT(x, rasterWidth);
              ASSERT_LT(band + b, rasterHeight);
              ASSERT_LT(ox + x, width);
              ASSERT_LT(oy + band + b, height);
              pixels[static_cast<std::size_t>((oy + band + b) * width + ox + x)] = colour;
            }
      }
    }
  }
};

void expectScaledPicture(const Picture& p, int k, const std::vector<int>& pixels, int width) {
  for (int y = 0; y < pixelHeight * k; ++y)
    for (int x = 0; x < pixelWidth * k; ++x)
      ASSERT_EQ(pixels[static_cast<std::size_t>(y * width + x)], get(p, x / k, y / k))
          << x << "," << y;
}

TEST(Sixel, FramesAndPatchesReadBackAsThePicture) {
  TerminalFeatures features;
  features.sixel = true;
  struct Case {
    PixelGeometry geometry;
    int scale;
  };
  // An 8x16 cell gives 640x384 above the last row: scale 1; 160x50 cells give 3.
  for (const Case& c : {Case{{80, 25, 8, 16}, 1}, Case{{160, 50, 8, 16}, 3},
                        Case{{90, 30, 9, 20}, 2}, Case{{80, 25, 0, 0}, 1}}) {
    SCOPED_TRACE(testing::Message() << c.geometry.columns << "x" << c.geometry.rows << " cells of "
                                    << c.geometry.cellWidth << "x" << c.geometry.cellHeight);
    PixelPresenter presenter(features);
    ASSERT_EQ(presenter.method(), PixelMethod::Sixel);
    const int cw = c.geometry.cellWidth ? c.geometry.cellWidth : 8;
    const int ch = c.geometry.cellHeight ? c.geometry.cellHeight : 16;
    SixelCanvas canvas(c.geometry.columns, c.geometry.rows, cw, ch);
    Picture p = sketch();
    std::string bytes = presenter.frame(p, true, c.geometry);
    EXPECT_EQ(presenter.scale(), c.scale);
    ASSERT_EQ(bytes.substr(0, 20), "\x1b[r\x1b[?25l\x1b[0m\x1b[2J\x1b[H");
    canvas.feed(bytes);
    expectScaledPicture(p, c.scale, canvas.pixels, canvas.width);
    // Strokes on rows 48-50 and 47-49: a patch starts at a band of six rows, whatever
    // row the change starts on.
    for (const int top : {48, 47}) {
      SCOPED_TRACE(testing::Message() << "a stroke from row " << top);
      for (int i = 0; i < 3; ++i) set(p, top == 48 ? 200 : 100, top + i, 1);
      bytes = presenter.frame(p, false, c.geometry);
      EXPECT_LT(bytes.size(), 200u);  // with a cell size or without: not the whole picture
      canvas.feed(bytes);
      expectScaledPicture(p, c.scale, canvas.pixels, canvas.width);
      // A patch ends on cell edges (or the picture's): some terminals keep sixel pixels
      // per cell and blank the rest of a cell that a patch ends inside.
      for (const auto& image : canvas.images) {
        const int right = image.x + image.width, bottom = image.y + image.height;
        EXPECT_TRUE(right % cw == 0 || right == pixelWidth * c.scale) << "right edge " << right;
        EXPECT_TRUE(bottom % ch == 0 || bottom == pixelHeight * c.scale)
            << "bottom edge " << bottom;
      }
    }
  }
}

// ---- kitty graphics read back ----
std::vector<std::uint8_t> unbase64(const std::string& s) {
  std::vector<std::uint8_t> out;
  std::uint32_t v = 0;
  int n = 0;
  for (char c : s) {
    int d = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (d < 0) break;
    v = (v << 6) | static_cast<std::uint32_t>(d);
    if (++n == 4) {
      out.push_back(static_cast<std::uint8_t>(v >> 16));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
      v = 0;
      n = 0;
    }
  }
  if (n == 3) {
    out.push_back(static_cast<std::uint8_t>(v >> 10));
    out.push_back(static_cast<std::uint8_t>(v >> 2));
  }
  if (n == 2) out.push_back(static_cast<std::uint8_t>(v >> 4));
  return out;
}

// A kitty graphics screen: images, placed at the cursor, composited by z. Only the
// protocol's static part is taken; anything else (a frame edit) fails the test.
struct KittyScreen {
  struct Image {
    int width = 0, height = 0;
    std::vector<int> pixels;  // colour numbers, -1 where clear
  };
  struct Placement {
    int x, y, z;
    long order;
  };
  int cellWidth, cellHeight;
  int row = 1, column = 1;  // where the cursor stood for the image being applied
  long placed = 0;
  std::map<int, Image> images;
  std::map<int, Placement> placements;
  TerminalModel terminal;
  KittyScreen(int columns, int rows, int cw, int ch)
      : cellWidth(cw), cellHeight(ch), terminal(rows, columns) {
    terminal.onString = [this](char kind, const std::string& body, int r, int c) {
      if (kind != '_') {
        ADD_FAILURE() << "a string other than kitty graphics";
        return;
      }
      take(body.substr(1), r, c);
    };
  }
  KittyScreen(const KittyScreen&) = delete;

  void feed(const std::string& s) {
    terminal.feed(s);
    EXPECT_EQ(terminal.glyphs(), 0) << "text among the kitty images";
    EXPECT_TRUE(control_.empty()) << "an image left unfinished";
  }
  // One command, after its G: a whole image, or a piece of one (m=1 until the last).
  void take(const std::string& body, int r, int c) {
    const std::size_t semi = std::min(body.find(';'), body.size());
    auto k = TerminalModel::kittyKeys(std::string_view(body).substr(0, semi));
    const std::string piece = semi < body.size() ? body.substr(semi + 1) : "";
    EXPECT_LE(piece.size(), 4096u);
    if (!control_.empty()) {
      // A continuation carries nothing but m and q.
      for (const auto& [key, value] : k) EXPECT_TRUE(key == "m" || key == "q") << key;
    } else {
      control_ = k;
    }
    payload_ += piece;
    if (k["m"] == "1") {
      EXPECT_EQ(piece.size() % 4, 0u);
      return;
    }
    row = r, column = c;
    apply(control_, payload_);
    control_.clear();
    payload_.clear();
  }
  void apply(std::map<std::string, std::string>& c, const std::string& payload) {
    if (c["a"] == "d") {
      ASSERT_EQ(c["d"], "I");  // the image goes with its placements
      images.erase(std::stoi(c["i"]));
      placements.erase(std::stoi(c["i"]));
      return;
    }
    ASSERT_EQ(c["a"], "T");
    ASSERT_EQ(c["C"], "1");  // the cursor stays
    const int id = std::stoi(c["i"]);
    const int w = std::stoi(c["s"]), h = std::stoi(c["v"]);
    const std::size_t channels = c["f"] == "32" ? 4 : 3;
    ASSERT_TRUE(c["f"] == "24" || c["f"] == "32");
    std::vector<std::uint8_t> data = unbase64(payload);
    const std::size_t size = static_cast<std::size_t>(w * h) * channels;
    if (c["o"] == "z") {
      std::vector<std::uint8_t> raw(size + 1);
      uLongf length = static_cast<uLongf>(raw.size());
      ASSERT_EQ(uncompress(raw.data(), &length, data.data(), static_cast<uLong>(data.size())),
                Z_OK);
      raw.resize(length);
      data = raw;
    }
    ASSERT_EQ(data.size(), size);
    Image image{w, h, std::vector<int>(static_cast<std::size_t>(w * h))};
    for (std::size_t p = 0; p < image.pixels.size(); ++p) {
      const std::uint8_t* px = &data[p * channels];
      const bool clear = channels == 4 && px[3] == 0;
      image.pixels[p] = clear ? -1 : colourOf(px[0], px[1], px[2]);
      ASSERT_TRUE(clear || image.pixels[p] >= 0);
    }
    // As a terminal was seen to do: a placement goes when a new one covers all of its
    // cells, even where the new one is clear or ends inside a cell the old one ends after.
    const int x = (column - 1) * cellWidth, y = (row - 1) * cellHeight;
    auto cells = [this](int px, int py, int pw, int ph) {
      return std::array<int, 4>{px / cellWidth, py / cellHeight,
                                (px + pw + cellWidth - 1) / cellWidth,
                                (py + ph + cellHeight - 1) / cellHeight};
    };
    const auto covered = cells(x, y, w, h);
    for (auto p = placements.begin(); p != placements.end();) {
      const Image& under = images.at(p->first);
      const auto old = cells(p->second.x, p->second.y, under.width, under.height);
      if (p->first != id && old[0] >= covered[0] && old[1] >= covered[1] && old[2] <= covered[2] &&
          old[3] <= covered[3]) {
        p = placements.erase(p);
      } else {
        ++p;
      }
    }
    images[id] = image;
    placements[id] = {x, y, c.count("z") ? std::stoi(c["z"]) : 0, placed++};
  }
  // What the window shows, w x h pixels from its top-left corner.
  std::vector<int> shown(int w, int h) const {
    std::vector<std::pair<const Placement*, int>> order;
    for (const auto& [id, p] : placements) order.push_back({&p, id});
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
      return a.first->z != b.first->z ? a.first->z < b.first->z : a.first->order < b.first->order;
    });
    std::vector<int> out(static_cast<std::size_t>(w * h), -1);
    for (const auto& [p, id] : order) {
      const Image& image = images.at(id);
      for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
          const int colour = image.pixels[static_cast<std::size_t>(y * image.width + x)];
          if (colour >= 0 && p->x + x < w && p->y + y < h)
            out[static_cast<std::size_t>((p->y + y) * w + p->x + x)] = colour;
        }
    }
    return out;
  }

  std::map<std::string, std::string> control_;  // of the image whose pieces are arriving
  std::string payload_;
};

TEST(Kitty, FramesAndPatchesReadBackAsThePicture) {
  TerminalFeatures features;
  features.kittyGraphics = true;
  features.sixel = true;  // kitty graphics is preferred
  struct Case {
    PixelGeometry geometry;
    int scale;
    std::size_t patchBytes;  // the most a three-pixel stroke may cost
  };
  // Without a cell size the patch starts where the picture does, clear but for the
  // changes: its clear pixels cost about a byte a thousand.
  for (const Case& c : {Case{{80, 25, 8, 16}, 2, 200}, Case{{100, 40, 9, 20}, 2, 200},
                        Case{{80, 25, 0, 0}, 1, 500}}) {
    SCOPED_TRACE(testing::Message() << c.geometry.columns << "x" << c.geometry.rows << " cells of "
                                    << c.geometry.cellWidth << "x" << c.geometry.cellHeight);
    PixelPresenter presenter(features);
    ASSERT_EQ(presenter.method(), PixelMethod::Kitty);
    KittyScreen screen(c.geometry.columns, c.geometry.rows,
                       c.geometry.cellWidth ? c.geometry.cellWidth : 8,
                       c.geometry.cellHeight ? c.geometry.cellHeight : 16);
    const int k = c.scale, w = pixelWidth * k, h = pixelHeight * k;
    Picture p = sketch();
    const std::string first = presenter.frame(p, true, c.geometry);
    ASSERT_EQ(presenter.scale(), k);
    EXPECT_NE(first.find("o=z"), std::string::npos);
    EXPECT_LT(first.size(), 8000u);  // line art compresses to a few kilobytes
    screen.feed(first);
    expectScaledPicture(p, k, screen.shown(w, h), w);
    // Strokes at the corners and the middle, each a patch placed over the cells it changes;
    // without a cell size the second covers the first whole.
    for (const auto& [x, y] : {std::pair{0, 0}, {318, 197}, {150, 90}, {151, 91}}) {
      for (int i = 0; i < 3; ++i) set(p, x + i / 2, y + i, 1 + (x + i) % 3);
      const std::string patch = presenter.frame(p, false, c.geometry);
      // Without a cell size a change at the far corner folds: the whole picture again.
      const bool fold = c.geometry.cellWidth == 0 && x > pixelWidth / 2;
      EXPECT_LE(patch.size(), fold ? first.size() + 200 : c.patchBytes) << x << "," << y;
      screen.feed(patch);
      expectScaledPicture(p, k, screen.shown(w, h), w);
    }
    EXPECT_GT(screen.placements.size(), 1u);  // patches over the base
    // Lines drawn a pixel a frame, down and right, then up and left: patches that cover
    // the cells of the ones before, and patches inside them.
    for (int i = 0; i < 80; ++i) {
      set(p, 20 + (i < 40 ? i : 80 - i), 30 + (i < 40 ? i : 80 - i) + (i >= 40), 2);
      screen.feed(presenter.frame(p, false, c.geometry));
    }
    expectScaledPicture(p, k, screen.shown(w, h), w);
    // A repaint sends one whole image; the patches go.
    screen.feed(presenter.frame(p, true, c.geometry));
    EXPECT_EQ(screen.placements.size(), 1u);
    EXPECT_EQ(screen.images.size(), 1u);
    expectScaledPicture(p, k, screen.shown(w, h), w);
    screen.feed(presenter.leave());
    EXPECT_TRUE(screen.images.empty());
  }
}

TEST(Kitty, PatchesAreFoldedIntoTheBase) {
  TerminalFeatures features;
  features.kittyGraphics = true;
  for (const PixelGeometry& g : {PixelGeometry{80, 25, 8, 16}, PixelGeometry{80, 25, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "cells of " << g.cellWidth << "x" << g.cellHeight);
    PixelPresenter presenter(features);
    KittyScreen screen(g.columns, g.rows, 8, 16);
    Picture p{};
    screen.feed(presenter.frame(p, true, g));
    const int k = presenter.scale(), w = pixelWidth * k, h = pixelHeight * k;
    std::mt19937 random(3);
    std::size_t most = 0;
    for (int i = 0; i < 300; ++i) {
      // Short strokes all over, and now and then a long line across the picture.
      const int x = static_cast<int>(random() % 300), y = static_cast<int>(random() % 200);
      const int length = i % 40 == 0 ? 300 : 3;
      for (int j = 0; j < length && x + j < pixelWidth; ++j) set(p, x + j, y, 1 + i % 3);
      screen.feed(presenter.frame(p, false, g));
      most = std::max(most, screen.placements.size());
      EXPECT_EQ(screen.images.size(), screen.placements.size()) << "an image left without a place";
      if (i % 30 == 0) expectScaledPicture(p, k, screen.shown(w, h), w);
    }
    EXPECT_LE(most, static_cast<std::size_t>(PixelPresenter::kittyMostPatches) + 1);
    EXPECT_GT(most, g.cellWidth ? 2u : 1u);  // without a cell size: one patch, sent anew
    expectScaledPicture(p, k, screen.shown(w, h), w);
    // Noise does not compress: the first frame goes out in many pieces and still reads back.
    for (auto& pixel : p) pixel = static_cast<std::uint8_t>(random() % 4);
    const std::string noise = presenter.frame(p, true, g);
    EXPECT_GT(noise.size(), 4 * 4096u);
    screen.feed(noise);
    EXPECT_EQ(screen.placements.size(), 1u);
    expectScaledPicture(p, k, screen.shown(w, h), w);
  }
}

TEST(Kitty, FoldsComeOnceThePatchesCostAsManyTimesTheBase) {
  // However full the picture, a fold costs the same share of the bytes: it comes when
  // the patches since the last one have cost kittyFoldFactor times that base, or when
  // the placements reach their bound.
  TerminalFeatures features;
  features.kittyGraphics = true;
  const PixelGeometry g{80, 25, 8, 16};
  PixelPresenter presenter(features);
  Picture p{};
  for (int y = 0; y < pixelHeight; y += 3)  // a full picture, which compresses worse
    for (int x = (y * 7) % 5; x < pixelWidth; x += 4) set(p, x, y, 1 + (x + y) % 3);
  const std::string first = presenter.frame(p, true, g);
  const std::string whole = ",s=" + std::to_string(pixelWidth * presenter.scale()) +
                            ",v=" + std::to_string(pixelHeight * presenter.scale()) + ",";
  // The base as a fold or the first frame sends it: from its placement to the first delete.
  auto baseBytes = [](const std::string& frame) {
    const std::size_t start = frame.find("\x1b[H\x1b_G");
    return frame.substr(start, frame.find("\x1b_Ga=d") - start).size();
  };
  std::size_t base = baseBytes(first), patches = 0, placed = 0;
  int folds = 0;
  for (int i = 0; i < 4000; ++i) {
    const int x = (i * 2) % pixelWidth, y = 1 + (i * 2 / pixelWidth) * 3 % (pixelHeight - 1);
    set(p, x, y, 1 + i % 3);
    set(p, x + 1, y, 1 + i % 3);
    const std::string frame = presenter.frame(p, false, g);
    if (frame.find(whole) == std::string::npos) {
      patches += frame.size();
      ++placed;
      continue;
    }
    ++folds;
    EXPECT_TRUE(patches >= PixelPresenter::kittyFoldFactor * base ||
                placed >= static_cast<std::size_t>(PixelPresenter::kittyMostPatches))
        << "fold " << folds << " after " << placed << " patches of " << patches << " bytes";
    base = baseBytes(frame);
    patches = placed = 0;
  }
  EXPECT_GT(folds, 2);
}

// ---- Where the picture lands in a window with a scroll region ----
// The terminal model, its region first the text screen's rows 1-24, tells where each image
// and mosaic cell goes and whether anything scrolled.
struct RegionWindow {
  TerminalModel terminal;
  RegionWindow(int c, int r, int w, int h) : terminal(r, c, SixelCanvas::options(w, h)) {
    terminal.feed("\x1b[1;24r");
  }
  // A resize that keeps the region, as some terminals do.
  void resize(int c, int r, int w, int h) {
    terminal.resize(r, c, w, h);
    terminal.images.clear();
  }
  void feed(const std::string& s) { terminal.feed(s); }
  std::vector<TerminalModel::Image> placed(char kind) const {
    std::vector<TerminalModel::Image> out;
    for (const auto& image : terminal.images)
      if (image.kind == kind) out.push_back(image);
    return out;
  }
  void expectPictureFits() const {
    EXPECT_EQ(terminal.scrolls(), 0) << "the window scrolled";
    const int cw = terminal.cellWidth(), ch = terminal.cellHeight();
    for (const TerminalModel::Image& image : terminal.images) {
      EXPECT_LE((image.column - 1) * cw + image.width, terminal.columns() * cw)
          << "cut at the right";
      EXPECT_LE((image.row - 1) * ch + image.height, terminal.rows() * ch) << "cut at the bottom";
    }
  }
};

// Shown first in an 80x25 window whose region is the text screen's rows 1-24, then
// repainted for a window resized to each size (the region kept, as some terminals do),
// then a stroke in each corner: the picture stays whole and nothing scrolls.
TEST(PixelFrames, FitTheWindowAndScrollNothingAtEverySize) {
  struct Case {
    PixelGeometry geometry;
    // The scale of kitty graphics, and of sixel, which keeps the last row free for its
    // cursor; 0 where the window's pixels cannot hold the picture.
    int kittyScale, sixelScale;
  };
  const Case cases[] = {
      {{80, 25, 8, 16}, 2, 1}, {{111, 35, 9, 18}, 3, 3}, {{132, 43, 8, 16}, 3, 3},
      {{80, 24, 6, 13}, 1, 1}, {{80, 24, 8, 8}, 0, 0},   {{400, 120, 10, 20}, 4, 4},
      {{80, 25, 9, 8}, 1, 0},  {{20, 6, 8, 16}, 0, 0},   {{1, 1, 8, 16}, 0, 0},
      {{80, 25, 12, 24}, 3, 2}};  // 3 would fill the window, row 25 included
  for (const PixelMethod method : {PixelMethod::Kitty, PixelMethod::Sixel, PixelMethod::Mosaic}) {
    for (const Case& c : cases) {
      const PixelGeometry& g = c.geometry;
      SCOPED_TRACE(testing::Message()
                   << "method " << static_cast<int>(method) << ", " << g.columns << "x" << g.rows
                   << " cells of " << g.cellWidth << "x" << g.cellHeight);
      TerminalFeatures features;
      features.kittyGraphics = method == PixelMethod::Kitty;
      features.sixel = method == PixelMethod::Sixel;
      PixelPresenter presenter(features);
      Picture p = sketch();
      RegionWindow window(80, 25, 8, 16);
      window.feed(presenter.frame(p, true, PixelGeometry{80, 25, 8, 16}));
      window.resize(g.columns, g.rows, g.cellWidth, g.cellHeight);
      const std::string repaint = presenter.frame(p, true, g);
      window.feed(repaint);
      const int scale = method == PixelMethod::Sixel ? c.sixelScale : c.kittyScale;
      const bool graphics = method != PixelMethod::Mosaic && scale > 0;
      EXPECT_EQ(presenter.method(), graphics ? method : PixelMethod::Mosaic);
      if (method == PixelMethod::Kitty && !graphics) {
        EXPECT_NE(repaint.find("\x1b_Ga=d"), std::string::npos)
            << "the kitty image left under the mosaic";
      }
      if (graphics) {
        EXPECT_EQ(presenter.scale(), scale);
        const auto images = window.placed(method == PixelMethod::Sixel ? 'P' : '_');
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].width, pixelWidth * scale);  // the picture whole
      }
      for (const auto& [x, y] :
           {std::pair{319, 199}, std::pair{0, 0}, std::pair{319, 0}, std::pair{0, 199}}) {
        set(p, x, y, 2);
        window.feed(presenter.frame(p, false, g));
      }
      window.expectPictureFits();
    }
  }
}

// Whatever the terminal claims, the scale stays capped, a frame's bytes bounded and every
// size computed without overflow (the sanitizer build checks the arithmetic).
TEST(PixelFrames, AbsurdGeometriesCostBoundedBytes) {
  constexpr int huge = std::numeric_limits<int>::max();
  struct Case {
    console::platform::WindowSize size;                        // rows, columns, pixels
    int cellWidth, cellHeight, graphicsWidth, graphicsHeight;  // replies
  };
  const Case cases[] = {
      {{25, 80, 65535, 65535}, 0, 0, 0, 0},       {{65535, 65535, 65535, 65535}, 0, 0, 0, 0},
      {{25, 80, 0, 0}, 99999999, 99999999, 0, 0}, {{25, 80, 0, 0}, huge, huge, huge, huge},
      {{65535, 65535, 0, 0}, 1024, 1024, 0, 0},   {{huge, huge, huge, huge}, huge, 1, 0, 0},
      {{-5, 0, -1, -1}, -3, -3, -huge, -huge},    {{25, 80, 0, 0}, 0, 0, huge, huge},
      {{25, 80, 7680, 4320}, 0, 0, 0, 0},         {{25, 80, 79, 24}, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    console::platform::Replies replies;
    replies.cellWidth = c.cellWidth;
    replies.cellHeight = c.cellHeight;
    replies.graphicsWidth = c.graphicsWidth;
    replies.graphicsHeight = c.graphicsHeight;
    const PixelGeometry g = console::platform::pixelGeometry(c.size, replies);
    SCOPED_TRACE(testing::Message() << g.columns << "x" << g.rows << " cells of " << g.cellWidth
                                    << "x" << g.cellHeight);
    EXPECT_TRUE(g.columns >= 1 && g.columns <= console::platform::maxWindowCells);
    EXPECT_TRUE(g.rows >= 1 && g.rows <= console::platform::maxWindowCells);
    EXPECT_TRUE(g.cellWidth >= 0 && g.cellWidth <= console::platform::maxCellPixels);
    EXPECT_EQ(g.cellWidth == 0, g.cellHeight == 0);
    for (const PixelMethod method : {PixelMethod::Kitty, PixelMethod::Sixel, PixelMethod::Mosaic}) {
      TerminalFeatures features;
      features.kittyGraphics = method == PixelMethod::Kitty;
      features.sixel = method == PixelMethod::Sixel;
      PixelPresenter presenter(features);
      Picture p = sketch();
      const std::string first = presenter.frame(p, true, g);
      EXPECT_LE(presenter.scale(), console::platform::maxPixelScale);
      EXPECT_LE(first.size(), 6'000'000u);
      set(p, 100, 100, 1);
      EXPECT_LE(presenter.frame(p, false, g).size(), first.size());
    }
  }
}

TEST(PixelGeometryFromReplies, WindowPixelsThenCellReplyThenGraphicsArea) {
  console::platform::Replies replies;
  replies.cellWidth = 9;
  replies.cellHeight = 20;
  EXPECT_EQ(console::platform::pixelGeometry({25, 80, 640, 400}, replies),
            (PixelGeometry{80, 25, 8, 16}));
  EXPECT_EQ(console::platform::pixelGeometry({25, 80, 0, 0}, replies),
            (PixelGeometry{80, 25, 9, 20}));
  console::platform::Replies area;
  area.graphicsWidth = 480;
  area.graphicsHeight = 312;
  EXPECT_EQ(console::platform::pixelGeometry({24, 80, 0, 0}, area), (PixelGeometry{80, 24, 6, 13}));
  EXPECT_EQ(console::platform::pixelGeometry({24, 80, 0, 0}, {}), (PixelGeometry{80, 24, 0, 0}));
  // 12x24 cells, however they are told: sixel then takes scale 2, which leaves row 25 free
  // (3 would fill it, and the cursor below the picture would scroll the window).
  console::platform::Replies large;
  large.cellWidth = 12;
  large.cellHeight = 24;
  console::platform::Replies largeArea;
  largeArea.graphicsWidth = 960;
  largeArea.graphicsHeight = 600;
  for (const PixelGeometry& g : {console::platform::pixelGeometry({25, 80, 960, 600}, {}),
                                 console::platform::pixelGeometry({25, 80, 0, 0}, large),
                                 console::platform::pixelGeometry({25, 80, 0, 0}, largeArea)}) {
    EXPECT_EQ(g, (PixelGeometry{80, 25, 12, 24}));
    EXPECT_EQ(PixelPresenter::fittingScale(PixelMethod::Sixel, g), 2);
  }
}

}  // namespace
