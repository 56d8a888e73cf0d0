// The terminal's state that the signal handlers share with the main flow, and the steps
// on it that both take: raw mode, writing to the output, the restore and the take-back
// after a stop. Every step here is async-signal-safe.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace console::platform::posix {

// Bytes a handler may write; the main flow fills a spare one and publishes it.
struct Sequence {
  std::string bytes;
};

// Everything is written before a handler can need it, and read there without allocation
// or locks.
struct TerminalShared {
  // The terminals
  std::atomic<bool> inputTty{false};
  std::atomic<bool> outputTty{false};
  std::atomic<bool> terminalGone{false};  // EIO: skip every write
  int wakePipe[2] = {-1, -1};             // SIGWINCH and SIGCONT wake read()
  // Their modes
  std::atomic<bool> rawActive{false};        // the saved mode must be put back
  termios savedMode{};                       // stdin's mode before raw mode
  termios rawMode{};                         // what enterRawMode set, for SIGCONT
  std::atomic<bool> outputRawActive{false};  // stdout's own terminal's mode must be put back
  termios savedOutputMode{};                 // that terminal's mode before we took it
  // The restore and resume sequences, each double-buffered, and the buffer a handler writes
  Sequence restoreBuffers[2];
  std::atomic<const Sequence*> restoreActive{nullptr};
  std::atomic<bool> restorePending{false};  // restore bytes not yet written
  Sequence resumeBuffers[2];
  std::atomic<const Sequence*> resumeActive{nullptr};
  // A write under way, and the signals that wait for it
  std::atomic<bool> midWrite{false};      // write() is running
  std::atomic<bool> cutShort{false};      // the last write() stopped before its end
  std::atomic<int> deferredSignal{0};     // a fatal signal that came during write()
  std::atomic<bool> deferredStop{false};  // a SIGTSTP that came during write()
  // The end and the stops
  std::atomic<bool> dying{false};  // a fatal handler has begun
  std::atomic<void (*)()> signalCleanup{nullptr};
  std::atomic<bool> stopping{false};       // the stop handler takes the terminal back itself
  std::atomic<bool> resumeRaw{false};      // handed back at a stop: raw mode is due again
  std::atomic<bool> resumeRestore{false};  // ... and so are the resume and restore sequences
  std::atomic<bool> resumeOutput{false};   // ... and the output terminal's mode
  std::atomic<bool> takeBackDue{false};    // continued in the background: the main flow takes it
  std::atomic<bool> continuedDue{false};   // continued after a stop no handler saw (SIGSTOP)
  std::atomic<bool> pictureLost{false};    // continued: the next frame repaints everything
};
extern TerminalShared tty;

static_assert(std::atomic<const Sequence*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

// What a signal writes into the wake pipe.
constexpr char wakeResized = 'W';
constexpr char wakeContinued = 'C';
constexpr int handlerWriteLimitMs = 1000;  // a dying process does not wait on a stuck terminal

termios makeRaw(termios mode);
std::size_t writeAll(const char* data, std::size_t size, int limitMs, int* error = nullptr);
void writeSequence(const std::atomic<const Sequence*>& active, int limitMs);
void restoreTerminal(bool fromHandler);
void takeOutput(bool fresh);
bool inForeground();
void takeBack(int limitMs);

}  // namespace console::platform::posix
