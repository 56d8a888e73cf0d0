// Every way a program ends, in one place.
//
//   endProgram, or the routine returning (console::run runs it here, runToTheEnd): files
//     and printer closed (the first failure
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
//   Memory that runs out: no report can be composed; the terminal given back, "NAME:
//     Out of memory" on standard error, exit status 1 (before the console object could
//     be made, state.cpp says the same and ends).
//
// The session returns what it met (the output gone, input ended) and endOn acts on it.
// The first failure wins: once the report or the break end runs, a failure ends the
// program without a second report, and nothing loops.
//
// The console object (state.hpp) holds every part of the running program;
// Console::closeParts, here, closes those that hold something open.
#include "console/ending.hpp"

#include <csignal>
#include <new>

#include "console/platform/platform.hpp"
#include "console/printer.hpp"
#include "console/screen_writes.hpp"
#include "console/state.hpp"

namespace console {

namespace detail {

namespace {

std::string trimmedModuleName() {
  std::string name = state().moduleName;
  name.erase(name.find_last_not_of(' ') + 1);
  return name;
}

// Signal exit: the files written out and closed; async-signal-safe.
void closeFilesOnSignal() { state().files.closeOnSignal(); }

// The report and the break end are running from here on: their failure stands.
void beginReport() {
  state().reporting = true;
  session().beginEnd();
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
    act(session.flush());
    act(session.waitForInput(150));
    act(session.discardTypedKeys());
    Key key;
    act(session.waitKey(key, Waiting::KeyPrompt));
    screenNewLine();
  }
  exitProgram();
}

// Nothing more can be written: the files closed with what was written, and the
// program ends by the signal of that loss, the first one met.
void noteGone(Status what) {
  Console& s = state();
  if (s.endSignal == 0) s.endSignal = what == Status::TerminalGone ? SIGHUP : SIGPIPE;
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
  s.session.beginEnd();
  act(s.session.finish());
  // Below the program's last picture, at the shell: what printing tried and what it met.
  if (!s.printer.failure.empty())
    s.session.tellAfterEnd(trimmedModuleName() + ": printing failed: " + s.printer.failure);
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

void endOn(Status status) {
  switch (status) {
    case Status::Ok: return;
    case Status::InputEnded: breakEnd();
    case Status::OutputGone:
    case Status::TerminalGone:
      noteGone(status);
      // The last frames of an end already under way go without output.
      if (!session().ending()) exitProgram();
      return;
  }
}

void armSignalEnds() { platform::setSignalCleanup(&closeFilesOnSignal); }

int endOutOfMemory() {
  if (Console* s = existingState()) {
    s->session.beginEnd();
    // The last frame may need memory as well; without it the exit still gives the
    // terminal its mode and modes back.
    try {
      static_cast<void>(s->session.finish());
    } catch (const std::bad_alloc&) {
    }
  }
  tellOutOfMemory();
  return outOfMemoryStatus;
}

int runToTheEnd(void (*routine)()) {
  try {
    routine();
    exitProgram();
  } catch (const ProgramExit&) {
    if (const int signal = state().endSignal) {
      platform::current().terminal().dieOf(signal);
      return 128 + signal;
    }
    return 0;
  } catch (const std::bad_alloc&) {
    return endOutOfMemory();
  } catch (...) {
    Session& session = detail::session();
    session.beginEnd();
    static_cast<void>(session.finish());
    throw;
  }
}

}  // namespace detail

}  // namespace console
