// The Text operations.
#pragma once

#include "console/number.hpp"

namespace console {

Text toUpper(const Text& text);
Text toLower(const Text& text);
// Negative, zero or positive; bytes compare unsigned and a prefix is less.
int compareText(const Text& a, const Text& b);
Text concatText(const Text& a, const Text& b);
Text charFromCode(Number code);

}  // namespace console
