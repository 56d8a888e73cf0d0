// Every way a program ends, in one place.
//
//   endProgram, or the routine returning: files and printer closed (the first failure
//     there brings the report), the last frame, the terminal given back; exit 0.
//   fatalError (report.cpp composes the message line): the line on the screen, and on
//     standard error when the output is not a terminal; files and printer closed; the
//     key prompt at the console; the terminal given back; for a printer that failed, a
//     line on standard error with what was tried and what it answered; exit 0.
//   Ctrl+C or Ctrl+Break at a prompt: "*Break*", then as the report; exit 0.
//   Redirected input that has ended: the next wait for a key is the break end; exit 0.
//   The output gone (nothing reads it any more, or the terminal hung up): files closed
//     with what was written, nothing more written, the mode given back; the end is by
//     SIGPIPE or SIGHUP, as the system ends such a program.
//   SIGTERM, SIGHUP, SIGQUIT, SIGINT and the crash signals: the platform's handler
//     writes out and closes the files (closeFilesOnSignal), gives the terminal back and
//     dies of the same signal.
//   SIGTSTP (Ctrl+Z is a typed key here): the platform's handler hands the terminal
//     back and stops; continued, it takes the terminal back, and the session repaints
//     at its next flush point.
//   Memory that runs out (at the start, or later): no report can be composed; the
//     terminal given back, "NAME: Out of memory" on standard error, exit status 1.
//
// The first failure wins: once the report or the break end runs, a failure ends the
// program without a second report, and nothing loops.
//
// The console object (state.hpp) holds every part of the running program;
// Console::closeParts, here, closes those that hold something open.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "console/platform/platform.hpp"
#include "console/printer.hpp"
#include "console/screen.hpp"
#include "console/session.hpp"
#include "console/state.hpp"

namespace console {

namespace detail {

namespace {

std::string trimmedModuleName() {
  std::string name = state().moduleName;
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

void writeText(const Text& text) {
  for (unsigned char c : text) screenPutCharacter(c);
}

// Signal exit: the files written out and closed; async-signal-safe.
void closeFilesOnSignal() { state().files.closeOnSignal(); }

// The report and the break end are running from here on: their failure stands.
void beginReport() {
  Console& s = state();
  s.reporting = true;
  s.ending = true;
  s.printer.selected = false;
}

// Steps shared by the report and the break end: files and printer closed (a failure
// now no longer changes the report), the key prompt when a person sits at the
// terminal, and the end.
[[noreturn]] void finishReport() {
  state().closeParts();
  Session& session = detail::session();
  if (session.interactive()) {
    screenNewLine();
    writeText("Hit any key to return to system");
    // A brief pause, so that a key still held from before does not answer the prompt.
    session.flush();
    session.waitForInput(150);
    session.discardTypedKeys();
    session.waitKey(Waiting::KeyPrompt);
    screenNewLine();
  }
  exitProgram();
}

}  // namespace

// Files first, then the printer; each is closed once, whatever fails.
int Console::closeParts() {
  const int fileError = files.close();
  const int printerError = printer.close();
  return fileError != 0 ? fileError : printerError;
}

[[noreturn]] void exitProgram() {
  Console& s = state();
  const int error = s.closeParts();
  // A file or the printer that fails as it is closed at the end gets its report.
  if (error != 0 && !s.reporting) fatalError(error);
  s.ending = true;
  session().finish();
  // Below the program's last picture, at the shell: what printing tried and what it met.
  if (!s.printer.failure.empty())
    session().tellAfterEnd(trimmedModuleName() + ": printing failed: " + s.printer.failure);
  throw ProgramExit{};
}

[[noreturn]] void fatalReport(const Text& messageLine) {
  beginReport();
  screenNewLine();
  writeText(messageLine);
  screenNewLine();
  // Redirected output may be a file nobody watches: the failure is told where a person
  // still sees it.
  session().tellError(messageLine);
  finishReport();
}

[[noreturn]] void breakEnd() {
  if (state().reporting) exitProgram();
  beginReport();
  writeText("*Break*");
  finishReport();
}

void noteGone(Gone what) {
  Console& s = state();
  if (s.endSignal == 0) s.endSignal = what == Gone::Terminal ? SIGHUP : SIGPIPE;
  session().abandonOutput();
}

[[noreturn]] void endWhenGone(Gone what) {
  noteGone(what);
  exitProgram();
}

void armSignalEnds() { platform::setSignalCleanup(&closeFilesOnSignal); }

namespace {

// Written without allocating: standard error is unbuffered.
void tellOutOfMemory() {
  std::fputs(program_invocation_short_name, stderr);
  std::fputs(": Out of memory\n", stderr);
}

// Not 0: the program did not do what it was started for.
constexpr int outOfMemoryStatus = 1;

}  // namespace

int endOutOfMemory() {
  if (Console* s = existingState()) {
    s->ending = true;
    // The last frame may need memory as well; without it the exit still gives the
    // terminal its mode and modes back.
    try {
      s->session.finish();
    } catch (const std::bad_alloc&) {
    }
  }
  tellOutOfMemory();
  return outOfMemoryStatus;
}

void endOutOfMemoryAtStart() {
  tellOutOfMemory();
  std::exit(outOfMemoryStatus);
}

}  // namespace detail

void endProgram() { detail::exitProgram(); }

int run(void (*routine)()) {
  try {
    routine();
    detail::exitProgram();
  } catch (const detail::ProgramExit&) {
    if (const int signal = detail::state().endSignal) {
      platform::current().terminal().dieOf(signal);
      return 128 + signal;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return detail::endOutOfMemory();
  } catch (...) {
    detail::state().ending = true;
    detail::session().finish();
    throw;
  }
}

}  // namespace console
