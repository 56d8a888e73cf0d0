// The pixel grid: the 320x200 four-colour picture model, plain data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace console {

constexpr int pixelWidth = 320;
constexpr int pixelHeight = 200;

// Where the pen starts, and in which colour: the centre, colour 3.
constexpr std::int16_t penStartX = pixelWidth / 2;
constexpr std::int16_t penStartY = pixelHeight / 2;
constexpr int penStartColour = 3;

// The pixel model: the picture and the pen that draws on it.
struct PixelScreen {
  std::array<std::uint8_t, pixelWidth * pixelHeight> pixels{};
  std::int16_t penX = penStartX;
  std::int16_t penY = penStartY;
  int colour = penStartColour;
  bool noDraw = false;  // the next move only moves the pen
  // Counts the changes of the pixels, so a frame can tell that nothing was drawn since
  // the last one without looking at every pixel.
  std::uint64_t changes = 0;
  std::uint8_t at(int x, int y) const {
    return pixels[static_cast<std::size_t>(y * pixelWidth + x)];
  }
  // Every pixel black, the pen where it starts.
  void clear() {
    pixels.fill(0);
    ++changes;
    penX = penStartX;
    penY = penStartY;
    colour = penStartColour;
    noDraw = false;
  }
};

}  // namespace console
