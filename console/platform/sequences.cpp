/*
 * Writes a 24-bit colour as bare SGR parameters, such as 38;2;255;0;10, adding neither the CSI nor
 * the final m.
 */
#include "console/platform/sequences.hpp"

namespace console::platform::sequences {

void appendDirectColour(std::string& out, bool background, std::uint8_t r, std::uint8_t g,
                        std::uint8_t b) {
  out += background ? "48;2;" : "38;2;";
  appendNumber(out, r);
  out += ';';
  appendNumber(out, g);
  out += ';';
  appendNumber(out, b);
}

}  // namespace console::platform::sequences
