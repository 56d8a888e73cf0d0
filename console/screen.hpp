// The text screen, print statements, free-format numbers, start and end of a program.
#pragma once

#include "console/core/text_screen.hpp"
#include "console/number.hpp"
#include "console/print_channel.hpp"

namespace console {

// The running program's text screen (tests read it).
const TextScreen& textScreen();

void startProgram(const Text& moduleName);
[[noreturn]] void endProgram();
void clearScreen();
void setColor(Number foreground);
void moveCursor(Number row, Number column);
void setWidth(Number columns);
void printItem(const Text& item, PrintEnd end);
void printItem(Number item, PrintEnd end);
void printItem(const char* item, PrintEnd end);
Text formatNumber(Number value);

// Runs a program's main routine to its end (normal, fatal report or break) and
// returns the exit status, 0.
int run(void (*routine)());

}  // namespace console
