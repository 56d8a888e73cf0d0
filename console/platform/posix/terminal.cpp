// The POSIX terminal: raw mode, bytes in and out, the window size, and putting the
// terminal back on every way out (normal end, signals, crashes).
//
// Bytes that reach the terminal through this file, and why (all but CAN are composed above):
//   CSI ?u, CSI ?2026$p, APC G..., CSI ?1;1;0S, CSI 16t, CSI c
//       what the terminal offers; asked only when stdin and stdout are one terminal, so no
//       reply lands in a shell; CSI 16t again on a resize of the pixel screen when the
//       window has no pixel size
//   CSI 1;24r / CSI r
//       the scrolling window while we run (row 25 never moves), then the whole screen
//   CSI ?7l / CSI ?7h
//       no autowrap while we draw, so column 80 never scrolls the screen
//   CSI ?1l, ESC >
//       normal cursor keys and keypad, the forms the decoder knows
//   CSI ?1036h / l
//       Alt sent as an Esc prefix: a byte with the 8th bit is a typed character
//   CSI ?2004h / l
//       bracketed paste: a paste is typing
//   CSI >1u / CSI <u
//       the kitty keyboard flags, pushed and popped where answered
//   CSI ?25l / h, CSI n SP q
//       the cursor hidden except at a prompt, in its shape (CSI ?n c on the Linux
//       console), and given back
//   CSI ?2026h / l
//       one frame drawn at once where the terminal has it
//   CUP, SGR, CSI K, CSI 2J, UTF-8 glyphs
//       the model's difference
//   SGR 0, CSI J
//       at the end, the rows below the last text erased in the terminal's own colours
//   CSI 8;25;80t
//       asked once of a window smaller than 80x25
//   BEL
//       the beep
//   CAN (0x18)
//       only when a fatal signal cut a write short: it ends a half-sent escape sequence,
//       so the restore sequence after it is read as written
// Nothing is written after EIO: the terminal is gone. A SIGHUP alone does not mean that
// (a kill, a window kept open), so the restore is still tried; a vanished terminal
// answers it with EIO at once.
//
// Signals: every signal whose default action ends the process (the ending signals of
// system.hpp: TERM, HUP, QUIT, INT, USR1, XCPU, the real-time ones and the rest) and the
// crash signals close the data files, restore the terminal and die of the same signal,
// so the parent sees how we ended. An ending signal that lands inside write() waits
// until the write call returns, so the restore knows whether the frame went out whole;
// a blocked write returns at once.
// SIGTSTP hands the terminal back as the restore does, stops, and on SIGCONT takes it
// back (a fresh copy of the mode, raw mode, the resume sequence); inside write() it waits
// for the write as well. In the background the take-back waits for the main flow, whose
// tcsetattr waits for the foreground.
// SIGWINCH and SIGCONT go through a self-pipe to read(), which reports a resize.
//
// A closed output (EPIPE) and a terminal that hung up (EIO, or a read of 0 bytes from
// it) are told apart from other failures, and are seen while we wait: standard output,
// when it is not our terminal, is polled for POLLERR and POLLHUP beside the input.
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
#include <initializer_list>
#include <mutex>

#include "console/platform/platform.hpp"
#include "console/platform/posix/system.hpp"
#include "console/platform/posix/terminfo.hpp"

