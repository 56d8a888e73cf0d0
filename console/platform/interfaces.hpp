// The interfaces through which the library reaches the operating system. They move
// bytes and time only; every decision is made above them. Pure declarations: the POSIX
// layer and the fakes implement them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

namespace console::platform {

struct WindowSize {
  int rows = 25;
  int columns = 80;
  int pixelWidth = 0;  // 0 when the terminal does not say
  int pixelHeight = 0;
};

enum class ReadStatus {
  Bytes,         // bytes were appended
  Timeout,       // nothing arrived in time
  Ended,         // redirected input is at its end
  Resized,       // the window changed size, or the picture was lost; read windowSize() again
  HungUp,        // the terminal has gone (its window closed, the line hung up)
  OutputClosed,  // nothing reads standard output any more (the pipe's reader has gone)
};

class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual bool inputIsTerminal() const = 0;
  virtual bool outputIsTerminal() const = 0;
  // Standard input and output are the same terminal: only then may we ask it anything.
  virtual bool sameTerminal() const = 0;
  // Raw mode on the input's terminal, and output processing off on the output's where
  // that is another terminal. Returns how many bytes typed before it still wait to be
  // read whose Enter the line discipline turned into LF (0 when it left CR as it was).
  virtual std::size_t enterRawMode() = 0;
  // Bytes that put the terminal back as we found it; written on every way out,
  // signals, crashes and a stop included, before the saved mode is restored.
  virtual void setRestoreSequence(std::string bytes) = 0;
  // Bytes that take the terminal back after a stop (SIGTSTP), before the next frame
  // repaints everything.
  virtual void setResumeSequence(std::string bytes) = 0;
  // True once after the program was stopped and continued: the terminal's picture is
  // lost. Takes the terminal back first where that had to wait for the foreground.
  virtual bool takeResumed() = 0;
  // Writes the restore sequence and leaves raw mode; safe to call twice.
  virtual void restore() = 0;
  // Writes all bytes with as few system calls as possible (one, normally); the first
  // failure is returned (broken_pipe: nothing reads the output any more; io_error on a
  // terminal: it has gone). Nothing more is written once the output has gone.
  virtual std::error_code write(std::string_view bytes) = 0;
  // A line for standard error.
  virtual void writeError(std::string_view bytes) = 0;
  // Standard error is the very file standard output is (2>&1): a line there is already shown.
  virtual bool errorIsOutput() const = 0;
  // Ends the process as the signal's default action does (it does not return on a real
  // system), so the parent sees how the program ended.
  virtual void dieOf(int signal) = 0;
  // Appends the bytes waiting to `out`, waiting up to timeoutMs for the first (-1: no limit).
  virtual ReadStatus read(std::string& out, int timeoutMs) = 0;
  virtual WindowSize windowSize() = 0;
  // Throws away what was typed and not yet read.
  virtual void discardInput() = 0;
  // The compiled terminfo entry (term(5)) of the terminal type that TERM names; empty
  // when there is none.
  virtual std::string terminfoEntry() = 0;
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
  // The local calendar date; all three 0 when the clock's time has no calendar date
  // the system can tell (a year beyond the range of an int).
  virtual Date localDate() = 0;
  // A steady clock for timeouts.
  virtual std::int64_t steadyMilliseconds() = 0;
};

// Printer conditions, as the device or the spooler reports them.
enum class PrinterStatus {
  Ready,
  NotReady,  // off line, switched off, or no answer in time
  Fault,     // the printer reports a fault (a jam, a door open, a failed job)
  OutOfPaper,
  IoError,      // any other failure
  Unavailable,  // no printer there, what is there is none, or it went away
  Locked,       // write-protected, held by another, or refused to us
};

class Printer {
 public:
  virtual ~Printer() = default;
  virtual PrinterStatus open() = 0;
  // Sends the bytes at once; the first condition met is returned.
  virtual PrinterStatus write(std::string_view bytes) = 0;
  // Finishes the job; nothing more is sent.
  virtual PrinterStatus close() = 0;
  // After a failure: what was tried and what the device or the spooler answered, as one
  // line in the system's own words (the destination's name and its reason); empty when
  // there is nothing more to tell.
  virtual std::string failureDetail() const { return {}; }
};

// Files: each call returns what the system said of its failure, as an errno value in
// the generic category; empty on success. cut, write, close and the signal hold are
// async-signal-safe: the signal cleanup uses them.
class Files {
 public:
  virtual ~Files() = default;
  // Resolves the name against the current directory. A name that cannot be a file name
  // is refused before the system sees it, as the system would refuse it: EINVAL for a
  // wildcard or a control character (NUL included), ENAMETOOLONG for a part or the
  // whole too long, ENOENT for no name at all.
  virtual std::error_code resolve(const std::string& name, std::string& fullName) = 0;
  // Opens for writing, creating it if missing, without cutting it, and locks it
  // against other processes (EWOULDBLOCK: another holds the lock). `regular` tells a
  // plain file from a device or a pipe, whose failures mean other things.
  virtual std::error_code open(const std::string& fullName, int& handle, bool& regular) = 0;
  // Cuts the file to length zero; a device has nothing to cut.
  virtual std::error_code cut(int handle) = 0;
  // Hands all bytes to the system in one write; `accepted` gets how many it took.
  virtual std::error_code write(int handle, std::string_view bytes, std::size_t& accepted) = 0;
  // Closes the handle, which is gone afterwards even on failure. `sync` first waits
  // until the data is on the medium, so that late failures are still reported.
  virtual std::error_code close(int handle, bool sync) = 0;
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

}  // namespace console::platform
