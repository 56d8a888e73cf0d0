#include "console/platform/present.hpp"

#include <algorithm>

#include "console/platform/cp437.hpp"

namespace console::platform {

namespace {

constexpr int kittyChunk = 4096;  // the protocol's limit for one piece of payload

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

std::uint8_t pixelAt(const Picture& picture, int x, int y) {
  return picture[static_cast<std::size_t>(y * pixelWidth + x)];
}

// The smallest box holding every pixel that differs; empty (x0 == x1) when none does.
struct Change {
  int x0 = pixelWidth, y0 = pixelHeight, x1 = 0, y1 = 0;
  bool empty() const { return x0 >= x1; }
};
Change changedBox(const Picture& a, const Picture& b) {
  Change c;
  for (int y = 0; y < pixelHeight; ++y) {
    const auto* ra = a.data() + y * pixelWidth;
    const auto* rb = b.data() + y * pixelWidth;
    if (std::equal(ra, ra + pixelWidth, rb)) continue;
    int first = 0;
    while (ra[first] == rb[first]) ++first;
    int last = pixelWidth - 1;
    while (ra[last] == rb[last]) --last;
    c.x0 = std::min(c.x0, first);
    c.x1 = std::max(c.x1, last + 1);
    c.y0 = std::min(c.y0, y);
    c.y1 = y + 1;
  }
  return c;
}

// Braille dot bits by dot column and dot row.
constexpr std::uint8_t brailleBit[2][4] = {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}};

constexpr int sgrForeground[4] = {30, 96, 95, 97};
constexpr int sgrBackground[4] = {40, 106, 105, 107};
constexpr int sgrBackgroundDim[4] = {40, 46, 45, 47};  // consoles without bright backgrounds

}  // namespace