namespace console::platform {

namespace {

using posix::retryInterrupted;

// State shared with the signal handlers. Everything here is written before a handler
// can need it and read there without allocation or locks.
struct Sequence {
  std::string bytes;
};
Sequence restoreBuffers[2];                           // the restore sequence, double-buffered
std::atomic<const Sequence*> restoreActive{nullptr};  // the buffer a handler writes
std::atomic<bool> restorePending{false};              // restore bytes not yet written
std::atomic<bool> rawActive{false};                   // the saved mode must be put back
termios savedMode{};                                  // stdin's mode before raw mode
termios rawMode{};                                    // what enterRawMode set, for SIGCONT
std::atomic<bool> outputRawActive{false};  // stdout's own terminal's mode must be put back
termios savedOutputMode{};                 // that terminal's mode before we took it
std::atomic<bool> outputTty{false};
std::atomic<bool> terminalGone{false};  // EIO: skip every write
std::atomic<bool> midWrite{false};      // write() is running
std::atomic<bool> cutShort{false};      // the last write() stopped before its end
std::atomic<int> deferredSignal{0};     // a fatal signal that came during write()
std::atomic<bool> dying{false};         // a fatal handler has begun
std::atomic<void (*)()> signalCleanup{nullptr};
int wakePipe[2] = {-1, -1};  // SIGWINCH and SIGCONT wake read()
std::atomic<bool> inputTty{false};
std::atomic<bool> deferredStop{false};  // a SIGTSTP that came during write()
Sequence resumeBuffers[2];              // the resume sequence, double-buffered
std::atomic<const Sequence*> resumeActive{nullptr};
std::atomic<bool> stopping{false};       // the stop handler takes the terminal back itself
std::atomic<bool> resumeRaw{false};      // handed back at a stop: raw mode is due again
std::atomic<bool> resumeRestore{false};  // ... and so are the resume and restore sequences
std::atomic<bool> resumeOutput{false};   // ... and the output terminal's mode
std::atomic<bool> takeBackDue{false};    // continued in the background: the main flow takes it
std::atomic<bool> continuedDue{false};   // continued after a stop no handler saw (SIGSTOP)
std::atomic<bool> pictureLost{false};    // continued: the next frame repaints everything

constexpr char wakeResized = 'W';
constexpr char wakeContinued = 'C';
constexpr int handlerWriteLimitMs = 1000;  // a dying process does not wait on a stuck terminal

static_assert(std::atomic<const Sequence*>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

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
size_t writeAll(const char* data, size_t size, int limitMs, int* error = nullptr) {
  if (size > 0 && terminalGone.load() && error) *error = outputTty.load() ? EIO : EPIPE;
  const auto goOn = [] {
    return !terminalGone.load() && deferredSignal.load() == 0 && !deferredStop.load();
  };
  while (size > 0 && goOn()) {
    // A signal that waits for this write cuts it short here.
    const ssize_t n = retryInterrupted([&] { return ::write(1, data, size); }, goOn);
    if (n > 0) {
      data += n;
      size -= static_cast<size_t>(n);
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
    if (failure == EPIPE || (failure == EIO && outputTty.load())) terminalGone = true;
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
  const bool pending = restorePending.exchange(false);
  if (pending && outputTty.load() && !terminalGone.load()) {
    if (fromHandler && (cutShort.load() || midWrite.load()))
      writeAll("\x18", 1, handlerWriteLimitMs);
    writeSequence(restoreActive, fromHandler ? handlerWriteLimitMs : -1);
    if (!terminalGone.load()) tcdrain(1);
  }
  if (rawActive.exchange(false)) {
    // TCSAFLUSH: late replies to our queries and keys typed after the end must not
    // reach the shell.
    retryInterrupted([] { return tcsetattr(0, TCSAFLUSH, &savedMode); });
  }
  // That terminal's input is not ours to throw away: it only gets its output mode back.
  if (outputRawActive.exchange(false)) {
    retryInterrupted([] { return tcsetattr(1, TCSADRAIN, &savedOutputMode); });
  }
}

// Standard output on a terminal that is not the input's (input redirected, or another
// terminal): our bytes must reach it unchanged as well, or every line feed would also
// return the carriage. `fresh` copies its mode anew; async-signal-safe.
void takeOutput(bool fresh) {
  termios mode{};
  if (tcgetattr(1, &mode) < 0) return;
  if (fresh || !outputRawActive.load()) savedOutputMode = mode;
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  retryInterrupted([&] { return tcsetattr(1, TCSADRAIN, &mode); });
  outputRawActive = true;
}

// Sends sig to ourselves with its default action, which happens as the call returns:
// sig is blocked while we run, and unblocking it delivers it now. The action that was
// set goes to `previous`, where asked for; sig stays unblocked.
void deliverByDefault(int sig, struct sigaction* previous = nullptr) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, previous);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
}

// Cleans up, restores the terminal and dies of sig; every fatal signal is blocked.
[[noreturn]] void endBySignal(int sig) {
  deferredSignal = 0;  // the restore's own writes must not stop for it
  deferredStop = false;
  if (!dying.exchange(true)) {
    if (void (*cleanup)() = signalCleanup.load()) cleanup();
    restoreTerminal(true);
  }
  deliverByDefault(sig);
  // A signal whose default is to be ignored cannot reach here; stay safe regardless.
  _exit(128 + sig);
}

// What the program itself sets off: these cannot wait for a write to end.
constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

bool isCrashSignal(int sig) {
  for (int crash : crashSignals)
    if (sig == crash) return true;
  return false;
}

// The fatal signals (the ending and the crash signals) and the others named;
// async-signal-safe.
sigset_t fatalSignalsAnd(std::initializer_list<int> others) {
  sigset_t set;
  sigemptyset(&set);
  posix::addEndingSignals(set);
  for (int sig : crashSignals) sigaddset(&set, sig);
  for (int sig : others) sigaddset(&set, sig);
  return set;
}
// What a fatal handler runs under: nothing may interrupt the restore, and SIGTTOU
// blocked lets tcsetattr and write work even when we are in the background.
sigset_t fatalHandlerMask() { return fatalSignalsAnd({SIGTTOU, SIGTSTP}); }

// The ending and the crash signals. Inside write() the last write call may have sent
// every byte without our knowing yet, so the signals sent from outside wait for it; a
// crash cannot wait, and takes the write as cut short.
void onFatalSignal(int sig) {
  if (!isCrashSignal(sig) && midWrite.load()) {
    deferredSignal = sig;
    return;
  }
  endBySignal(sig);
}

void onWake(int sig) {
  const int saved = errno;
  if (sig == SIGCONT) {
    pictureLost = true;
    if (!stopping.load()) continuedDue = true;
  }
  const char c = sig == SIGCONT ? wakeContinued : wakeResized;
  [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &c, 1);  // full pipe: a wake is already queued
  errno = saved;
}

// The terminal that decides who is in the foreground: the input's, else the output's.
int controllingFd() { return inputTty.load() ? 0 : (outputTty.load() ? 1 : -1); }

bool inForeground() {
  const int fd = controllingFd();
  return fd >= 0 && tcgetpgrp(fd) == getpgrp();
}

// Takes the terminal back after a stop in which it was handed back; async-signal-safe.
// The mode is copied afresh: the shell (or the user, with stty) may have changed it.
void takeBack(int limitMs) {
  if (resumeRaw.exchange(false)) {
    termios mode{};
    if (tcgetattr(0, &mode) == 0) savedMode = mode;
    rawMode = makeRaw(savedMode);
    retryInterrupted([] { return tcsetattr(0, TCSADRAIN, &rawMode); });
    rawActive = true;
  }
  if (resumeOutput.exchange(false)) takeOutput(true);
  if (resumeRestore.exchange(false)) {
    if (outputTty.load() && !terminalGone.load()) writeSequence(resumeActive, limitMs);
    restorePending = true;
  }
}

// SIGTSTP from outside (Ctrl+Z is a typed key here): hand the terminal back as the
// restore does, stop, and take it back when continued. SIGTSTP and the fatal signals
// are blocked while this runs.
void stopHere() {
  stopping = true;
  const bool wasRaw = rawActive.load();
  const bool wasOutput = outputRawActive.load();
  const bool wasPending = restorePending.load();
  if (!dying.load() && (wasRaw || wasOutput || wasPending)) restoreTerminal(true);

  // We stop here until SIGCONT (an orphaned process group is not stopped; it simply
  // goes on), then block SIGTSTP again for the rest of the handler and put ours back.
  struct sigaction mine {};
  deliverByDefault(SIGTSTP, &mine);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);

  if (!dying.load() && (wasRaw || wasOutput || wasPending)) {
    resumeRaw = wasRaw;
    resumeOutput = wasOutput;
    resumeRestore = wasPending;
    // In the background a tcsetattr would change the shell's terminal under it.
    if (inForeground()) {
      takeBack(handlerWriteLimitMs);
    } else {
      takeBackDue = true;
    }
  }
  pictureLost = true;
  stopping = false;
  // An orphaned process group is not stopped and gets no SIGCONT: wake read() here.
  [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &wakeContinued, 1);
}

void onStop(int) {
  const int saved = errno;
  if (midWrite.load()) {
    deferredStop = true;  // write() stops once its last call has returned
  } else {
    stopHere();
  }
  errno = saved;
}

std::terminate_handler previousTerminate = nullptr;

void onTerminate() {
  restoreTerminal(false);
  if (previousTerminate) previousTerminate();
  std::abort();
}

void onExit() { restoreTerminal(false); }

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
  fatal.sa_mask = fatalHandlerMask();
  const sigset_t handled = fatalSignalsAnd({});
  for (int sig = 1; sig < NSIG; ++sig)
    if (sigismember(&handled, sig) == 1) sigaction(sig, &fatal, nullptr);

