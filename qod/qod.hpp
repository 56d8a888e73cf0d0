// QOD, the year-2000 date check.
#pragma once

#include <string_view>

#include "console/number.hpp"

namespace qod {

// The main routine.
void run();
// What `qod --help` prints between the usage line and the options.
inline constexpr std::string_view helpText =
    R"(Checks the computer's date for the year 2000: shows today's date as a
month-day-year text and judges the computer by its length (10 characters
bring the all-clear, fewer a warning).

Keys and ways out:
  Enter       ends the program after the verdict
  Ctrl+C      ends it at once: "*Break*", then any key returns to the shell

With standard input redirected, its bytes are the keys; with standard output
redirected, the screen is written as text.
)";
// The current local date as month-day-year, 10 characters.
console::Text dateText();

}  // namespace qod
