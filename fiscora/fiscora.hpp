// FISCORA, the weekly budget planner: a four-week worksheet and its printed report.
#pragma once

#include <string_view>

#include "console/number.hpp"

namespace fiscora {

// The main routine.
void run();
// What `fiscora --help` prints between the usage line and the options.
inline constexpr std::string_view helpText =
    R"(Plans four weeks of spending against a weekly salary: up to fourteen expenses,
each with a description, its week (1 to 4) and its amount; then prints the
table on the printer device, or else on the default CUPS destination.

Keys and ways out:
  Enter       answers each prompt; an empty description ends the expenses
  N, Enter    at the last question skips the printout; the program then ends
  Ctrl+C      at any prompt ends it at once: "*Break*", then any key returns
              to the shell
The prompts' line editor takes Backspace, Del, Ins, Home, End, Left, Right
and Esc (which erases the line). A description that holds a comma must be
typed between double quotes: "Rent, May".
)";

// The module-level variables, every Number 0 and every Text empty at start; each run
// begins with a fresh set. Tests read them after a run.
struct Budget {
  console::Number amounts[16][5];  // by expense number 0-15 and week 0-4
  console::Text descriptions[16];  // by expense number 0-15
  console::Number weekTotals[5];   // the amounts shown so far, by week 0-4
  console::Number pauseValue;      // typed at the title screen's pause prompt; never read
  console::Number salary;
  console::Number expenseNumber;  // the expense being entered, then the report's line
  console::Number week;           // as typed, fraction and all
  console::Number row;            // where an expense is shown
  console::Number column;
  console::Text answer;  // to the report question
};
extern Budget budget;

}  // namespace fiscora
