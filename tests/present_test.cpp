#include "console/platform/present.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using console::pixelHeight;
using console::pixelWidth;
using console::platform::MosaicView;
using console::platform::Picture;
using console::platform::pixelPalette;
using console::platform::PixelGeometry;
using console::platform::PixelMethod;
using console::platform::PixelPresenter;
using console::platform::TerminalFeatures;

void set(Picture& p, int x, int y, int c) { p[static_cast<std::size_t>(y * pixelWidth + x)] = static_cast<std::uint8_t>(c); }
int get(const Picture& p, int x, int y) { return p[static_cast<std::size_t>(y * pixelWidth + x)]; }

// Line art over every edge and corner, in all colours, plus scattered single pixels.
Picture sketch() {
  Picture p{};
  for (int i = 0; i < 200; ++i) set(p, 60 + i, 100, 2);
  for (int i = 0; i < 200; ++i) set(p, 160, i, 1);
  for (int i = 0; i < 200; ++i) set(p, i, i, 3);
  for (int x : {0, 319}) for (int y : {0, 199}) set(p, x, y, 1 + (x + y) % 3);
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i) set(p, static_cast<int>(random() % 320), static_cast<int>(random() % 200), 1 + static_cast<int>(random() % 3));
  return p;
}

int colourOf(int r, int g, int b) {
  for (int c = 0; c < 4; ++c)
    if (pixelPalette[c].r == r && pixelPalette[c].g == g && pixelPalette[c].b == b) return c;
  return -1;
}

// ---- A small cell terminal: enough of one to read the mosaic back ----
struct CellTerminal {
  struct Cell {
    char32_t glyph = U' ';
    int fg = -1, bg = -1;
    bool operator==(const Cell&) const = default;
  };
  int columns, rows;
  std::vector<Cell> cells;
  int row = 1, column = 1, fg = -1, bg = -1;
  CellTerminal(int c, int r) : columns(c), rows(r), cells(static_cast<std::size_t>(c * r)) {}
  Cell& at(int r, int c) { return cells[static_cast<std::size_t>((r - 1) * columns + (c - 1))]; }

  void sgr(const std::vector<int>& p) {
    for (std::size_t i = 0; i < p.size(); ++i) {
      const int v = p[i];
      if (v == 0) fg = bg = -1;
      else if (v == 30) fg = 0;
      else if (v >= 96 && v <= 97) fg = v == 96 ? 1 : 3;
      else if (v == 95) fg = 2;
      else if (v == 40) bg = 0;
      else if (v == 106 || v == 46) bg = 1;
      else if (v == 105 || v == 45) bg = 2;
      else if (v == 107 || v == 47) bg = 3;
      else if ((v == 38 || v == 48) && i + 4 < p.size() && p[i + 1] == 2) {
        (v == 38 ? fg : bg) = colourOf(p[i + 2], p[i + 3], p[i + 4]);
        i += 4;
      } else ADD_FAILURE() << "unexpected SGR " << v;
    }
  }
  void feed(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b == 0x1b) {
        ASSERT_EQ(s[i + 1], '[');
        std::size_t j = i + 2;
        const bool priv = s[j] == '?';
        if (priv) ++j;
        std::vector<int> params;
        int v = -1;
        for (; s[j] >= '0' && s[j] <= ';'; ++j) {
          if (s[j] == ';') { params.push_back(v < 0 ? 0 : v); v = -1; }
          else v = (v < 0 ? 0 : v * 10) + (s[j] - '0');
        }
        if (v >= 0) params.push_back(v);
        const char final = s[j];
        i = j + 1;
        if (priv) continue;  // cursor visibility
        auto param = [&](std::size_t n, int d) { return n < params.size() && params[n] > 0 ? params[n] : d; };
        switch (final) {
          case 'H': row = param(0, 1); column = param(1, 1); break;
          case 'C': column += param(0, 1); break;
          case 'm': sgr(params.empty() ? std::vector<int>{0} : params); break;
          case 'J':
            ASSERT_EQ(param(0, 0), 2);
            for (Cell& c : cells) c = Cell{U' ', -1, bg};
            break;
          default: FAIL() << "unexpected sequence " << final;
        }
        continue;
      }
      if (b == 0x08) {  // backspace: one column left
        column = std::max(1, column - 1);
        ++i;
        continue;
      }
      char32_t c = b;
      int extra = 0;
      if (b >= 0xF0) { c = b & 7; extra = 3; }
      else if (b >= 0xE0) { c = b & 15; extra = 2; }
      else if (b >= 0xC0) { c = b & 31; extra = 1; }
      for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 63);
      i += static_cast<std::size_t>(extra) + 1;
      ASSERT_GE(c, 0x20u) << "control byte in the mosaic";
      ASSERT_TRUE(row >= 1 && row <= rows && column >= 1 && column <= columns) << row << "," << column;
      at(row, column) = Cell{c, c == U' ' ? -1 : fg, bg};
      if (column < columns) ++column;
    }
  }
};

