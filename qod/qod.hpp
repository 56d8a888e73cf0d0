// QOD, the year-2000 date check.
#pragma once

#include "console/number.hpp"

namespace qod {

// The main routine.
void run();
// The current local date as month-day-year, 10 characters.
console::Text dateText();

}  // namespace qod
