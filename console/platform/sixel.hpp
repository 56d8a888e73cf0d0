// The picture as sixel images. Pure.
#pragma once

#include <string>

#include "console/platform/pixels.hpp"

namespace console::platform {

// The bytes that show the picture at scale k: with `repaint` the whole of it on a cleared
// window, else a patch over the changed `box`, on whole cells where their size is known.
// The terminal's cursor is left wherever the image put it.
std::string sixelFrame(const Picture& picture, int k, bool repaint, const PixelArea& box,
                       const PixelGeometry& geometry);

}  // namespace console::platform