// Braille: every lit pixel lights the dot over it and every lit dot covers a lit pixel.
void expectBrailleShows(const Picture& p, CellTerminal& t) {
  const int dotColumns = t.columns * 2, dotRows = t.rows * 4;
  static constexpr int bit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};
  std::vector<int> litDots(static_cast<std::size_t>(dotColumns * dotRows));
  for (int y = 0; y < pixelHeight; ++y)
    for (int x = 0; x < pixelWidth; ++x)
      if (get(p, x, y)) litDots[static_cast<std::size_t>((y * dotRows / pixelHeight) * dotColumns + x * dotColumns / pixelWidth)] = 1;
  for (int r = 1; r <= t.rows; ++r)
    for (int c = 1; c <= t.columns; ++c) {
      const CellTerminal::Cell& cell = t.at(r, c);
      int dots = 0;
      for (int dx = 0; dx < 2; ++dx)
        for (int dy = 0; dy < 4; ++dy)
          if (litDots[static_cast<std::size_t>(((r - 1) * 4 + dy) * dotColumns + (c - 1) * 2 + dx)]) dots |= bit[dx][dy];
      SCOPED_TRACE(testing::Message() << "cell " << r << "," << c);
      if (dots == 0) {
        EXPECT_TRUE(cell.glyph == U' ' || cell.glyph == 0x2800) << std::hex << static_cast<unsigned>(cell.glyph);
        EXPECT_EQ(cell.bg, 0);
      } else {
        EXPECT_EQ(cell.glyph, static_cast<char32_t>(0x2800 + dots));
        EXPECT_GE(cell.fg, 1);
      }
    }
}

TEST(Mosaic, ReducedViewsKeepEveryLitPixel) {
  struct Case {
    int columns, rows;
    bool trueColor;
  };
  for (const Case& c : {Case{80, 25, false}, Case{80, 24, true}, Case{100, 30, false},
                        Case{200, 60, false}, Case{319, 120, true}}) {
    SCOPED_TRACE(testing::Message() << c.columns << "x" << c.rows);
    TerminalFeatures features;
    features.trueColor = c.trueColor;
    PixelPresenter presenter(features);
    const Picture p = sketch();
    const std::string bytes = presenter.frame(p, true, PixelGeometry{c.columns, c.rows, 0, 0});
    ASSERT_EQ(presenter.mosaicView(), MosaicView::Braille);
    CellTerminal t(presenter.mosaicColumns(), presenter.mosaicRows());
    t.feed(bytes);
    EXPECT_LE(t.columns, c.columns);
    EXPECT_LE(t.rows, c.rows);
    expectBrailleShows(p, t);
  }
}

TEST(Mosaic, HalfBlocksAreExactWhereTheWindowHasRoom) {
  PixelPresenter presenter;
  const Picture p = sketch();
  CellTerminal t(320, 100);
  t.feed(presenter.frame(p, true, PixelGeometry{330, 110, 0, 0}));
  ASSERT_EQ(presenter.mosaicView(), MosaicView::HalfBlocks);
  for (int r = 1; r <= 100; ++r)
    for (int c = 1; c <= 320; ++c) {
      const CellTerminal::Cell& cell = t.at(r, c);
      const int top = get(p, c - 1, (r - 1) * 2), bottom = get(p, c - 1, (r - 1) * 2 + 1);
      int shownTop = 0, shownBottom = 0;
      switch (cell.glyph) {
        case U' ': shownTop = shownBottom = cell.bg; break;
        case U'\u2588': shownTop = shownBottom = cell.fg; break;
        case U'\u2580': shownTop = cell.fg; shownBottom = cell.bg; break;
        case U'\u2584': shownTop = cell.bg; shownBottom = cell.fg; break;
        default: ADD_FAILURE() << "glyph " << std::hex << static_cast<unsigned>(cell.glyph);
      }
      ASSERT_EQ(shownTop, top) << r << "," << c;
      ASSERT_EQ(shownBottom, bottom) << r << "," << c;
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
    EXPECT_TRUE(t.cells == full.cells);
  }
}

