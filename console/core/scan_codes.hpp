// The PC keyboard's scan codes of the keys without a character code, as the key poll
// and the line editor give and take them: plain data, for every layer.
#pragma once

#include <cstdint>

namespace console {

// Scan codes of the keys without a character code; the ranges run in the PC's order.
namespace scan {
constexpr std::uint8_t shiftTab = 15, altQ = 16, altP = 25, altA = 30, altL = 38, altZ = 44,
                       altM = 50, f1 = 59, f10 = 68, home = 71, up = 72, pageUp = 73, left = 75,
                       keypad5 = 76, right = 77, end = 79, down = 80, pageDown = 81, insert = 82,
                       del = 83, shiftF1 = 84, ctrlF1 = 94, altF1 = 104, altF10 = 113,
                       ctrlLeft = 115, ctrlRight = 116, ctrlEnd = 117, ctrlPageDown = 118,
                       ctrlHome = 119, alt1 = 120, alt0 = 129, ctrlPageUp = 132, f11 = 133,
                       f12 = 134, shiftF11 = 135, altF12 = 140;
}  // namespace scan

}  // namespace console
