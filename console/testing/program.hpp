// Test support above the statements: a whole program run in-process on the fakes.
#pragma once

#include "console/platform/fake/fake.hpp"

namespace console::fake {

// Runs a program's routine in-process on the installed fake; returns its exit status.
int runProgram(void (*routine)());

}  // namespace console::fake
