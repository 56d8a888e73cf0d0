#include "console/platform/present.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "console/platform/cp437.hpp"

namespace console::platform {

namespace {

constexpr int kittyChunk = 4096;  // the protocol's limit for one piece of payload

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

// The cursor to a cell, in the shortest absolute form.
void cursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row != 1 || column != 1) appendNumber(out, row);
  if (column != 1) {
    out += ';';
    appendNumber(out, column);
  }
  out += 'H';
}

std::uint8_t pixelAt(const Picture& picture, int x, int y) {
  return picture[static_cast<std::size_t>(y * pixelWidth + x)];
}

// The smallest box holding every pixel that differs; empty when none does.
PixelArea changedBox(const Picture& a, const Picture& b) {
  PixelArea c{pixelWidth, pixelHeight, 0, 0};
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

// `a` in the image scaled by k.
PixelArea scaled(const PixelArea& a, int k) { return {a.x0 * k, a.y0 * k, a.x1 * k, a.y1 * k}; }

// The whole cells of w x h pixels that `a` touches, cut at the image's far edges: a
// terminal that keeps images per cell replaces whole cells, so a patch must cover them.
PixelArea wholeCells(const PixelArea& a, int w, int h, int imageWidth, int imageHeight) {
  return {a.x0 / w * w, a.y0 / h * h, std::min((a.x1 + w - 1) / w * w, imageWidth),
          std::min((a.y1 + h - 1) / h * h, imageHeight)};
}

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
  g.columns = std::clamp(size.columns, 1, maxWindowCells);
  g.rows = std::clamp(size.rows, 1, maxWindowCells);
  // A cell of width x height pixels, taken when both are sizes a real font can have.
  auto take = [&g](int width, int height) {
    if (width < 1 || height < 1 || width > maxCellPixels || height > maxCellPixels) return false;
    g.cellWidth = width;
    g.cellHeight = height;
    return true;
  };
  if (size.pixelWidth > 0 && size.pixelHeight > 0 &&
      take(size.pixelWidth / g.columns, size.pixelHeight / g.rows))
    return g;
  if (take(replies.cellWidth, replies.cellHeight)) return g;
  if (replies.graphicsWidth > 0 && replies.graphicsHeight > 0)
    take(replies.graphicsWidth / g.columns, replies.graphicsHeight / g.rows);
  return g;
}

PixelMethod pixelMethod(const TerminalFeatures& features) {
  if (features.kittyGraphics) return PixelMethod::Kitty;
  if (features.sixel) return PixelMethod::Sixel;
  return PixelMethod::Mosaic;
}

PixelPresenter::PixelPresenter(TerminalFeatures features)
    : features_(features), protocol_(pixelMethod(features)), method_(protocol_) {}

std::string PixelPresenter::frame(const Picture& picture, bool repaint,
                                  const PixelGeometry& geometry) {
  if (!painted_ || !(geometry == geometry_)) repaint = true;
  PixelArea box;
  std::string out;
  if (repaint) {
    geometry_ = geometry;
    box = PixelArea{0, 0, pixelWidth, pixelHeight};
    // A window too small for the picture's pixels gets the mosaic until it grows.
    const PixelMethod next =
        fittingScale(protocol_, geometry) > 0 ? protocol_ : PixelMethod::Mosaic;
    if (painted_ && method_ == PixelMethod::Kitty && next != PixelMethod::Kitty) out += leave();
    method_ = next;
    // The whole window scrolls, not the text screen's rows 1-24: a picture taller than
    // those, or a sixel's cursor below it, moves nothing.
    out += "\x1b[r";
    cursorRow_ = cursorColumn_ = 0;
  } else {
    box = changedBox(shown_, picture);
    if (box.empty()) return {};
  }
  switch (method_) {
    case PixelMethod::Kitty: out += kittyFrame(picture, repaint, box); break;
    case PixelMethod::Sixel: out += sixelFrame(picture, repaint, box); break;
    case PixelMethod::Mosaic: out += mosaicFrame(picture, repaint, box); break;
  }
  // Outside the changed box the terminal showed the picture already.
  for (int y = box.y0; y < box.y1; ++y) {
    const auto from = static_cast<std::ptrdiff_t>(y * pixelWidth + box.x0);
    std::copy(picture.begin() + from, picture.begin() + from + (box.x1 - box.x0),
              shown_.begin() + from);
  }
  painted_ = true;
  return out;
}

