// The POSIX terminal: raw mode, bytes in and out, the window size, and putting the
// terminal back on every way out (normal end, signals, crashes).
//
// The bytes written are composed above: the renderer's (render.cpp lists them and why),
// the pixel presenters' (present.cpp) and the start's queries (probe.cpp). This layer
// adds one byte of its own:
//   CAN (0x18)
//       only when a fatal signal cut a write short: it ends a half-sent escape sequence,
//       so the restore sequence after it is read as written
// Nothing is written after EIO: the terminal is gone. A SIGHUP alone does not mean that
// (a kill, a window kept open), so the restore is still tried; a vanished terminal
// answers it with EIO at once.
//
// The signals (signals.cpp) share the terminal's state and its async-signal-safe steps
// with this file (tty.hpp). An ending signal that lands inside write() waits until the
// write call returns, so the restore knows whether the frame went out whole; a blocked
// write returns at once. SIGTSTP inside write() waits for the write as well; in the
// background the take-back after it waits for the main flow, whose tcsetattr waits for
// the foreground. SIGWINCH and SIGCONT go through a self-pipe to read(), which reports a
// resize.
//
// A closed output (EPIPE) and a terminal that hung up (EIO, or a read of 0 bytes from
// it) are told apart from other failures, and are seen while we wait: standard output,
// when it is not our terminal, is polled for POLLERR and POLLHUP beside the input.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "console/platform/platform.hpp"
#include "console/platform/posix/signals.hpp"
#include "console/platform/posix/system.hpp"
#include "console/platform/posix/terminfo.hpp"
#include "console/platform/posix/tty.hpp"

namespace console::platform {

namespace {

using posix::blockHandlers;
using posix::endBySignal;
using posix::HandlersHeld;
using posix::makeRaw;
using posix::restoreTerminal;
using posix::retryInterrupted;
using posix::Sequence;
using posix::stopHere;
using posix::takeBack;
using posix::takeOutput;
using posix::tty;
using posix::wakeResized;
using posix::writeAll;
using posix::writeSequence;

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal() {
    posix::installTerminalHandlers();
    inputTty_ = isatty(0) == 1;
    outputTty_ = isatty(1) == 1;
    tty.outputTty = outputTty_;
    tty.inputTty = inputTty_;
    // Our own terminal's hang-up shows on the input; any other output is watched.
    watchOutput_ = !sameTerminal() && fcntl(1, F_GETFD) >= 0;
  }

  bool inputIsTerminal() const override { return inputTty_; }
  bool outputIsTerminal() const override { return outputTty_; }

  bool sameTerminal() const override {
    if (!inputTty_ || !outputTty_) return false;
    struct stat in {
    }, out{};
    if (fstat(0, &in) < 0 || fstat(1, &out) < 0) return false;
    return S_ISCHR(in.st_mode) && S_ISCHR(out.st_mode) && in.st_rdev == out.st_rdev;
  }

  std::size_t enterRawMode() override {
    HandlersHeld held;
    if (outputTty_ && !sameTerminal()) takeOutput(false);
    if (!inputTty_) return 0;
    // A second call must not save raw mode as the mode to go back to.
    if (!tty.rawActive.load()) {
      termios mode{};
      if (tcgetattr(0, &mode) < 0) return 0;
      tty.savedMode = mode;
    }
    tty.rawMode = makeRaw(tty.savedMode);
    // TCSADRAIN keeps what was typed before we started: type-ahead is read in order.
    if (retryInterrupted([] { return tcsetattr(0, TCSADRAIN, &tty.rawMode); }) < 0) return 0;
    tty.rawActive = true;
    // What was typed before passed the line discipline, which made Enter a LF.
    int waiting = 0;
    if ((tty.savedMode.c_iflag & ICRNL) == 0 || ioctl(0, FIONREAD, &waiting) < 0 || waiting < 0)
      return 0;
    return static_cast<std::size_t>(waiting);
  }

  void setRestoreSequence(std::string bytes) override {
    publish(tty.restoreBuffers, tty.restoreActive, std::move(bytes));
    tty.restorePending = true;
  }

  void setResumeSequence(std::string bytes) override {
    publish(tty.resumeBuffers, tty.resumeActive, std::move(bytes));
  }

  bool takeResumed() override {
    if (!tty.pictureLost.load()) return false;
    {
      HandlersHeld held;
      if (tty.takeBackDue.exchange(false)) {
        // In the background this tcsetattr stops us (SIGTTOU) until we are in front again.
        takeBack(-1);
        tty.continuedDue = false;
      } else if (tty.continuedDue.exchange(false)) {
        // Stopped by SIGSTOP, which no handler sees: the terminal was never handed back,
        // but the shell may have put its own mode and modes back meanwhile.
        if (tty.rawActive.load()) {
          retryInterrupted([] { return tcsetattr(0, TCSADRAIN, &tty.rawMode); });
        }
        if (tty.restorePending.load() && tty.outputTty.load() && !tty.terminalGone.load())
          writeSequence(tty.resumeActive, -1);
      }
    }
    return tty.pictureLost.exchange(false);
  }

  void restore() override {
    {
      HandlersHeld held;
      restoreTerminal(false);
    }
    // The program has ended: its data files are closed, and the exit that follows
    // destroys what the cleanup would touch, so a late signal must not run it.
    tty.signalCleanup = nullptr;
  }

