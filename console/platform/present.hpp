// The pure pixel presenters: the 320x200 picture in, terminal bytes out. Beside the
// text renderer; the pixel screen of the library hands its model to one of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/core/pixel_screen.hpp"
#include "console/platform/keys.hpp"
#include "console/platform/platform.hpp"
#include "console/platform/render.hpp"

namespace console::platform {

// Colour numbers 0 to 3, row by row.
using Picture = std::array<std::uint8_t, pixelWidth * pixelHeight>;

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

enum class PixelMethod { Kitty, Sixel, Mosaic };
// A graphics protocol where the terminal answered that it has one, else the mosaic.
PixelMethod pixelMethod(const TerminalFeatures& features);

// The mosaic views, in glyphs every common monospace font has: exact half blocks (1x2
// pixels a cell) where the window has room for them, else quadrant blocks, each quadrant
// lit when any pixel it covers is lit. The Linux console's font has no quadrants: there
// half blocks fill as much of the screen as the picture can use, each half lit when any
// pixel it covers is.
enum class MosaicView { HalfBlocks, Quadrants };

class PixelPresenter {
 public:
  explicit PixelPresenter(TerminalFeatures features = {});

  // The bytes that bring the terminal from what it shows to the picture; `repaint`
  // when the terminal's picture is lost (first show, resize). Empty when nothing changed.
  // A repaint makes the whole window the scroll region, so nothing the picture does
  // scrolls it; the text renderer sets its own region again when text comes back.
  std::string frame(const Picture& picture, bool repaint, const PixelGeometry& geometry);
  // Removes the picture before the text screen comes back.
  std::string leave();

  // The method frames use now: the terminal's graphics protocol, or the mosaic in a
  // window whose known pixels cannot hold the picture.
  PixelMethod method() const { return method_; }
  // The whole factor each pixel is scaled by (kitty and sixel).
  int scale() const { return scale_; }
  // The factor a repaint in that geometry chooses: the largest that fits the window.
  static int fittingScale(PixelMethod method, const PixelGeometry& geometry);
  MosaicView mosaicView() const { return view_; }
  int mosaicColumns() const { return cellColumns_; }
  int mosaicRows() const { return cellRows_; }

  // The kitty base image takes this id or the next; stroke patches the ids after them.
  static constexpr int kittyImageId = 7319;
  // Patches placed over the base before they are folded back into it; they are folded
  // sooner when together they are twice as large as the picture, or once the patches
  // sent since the base have cost this many times the base's bytes, so that folds cost
  // the same share of the bytes however full the picture is.
  static constexpr int kittyMostPatches = 256;
  static constexpr int kittyFoldFactor = 32;

 private:
  struct MosaicCell {
    std::uint32_t glyph = ' ';
    std::uint8_t fg = 0;
    std::uint8_t bg = 0;
    friend bool operator==(const MosaicCell&, const MosaicCell&) = default;
  };

  std::string kittyFrame(const Picture& picture, bool repaint, const PixelArea& box);
  void kittyBase(std::string& out, const Picture& picture, int id);
  void kittyDeleteAll(std::string& out);
  void kittyFold(std::string& out, const Picture& picture);
  std::string sixelFrame(const Picture& picture, bool repaint, const PixelArea& box);
  std::string mosaicFrame(const Picture& picture, bool repaint, const PixelArea& box);
  void chooseScale(const PixelGeometry& geometry);
  void chooseMosaicView(const PixelGeometry& geometry);
  MosaicCell mosaicCell(const Picture& picture, int column, int row) const;
  void moveTo(std::string& out, int row, int column);
  void setColours(std::string& out, int fg, int bg);

  TerminalFeatures features_;
  PixelMethod protocol_;  // what the terminal offers
  PixelMethod method_;
  PixelGeometry geometry_;
  Picture shown_{};  // what the terminal shows, valid once painted
  bool painted_ = false;
  int scale_ = 1;
  // Mosaic state: the cells the terminal shows, its cursor and colours (-1: unknown).
  MosaicView view_ = MosaicView::Quadrants;
  int cellColumns_ = 0, cellRows_ = 0;
  std::vector<int> xEdges_, yEdges_;  // picture pixels covered by each part column and row
  std::vector<MosaicCell> cells_;
  int cursorRow_ = 0, cursorColumn_ = 0;  // 0 when unknown
  int fg_ = -1, bg_ = -1;
  // kitty state: the base image's id, the patch images placed over it, oldest first, the
  // number placed since the base was sent (their ids and z), and the pixels they cover.
  struct KittyPatch {
    int id;
    PixelArea area;
    std::vector<PixelArea> lit;  // the pixels it sets where it is clear elsewhere
  };
  int kittyBase_ = kittyImageId;
  std::vector<KittyPatch> kittyPatches_;
  int kittyPlaced_ = 0;
  long kittyPatchArea_ = 0;
  std::size_t kittyBaseBytes_ = 0;   // what the base cost
  std::size_t kittyPatchBytes_ = 0;  // what the patches placed over it cost
};

// Base64 of bytes (the kitty payload).
std::string base64(const std::uint8_t* data, std::size_t size);

}  // namespace console::platform
