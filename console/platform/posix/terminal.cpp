// The POSIX terminal: raw mode, bytes in and out, the window size, and putting the
// terminal back on every way out (normal end, signals, crashes).
//
// Bytes that reach the terminal through this file, and why (all but CAN are composed above):
//   CSI ?u, CSI ?2026$p, APC G..., CSI ?1;1;0S, CSI 16t, CSI c   what the terminal offers; asked only
//                                when stdin and stdout are one terminal, so no reply lands in a shell
//   CSI 1;24r / CSI r            the scrolling window while we run (row 25 never moves), then the whole screen
//   CSI ?7l / CSI ?7h            no autowrap while we draw, so column 80 never scrolls the screen
//   CSI ?1l, ESC >               normal cursor keys and keypad, the forms the decoder knows
//   CSI ?1036h / l               Alt sent as an Esc prefix: a byte with the 8th bit is a typed character
//   CSI ?2004h / l               bracketed paste: a paste is typing
//   CSI >1u / CSI <u             the kitty keyboard flags, pushed and popped where answered
//   CSI ?25l / h, CSI n SP q     the cursor hidden except at a prompt, in its shape (CSI ?n c on the
//                                Linux console), and given back
//   CSI ?2026h / l               one frame drawn at once where the terminal has it
//   CUP, SGR, CSI K, CSI 2J, UTF-8 glyphs   the model's difference
//   CSI 8;25;80t                 asked once of a window smaller than 80x25
//   BEL                          the beep
//   CAN (0x18)                   only from a signal handler that cut a write short: it ends a half-sent
//                                escape sequence, so the restore sequence after it is read as written
// Nothing is written after EIO: the terminal is gone. A SIGHUP alone does not mean that
// (a kill, a window kept open), so the restore is still tried; a vanished terminal
// answers it with EIO at once.
//
// Signals: SIGTERM, SIGHUP, SIGQUIT, SIGINT and the crash signals close the data files,
// restore the terminal and die of the same signal, so the parent sees how we ended.
// SIGWINCH and SIGCONT go through a self-pipe to read(), which reports a resize.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "console/platform/platform.hpp"

namespace console::platform {

namespace {

// State shared with the signal handlers. Everything here is written before a handler
// can need it and read there without allocation or locks.
struct Sequence {
  std::string bytes;
};
Sequence restoreBuffers[2];                       // the restore sequence, double-buffered
std::atomic<const Sequence*> restoreActive{nullptr};  // the buffer a handler writes
std::atomic<bool> restorePending{false};          // restore bytes not yet written
std::atomic<bool> rawActive{false};               // the saved mode must be put back
termios savedMode{};                              // stdin's mode before raw mode
termios rawMode{};                                // what enterRawMode set, for SIGCONT
std::atomic<bool> outputTty{false};
std::atomic<bool> terminalGone{false};            // EIO: skip every write
std::atomic<bool> midWrite{false};                // a write of ours may have been cut short
std::atomic<bool> dying{false};                   // a fatal handler has begun
std::atomic<void (*)()> signalCleanup{nullptr};
int wakePipe[2] = {-1, -1};                       // SIGWINCH and SIGCONT wake read()

constexpr char wakeResized = 'W';
constexpr char wakeContinued = 'C';
constexpr int handlerWriteLimitMs = 1000;  // a dying process does not wait on a stuck terminal

static_assert(std::atomic<const Sequence*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

long long monotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Writes everything to fd 1; async-signal-safe. limitMs bounds each wait for room
// (-1: none). A vanished terminal (EIO) or a closed pipe ends writing for good.
void writeAll(const char* data, size_t size, int limitMs) {
  while (size > 0 && !terminalGone.load()) {
    const ssize_t n = ::write(1, data, size);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{1, POLLOUT, 0};
      if (::poll(&p, 1, limitMs) == 0) return;
      continue;
    }
    if (n < 0 && (errno == EIO || errno == EPIPE)) terminalGone = true;
    return;  // other failures (a full disk behind redirected output) drop this write
  }
}

// Puts the terminal back; async-signal-safe and idempotent.
void restoreTerminal(bool fromHandler) {
  const bool writeSequence = restorePending.exchange(false);
  if (writeSequence && outputTty.load() && !terminalGone.load()) {
    if (fromHandler && midWrite.load()) writeAll("\x18", 1, handlerWriteLimitMs);
    if (const Sequence* seq = restoreActive.load())
      writeAll(seq->bytes.data(), seq->bytes.size(), fromHandler ? handlerWriteLimitMs : -1);
    if (!terminalGone.load()) tcdrain(1);
  }
  if (rawActive.exchange(false)) {
    // TCSAFLUSH: late replies to our queries and keys typed after the end must not
    // reach the shell.
    while (tcsetattr(0, TCSAFLUSH, &savedMode) < 0 && errno == EINTR) {
    }
  }
}

// SIGTERM, SIGHUP, SIGQUIT, SIGINT and the crash signals.
void onFatalSignal(int sig) {
  if (!dying.exchange(true)) {
    if (void (*cleanup)() = signalCleanup.load()) cleanup();
    restoreTerminal(true);
  }
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, sig);
  raise(sig);
  // The signal is blocked while we run: unblocking it delivers the default action now.
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  // A signal whose default is to be ignored cannot reach here; stay safe regardless.
  _exit(128 + sig);
}

void onWake(int sig) {
  const int saved = errno;
  const char c = sig == SIGCONT ? wakeContinued : wakeResized;
  [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &c, 1);  // full pipe: a wake is already queued
  errno = saved;
}

std::terminate_handler previousTerminate = nullptr;

void onTerminate() {
  restoreTerminal(false);
  if (previousTerminate) previousTerminate();
  std::abort();
}

void onExit() { restoreTerminal(false); }

constexpr int fatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT,
                                SIGSEGV, SIGBUS, SIGFPE,  SIGILL, SIGABRT};