// ---- sixel read back ----
struct SixelCanvas {
  int width, height;
  std::vector<int> pixels;  // colour numbers, -1 where never painted
  struct Placed {
    int x, y, width, height;
  };
  std::vector<Placed> images;  // where each image of the last feed went, in pixels
  SixelCanvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), -1) {}

  // Applies every image of the stream at its cursor position; cell size cw x ch.
  void feed(const std::string& s, int cw, int ch) {
    images.clear();
    int row = 1, column = 1;
    for (std::size_t i = 0; i < s.size();) {
      if (s.compare(i, 2, "\x1b[") == 0) {
        std::size_t j = i + 2;
        while (!(s[j] >= '@' && s[j] <= '~')) ++j;
        if (s[j] == 'H') {
          const std::string p = s.substr(i + 2, j - i - 2);
          row = p.empty() ? 1 : std::stoi(p);
          column = p.find(';') == std::string::npos ? 1 : std::stoi(p.substr(p.find(';') + 1));
        }
        i = j + 1;
      } else if (s.compare(i, 2, "\x1bP") == 0) {
        const std::size_t end = s.find("\x1b\\", i);
        ASSERT_NE(end, std::string::npos);
        image(s.substr(i + 2, end - i - 2), (column - 1) * cw, (row - 1) * ch);
        i = end + 2;
      } else {
        FAIL() << "unexpected byte " << int(s[i]);
      }
    }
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
        number(i); ++i; number(i); ++i;
        rasterWidth = number(i); ++i;
        rasterHeight = number(i);
        images.push_back({ox, oy, rasterWidth, rasterHeight});
      } else if (c == '#') {
        ++i;
        const int n = number(i);
        if (i < body.size() && body[i] == ';') {
          ++i;
          EXPECT_EQ(number(i), 2);
          ++i;
          const int r = number(i); ++i;
          const int g = number(i); ++i;
          const int b = number(i);
          for (int k = 0; k < 4; ++k)
            if (pixelPalette[k].r * 100 / 255 == r && pixelPalette[k].g * 100 / 255 == g && pixelPalette[k].b * 100 / 255 == b) registers[n] = k;
        } else {
          ASSERT_TRUE(registers.count(n)) << "register " << n << " used before it was defined";
          colour = registers[n];
        }
      } else if (c == '$') { x = 0; ++i; }
      else if (c == '-') { x = 0; band += 6; ++i; }
      else {
        int repeat = 1;
        if (c == '!') { ++i; repeat = number(i); }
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
      ASSERT_EQ(pixels[static_cast<std::size_t>(y * width + x)], get(p, x / k, y / k)) << x << "," << y;
}

TEST(Sixel, FramesAndPatchesReadBackAsThePicture) {
  TerminalFeatures features;
  features.sixel = true;
  struct Case {
    PixelGeometry geometry;
    int scale;
  };
  // An 8x16 cell gives 640x384 above the last row: scale 1; 160x50 cells give 3.
  for (const Case& c : {Case{{80, 25, 8, 16}, 1}, Case{{160, 50, 8, 16}, 3}, Case{{90, 30, 9, 20}, 2},
                        Case{{80, 25, 0, 0}, 1}}) {
    SCOPED_TRACE(testing::Message() << c.geometry.columns << "x" << c.geometry.rows << " cells of "
                                    << c.geometry.cellWidth << "x" << c.geometry.cellHeight);
    PixelPresenter presenter(features);
    ASSERT_EQ(presenter.method(), PixelMethod::Sixel);
    const int cw = c.geometry.cellWidth ? c.geometry.cellWidth : 8;
    const int ch = c.geometry.cellHeight ? c.geometry.cellHeight : 16;
    SixelCanvas canvas(c.geometry.columns * cw, c.geometry.rows * ch);
    Picture p = sketch();
    std::string bytes = presenter.frame(p, true, c.geometry);
    EXPECT_EQ(presenter.scale(), c.scale);
    ASSERT_EQ(bytes.substr(0, 17), "\x1b[?25l\x1b[0m\x1b[2J\x1b[H");
    canvas.feed(bytes, cw, ch);
    expectScaledPicture(p, c.scale, canvas.pixels, canvas.width);
    for (int i = 0; i < 3; ++i) set(p, 200, 50 - i, 1);  // a stroke
    bytes = presenter.frame(p, false, c.geometry);
    if (c.geometry.cellWidth) {
      EXPECT_LT(bytes.size(), 200u);
    }
    canvas.feed(bytes, cw, ch);
    expectScaledPicture(p, c.scale, canvas.pixels, canvas.width);
    // A patch ends on cell edges (or the picture's): some terminals keep sixel pixels
    // per cell and blank the rest of a cell that a patch ends inside.
    for (const auto& image : canvas.images) {
      const int right = image.x + image.width, bottom = image.y + image.height;
      EXPECT_TRUE(right % cw == 0 || right == pixelWidth * c.scale) << "right edge " << right;
      EXPECT_TRUE(bottom % ch == 0 || bottom == pixelHeight * c.scale) << "bottom edge " << bottom;
    }
  }
}

