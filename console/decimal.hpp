// The decimal digits of a float, shared by free-format numbers and the picture, so
// both show the same digits for the same value.
#pragma once

#include <string>

#include "console/number.hpp"

namespace console::detail {

// The exact decimal digits of |v| to 16 significant places: digits[i] stands at the
// power of ten `exponent - i`. Zero is the one digit "0".
struct Expansion {
  std::string digits;
  int exponent = 0;
  // The digit at a power of ten; zeros outside the 16 digits.
  int at(int power) const {
    const int i = exponent - power;
    return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(i)] - '0'
                                                         : 0;
  }
};

Expansion expand(float v);

// Digits from the power `high` down to `low`, rounded up when the digit just below
// `low` is 5 or more (looking at that one digit only). A carry may add a digit in front.
std::string roundedDigits(const Expansion& x, int high, int low);

// "E+05", "E-12": the exponent of a number in exponent form, at least two digits.
Text exponentText(int exponent);

}  // namespace console::detail
