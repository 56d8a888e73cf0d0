// The pure pixel presenters: the 320x200 picture in, terminal bytes out. Beside the
// text renderer; the pixel screen of the library hands its model to one of them. This
// dispatcher keeps what the terminal shows and chooses the protocol; each protocol has
// its own room: kitty.hpp, sixel.hpp, mosaic.hpp.
#pragma once

#include <string>

#include "console/platform/kitty.hpp"
#include "console/platform/mosaic.hpp"
#include "console/platform/pixels.hpp"
#include "console/platform/render.hpp"
#include "console/platform/sixel.hpp"

namespace console::platform {

enum class PixelMethod { Kitty, Sixel, Mosaic };
// A graphics protocol where the terminal answered that it has one, else the mosaic.
PixelMethod pixelMethod(const TerminalFeatures& features);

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
  MosaicView mosaicView() const { return mosaic_.view(); }
  int mosaicColumns() const { return mosaic_.columns(); }
  int mosaicRows() const { return mosaic_.rows(); }

  static constexpr int kittyImageId = KittyImages::imageId;
  static constexpr int kittyMostPatches = KittyImages::mostPatches;
  static constexpr int kittyFoldFactor = KittyImages::foldFactor;

 private:
  PixelMethod protocol_;  // what the terminal offers
  PixelMethod method_;
  PixelGeometry geometry_;
  Picture shown_{};  // what the terminal shows, valid once painted
  bool painted_ = false;
  int scale_ = 1;
  KittyImages kitty_;
  Mosaic mosaic_;
};

}  // namespace console::platform
