// The picture as a mosaic of block glyphs, for the terminals without graphics. Pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/platform/pixels.hpp"
#include "console/platform/render.hpp"

namespace console::platform {

// The mosaic views, in glyphs every common monospace font has: exact half blocks (1x2
// pixels a cell) where the window has room for them, else quadrant blocks, each quadrant
// lit when any pixel it covers is lit. The Linux console's font has no quadrants: there
// half blocks fill as much of the screen as the picture can use, each half lit when any
// pixel it covers is.
enum class MosaicView { HalfBlocks, Quadrants };

class Mosaic {
 public:
  explicit Mosaic(TerminalFeatures features) : features_(features) {}

  // With `repaint` the whole picture on a cleared window; else the cells over the changed
  // box that look different now. Only changed cells are sent.
  std::string frame(const Picture& picture, bool repaint, const PixelArea& box,
                    const PixelGeometry& geometry);
  MosaicView view() const { return view_; }
  int columns() const { return cellColumns_; }
  int rows() const { return cellRows_; }

 private:
  struct Cell {
    std::uint32_t glyph = ' ';
    std::uint8_t fg = 0;
    std::uint8_t bg = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
  };

  void chooseView(const PixelGeometry& geometry);
  Cell cellAt(const Picture& picture, int column, int row) const;
  void moveTo(std::string& out, int row, int column);
  void setColours(std::string& out, int fg, int bg);

  TerminalFeatures features_;
  MosaicView view_ = MosaicView::Quadrants;
  int columns_ = 80;  // the window's
  int cellColumns_ = 0, cellRows_ = 0;
  std::vector<int> xEdges_, yEdges_;      // picture pixels covered by each part column and row
  std::vector<Cell> cells_;               // what the terminal shows
  int cursorRow_ = 0, cursorColumn_ = 0;  // the terminal's cursor, 0 when unknown
  int fg_ = -1, bg_ = -1;                 // its colours, -1 when unknown
};

}  // namespace console::platform