  std::error_code write(std::string_view bytes) override {
    int error = 0;
    tty.midWrite = true;
    tty.cutShort = writeAll(bytes.data(), bytes.size(), -1, &error) > 0;
    tty.midWrite = false;
    // A signal that waited for the write: now tty.cutShort tells whether a CAN must come first.
    if (const int sig = tty.deferredSignal.load()) {
      blockHandlers();
      endBySignal(sig);
    }
    if (tty.deferredStop.exchange(false)) {
      HandlersHeld held;
      stopHere();
    }
    return error == 0 ? std::error_code() : std::error_code(error, std::generic_category());
  }

  void writeError(std::string_view bytes) override {
    while (!bytes.empty()) {
      const ssize_t n = retryInterrupted([&] { return ::write(2, bytes.data(), bytes.size()); });
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (n < 0) {
        return;  // standard error gone as well: nothing more to tell anyone
      }
    }
  }

  bool errorIsOutput() const override {
    struct stat out {
    }, err{};
    if (fstat(1, &out) < 0 || fstat(2, &err) < 0) return false;
    return out.st_dev == err.st_dev && out.st_ino == err.st_ino;
  }

  void dieOf(int sig) override {
    // The program has closed its files and given the terminal back: nothing is left
    // for the cleanup and the restore to do.
    blockHandlers();
    endBySignal(sig);
  }

  ReadStatus read(std::string& out, int timeoutMs) override {
    const std::int64_t deadline = timeoutMs < 0 ? 0 : posix::monotonicMilliseconds() + timeoutMs;
    // What is left of the timeout (-1: none), worked out anew for every wait.
    const auto left = [&] {
      if (timeoutMs < 0) return -1;
      const std::int64_t rest = deadline - posix::monotonicMilliseconds();
      return rest > 0 ? static_cast<int>(rest) : 0;
    };
    for (;;) {
      // Events 0 on the output: only its error and hang-up are reported.
      pollfd fds[3] = {{tty.wakePipe[0], POLLIN, 0}, {0, POLLIN, 0}, {watchOutput_ ? 1 : -1, 0, 0}};
      const int ready = retryInterrupted([&] { return ::poll(fds, 3, left()); });
      if (ready < 0) return ReadStatus::Ended;
      if (ready == 0) return ReadStatus::Timeout;
      if (fds[0].revents & POLLIN) {
        if (drainWakes()) return ReadStatus::Resized;
      }
      if (fds[2].revents & (POLLERR | POLLHUP)) return outputGone();
      if (fds[1].revents & POLLNVAL) return ReadStatus::Ended;
      if (fds[1].revents) {
        // POLLHUP and POLLERR as well: the read tells end from data.
        char buffer[4096];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n > 0) {
          out.append(buffer, static_cast<size_t>(n));
          return ReadStatus::Bytes;
        }
        // Nothing read after all: back to the wait, which keeps the timeout and sees a wake.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        // A terminal that reads nothing or EIO in raw mode has hung up (its window
        // closed); so has our output on it.
        if (inputTty_ && (n == 0 || errno == EIO)) {
          if (sameTerminal()) tty.terminalGone = true;
          return ReadStatus::HungUp;
        }
        return ReadStatus::Ended;
      }
    }
  }

  WindowSize windowSize() override {
    WindowSize size;
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) == 0 || ioctl(0, TIOCGWINSZ, &ws) == 0) {
      // A terminal that reports 0 does not know; keep the PC's size for that field.
      if (ws.ws_row > 0) size.rows = ws.ws_row;
      if (ws.ws_col > 0) size.columns = ws.ws_col;
      size.pixelWidth = ws.ws_xpixel;
      size.pixelHeight = ws.ws_ypixel;
    }
    return size;
  }

  void discardInput() override {
    if (inputTty_) tcflush(0, TCIFLUSH);
  }

  std::string terminfoEntry() override {
    const char* term = std::getenv("TERM");
    return term ? posix::readTerminfoEntry(term) : std::string();
  }

 private:
  // Fills the buffer no handler can be reading, then publishes it.
  static void publish(Sequence (&buffers)[2], std::atomic<const Sequence*>& active,
                      std::string bytes) {
    const Sequence* current = active.load();
    Sequence& spare = current == &buffers[0] ? buffers[1] : buffers[0];
    spare.bytes = std::move(bytes);
    active = &spare;
  }

  ReadStatus outputGone() {
    tty.terminalGone = true;
    return outputTty_ ? ReadStatus::HungUp : ReadStatus::OutputClosed;
  }

  // Empties the self-pipe; true when a resize or a continue was among the wakes.
  bool drainWakes() {
    bool resized = false;
    char buffer[64];
    ssize_t n;
    while ((n = ::read(tty.wakePipe[0], buffer, sizeof buffer)) > 0) {
      for (ssize_t i = 0; i < n; ++i) resized = resized || buffer[i] == wakeResized;
    }
    // A continue is taken here unless a flush took it first.
    const bool resumed = takeResumed();
    return resized || resumed;
  }

  bool inputTty_ = false;
  bool outputTty_ = false;
  bool watchOutput_ = false;
};

}  // namespace

std::unique_ptr<Terminal> makePosixTerminal() { return std::make_unique<PosixTerminal>(); }

void setSignalCleanup(void (*cleanup)()) { posix::tty.signalCleanup = cleanup; }

}  // namespace console::platform