  // The fatal signals wait until the terminal is taken back, so that their restore
  // finds it in the state it is meant to be in. SA_RESTART: a stop must not fail the
  // system calls it lands in (file writes, the spooler's).
  struct sigaction stop {};
  stop.sa_handler = onStop;
  stop.sa_flags = SA_RESTART;
  stop.sa_mask = fatalSignalsAnd({});
  sigaction(SIGTSTP, &stop, nullptr);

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

// Holds back SIGTSTP and the fatal signals while the main flow changes what their
// handlers read (the saved mode, raw mode, the pending restore).
class HandlersHeld {
 public:
  HandlersHeld() {
    const sigset_t set = fatalSignalsAnd({SIGTSTP});
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~HandlersHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  HandlersHeld(const HandlersHeld&) = delete;
  HandlersHeld& operator=(const HandlersHeld&) = delete;

 private:
  sigset_t saved_{};
};

// Blocks, for good, what a fatal handler runs under: the main flow now ends as one does.
void blockHandlers() {
  const sigset_t mask = fatalHandlerMask();
  sigprocmask(SIG_BLOCK, &mask, nullptr);
}

class PosixTerminal final : public Terminal {
 public:
  PosixTerminal() {
    static std::once_flag once;
    std::call_once(once, installHandlers);
    inputTty_ = isatty(0) == 1;
    outputTty_ = isatty(1) == 1;
    outputTty = outputTty_;
    inputTty = inputTty_;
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
    if (!rawActive.load()) {
      termios mode{};
      if (tcgetattr(0, &mode) < 0) return 0;
      savedMode = mode;
    }
    rawMode = makeRaw(savedMode);
    // TCSADRAIN keeps what was typed before we started: type-ahead is read in order.
    if (retryInterrupted([] { return tcsetattr(0, TCSADRAIN, &rawMode); }) < 0) return 0;
    rawActive = true;
    // What was typed before passed the line discipline, which made Enter a LF.
    int waiting = 0;
    if ((savedMode.c_iflag & ICRNL) == 0 || ioctl(0, FIONREAD, &waiting) < 0 || waiting < 0)
      return 0;
    return static_cast<std::size_t>(waiting);
  }