std::string base64(const std::uint8_t* data, std::size_t size) {
  static constexpr char digits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < size; i += 3) {
    const std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += digits[(v >> 6) & 63];
    out += digits[v & 63];
  }
  if (i < size) {
    const std::uint32_t v = (data[i] << 16) | (i + 1 < size ? data[i + 1] << 8 : 0);
    out += digits[v >> 18];
    out += digits[(v >> 12) & 63];
    out += i + 1 < size ? digits[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

PixelGeometry pixelGeometry(const WindowSize& size, const Replies& replies) {
  PixelGeometry g;
  g.columns = std::max(size.columns, 1);
  g.rows = std::max(size.rows, 1);
  if (size.pixelWidth > 0 && size.pixelHeight > 0) {
    g.cellWidth = size.pixelWidth / g.columns;
    g.cellHeight = size.pixelHeight / g.rows;
  } else if (replies.cellWidth > 0 && replies.cellHeight > 0) {
    g.cellWidth = replies.cellWidth;
    g.cellHeight = replies.cellHeight;
  } else if (replies.graphicsWidth > 0 && replies.graphicsHeight > 0) {
    g.cellWidth = replies.graphicsWidth / g.columns;
    g.cellHeight = replies.graphicsHeight / g.rows;
  }
  if (g.cellWidth <= 0 || g.cellHeight <= 0) g.cellWidth = g.cellHeight = 0;
  return g;
}

PixelMethod pixelMethod(const TerminalFeatures& features) {
  if (features.kittyGraphics) return PixelMethod::Kitty;
  if (features.sixel) return PixelMethod::Sixel;
  return PixelMethod::Mosaic;
}

PixelPresenter::PixelPresenter(TerminalFeatures features)
    : features_(features), method_(pixelMethod(features)) {}

std::string PixelPresenter::frame(const Picture& picture, bool repaint,
                                  const PixelGeometry& geometry) {
  if (!painted_ || !(geometry == geometry_)) repaint = true;
  Change change;
  if (repaint) {
    geometry_ = geometry;
    change = Change{0, 0, pixelWidth, pixelHeight};
  } else {
    change = changedBox(shown_, picture);
    if (change.empty()) return {};
  }
  const Box box{change.x0, change.y0, change.x1, change.y1};
  std::string out;
  switch (method_) {
    case PixelMethod::Kitty: out = kittyFrame(picture, repaint, box); break;
    case PixelMethod::Sixel: out = sixelFrame(picture, repaint, box); break;
    case PixelMethod::Mosaic: out = mosaicFrame(picture, repaint, box); break;
  }
  shown_ = picture;
  painted_ = true;
  return out;
}

std::string PixelPresenter::leave() {
  std::string out;
  if (painted_ && method_ == PixelMethod::Kitty) {
    out = "\x1b_Ga=d,d=I,i=" + std::to_string(kittyImageId) + ",q=2\x1b\\";
  }
  out += "\x1b[0m";
  painted_ = false;
  return out;
}

// ---- Scale for the graphics protocols ----

void PixelPresenter::chooseScale(const PixelGeometry& g) {
  scale_ = 1;
  if (g.cellWidth == 0) return;
  // Sixel moves the cursor below the image, so its last text row stays free.
  const int rows = method_ == PixelMethod::Sixel ? std::max(g.rows - 1, 1) : g.rows;
  const int width = g.columns * g.cellWidth;
  const int height = rows * g.cellHeight;
  scale_ = std::max(1, std::min(width / pixelWidth, height / pixelHeight));
  if (method_ == PixelMethod::Sixel) {
    // Whole bands of six must fit as well.
    while (scale_ > 1 && (pixelHeight * scale_ + 5) / 6 * 6 > height) --scale_;
  }
}

// ---- kitty graphics ----

std::string PixelPresenter::kittyFrame(const Picture& picture, bool repaint, const Box& box) {
  std::string out;
  const int k = repaint ? (chooseScale(geometry_), scale_) : scale_;
  const int x0 = box.x0 * k, y0 = box.y0 * k;
  const int w = (box.x1 - box.x0) * k, h = (box.y1 - box.y0) * k;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Rgb c = pixelPalette[pixelAt(picture, (x0 + x) / k, (y0 + y) / k)];
      rgb.push_back(c.r);
      rgb.push_back(c.g);
      rgb.push_back(c.b);
    }
  const std::string id = std::to_string(kittyImageId);
  std::string control;
  if (repaint) {
    // Replacing the data under the same id drops the old image and its placement.
    out += "\x1b[?25l\x1b[0m\x1b[2J\x1b[H";
    control = "a=T,f=24,s=" + std::to_string(w) + ",v=" + std::to_string(h) + ",i=" + id +
              ",C=1,q=2";
  } else {
    control = "a=f,r=1,f=24,X=1,i=" + id + ",x=" + std::to_string(x0) + ",y=" +
              std::to_string(y0) + ",s=" + std::to_string(w) + ",v=" + std::to_string(h) + ",q=2";
  }
  const std::string payload = base64(rgb.data(), rgb.size());
  std::size_t at = 0;
  bool first = true;
  do {
    const std::size_t n = std::min<std::size_t>(kittyChunk, payload.size() - at);
    const bool more = at + n < payload.size();
    out += "\x1b_G";
    if (first) {
      out += control + ",";
    } else if (!repaint) {
      out += "a=f,q=2,";
    } else {
      out += "q=2,";
    }
    out += more ? "m=1;" : "m=0;";
    out.append(payload, at, n);
    out += "\x1b\\";
    at += n;
    first = false;
  } while (at < payload.size());
  return out;
}

// ---- sixel ----

std::string PixelPresenter::sixelFrame(const Picture& picture, bool repaint, const Box& box) {
  std::string out;
  if (repaint) {
    chooseScale(geometry_);
    out += "\x1b[?25l\x1b[0m\x1b[2J";
  }
  const int k = scale_;
  const int imageWidth = pixelWidth * k, imageHeight = pixelHeight * k;
  // A sixel is placed at the top-left of a cell: the patch starts on a cell corner.
  // Without a known cell size only the whole picture can be placed.
  int ox = 0, oy = 0, row = 1, column = 1;
  int x1 = imageWidth, y1 = imageHeight;
  if (!repaint && geometry_.cellWidth > 0) {
    const int cw = geometry_.cellWidth, ch = geometry_.cellHeight;
    column = box.x0 * k / cw + 1;
    row = box.y0 * k / ch + 1;
    ox = (column - 1) * cw;
    oy = (row - 1) * ch;
    // The far edges end on a cell edge too: a terminal that keeps sixels per cell
    // replaces the whole cell, so a patch ending inside one would blank the rest of it.
    x1 = std::min((box.x1 * k + cw - 1) / cw * cw, imageWidth);
    y1 = std::min((box.y1 * k + ch - 1) / ch * ch, imageHeight);
  }
  const int w = x1 - ox, h = y1 - oy;
  // The colours of the pixels the patch covers: only those get a register.
  bool used[4] = {};
  for (int y = oy / k; y < (y1 + k - 1) / k; ++y)
    for (int x = ox / k; x < (x1 + k - 1) / k; ++x) used[pixelAt(picture, x, y)] = true;
  moveTo(out, row, column);
  // P2=1: pixels left unset keep what is there; every pixel of the patch is set.
  out += "\x1bP0;1;0q\"1;1;";
  appendNumber(out, w);
  out += ';';
  appendNumber(out, h);
  for (int c = 0; c < 4; ++c) {
    if (!used[c]) continue;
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
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(w));
  for (int band = 0; band < h; band += 6) {
    if (band > 0) out += '-';
    bool firstColour = true;
    for (int c = 0; c < 4; ++c) {
      if (!used[c]) continue;
      std::fill(bits.begin(), bits.end(), std::uint8_t{0});
      bool any = false;
      for (int dy = 0; dy < 6 && band + dy < h; ++dy) {
        const int py = (oy + band + dy) / k;
        for (int x = 0; x < w; ++x) {
          if (pixelAt(picture, (ox + x) / k, py) == c) {
            bits[static_cast<std::size_t>(x)] |= static_cast<std::uint8_t>(1 << dy);
            any = true;
          }
        }
      }
      if (!any) continue;
      if (!firstColour) out += '$';
      firstColour = false;
      out += '#';
      appendNumber(out, c);
      int end = w;
      while (end > 0 && bits[static_cast<std::size_t>(end - 1)] == 0) --end;
      for (int x = 0; x < end;) {
        int run = 1;
        while (x + run < end && bits[static_cast<std::size_t>(x + run)] == bits[static_cast<std::size_t>(x)]) ++run;
        const char ch = static_cast<char>('?' + bits[static_cast<std::size_t>(x)]);
        if (run > 3) {
          out += '!';
          appendNumber(out, run);
          out += ch;
        } else {
          out.append(static_cast<std::size_t>(run), ch);
        }
        x += run;
      }
    }
  }
  out += "\x1b\\";
  // The terminal has moved its cursor; the next patch places itself anew.
  cursorRow_ = cursorColumn_ = 0;
  return out;
}

// ---- mosaic ----

void PixelPresenter::chooseMosaicView(const PixelGeometry& g) {
  if (g.columns >= pixelWidth && g.rows >= pixelHeight / 2) {
    view_ = MosaicView::HalfBlocks;
    cellColumns_ = pixelWidth;
    cellRows_ = pixelHeight / 2;
  } else {
    view_ = MosaicView::Braille;
    cellColumns_ = std::min(g.columns, pixelWidth / 2);
    cellRows_ = std::min(g.rows, pixelHeight / 4);
  }
  // Even spreading: every picture pixel falls in exactly one dot.
  const int dotColumns = view_ == MosaicView::Braille ? cellColumns_ * 2 : cellColumns_;
  const int dotRows = view_ == MosaicView::Braille ? cellRows_ * 4 : cellRows_ * 2;
  xEdges_.resize(static_cast<std::size_t>(dotColumns) + 1);
  yEdges_.resize(static_cast<std::size_t>(dotRows) + 1);
  // Pixel x falls in dot x * dots / width: dot i starts at the ceiling of i * width / dots.
  for (int i = 0; i <= dotColumns; ++i)
    xEdges_[static_cast<std::size_t>(i)] = (i * pixelWidth + dotColumns - 1) / dotColumns;
  for (int i = 0; i <= dotRows; ++i)
    yEdges_[static_cast<std::size_t>(i)] = (i * pixelHeight + dotRows - 1) / dotRows;
  cells_.assign(static_cast<std::size_t>(cellColumns_ * cellRows_), MosaicCell{});
}

PixelPresenter::MosaicCell PixelPresenter::mosaicCell(const Picture& picture, int column,
                                                      int row) const {
  MosaicCell cell;
  if (view_ == MosaicView::HalfBlocks) {
    const std::uint8_t top = pixelAt(picture, column, row * 2);
    const std::uint8_t bottom = pixelAt(picture, column, row * 2 + 1);
    if (top == bottom) {
      cell.glyph = top == 0 ? U' ' : U'\u2588';
      cell.fg = top;
    } else if (top == 0) {
      cell.glyph = U'\u2584';
      cell.fg = bottom;
    } else {
      cell.glyph = U'\u2580';
      cell.fg = top;
      cell.bg = bottom;
    }
    return cell;
  }
  std::uint8_t dots = 0;
  int counts[4] = {};
  for (int dx = 0; dx < 2; ++dx) {
    const int xa = xEdges_[static_cast<std::size_t>(column * 2 + dx)];
    const int xb = xEdges_[static_cast<std::size_t>(column * 2 + dx + 1)];
    for (int dy = 0; dy < 4; ++dy) {
      const int ya = yEdges_[static_cast<std::size_t>(row * 4 + dy)];
      const int yb = yEdges_[static_cast<std::size_t>(row * 4 + dy + 1)];
      for (int y = ya; y < yb; ++y)
        for (int x = xa; x < xb; ++x) {
          const std::uint8_t c = pixelAt(picture, x, y);
          if (c == 0) continue;
          dots |= brailleBit[dx][dy];
          ++counts[c];
        }
    }
  }
  if (dots == 0) return cell;
  // A cell has one colour: the one most of its lit pixels have, white on a tie.
  int best = 1;
  for (int c = 2; c < 4; ++c)
    if (counts[c] >= counts[best]) best = c;
  cell.glyph = 0x2800u + dots;
  cell.fg = static_cast<std::uint8_t>(best);
  return cell;
}

void PixelPresenter::moveTo(std::string& out, int row, int column) {
  if (row == cursorRow_ && cursorColumn_ != 0 && column == cursorColumn_ - 1) {
    out += '\b';  // a stroke often goes on in the cell just written
  } else if (row == cursorRow_ && cursorColumn_ != 0 && column >= cursorColumn_) {
    const int gap = column - cursorColumn_;
    if (gap == 1) out += "\x1b[C";
    if (gap > 1) {
      out += "\x1b[";
      appendNumber(out, gap);
      out += 'C';
    }
  } else {
    out += "\x1b[";
    if (row != 1 || column != 1) appendNumber(out, row);
    if (column != 1) {
      out += ';';
      appendNumber(out, column);
    }
    out += 'H';
  }
  cursorRow_ = row;
  cursorColumn_ = column;
}

void PixelPresenter::setColours(std::string& out, int fg, int bg) {
  const bool fgChange = fg >= 0 && fg != fg_;
  const bool bgChange = bg != bg_;
  if (!fgChange && !bgChange) return;
  out += "\x1b[";
  auto add = [&](bool background, int colour) {
    if (features_.trueColor) {
      const Rgb& c = pixelPalette[static_cast<std::size_t>(colour)];
      out += background ? "48;2;" : "38;2;";
      appendNumber(out, c.r);
      out += ';';
      appendNumber(out, c.g);
      out += ';';
      appendNumber(out, c.b);
    } else {
      const int* table = !background ? sgrForeground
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

std::string PixelPresenter::mosaicFrame(const Picture& picture, bool repaint, const Box& box) {
  std::string out;
  if (repaint) {
    chooseMosaicView(geometry_);
    cursorRow_ = cursorColumn_ = 0;
    fg_ = bg_ = -1;
    out += "\x1b[?25l\x1b[0m";
    fg_ = -1;
    setColours(out, -1, 0);
    out += "\x1b[2J";  // erased in the black just set; the cells held blanks
  }
  const int dotColumns = static_cast<int>(xEdges_.size()) - 1;
  const int dotRows = static_cast<int>(yEdges_.size()) - 1;
  const int perColumn = view_ == MosaicView::Braille ? 2 : 1;
  const int perRow = view_ == MosaicView::Braille ? 4 : 2;
  // The cells over the changed box: the dots whose pixel ranges meet it.
  auto dotOf = [](const std::vector<int>& edges, int count, int pixel) {
    int i = static_cast<int>(std::upper_bound(edges.begin(), edges.end(), pixel) - edges.begin()) - 1;
    return std::clamp(i, 0, count - 1);
  };
  const int c0 = dotOf(xEdges_, dotColumns, box.x0) / perColumn;
  const int c1 = dotOf(xEdges_, dotColumns, box.x1 - 1) / perColumn;
  const int r0 = dotOf(yEdges_, dotRows, box.y0) / perRow;
  const int r1 = dotOf(yEdges_, dotRows, box.y1 - 1) / perRow;
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) {
      const MosaicCell cell = mosaicCell(picture, c, r);
      MosaicCell& shown = cells_[static_cast<std::size_t>(r * cellColumns_ + c)];
      if (cell == shown) continue;
      moveTo(out, r + 1, c + 1);
      setColours(out, cell.glyph == U' ' ? -1 : cell.fg, cell.bg);
      appendUtf8(out, cell.glyph);
      shown = cell;
      // At the last column the terminal's cursor waits to wrap: its place is unknown.
      cursorColumn_ = c + 1 < geometry_.columns ? c + 2 : 0;
    }
  }
  return out;
}

}  // namespace console::platform
