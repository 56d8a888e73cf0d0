// The platform of the running process: the one a test installed, else the POSIX one;
// the POSIX parts on their own; and what the POSIX layer tells of the process.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "console/platform/interfaces.hpp"

namespace console::platform {

// The platform of this process, in one slot: the one a test installed, else the POSIX one
// once asked for. The clock is kept beside it, one load nearer: timing loops read it.
struct PlatformSlot {
  std::unique_ptr<Platform> owned;
  Platform* platform = nullptr;
  Clock* clock = nullptr;
};
extern PlatformSlot platformSlot;
Platform& installPosixPlatform();

// Inline: the clock is read through them in tight loops.
inline Platform& current() {
  return platformSlot.platform ? *platformSlot.platform : installPosixPlatform();
}
inline Clock& currentClock() {
  return platformSlot.clock ? *platformSlot.clock : installPosixPlatform().clock();
}
void install(std::unique_ptr<Platform> platform);
std::unique_ptr<Platform> makePosixPlatform();
// The POSIX parts on their own, for fakes that use real files or the real clock.
std::unique_ptr<Files> makePosixFiles();
std::unique_ptr<Clock> makePosixClock();
std::unique_ptr<Printer> makePosixPrinter();
std::unique_ptr<Terminal> makePosixTerminal();

// The running program's executable, as an absolute path (empty when the system does not
// say), and whether a plain file is at a path.
std::string executablePath();
bool isFile(const std::string& path);

// The terminal's type and colours as the environment names them (TERM, COLORTERM);
// empty when unset.
std::string_view terminalType();
std::string_view colourTerminal();

// Called from a signal handler before the terminal is restored, to close data files
// with what was written; must be async-signal-safe.
void setSignalCleanup(void (*cleanup)());

}  // namespace console::platform