  void setRestoreSequence(std::string bytes) override {
    publish(restoreBuffers, restoreActive, std::move(bytes));
    restorePending = true;
  }

  void setResumeSequence(std::string bytes) override {
    publish(resumeBuffers, resumeActive, std::move(bytes));
  }

  bool takeResumed() override {
    if (!pictureLost.load()) return false;
    {
      HandlersHeld held;
      if (takeBackDue.exchange(false)) {
        // In the background this tcsetattr stops us (SIGTTOU) until we are in front again.
        takeBack(-1);
        continuedDue = false;
      } else if (continuedDue.exchange(false)) {
        // Stopped by SIGSTOP, which no handler sees: the terminal was never handed back,
        // but the shell may have put its own mode and modes back meanwhile.
        if (rawActive.load()) {
          retryInterrupted([] { return tcsetattr(0, TCSADRAIN, &rawMode); });
        }
        if (restorePending.load() && outputTty.load() && !terminalGone.load())
          writeSequence(resumeActive, -1);
      }
    }
    return pictureLost.exchange(false);
  }

  void restore() override {
    {
      HandlersHeld held;
      restoreTerminal(false);
    }
    // The program has ended: its data files are closed, and the exit that follows
    // destroys what the cleanup would touch, so a late signal must not run it.
    signalCleanup = nullptr;
  }

  std::error_code write(std::string_view bytes) override {
    int error = 0;
    midWrite = true;
    cutShort = writeAll(bytes.data(), bytes.size(), -1, &error) > 0;
    midWrite = false;
    // A signal that waited for the write: now cutShort tells whether a CAN must come first.
    if (const int sig = deferredSignal.load()) {
      blockHandlers();
      endBySignal(sig);
    }
    if (deferredStop.exchange(false)) {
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
      pollfd fds[3] = {{wakePipe[0], POLLIN, 0}, {0, POLLIN, 0}, {watchOutput_ ? 1 : -1, 0, 0}};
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
          if (sameTerminal()) terminalGone = true;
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
    terminalGone = true;
    return outputTty_ ? ReadStatus::HungUp : ReadStatus::OutputClosed;
  }

  // Empties the self-pipe; true when a resize or a continue was among the wakes.
  bool drainWakes() {
    bool resized = false;
    char buffer[64];
    ssize_t n;
    while ((n = ::read(wakePipe[0], buffer, sizeof buffer)) > 0) {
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

void setSignalCleanup(void (*cleanup)()) { signalCleanup = cleanup; }

}  // namespace console::platform