void installHandlers() {
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) < 0) wakePipe[0] = wakePipe[1] = -1;

  // Crash signals run on their own stack, so a stack overflow is restored too.
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);

  struct sigaction fatal {};
  fatal.sa_handler = onFatalSignal;
  fatal.sa_flags = SA_ONSTACK;
  // Nothing may interrupt the restore; SIGTTOU blocked lets tcsetattr and write work
  // even when we are in the background.
  sigemptyset(&fatal.sa_mask);
  for (int sig : fatalSignals) sigaddset(&fatal.sa_mask, sig);
  sigaddset(&fatal.sa_mask, SIGTTOU);
  for (int sig : fatalSignals) sigaction(sig, &fatal, nullptr);

  struct sigaction wake {};
  wake.sa_handler = onWake;
  wake.sa_flags = SA_RESTART;
  sigemptyset(&wake.sa_mask);
  sigaction(SIGWINCH, &wake, nullptr);
  sigaction(SIGCONT, &wake, nullptr);

  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);  // a closed pipe is a write error, not death
  sigaction(SIGXFSZ, &ignore, nullptr);  // a file-size limit is a write error as well

  previousTerminate = std::set_terminate(onTerminate);
  std::atexit(onExit);
}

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

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal() {
    static std::once_flag once;
    std::call_once(once, installHandlers);
    inputTty_ = isatty(0) == 1;
    outputTty_ = isatty(1) == 1;
    outputTty = outputTty_;
  }

  bool inputIsTerminal() const override { return inputTty_; }
  bool outputIsTerminal() const override { return outputTty_; }

  bool sameTerminal() const override {
    if (!inputTty_ || !outputTty_) return false;
    struct stat in {}, out {};
    if (fstat(0, &in) < 0 || fstat(1, &out) < 0) return false;
    return S_ISCHR(in.st_mode) && S_ISCHR(out.st_mode) && in.st_rdev == out.st_rdev;
  }

  void enterRawMode() override {
    if (!inputTty_) return;
    // A second call must not save raw mode as the mode to go back to.
    if (!rawActive.load()) {
      termios mode{};
      if (tcgetattr(0, &mode) < 0) return;
      savedMode = mode;
    }
    rawMode = makeRaw(savedMode);
    // TCSADRAIN keeps what was typed before we started: type-ahead is read in order.
    while (tcsetattr(0, TCSADRAIN, &rawMode) < 0) {
      if (errno != EINTR) return;
    }
    rawActive = true;
  }

  void setRestoreSequence(std::string bytes) override {
    // Fill the buffer no handler can be reading, then publish it.
    const Sequence* active = restoreActive.load();
    Sequence& spare = active == &restoreBuffers[0] ? restoreBuffers[1] : restoreBuffers[0];
    spare.bytes = std::move(bytes);
    restoreActive = &spare;
    restorePending = true;
  }

  void restore() override {
    restoreTerminal(false);
    // The program has ended: its data files are closed, and the exit that follows
    // destroys what the cleanup would touch, so a late signal must not run it.
    signalCleanup = nullptr;
  }

  void write(std::string_view bytes) override {
    midWrite = true;
    writeAll(bytes.data(), bytes.size(), -1);
    midWrite = false;
  }

  ReadStatus read(std::string& out, int timeoutMs) override {
    const long long deadline = timeoutMs < 0 ? 0 : monotonicMs() + timeoutMs;
    for (;;) {
      int wait = -1;
      if (timeoutMs >= 0) {
        const long long left = deadline - monotonicMs();
        wait = left > 0 ? static_cast<int>(left) : 0;
      }
      pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {0, POLLIN, 0}};
      const int ready = ::poll(fds, 2, wait);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return ReadStatus::Ended;
      }
      if (ready == 0) return ReadStatus::Timeout;
      if (fds[0].revents & POLLIN) {
        if (drainWakes()) return ReadStatus::Resized;
      }
      if (fds[1].revents & POLLNVAL) return ReadStatus::Ended;
      if (fds[1].revents) {
        // POLLHUP and POLLERR as well: the read tells end from data.
        char buffer[4096];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n > 0) {
          out.append(buffer, static_cast<size_t>(n));
          return ReadStatus::Bytes;
        }
        if (n == 0) return ReadStatus::Ended;
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        // EIO: the terminal has gone (its window closed); so has our output on it.
        if (errno == EIO && sameTerminal()) terminalGone = true;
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

 private:
  // Empties the self-pipe; true when a resize or a continue was among the wakes.
  bool drainWakes() {
    bool continued = false;
    bool any = false;
    char buffer[64];
    ssize_t n;
    while ((n = ::read(wakePipe[0], buffer, sizeof buffer)) > 0) {
      any = true;
      for (ssize_t i = 0; i < n; ++i) continued = continued || buffer[i] == wakeContinued;
    }
    // Stopped from outside and continued: the shell may have put its own mode back.
    // In the background this tcsetattr stops us again until we are in the foreground.
    if (continued && rawActive.load()) {
      while (tcsetattr(0, TCSADRAIN, &rawMode) < 0 && errno == EINTR) {
      }
    }
    return any;
  }

  bool inputTty_ = false;
  bool outputTty_ = false;
};

}  // namespace

std::unique_ptr<Terminal> makePosixTerminal() { return std::make_unique<PosixTerminal>(); }

void setSignalCleanup(void (*cleanup)()) { signalCleanup = cleanup; }

}  // namespace console::platform
