// One item of a print statement, the same on every channel: the fit rule, the item's
// bytes and its end. Internal: the print statements of the screen and the picture call it.
#pragma once

#include "console/number.hpp"
#include "console/print_channel.hpp"

namespace console::detail {

// The channel of the current print statement: the printer once selectPrinter chose it,
// until the statement ends; the screen otherwise.
PrintChannel& statementChannel();

// With `fit` (false for pictures) an item that does not fit in the rest of the line
// starts on the next one, unless the line is still empty.
void placeItem(PrintChannel& channel, const Text& itemText, PrintEnd end, bool fit);

}  // namespace console::detail
