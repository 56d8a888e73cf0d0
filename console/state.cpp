// The console object's one home: made by startProgram, reached by every statement.
#include "console/state.hpp"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <utility>

namespace console::detail {

namespace {

// Never destroyed at exit: a program that did not end through the library leaves it
// as it was, and nothing runs after the platform is gone.
Console* current = nullptr;

// Where memory is this short that the console object cannot be had, the exception
// could not be made either (libstdc++'s nothrow new throws inside): the object is
// allocated without any throw, and the program ends at once when that fails.
static_assert(alignof(Console) <= alignof(std::max_align_t));

Console* makeConsole() {
  void* memory = std::malloc(sizeof(Console));
  if (!memory) {
    // No report can be composed without the object: the program ends here.
    tellOutOfMemory();
    std::exit(outOfMemoryStatus);
  }
  try {
    return new (memory) Console;
  } catch (...) {
    std::free(memory);
    throw;
  }
}

void destroyConsole(Console* console) {
  if (!console) return;
  console->~Console();
  std::free(console);
}

}  // namespace

void tellOutOfMemory() {
  // Standard error is unbuffered: nothing is allocated.
  std::fputs(program_invocation_short_name, stderr);
  std::fputs(": Out of memory\n", stderr);
}

Console& state() {
  if (!current) current = makeConsole();
  return *current;
}

Session& session() { return state().session; }

Console* existingState() { return current; }

void startConsole(const Text& moduleName) {
  Console* fresh = makeConsole();
  Text name = moduleName.substr(0, 8);
  name.resize(8, ' ');
  fresh->moduleName = name;
  // The signal cleanup sees the old object or the new one, never half of either.
  destroyConsole(std::exchange(current, fresh));
  forgetClockReading();
}

}  // namespace console::detail
