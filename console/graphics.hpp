// The pixel screen and the pen commands.
#pragma once

#include "console/core/pixel_screen.hpp"
#include "console/number.hpp"

namespace console {

// mode 0: the text screen; 1: the 320x200 pixel screen, each shown cleared.
// colourSwitch has no visible effect on a terminal; it is checked as a whole number.
void setScreenMode(Number mode);
void setScreenMode(Number mode, Number colourSwitch);
// Moves the pen and sets pixels: C colour, B no draw, U D L R E F G H moves.
void drawCommands(const Text& commands);

// The pixel model while the pixel screen is shown (tests read it).
const PixelScreen& pixelScreen();
// 0 for the text screen, 1 for the pixel screen.
int screenMode();

namespace detail {
// clearScreen on the pixel screen: true when the pixel screen was shown and cleared.
bool clearPixelScreenIfShown();
}  // namespace detail

}  // namespace console
