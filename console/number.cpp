#include "console/number.hpp"

#include <cfenv>
#include <cmath>
#include <limits>

namespace console {

void Number::overflow() { fatalError(6); }

Number operator/(Number a, Number b) {
  if (b.value_ == 0.0f) fatalError(11);
  return Number(static_cast<double>(a.value_) / static_cast<double>(b.value_));
}

int toInteger16(Number value) {
  // nearbyint honours the default rounding mode, which is to nearest, ties to even.
  const double rounded = std::nearbyint(static_cast<double>(value.value()));
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) fatalError(6);
  return static_cast<int>(rounded);
}

int toIndex(Number value, int low, int high) {
  const int i = toInteger16(value);
  if (i < low || i > high) fatalError(5);
  return i;
}

}  // namespace console
