// Prompted input, the line editor, the key poll and the Text operations.
#pragma once

#include "console/number.hpp"

namespace console {

// Shows the prompt with "? ", reads one line with the editor and converts it to the
// target's kind, asking again until it is valid; the target changes only then.
void inputLine(const Text& prompt, Number& target);
void inputLine(const Text& prompt, Text& target);

// "" when no key waits, one byte for a key with a character code, 0 and the scan code otherwise.
Text pollKey();
// Yields the processor until input arrives or a short while passes; never consumes a key.
// Polling loops call it when pollKey found nothing.
void waitForInput();

Text toUpper(const Text& text);
Text toLower(const Text& text);
// Negative, zero or positive; bytes compare unsigned and a prefix is less.
int compareText(const Text& a, const Text& b);
Text concatText(const Text& a, const Text& b);
Text charFromCode(Number code);

namespace conversion {
// The result of converting a typed line (exposed for tests and fuzzing).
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
}  // namespace conversion

}  // namespace console
