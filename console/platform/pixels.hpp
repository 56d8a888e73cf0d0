// What the pixel presenters share: the picture, its four colours, the window it goes
// into and rectangles of it. Pure.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "console/core/pixel_screen.hpp"
#include "console/platform/interfaces.hpp"
#include "console/platform/keys.hpp"

namespace console::platform {

// Colour numbers 0 to 3, row by row.
using Picture = std::array<std::uint8_t, pixelWidth * pixelHeight>;

inline std::uint8_t pixelAt(const Picture& picture, int x, int y) {
  return picture[static_cast<std::size_t>(y * pixelWidth + x)];
}

// The shades of the four colours: black, light cyan, light magenta, white.
struct Rgb {
  std::uint8_t r, g, b;
};
constexpr std::array<Rgb, 4> pixelPalette{
    {{0, 0, 0}, {85, 255, 255}, {255, 85, 255}, {255, 255, 255}}};

// The window the picture goes into: cells, and the size of a cell in pixels (0 when
// the terminal did not say, or said something no real terminal means).
struct PixelGeometry {
  int columns = 80;
  int rows = 25;
  int cellWidth = 0;
  int cellHeight = 0;
  friend bool operator==(const PixelGeometry&, const PixelGeometry&) = default;
};
// From the window size, the cell size reply, or the graphics area reply, the first that
// gives a usable cell. Any numbers in: every size is bounded, nothing overflows.
PixelGeometry pixelGeometry(const WindowSize& size, const Replies& replies);

// The most cells a side the window is taken to have (the size report's own range).
constexpr int maxWindowCells = 65535;
// The largest factor the picture is scaled by: 1280x800, about 3 MB of RGB, bounds what a
// frame costs in memory and bytes whatever size the terminal claims.
constexpr int maxPixelScale = 4;

// A rectangle of pixels, half-open: of the picture, or of the scaled image a graphics
// protocol draws.
struct PixelArea {
  int x0, y0, x1, y1;
  bool empty() const { return x0 >= x1; }
  long size() const { return static_cast<long>(x1 - x0) * (y1 - y0); }
  bool contains(const PixelArea& a) const {
    return a.x0 >= x0 && a.y0 >= y0 && a.x1 <= x1 && a.y1 <= y1;
  }
};

// `a` in the image scaled by k.
inline PixelArea scaled(const PixelArea& a, int k) {
  return {a.x0 * k, a.y0 * k, a.x1 * k, a.y1 * k};
}

// The whole cells of w x h pixels that `a` touches, cut at the image's far edges: a
// terminal that keeps images per cell replaces whole cells, so a patch must cover them.
inline PixelArea wholeCells(const PixelArea& a, int w, int h, int imageWidth, int imageHeight) {
  return {a.x0 / w * w, a.y0 / h * h, std::min((a.x1 + w - 1) / w * w, imageWidth),
          std::min((a.y1 + h - 1) / h * h, imageHeight)};
}

}  // namespace console::platform
