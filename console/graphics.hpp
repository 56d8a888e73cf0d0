// The pixel screen and the pen commands.
#pragma once

#include <array>
#include <cstdint>

#include "console/number.hpp"

namespace console {

constexpr int pixelWidth = 320;
constexpr int pixelHeight = 200;

// mode 0: the text screen; 1: the 320x200 pixel screen, each shown cleared.
// colourSwitch has no visible effect on a terminal; it is checked as a whole number.
void setScreenMode(Number mode);
void setScreenMode(Number mode, Number colourSwitch);
// Moves the pen and sets pixels: C colour, B no draw, U D L R E F G H moves.
void drawCommands(const Text& commands);

// The pixel model while the pixel screen is shown (tests read it).
struct PixelScreen {
  std::array<std::uint8_t, pixelWidth * pixelHeight> pixels{};
  std::int16_t penX = 160;
  std::int16_t penY = 100;
  int colour = 3;
  bool noDraw = false;  // the next move only moves the pen
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * pixelWidth + x)]; }
};
const PixelScreen& pixelScreen();
// 0 for the text screen, 1 for the pixel screen.
int screenMode();

}  // namespace console
