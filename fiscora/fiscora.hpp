// FISCORA, the weekly budget planner: a four-week worksheet and its printed report.
#pragma once

#include "console/number.hpp"

namespace fiscora {

// The main routine.
void run();

// The planner's tables, for tests to read after a run.
extern console::Number amounts[16][5];  // by expense number 0-15 and week 0-4
extern console::Text descriptions[16];
extern console::Number weekTotals[5];
extern console::Number salary;
extern console::Number expenseNumber;

}  // namespace fiscora
