// Every way a program ends (ending.cpp), and what the statements do with what the
// session met: they hand its status to act, which ends the program where it must.
// Internal: programs include only the public headers.
#pragma once

#include "console/number.hpp"
#include "console/session.hpp"

namespace console::detail {

// Unwinds to console::run, which returns the exit status.
struct ProgramExit {};

// Runs a program's main routine to its end, whichever way it ends, and returns the exit
// status (console::run).
int runToTheEnd(void (*routine)());

// The normal end: closes files and printer (a failure brings the report), restores the
// terminal and unwinds to run.
[[noreturn]] void exitProgram();
// The fatal error report with its message line composed (fatalError, report.cpp).
[[noreturn]] void fatalReport(const Text& messageLine);
// Ctrl+C or Ctrl+Break at a prompt, or input that has ended: "*Break*" and the end.
[[noreturn]] void breakEnd();

// What the session met, acted on: a lost output or terminal ends the program by the
// signal of that loss (while an end is already under way the end goes on without
// output, by that signal), input that has ended ends it as a break does. Returns only
// for Ok and for a loss met during an end.
void endOn(Status status);
inline void act(Status status) {
  if (status != Status::Ok) [[unlikely]]
    endOn(status);
}

// Memory has run out: the terminal given back as far as it can be, one line on standard
// error, and the exit status of a program that could not go on.
int endOutOfMemory();
// Arms what the signal handlers do for us (startProgram).
void armSignalEnds();

}  // namespace console::detail
