// The console object's one home: made by startProgram, reached by every statement.
#include "console/state.hpp"

#include <utility>

namespace console::detail {

namespace {

// Never destroyed at exit: a program that did not end through the library leaves it
// as it was, and nothing runs after the platform is gone.
Console* current = nullptr;

// The values' failures end the program with the fatal error report.
[[maybe_unused]] const bool valueErrorsReported = (setErrorHandler(&fatalError), true);

}  // namespace

Console& state() {
  if (!current) current = new Console;
  return *current;
}

Session& session() { return state().session; }

void startConsole(const Text& moduleName) {
  auto* fresh = new Console;
  Text name = moduleName.substr(0, 8);
  name.resize(8, ' ');
  fresh->moduleName = name;
  // The signal cleanup sees the old object or the new one, never half of either.
  delete std::exchange(current, fresh);
  forgetClockReading();
}

}  // namespace console::detail
