#include "console/platform/posix/tty.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/platform/posix/system.hpp"

namespace console::platform::posix {

TerminalShared tty;

// Input, echo, signal keys, flow control and output processing all off: every key
// reaches us as its bytes, and our bytes reach the screen unchanged.
termios makeRaw(termios mode) {
  mode.c_iflag &= ~static_cast<tcflag_t>(BRKINT | ICRNL | INPCK | ISTRIP | IXON);
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  mode.c_cflag |= CS8;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN | ISIG);
  mode.c_cc[VMIN] = 1;
  mode.c_cc[VTIME] = 0;
  return mode;
}

// Writes everything to fd 1 and returns how much is left; async-signal-safe. limitMs
// bounds each wait for room (-1: none). A vanished terminal (EIO) or a closed pipe ends
// writing for good; a deferred fatal signal or stop ends this write. `error` gets the
// errno of a failure that dropped bytes.
std::size_t writeAll(const char* data, std::size_t size, int limitMs, int* error) {
  if (size > 0 && tty.terminalGone.load() && error) *error = tty.outputTty.load() ? EIO : EPIPE;
  const auto goOn = [] {
    return !tty.terminalGone.load() && tty.deferredSignal.load() == 0 && !tty.deferredStop.load();
  };
  while (size > 0 && goOn()) {
    // A signal that waits for this write cuts it short here.
    const ssize_t n = retryInterrupted([&] { return ::write(1, data, size); }, goOn);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) return size;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{1, POLLOUT, 0};
      if (::poll(&p, 1, limitMs) == 0) return size;
      continue;
    }
    const int failure = n < 0 ? errno : EIO;
    // EIO on a file is a failing disk, not a vanished terminal.
    if (failure == EPIPE || (failure == EIO && tty.outputTty.load())) tty.terminalGone = true;
    if (error) *error = failure;
    return size;  // other failures (a full disk behind redirected output) drop this write
  }
  return size;
}

void writeSequence(const std::atomic<const Sequence*>& active, int limitMs) {
  if (const Sequence* seq = active.load()) writeAll(seq->bytes.data(), seq->bytes.size(), limitMs);
}

// Puts the terminal back; async-signal-safe and idempotent.
void restoreTerminal(bool fromHandler) {
  const bool pending = tty.restorePending.exchange(false);
  if (pending && tty.outputTty.load() && !tty.terminalGone.load()) {
    if (fromHandler && (tty.cutShort.load() || tty.midWrite.load()))
      writeAll("\x18", 1, handlerWriteLimitMs);
    writeSequence(tty.restoreActive, fromHandler ? handlerWriteLimitMs : -1);
    if (!tty.terminalGone.load()) tcdrain(1);
  }
  if (tty.rawActive.exchange(false)) {
    // TCSAFLUSH: late replies to our queries and keys typed after the end must not
    // reach the shell.
    retryInterrupted([] { return tcsetattr(0, TCSAFLUSH, &tty.savedMode); });
  }
  // That terminal's input is not ours to throw away: it only gets its output mode back.
  if (tty.outputRawActive.exchange(false)) {
    retryInterrupted([] { return tcsetattr(1, TCSADRAIN, &tty.savedOutputMode); });
  }
}

// Standard output on a terminal that is not the input's (input redirected, or another
// terminal): our bytes must reach it unchanged as well, or every line feed would also
// return the carriage. `fresh` copies its mode anew; async-signal-safe.
void takeOutput(bool fresh) {
  termios mode{};
  if (tcgetattr(1, &mode) < 0) return;
  if (fresh || !tty.outputRawActive.load()) tty.savedOutputMode = mode;
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  retryInterrupted([&] { return tcsetattr(1, TCSADRAIN, &mode); });
  tty.outputRawActive = true;
}

namespace {

// The terminal that decides who is in the foreground: the input's, else the output's.
int controllingFd() { return tty.inputTty.load() ? 0 : (tty.outputTty.load() ? 1 : -1); }

}  // namespace

bool inForeground() {
  const int fd = controllingFd();
  return fd >= 0 && tcgetpgrp(fd) == getpgrp();
}

// Takes the terminal back after a stop in which it was handed back; async-signal-safe.
// The mode is copied afresh: the shell (or the user, with stty) may have changed it.
void takeBack(int limitMs) {
  if (tty.resumeRaw.exchange(false)) {
    termios mode{};
    if (tcgetattr(0, &mode) == 0) tty.savedMode = mode;
    tty.rawMode = makeRaw(tty.savedMode);
    retryInterrupted([] { return tcsetattr(0, TCSADRAIN, &tty.rawMode); });
    tty.rawActive = true;
  }
  if (tty.resumeOutput.exchange(false)) takeOutput(true);
  if (tty.resumeRestore.exchange(false)) {
    if (tty.outputTty.load() && !tty.terminalGone.load()) writeSequence(tty.resumeActive, limitMs);
    tty.restorePending = true;
  }
}

}  // namespace console::platform::posix
