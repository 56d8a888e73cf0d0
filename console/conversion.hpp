// The conversion of a typed line to the value a prompted input asks for (exposed for
// tests and fuzzing).
#pragma once

#include "console/number.hpp"

namespace console::conversion {

enum class Outcome { Valid, Invalid, Overflow, TypeMismatch };
struct NumberResult {
  Outcome outcome;
  Number value;
};
struct TextResult {
  Outcome outcome;
  Text value;
};
NumberResult toNumber(const Text& line);
TextResult toText(const Text& line);

}  // namespace console::conversion
