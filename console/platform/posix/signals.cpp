#include "console/platform/posix/signals.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "console/platform/posix/tty.hpp"

namespace console::platform::posix {

sigset_t endingSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : endingSignals) sigaddset(&set, sig);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

sigset_t fatalSignalsAnd(std::initializer_list<int> others) {
  sigset_t set = endingSignalSet();
  for (int sig : crashSignals) sigaddset(&set, sig);
  for (int sig : others) sigaddset(&set, sig);
  return set;
}

void ignoreWriteFailureSignals() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
}

namespace {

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

}  // namespace

[[noreturn]] void endBySignal(int sig) {
  tty.deferredSignal = 0;  // the restore's own writes must not stop for it
  tty.deferredStop = false;
  if (!tty.dying.exchange(true)) {
    if (void (*cleanup)() = tty.signalCleanup.load()) cleanup();
    restoreTerminal(true);
  }
  deliverByDefault(sig);
  // A signal whose default is to be ignored cannot reach here; stay safe regardless.
  _exit(128 + sig);
}

namespace {

bool isCrashSignal(int sig) {
  for (int crash : crashSignals)
    if (sig == crash) return true;
  return false;
}

// What a fatal handler runs under: nothing may interrupt the restore, and SIGTTOU
// blocked lets tcsetattr and write work even when we are in the background.
sigset_t fatalHandlerMask() { return fatalSignalsAnd({SIGTTOU, SIGTSTP}); }

// The ending and the crash signals. Inside write() the last write call may have sent
// every byte without our knowing yet, so the signals sent from outside wait for it; a
// crash cannot wait, and takes the write as cut short.
void onFatalSignal(int sig) {
  if (!isCrashSignal(sig) && tty.midWrite.load()) {
    tty.deferredSignal = sig;
    return;
  }
  endBySignal(sig);
}

void onWake(int sig) {
  const int saved = errno;
  if (sig == SIGCONT) {
    tty.pictureLost = true;
    if (!tty.stopping.load()) tty.continuedDue = true;
  }
  const char c = sig == SIGCONT ? wakeContinued : wakeResized;
  [[maybe_unused]] ssize_t n =
      ::write(tty.wakePipe[1], &c, 1);  // full pipe: a wake is already queued
  errno = saved;
}

}  // namespace

// SIGTSTP from outside (Ctrl+Z is a typed key here): hand the terminal back as the
// restore does, stop, and take it back when continued. SIGTSTP and the fatal signals
// are blocked while this runs.
void stopHere() {
  tty.stopping = true;
  const bool wasRaw = tty.rawActive.load();
  const bool wasOutput = tty.outputRawActive.load();
  const bool wasPending = tty.restorePending.load();
  if (!tty.dying.load() && (wasRaw || wasOutput || wasPending)) restoreTerminal(true);

  // We stop here until SIGCONT (an orphaned process group is not stopped; it simply
  // goes on), then block SIGTSTP again for the rest of the handler and put ours back.
  struct sigaction mine {};
  deliverByDefault(SIGTSTP, &mine);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, SIGTSTP);
  sigprocmask(SIG_BLOCK, &only, nullptr);
  sigaction(SIGTSTP, &mine, nullptr);

  if (!tty.dying.load() && (wasRaw || wasOutput || wasPending)) {
    tty.resumeRaw = wasRaw;
    tty.resumeOutput = wasOutput;
    tty.resumeRestore = wasPending;
    // In the background a tcsetattr would change the shell's terminal under it.
    if (inForeground()) {
      takeBack(handlerWriteLimitMs);
    } else {
      tty.takeBackDue = true;
    }
  }
  tty.pictureLost = true;
  tty.stopping = false;
  // An orphaned process group is not stopped and gets no SIGCONT: wake read() here.
  [[maybe_unused]] ssize_t n = ::write(tty.wakePipe[1], &wakeContinued, 1);
}

namespace {

void onStop(int) {
  const int saved = errno;
  if (tty.midWrite.load()) {
    tty.deferredStop = true;  // write() stops once its last call has returned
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
  ignoreWriteFailureSignals();
  if (pipe2(tty.wakePipe, O_CLOEXEC | O_NONBLOCK) < 0) tty.wakePipe[0] = tty.wakePipe[1] = -1;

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

  previousTerminate = std::set_terminate(onTerminate);
  std::atexit(onExit);
}

}  // namespace

void installTerminalHandlers() {
  static std::once_flag once;
  std::call_once(once, installHandlers);
}

HandlersHeld::HandlersHeld() {
  const sigset_t set = fatalSignalsAnd({SIGTSTP});
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

HandlersHeld::~HandlersHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

void blockHandlers() {
  const sigset_t mask = fatalHandlerMask();
  sigprocmask(SIG_BLOCK, &mask, nullptr);
}

}  // namespace console::platform::posix
