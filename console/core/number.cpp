/*
 * Holds the out-of-line checks of Number; a failing one goes through raiseError, which calls the
 * installed handler and aborts if there is none or it returns.
 */
#include "console/core/number.hpp"

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace console {

namespace {
ErrorHandler errorHandler = nullptr;
}  // namespace

void setErrorHandler(ErrorHandler handler) { errorHandler = handler; }

void raiseError(int errorNumber) {
  if (errorHandler) errorHandler(errorNumber);
  std::abort();
}

void Number::overflow() { raiseError(6); }

Number operator/(Number a, Number b) {
  if (b.value_ == 0.0f) raiseError(11);
  return Number(static_cast<double>(a.value_) / static_cast<double>(b.value_));
}

int toInteger16(Number value) {
  // nearbyint honours the default rounding mode, which is to nearest, ties to even.
  const double rounded = std::nearbyint(static_cast<double>(value.value()));
  // The negated test also catches nan, and it must precede the cast, which is undefined for values
  // outside int.
  if (!(rounded >= -32768.0 && rounded <= 32767.0)) raiseError(6);
  return static_cast<int>(rounded);
}

int toIndex(Number value, int low, int high) {
  const int i = toInteger16(value);
  if (i < low || i > high) raiseError(5);
  return i;
}

}  // namespace console
