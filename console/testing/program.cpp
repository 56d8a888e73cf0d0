/*
 * Forwards the routine to console::run; installing the fake is the caller's job.
 */
#include "console/testing/program.hpp"

#include "console/screen.hpp"

namespace console::fake {

int runProgram(void (*routine)()) { return console::run(routine); }

}  // namespace console::fake
