#include "console/platform/present.hpp"

#include <algorithm>
#include <cstdint>

namespace console::platform {

namespace {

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

}  // namespace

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
    : protocol_(pixelMethod(features)), method_(protocol_), mosaic_(features) {}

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
    if (method_ != PixelMethod::Mosaic) scale_ = std::max(1, fittingScale(method_, geometry));
    // The whole window scrolls, not the text screen's rows 1-24: a picture taller than
    // those, or a sixel's cursor below it, moves nothing.
    out += "\x1b[r";
  } else {
    box = changedBox(shown_, picture);
    if (box.empty()) return {};
  }
  switch (method_) {
    case PixelMethod::Kitty:
      out += repaint ? kitty_.repaint(picture, scale_, painted_)
                     : kitty_.patch(picture, scale_, box, geometry_);
      break;
    case PixelMethod::Sixel: out += sixelFrame(picture, scale_, repaint, box, geometry_); break;
    case PixelMethod::Mosaic: out += mosaic_.frame(picture, repaint, box, geometry_); break;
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
  if (painted_ && method_ == PixelMethod::Kitty) kitty_.deleteAll(out);
  out += "\x1b[0m";
  painted_ = false;
  return out;
}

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

}  // namespace console::platform
