// The pixel screen and the pen commands.
#pragma once

#include <array>
#include <cstdint>

#include "console/number.hpp"

namespace console {

constexpr int pixelWidth = 320;
constexpr int pixelHeight = 200;

// mode 0: the text screen; 1: the 320x200 pixel screen. colourSwitch applies to mode 0.
void setScreenMode(Number mode);
void setScreenMode(Number mode, Number colourSwitch);
void drawCommands(const Text& commands);

// The pixel model while the pixel screen is shown (tests read it).
struct PixelScreen {
  std::array<std::uint8_t, pixelWidth * pixelHeight> pixels{};
  int penX = 160;
  int penY = 100;
  int colour = 3;
  std::uint8_t at(int x, int y) const { return pixels[y * pixelWidth + x]; }
};
const PixelScreen& pixelScreen();
// 0 for the text screen, 1 for the pixel screen.
int screenMode();

}  // namespace console
