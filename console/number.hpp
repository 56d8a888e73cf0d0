// Number and Text, with the fatal error report their failures bring.
#pragma once

#include "console/core/number.hpp"

namespace console {

// Ends the program with the fatal error report; defined with the printer channel.
[[noreturn]] void fatalError(int errorNumber);

}  // namespace console