// ---- kitty graphics read back ----
std::vector<std::uint8_t> unbase64(const std::string& s) {
  std::vector<std::uint8_t> out;
  std::uint32_t v = 0;
  int n = 0;
  for (char c : s) {
    int d = c >= 'A' && c <= 'Z' ? c - 'A' : c >= 'a' && c <= 'z' ? c - 'a' + 26
          : c >= '0' && c <= '9' ? c - '0' + 52 : c == '+' ? 62 : c == '/' ? 63 : -1;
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
  if (n == 3) { out.push_back(static_cast<std::uint8_t>(v >> 10)); out.push_back(static_cast<std::uint8_t>(v >> 2)); }
  if (n == 2) out.push_back(static_cast<std::uint8_t>(v >> 4));
  return out;
}

struct KittyImage {
  int width = 0, height = 0;
  std::vector<int> pixels;
  void feed(const std::string& s) {
    std::map<std::string, std::string> control;
    std::string payload;
    for (std::size_t i = 0; (i = s.find("\x1b_G", i)) != std::string::npos;) {
      const std::size_t end = s.find("\x1b\\", i);
      const std::string body = s.substr(i + 3, end - i - 3);
      i = end + 2;
      const std::size_t semi = body.find(';');
      std::map<std::string, std::string> keys;
      for (std::size_t k = 0; k < semi;) {
        const std::size_t comma = std::min(body.find(',', k), semi);
        const std::string kv = body.substr(k, comma - k);
        keys[kv.substr(0, kv.find('='))] = kv.substr(kv.find('=') + 1);
        k = comma + 1;
      }
      const std::string piece = body.substr(semi + 1);
      EXPECT_LE(piece.size(), 4096u);
      if (control.empty()) control = keys;
      payload += piece;
      if (keys["m"] == "1") continue;
      apply(control, unbase64(payload));
      control.clear();
      payload.clear();
    }
  }
  void apply(std::map<std::string, std::string>& c, const std::vector<std::uint8_t>& rgb) {
    ASSERT_EQ(c["f"], "24");
    ASSERT_EQ(c["i"], std::to_string(PixelPresenter::kittyImageId));
    const int w = std::stoi(c["s"]), h = std::stoi(c["v"]);
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(w * h * 3));
    int x0 = 0, y0 = 0;
    if (c["a"] == "T") {
      width = w;
      height = h;
      pixels.assign(static_cast<std::size_t>(w * h), -1);
    } else {
      ASSERT_EQ(c["a"], "f");
      ASSERT_EQ(c["r"], "1");
      ASSERT_EQ(c["X"], "1");
      x0 = std::stoi(c["x"]);
      y0 = std::stoi(c["y"]);
      ASSERT_LE(x0 + w, width);
      ASSERT_LE(y0 + h, height);
    }
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t at = static_cast<std::size_t>((y * w + x) * 3);
        pixels[static_cast<std::size_t>((y0 + y) * width + x0 + x)] = colourOf(rgb[at], rgb[at + 1], rgb[at + 2]);
      }
  }
};

TEST(Kitty, FramesAndEditsReadBackAsThePicture) {
  TerminalFeatures features;
  features.kittyGraphics = true;
  features.sixel = true;  // kitty graphics is preferred
  PixelPresenter presenter(features);
  ASSERT_EQ(presenter.method(), PixelMethod::Kitty);
  const PixelGeometry g{80, 25, 8, 16};
  Picture p = sketch();
  KittyImage image;
  image.feed(presenter.frame(p, true, g));
  ASSERT_EQ(presenter.scale(), 2);
  ASSERT_EQ(image.width, 640);
  expectScaledPicture(p, 2, image.pixels, image.width);
  for (int i = 0; i < 3; ++i) set(p, 10 + i, 190 - i, 3);
  const std::string edit = presenter.frame(p, false, g);
  EXPECT_LT(edit.size(), 250u);
  image.feed(edit);
  expectScaledPicture(p, 2, image.pixels, image.width);
  EXPECT_EQ(presenter.leave().find("\x1b_Ga=d,d=I,i=" + std::to_string(PixelPresenter::kittyImageId)), 0u);
}

TEST(PixelGeometryFromReplies, WindowPixelsThenCellReplyThenGraphicsArea) {
  console::platform::Replies replies;
  replies.cellWidth = 9;
  replies.cellHeight = 20;
  EXPECT_EQ(console::platform::pixelGeometry({25, 80, 640, 400}, replies), (PixelGeometry{80, 25, 8, 16}));
  EXPECT_EQ(console::platform::pixelGeometry({25, 80, 0, 0}, replies), (PixelGeometry{80, 25, 9, 20}));
  console::platform::Replies area;
  area.graphicsWidth = 480;
  area.graphicsHeight = 312;
  EXPECT_EQ(console::platform::pixelGeometry({24, 80, 0, 0}, area), (PixelGeometry{80, 24, 6, 13}));
  EXPECT_EQ(console::platform::pixelGeometry({24, 80, 0, 0}, {}), (PixelGeometry{80, 24, 0, 0}));
}

}  // namespace
