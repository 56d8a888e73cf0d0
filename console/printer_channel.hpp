// The printer as a channel of print statements (printer.cpp, the one writer of its
// selection). Internal.
#pragma once

#include "console/print_channel.hpp"

namespace console::detail {

// The printer while the current print statement goes to it (selectPrinter), else null.
PrintChannel* selectedPrinter();

}  // namespace console::detail