std::string PixelPresenter::leave() {
  std::string out;
  if (painted_ && method_ == PixelMethod::Kitty) kittyDeleteAll(out);
  out += "\x1b[0m";
  painted_ = false;
  return out;
}

// ---- Scale for the graphics protocols ----

// The largest whole factor at which the picture fits the window, up to the cap; 1 when
// the cell size is unknown (the picture is assumed to fit), 0 when it does not fit.
int PixelPresenter::fittingScale(PixelMethod method, const PixelGeometry& g) {
  if (method == PixelMethod::Mosaic) return 1;
  if (g.cellWidth <= 0 || g.cellHeight <= 0) return 1;
  // Sixel moves the cursor below the image, so its last text row stays free.
  const int rows = method == PixelMethod::Sixel ? std::max(g.rows - 1, 1) : g.rows;
  const std::int64_t width = std::int64_t{g.columns} * g.cellWidth;
  const std::int64_t height = std::int64_t{rows} * g.cellHeight;
  std::int64_t scale =
      std::min({width / pixelWidth, height / pixelHeight, std::int64_t{maxPixelScale}});
  if (method == PixelMethod::Sixel) {
    // Whole bands of six must fit as well.
    while (scale > 0 && (pixelHeight * scale + 5) / 6 * 6 > height) --scale;
  }
  return static_cast<int>(std::max<std::int64_t>(scale, 0));
}

void PixelPresenter::chooseScale(const PixelGeometry& g) {
  scale_ = std::max(1, fittingScale(method_, g));
}

// ---- kitty graphics ----
//
// Only the protocol's static part is used: whole images, placed at the cursor, and
// deleted. Editing an image's frame in place belongs to its animation part, which some
// terminals that answer the graphics query lack (they show the first image and never an
// edit), and no query tells. So a stroke goes out as a small image of its own placed
// over the base at the patch's cell; now and then the base is sent anew and the patches
// deleted, so that placements do not pile up.

namespace {

// The one deflate stream of every image, reset for each: making a stream anew costs
// more than compressing a stroke's patch. Null when zlib cannot start.
z_stream* deflater() {
  struct Stream {
    z_stream z{};
    bool ready = deflateInit(&z, Z_DEFAULT_COMPRESSION) == Z_OK;
    ~Stream() {
      if (ready) deflateEnd(&z);
    }
  };
  static Stream stream;
  if (!stream.ready || deflateReset(&stream.z) != Z_OK) return nullptr;
  return &stream.z;
}

// The scaled picture's pixels of `area`, row by row, as RGB or, with `alpha`, RGBA where
// the pixels outside every one of `lit` are clear. zlib-compressed unless `compress` is false; rows
// are fed to zlib one at a time, so a large picture needs no buffer of its own. Empty
// when zlib cannot start.
std::vector<std::uint8_t> kittyPixels(const Picture& picture, int k, const PixelArea& area,
                                      bool alpha, const std::vector<PixelArea>& lit,
                                      bool compress) {
  const std::size_t channels = alpha ? 4 : 3;
  const int w = area.x1 - area.x0;
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * channels);
  std::vector<std::uint8_t> out;
  z_stream* stream = compress ? deflater() : nullptr;
  if (compress && !stream) return out;
  z_stream& z = *stream;
  auto feed = [&](int flush) {
    std::uint8_t buffer[16384];
    int status = Z_OK;
    do {
      z.next_out = buffer;
      z.avail_out = sizeof buffer;
      status = deflate(&z, flush);
      out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    } while (z.avail_out == 0 || (flush == Z_FINISH && status == Z_OK));
  };
  for (int y = area.y0; y < area.y1; ++y) {
    // Rows within one picture row are the same: each is made once.
    if (y == area.y0 || y % k == 0) {
      auto* at = row.data();
      for (int x = area.x0; x < area.x1; ++x, at += channels) {
        if (alpha && std::none_of(lit.begin(), lit.end(), [x, y](const PixelArea& a) {
              return x >= a.x0 && x < a.x1 && y >= a.y0 && y < a.y1;
            })) {
          std::fill(at, at + channels, std::uint8_t{0});  // clear, and all zeros compress best
          continue;
        }
        const Rgb& c = pixelPalette[pixelAt(picture, x / k, y / k)];
        at[0] = c.r;
        at[1] = c.g;
        at[2] = c.b;
        if (alpha) at[3] = 255;
      }
    }
    if (!compress) {
      out.insert(out.end(), row.begin(), row.end());
      continue;
    }
    z.next_in = row.data();
    z.avail_in = static_cast<uInt>(row.size());
    feed(Z_NO_FLUSH);
  }
  if (compress) feed(Z_FINISH);
  return out;
}

