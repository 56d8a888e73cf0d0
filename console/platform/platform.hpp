// The interfaces through which the library reaches the operating system. They move
// bytes and time only; every decision is made above them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace console::platform {

struct WindowSize {
  int rows = 25;
  int columns = 80;
  int pixelWidth = 0;   // 0 when the terminal does not say
  int pixelHeight = 0;
};

enum class ReadStatus {
  Bytes,    // bytes were appended
  Timeout,  // nothing arrived in time
  Ended,    // input has ended (redirected input at its end, or the terminal is gone)
  Resized,  // the window changed size; read windowSize() again
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual bool inputIsTerminal() const = 0;
  virtual bool outputIsTerminal() const = 0;
  // Standard input and output are the same terminal: only then may we ask it anything.
  virtual bool sameTerminal() const = 0;
  virtual void enterRawMode() = 0;
  // Bytes that put the terminal back as we found it; written on every way out,
  // signals and crashes included, before the saved mode is restored.
  virtual void setRestoreSequence(std::string bytes) = 0;
  // Writes the restore sequence and leaves raw mode; safe to call twice.
  virtual void restore() = 0;
  // Writes all bytes with as few system calls as possible (one, normally).
  virtual void write(std::string_view bytes) = 0;
  // Appends the bytes waiting to `out`, waiting up to timeoutMs for the first (-1: no limit).
  virtual ReadStatus read(std::string& out, int timeoutMs) = 0;
  virtual WindowSize windowSize() = 0;
  // Throws away what was typed and not yet read.
  virtual void discardInput() = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Local time of day in hundredths since midnight, 0 to 8639999.
  virtual std::int32_t hundredthsSinceMidnight() = 0;
  struct Date {
    int year;
    int month;
    int day;
  };
  virtual Date localDate() = 0;
  // A steady clock for timeouts.
  virtual std::int64_t steadyMilliseconds() = 0;
};

// Printer conditions, each with one name from the device through to the message.
enum class PrinterStatus {
  Ready,
  NotReady,     // 24 Device timeout
  Fault,        // 25 Device fault
  OutOfPaper,   // 27 Out of paper
  IoError,      // 57 Device I/O error
  Unavailable,  // 68 Device unavailable
  Locked,       // 70 Permission denied
};

class Printer {
 public:
  virtual ~Printer() = default;
  virtual PrinterStatus open() = 0;
  // Sends the bytes at once; the first condition met is returned.
  virtual PrinterStatus write(std::string_view bytes) = 0;
  // Finishes the job; nothing more is sent.
  virtual PrinterStatus close() = 0;
};

// Files: each call returns 0 or the console error number of its failure. cut, write,
// close and the signal hold are async-signal-safe: the signal cleanup uses them.
class Files {
 public:
  virtual ~Files() = default;
  // Resolves the name against the current directory (64 when it cannot be a file name).
  virtual int resolve(const std::string& name, std::string& fullName) = 0;
  // Opens for writing, creating it if missing, without cutting it, and locks it
  // against other processes.
  virtual int open(const std::string& fullName, int& handle) = 0;
  // Cuts the file to length zero; a device has nothing to cut.
  virtual int cut(int handle) = 0;
  // Hands all bytes to the system in one write; fewer accepted is 61.
  virtual int write(int handle, std::string_view bytes) = 0;
  // Closes the handle, which is gone afterwards even on failure. `sync` first waits
  // until the data is on the medium, so that late failures are still reported.
  virtual int close(int handle, bool sync) = 0;
  // Whether the file of that name is the file open on the handle.
  virtual bool sameFile(const std::string& fullName, int handle) = 0;
  // Holds back the terminating signals while the channel table changes, so that the
  // signal cleanup never sees a half-done change. Nests.
  virtual void holdSignals() = 0;
  virtual void releaseSignals() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Terminal& terminal() = 0;
  virtual Clock& clock() = 0;
  virtual Printer& printer() = 0;
  virtual Files& files() = 0;
};

extern Platform* installedPlatform;
extern Clock* installedClock;  // the installed platform's clock, one call nearer
Platform& installPosixPlatform();

// The platform of this process: the one a test installed, else the POSIX one.
// Inline: the clock is read through it in tight loops.
inline Platform& current() {
  return installedPlatform ? *installedPlatform : installPosixPlatform();
}
inline Clock& currentClock() {
  return installedClock ? *installedClock : installPosixPlatform().clock();
}
void install(std::unique_ptr<Platform> platform);
std::unique_ptr<Platform> makePosixPlatform();
// The POSIX parts on their own, for fakes that use real files or the real clock.
std::unique_ptr<Files> makePosixFiles();
std::unique_ptr<Clock> makePosixClock();
std::unique_ptr<Printer> makePosixPrinter();
std::unique_ptr<Terminal> makePosixTerminal();

// Called from a signal handler before the terminal is restored, to close data files
// with what was written; must be async-signal-safe.
void setSignalCleanup(void (*cleanup)());

}  // namespace console::platform
