// The printer channel, the error message table and the fatal error report.
#pragma once

#include "console/number.hpp"

namespace console {

// Makes the printer the channel of the current print statement.
void selectPrinter();

// Shows the fatal error report for the number and ends the program (exit status 0).
[[noreturn]] void fatalError(int errorNumber);

// The message of a row of the error table; "Unprintable error" for numbers without one.
const char* errorMessage(int errorNumber);

}  // namespace console