// One command with its payload in base64, cut into the pieces the protocol allows.
void kittyCommand(std::string& out, const std::string& control,
                  const std::vector<std::uint8_t>& data) {
  const std::string payload = base64(data.data(), data.size());
  std::size_t at = 0;
  bool first = true;
  do {
    const std::size_t n = std::min<std::size_t>(kittyChunk, payload.size() - at);
    const bool more = at + n < payload.size();
    out += "\x1b_G";
    out += first ? control + "," : std::string("q=2,");
    out += more ? "m=1;" : "m=0;";
    out.append(payload, at, n);
    out += "\x1b\\";
    at += n;
    first = false;
  } while (at < payload.size());
}

// An image of `area` sent under `id` and shown at the cursor, the cursor left in place.
void kittyImage(std::string& out, const Picture& picture, int k, const PixelArea& area, bool alpha,
                const std::vector<PixelArea>& lit, int id, int z) {
  std::vector<std::uint8_t> data = kittyPixels(picture, k, area, alpha, lit, true);
  const bool compressed = !data.empty();
  if (!compressed) data = kittyPixels(picture, k, area, alpha, lit, false);
  std::string control = alpha ? "a=T,f=32" : "a=T,f=24";
  if (compressed) control += ",o=z";
  control += ",s=" + std::to_string(area.x1 - area.x0) + ",v=" + std::to_string(area.y1 - area.y0) +
             ",i=" + std::to_string(id);
  if (z != 0) control += ",z=" + std::to_string(z);
  control += ",C=1,q=2";
  kittyCommand(out, control, data);
}

void kittyDelete(std::string& out, int id) {
  out += "\x1b_Ga=d,d=I,i=" + std::to_string(id) + ",q=2\x1b\\";
}

}  // namespace

void PixelPresenter::kittyBase(std::string& out, const Picture& picture, int id) {
  const PixelArea whole{0, 0, pixelWidth * scale_, pixelHeight * scale_};
  const std::size_t before = out.size();
  cursorTo(out, 1, 1);
  kittyImage(out, picture, scale_, whole, false, {}, id, 0);
  kittyBaseBytes_ = out.size() - before;
}

void PixelPresenter::kittyDeleteAll(std::string& out) {
  kittyDelete(out, kittyBase_);
  for (const KittyPatch& patch : kittyPatches_) kittyDelete(out, patch.id);
  kittyPatches_.clear();
  kittyPlaced_ = 0;
  kittyPatchArea_ = 0;
  kittyPatchBytes_ = 0;
}

void PixelPresenter::kittyFold(std::string& out, const Picture& picture) {
  // The new base goes over the old one before the old one and its patches go.
  std::string deletes;
  kittyDeleteAll(deletes);
  kittyBase_ = kittyBase_ == kittyImageId ? kittyImageId + 1 : kittyImageId;
  kittyBase(out, picture, kittyBase_);
  out += deletes;
}

