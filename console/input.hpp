// Prompted input, the line editor, the key poll and the Text operations.
#pragma once

#include "console/conversion.hpp"
#include "console/core/scan_codes.hpp"  // the scan codes pollKey gives
#include "console/editor.hpp"
#include "console/number.hpp"
#include "console/text.hpp"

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

}  // namespace console
