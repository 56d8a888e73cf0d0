// Time of day and the seeded generator.
#pragma once

#include "console/number.hpp"

namespace console {

// Seconds since local midnight, with hundredths.
Number timerSeconds();
void seedRandom(Number seed);
// 0 <= r < 1; advances the 24-bit generator by one step.
Number randomNumber();

// The local calendar date.
struct Date {
  int year;
  int month;
  int day;
};
Date currentDate();

}  // namespace console