std::string PixelPresenter::kittyFrame(const Picture& picture, bool repaint, const PixelArea& box) {
  std::string out;
  if (repaint) {
    chooseScale(geometry_);
    out += "\x1b[?25l\x1b[0m\x1b[2J";
    if (painted_) kittyDeleteAll(out);
    kittyBase(out, picture, kittyBase_);
    return out;
  }
  const int k = scale_;
  const long whole = static_cast<long>(pixelWidth) * k * pixelHeight * k;
  const PixelArea changed = scaled(box, k);
  // A terminal was seen dropping an image as soon as a later one covers all of its cells,
  // clear pixels or not. A patch must therefore show all that an image it may cover
  // showed; the patches it covers are deleted.
  const int cw = geometry_.cellWidth, ch = geometry_.cellHeight;
  if (cw == 0) {
    // Without a cell size a patch can only be placed where the picture starts, and which
    // cells it covers is not known. So there is one patch, from that corner to the
    // farthest change since the base, clear but for the changes, sent anew every time.
    // It is folded before it could cover every cell of the base (cells up to 64 pixels).
    KittyPatch patch{kittyPlaced_ % 2 ? kittyImageId + 2 : kittyImageId + 3,
                     {0, 0, changed.x1, changed.y1},
                     {changed}};
    if (!kittyPatches_.empty()) {
      const KittyPatch& last = kittyPatches_.front();
      patch.area.x1 = std::max(patch.area.x1, last.area.x1);
      patch.area.y1 = std::max(patch.area.y1, last.area.y1);
      patch.lit.insert(patch.lit.end(), last.lit.begin(), last.lit.end());
    }
    if (patch.area.size() * 2 > whole) {
      kittyFold(out, picture);
      return out;
    }
    if (patch.lit.size() > 16) {
      // Showing more of the picture is never wrong in the newest patch; it only costs bytes.
      PixelArea all = patch.lit.front();
      for (const PixelArea& a : patch.lit)
        all = {std::min(all.x0, a.x0), std::min(all.y0, a.y0), std::max(all.x1, a.x1),
               std::max(all.y1, a.y1)};
      patch.lit = {all};
    }
    cursorTo(out, 1, 1);
    kittyImage(out, picture, k, patch.area, true, patch.lit, patch.id, 1);
    if (!kittyPatches_.empty()) kittyDelete(out, kittyPatches_.front().id);
    ++kittyPlaced_;
    kittyPatches_.assign(1, std::move(patch));
    return out;
  }
  // The patch covers whole cells, from the one the change starts in, and is opaque.
  const PixelArea area = wholeCells(changed, cw, ch, pixelWidth * k, pixelHeight * k);
  const int column = area.x0 / cw + 1, row = area.y0 / ch + 1;
  // The count of patches placed is bounded too, as it gives their ids and z.
  if (kittyPatches_.size() >= static_cast<std::size_t>(kittyMostPatches) ||
      kittyPatchArea_ + area.size() > 2 * whole || kittyPlaced_ >= 1 << 20 ||
      kittyPatchBytes_ >= kittyFoldFactor * kittyBaseBytes_) {
    kittyFold(out, picture);
    return out;
  }
  const int id = kittyImageId + 4 + kittyPlaced_;
  cursorTo(out, row, column);
  kittyImage(out, picture, k, area, false, {}, id, 1 + kittyPlaced_);
  for (auto p = kittyPatches_.begin(); p != kittyPatches_.end();) {
    if (area.contains(p->area)) {
      kittyDelete(out, p->id);
      kittyPatchArea_ -= p->area.size();
      p = kittyPatches_.erase(p);
    } else {
      ++p;
    }
  }
  ++kittyPlaced_;
  kittyPatchArea_ += area.size();
  kittyPatchBytes_ += out.size();
  kittyPatches_.push_back({id, area, {}});
  return out;
}

// ---- sixel ----

