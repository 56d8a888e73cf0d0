// Every signal disposition of the POSIX layer, in one place: the signals that end a
// program (sent from outside, and the crashes), the two ignored because what they stand
// for is a write error, and the terminal's handlers. The handlers close the data files,
// give the terminal back and die of the same signal, so the parent sees how we ended.
#pragma once

#include <signal.h>

#include <initializer_list>

namespace console::platform::posix {

// The signals from outside whose default action ends the process, each of which ends a
// program only after its data files are closed and its terminal given back (then by the
// same signal); beside these, every real-time signal. SIGKILL and SIGSTOP cannot be caught.
inline constexpr int endingSignals[] = {SIGTERM, SIGHUP,  SIGQUIT,   SIGINT,  SIGUSR1,
                                        SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO,
                                        SIGPWR,  SIGXCPU, SIGSTKFLT};
// What the program itself sets off: these cannot wait for a write to end.
inline constexpr int crashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// The ending signals, the real-time ones with them; async-signal-safe.
sigset_t endingSignalSet();
// The fatal signals (the ending and the crash signals) and the others named;
// async-signal-safe.
sigset_t fatalSignalsAnd(std::initializer_list<int> others);

// SIGPIPE and SIGXFSZ ignored: a closed pipe and the file-size limit are write errors,
// not the end of the process. Each part that writes (the terminal, files, the spooler)
// asks for it before its first write.
void ignoreWriteFailureSignals();

// The terminal's handlers, installed once for the process: the fatal signals, SIGTSTP,
// and SIGWINCH and SIGCONT through the wake pipe.
void installTerminalHandlers();

// Holds back SIGTSTP and the fatal signals while the main flow changes what their
// handlers read (the saved mode, raw mode, the pending restore).
class HandlersHeld {
 public:
  HandlersHeld();
  ~HandlersHeld();
  HandlersHeld(const HandlersHeld&) = delete;
  HandlersHeld& operator=(const HandlersHeld&) = delete;

 private:
  sigset_t saved_{};
};

// Blocks, for good, what a fatal handler runs under: the main flow now ends as one does.
void blockHandlers();
// Cleans up, restores the terminal and dies of sig; every fatal signal is blocked.
[[noreturn]] void endBySignal(int sig);
// A stop that waited for a write: the terminal handed back, stopped, taken back.
void stopHere();

}  // namespace console::platform::posix
