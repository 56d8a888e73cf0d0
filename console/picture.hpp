// The amount picture "$###.##".
#pragma once

#include "console/number.hpp"
#include "console/screen.hpp"

namespace console {

// The text that the picture gives for a value (without any end).
Text formatPicture(const Text& picture, Number value);
// Prints the value through the picture on the current channel, then applies the end.
void printPicture(const Text& picture, Number value, PrintEnd end);

}  // namespace console