std::string PixelPresenter::sixelFrame(const Picture& picture, bool repaint, const PixelArea& box) {
  std::string out;
  if (repaint) {
    chooseScale(geometry_);
    out += "\x1b[?25l\x1b[0m\x1b[2J";
  }
  const int k = scale_;
  const int imageWidth = pixelWidth * k, imageHeight = pixelHeight * k;
  // A sixel is placed at the top-left of a cell: the image starts on a cell corner, at
  // (ox, oy), is declared w x h, and sets the pixels of [px0, x1) x [py0, y1) in it.
  int ox = 0, oy = 0, row = 1, column = 1, w = imageWidth, h = imageHeight;
  int px0 = 0, py0 = 0, x1 = imageWidth, y1 = imageHeight;
  if (!repaint && geometry_.cellWidth > 0) {
    const int cw = geometry_.cellWidth, ch = geometry_.cellHeight;
    const PixelArea cells = wholeCells(scaled(box, k), cw, ch, imageWidth, imageHeight);
    column = cells.x0 / cw + 1;
    row = cells.y0 / ch + 1;
    px0 = ox = cells.x0;
    py0 = oy = cells.y0;
    x1 = cells.x1;
    y1 = cells.y1;
    w = x1 - ox;
    h = y1 - oy;
  } else if (!repaint) {
    // Without a cell size the only cell corner known is the picture's own. The patch is
    // the whole picture with only the bands of six rows over the change set: the bands
    // above are skipped, and so are the pixels left of the change, and P2=1 keeps what
    // is shown there. A terminal that keeps sixels per cell blanks the cells from the
    // corner to the change instead; the ones seen doing so tell their cell size.
    px0 = box.x0 * k;
    py0 = box.y0 * k / 6 * 6;
    x1 = box.x1 * k;
    y1 = std::min((box.y1 * k + 5) / 6 * 6, imageHeight);
  }
  // The colours of the pixels the patch sets: only those get a register.
  bool used[4] = {};
  for (int y = py0 / k; y < (y1 + k - 1) / k; ++y)
    for (int x = px0 / k; x < (x1 + k - 1) / k; ++x) used[pixelAt(picture, x, y)] = true;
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
  out.append(static_cast<std::size_t>((py0 - oy) / 6), '-');
  // Bits of the pixels from px0 on; the ones before px0 are skipped as empty sixels.
  const int skip = px0 - ox;
  const int span = x1 - px0;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(span));
  for (int band = py0; band < y1; band += 6) {
    if (band > py0) out += '-';
    bool firstColour = true;
    for (int c = 0; c < 4; ++c) {
      if (!used[c]) continue;
      std::fill(bits.begin(), bits.end(), std::uint8_t{0});
      bool any = false;
      for (int dy = 0; dy < 6 && band + dy < y1; ++dy) {
        const int py = (band + dy) / k;
        for (int x = 0; x < span; ++x) {
          if (pixelAt(picture, (px0 + x) / k, py) == c) {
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
      auto repeat = [&](int run, char sixel) {
        if (run > 3) {
          out += '!';
          appendNumber(out, run);
          out += sixel;
        } else {
          out.append(static_cast<std::size_t>(run), sixel);
        }
      };
      repeat(skip, '?');
      int end = span;
      while (end > 0 && bits[static_cast<std::size_t>(end - 1)] == 0) --end;
      for (int x = 0; x < end;) {
        int run = 1;
        while (x + run < end &&
               bits[static_cast<std::size_t>(x + run)] == bits[static_cast<std::size_t>(x)])
          ++run;
        repeat(run, static_cast<char>('?' + bits[static_cast<std::size_t>(x)]));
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
  cells_.assign(static_cast<std::size_t>(cellColumns_ * cellRows_), MosaicCell{});
}

PixelPresenter::MosaicCell PixelPresenter::mosaicCell(const Picture& picture, int column,
                                                      int row) const {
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
  MosaicCell cell;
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
    cursorTo(out, row, column);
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

std::string PixelPresenter::mosaicFrame(const Picture& picture, bool repaint,
                                        const PixelArea& box) {
  std::string out;
  if (repaint) {
    chooseMosaicView(geometry_);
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
