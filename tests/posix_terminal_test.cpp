// The real POSIX terminal on a pseudo-terminal. Each case runs the terminal in a
// forked child (its handlers and raw mode must not touch the test process); the child
// reports failed checks through a pipe and the parent watches the pty's master side.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/platform/platform.hpp"

namespace {

using console::platform::makePosixTerminal;
using console::platform::ReadStatus;
using console::platform::Terminal;

constexpr int patienceMs = 30000;  // generous: a loaded machine only makes us wait longer

// --- inside the child ---

int reportFd = -1;

void report(const std::string& text) {
  const std::string line = text + "\n";
  [[maybe_unused]] ssize_t n = ::write(reportFd, line.data(), line.size());
}

void check(bool ok, const std::string& what) {
  if (!ok) report("failed: " + what);
}

void cleanupMarker() { report("cleanup"); }

// Reads until `text` has arrived (or input ends); true when it did.
bool readUntil(Terminal& term, std::string& in, const std::string& text) {
  while (in.find(text) == std::string::npos) {
    if (term.read(in, patienceMs) != ReadStatus::Bytes) return false;
  }
  return true;
}

// Waits until `count` bytes wait unread on standard input: how many do.
int waitForUnread(int count) {
  int waiting = 0;
  for (int i = 0; i < patienceMs && waiting < count; ++i) {
    ioctl(0, FIONREAD, &waiting);
    usleep(1000);
  }
  return waiting;
}

// --- in the parent ---

struct Pty {
  int master = -1;
  int slave = -1;
  std::string seen;  // everything the child wrote

  Pty() {
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) < 0) throw std::runtime_error("openpty");
  }
  ~Pty() {
    closeMaster();
    if (slave >= 0) close(slave);
  }
  void closeMaster() {
    if (master >= 0) close(master);
    master = -1;
  }
  termios mode() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }
  void send(const std::string& bytes) const {
    [[maybe_unused]] ssize_t n = ::write(master, bytes.data(), bytes.size());
  }
  // Waits until the child has written `text`; false on timeout.
  bool waitFor(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (seen.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!readSome(100)) continue;
    }
    return true;
  }
  // Takes what is waiting now (after the child ended, everything it wrote is there).
  void drain() {
    while (readSome(0)) {
    }
  }

 private:
  bool readSome(int timeoutMs) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0 || !(p.revents & POLLIN)) return false;
    char buffer[1024];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<size_t>(n));
    return true;
  }
};

struct Ending {
  int status = 0;
  std::string report;
  bool timedOut = false;
};

// Waits up to the patience for `pid` to change state as `flags` ask (0: its end;
// WUNTRACED: a stop too), with a pty read meanwhile so that a child writing much never
// blocks; false on timeout.
bool waitStatus(pid_t pid, int flags, int& status, Pty* reading = nullptr) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (waitpid(pid, &status, flags | WNOHANG) == pid) return true;
    if (reading) reading->drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// SIGKILL, and the end taken.
void killAndReap(pid_t pid, int* status = nullptr) {
  kill(pid, SIGKILL);
  while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
  }
}

// Reads the report pipe until `done` says what came is enough, it ends, or the patience
// runs out; false when it did not end or satisfy `done`.
bool readReports(int fd, std::string& got, const std::function<bool(const std::string&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
  while (!done(got)) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char c;
    if (::read(fd, &c, 1) != 1) return false;
    got += c;
  }
  return true;
}

// Everything written to the report pipe until its writers have all gone.
std::string readReports(int fd) {
  std::string got;
  readReports(fd, got, [](const std::string&) { return false; });
  return got;
}

// The next line written to the report pipe, without its line end; empty when none comes.
std::string readReportLine(int fd) {
  std::string got;
  if (!readReports(fd, got, [](const std::string& s) { return s.ends_with('\n'); })) return "";
  got.pop_back();
  return got;
}

// An exception that escapes the body ends the child through std::terminate, as it
// would a program, instead of landing in the test framework's copy in the child.
void runChild(const std::function<void(Terminal&)>& body) noexcept {
  std::unique_ptr<Terminal> term = makePosixTerminal();
  body(*term);
}

class Child {
 public:
  // Runs body with `in` and `out` as the child's standard input and output.
  Child(int in, int out, const std::function<void(Terminal&)>& body) {
    int fds[2];
    if (pipe(fds) < 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      setsid();                            // no controlling terminal: only our own signals arrive
      prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);  // the crash cases leave no core files
      // Only our three descriptors stay open: a stray copy of the pty's master would
      // keep the terminal alive after the parent closes it. Moved out of the way first,
      // since the test may run with standard input closed.
      const int inCopy = fcntl(in, F_DUPFD, 100);
      const int outCopy = fcntl(out, F_DUPFD, 100);
      const int reportCopy = fcntl(fds[1], F_DUPFD, 100);
      dup2(inCopy, 0);
      dup2(outCopy, 1);
      dup2(reportCopy, 3);
      close_range(4, ~0u, 0);
      reportFd = 3;
      runChild(body);
      _exit(0);
    }
    close(fds[1]);
    reportFd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) killAndReap(pid_);
    if (reportFd_ >= 0) close(reportFd_);
  }
  pid_t pid() const { return pid_; }
  int reports() const { return reportFd_; }

  // Waits for the end; with a pty, reads it meanwhile, so a child writing much never blocks.
  Ending wait(Pty* reading = nullptr) {
    Ending end;
    end.timedOut = !waitStatus(pid_, 0, end.status, reading);
    if (end.timedOut) killAndReap(pid_, &end.status);
    reaped_ = true;
    end.report = readReports(reportFd_);
    return end;
  }
  // Waits until the child has stopped (SIGSTOP).
  bool waitStopped() {
    int status = 0;
    return waitStatus(pid_, WUNTRACED, status) && WIFSTOPPED(status);
  }

 private:
  pid_t pid_ = -1;
  int reportFd_ = -1;
  bool reaped_ = false;
};

void expectRaw(const termios& t) {
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | ICRNL | BRKINT | INPCK | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

void expectSameMode(const termios& a, const termios& b) {
  EXPECT_EQ(a.c_iflag, b.c_iflag);
  EXPECT_EQ(a.c_oflag, b.c_oflag);
  EXPECT_EQ(a.c_cflag, b.c_cflag);
  EXPECT_EQ(a.c_lflag, b.c_lflag);
  EXPECT_EQ(a.c_cc[VMIN], b.c_cc[VMIN]);
  EXPECT_EQ(a.c_cc[VTIME], b.c_cc[VTIME]);
}

void expectExit0(const Ending& end) {
  ASSERT_FALSE(end.timedOut) << "the child hung";
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status;
}

TEST(PosixTerminal, EntersRawModeAndRestoresTheSavedModeOnce) {
  Pty pty;
  const termios before = pty.mode();
  Child child(pty.slave, pty.slave, [](Terminal& term) {
    check(term.inputIsTerminal() && term.outputIsTerminal(), "both ends are a terminal");
    check(term.sameTerminal(), "the same terminal");
    term.enterRawMode();
    term.enterRawMode();  // must not save raw mode as the mode to go back to
    term.write("raw\n");
    std::string in;
    check(readUntil(term, in, "go"), "reads what the parent typed");
    term.setRestoreSequence("<old>");
    term.setRestoreSequence("<restored>");
    term.restore();
    term.restore();
    term.write("|end");
  });
  ASSERT_TRUE(pty.waitFor("raw\n"));
  expectRaw(pty.mode());
  pty.send("go");
  ASSERT_TRUE(pty.waitFor("|end"));
  const Ending end = child.wait();
  expectExit0(end);
  EXPECT_EQ(end.report, "");
  // No CR added in raw mode; the newest restore sequence, written once.
  EXPECT_EQ(pty.seen, "raw\n<restored>|end");
  expectSameMode(pty.mode(), before);
}

// Keys typed after the program's last read belong to no one: the shell must not get them.
TEST(PosixTerminal, TheRestoreThrowsAwayWhatWasTypedAfterTheLastRead) {
  Pty pty;
  Child child(pty.slave, pty.slave, [](Terminal& term) {
    term.enterRawMode();
    term.write("ready");
    int waiting = waitForUnread(4);
    check(waiting == 4, "the late keys arrived");
    term.restore();
    ioctl(0, FIONREAD, &waiting);
    check(waiting == 0, "nothing is left for the shell to read");
  });
  ASSERT_TRUE(pty.waitFor("ready"));
  pty.send("late");
  const Ending end = child.wait();
  expectExit0(end);
  EXPECT_EQ(end.report, "");
}

TEST(PosixTerminal, ReadReportsTimeoutBytesResizeAndEnd) {
  Pty pty;
  Child child(pty.slave, pty.slave, [](Terminal& term) {
    term.enterRawMode();
    std::string in;
    check(term.read(in, 20) == ReadStatus::Timeout && in.empty(), "nothing typed: timeout");
    term.write("ready");
    check(readUntil(term, in, "abc") && in == "abc", "typed bytes arrive as they are");
    const auto first = term.windowSize();
    check(first.rows == 25 && first.columns == 80, "the pty's size");
    term.write("got");
    in.clear();
    check(term.read(in, -1) == ReadStatus::Resized && in.empty(), "SIGWINCH: resized");
    const auto size = term.windowSize();
    check(size.rows == 30 && size.columns == 100, "the new size");
    term.write("sized");
    check(term.read(in, -1) == ReadStatus::HungUp, "the terminal gone: hung up");
    check(term.write("lost") == std::errc::io_error,
          "a write to it fails, without hanging or dying");
    check(term.read(in, 0) == ReadStatus::HungUp, "still hung up");
    term.restore();
  });
  ASSERT_TRUE(pty.waitFor("ready"));
  pty.send("abc");
  ASSERT_TRUE(pty.waitFor("got"));
  winsize ws{};
  ws.ws_row = 30;
  ws.ws_col = 100;
  ioctl(pty.master, TIOCSWINSZ, &ws);
  kill(child.pid(), SIGWINCH);
  ASSERT_TRUE(pty.waitFor("sized"));
  pty.closeMaster();
  const Ending end = child.wait();
  expectExit0(end);
  EXPECT_EQ(end.report, "");
}

TEST(PosixTerminal, KeepsTypeAheadAtStartAndDiscardsOnRequest) {
  Pty pty;
  pty.send("ab");  // typed before the program started
  Child child(pty.slave, pty.slave, [](Terminal& term) {
    term.enterRawMode();
    std::string in;
    check(readUntil(term, in, "ab") && in == "ab", "type-ahead survives raw mode");
    term.write("ready");
    check(waitForUnread(4) == 4, "the junk arrived");
    term.discardInput();
    term.write("flushed");
    in.clear();
    check(readUntil(term, in, "k") && in == "k", "only what came after the discard");
    term.restore();
  });
  ASSERT_TRUE(pty.waitFor("ready"));
  pty.send("junk");
  ASSERT_TRUE(pty.waitFor("flushed"));
  pty.send("k");
  const Ending end = child.wait();
  expectExit0(end);
  EXPECT_EQ(end.report, "");
}

// Keys reach the pty before the program takes it: the line discipline has made the
// Enter key (CR) a LF. Raw mode reports how many such bytes wait; a terminal that left
// CR alone reports none.
TEST(PosixTerminal, TellsHowMuchWasTypedBeforeRawMode) {
  for (bool crToLf : {true, false}) {
    SCOPED_TRACE(crToLf ? "Enter arrives as LF" : "Enter arrives as CR");
    Pty pty;
    termios mode = pty.mode();
    if (!crToLf) mode.c_iflag &= ~static_cast<tcflag_t>(ICRNL);
    tcsetattr(pty.slave, TCSANOW, &mode);
    pty.send("7\r");  // typed before the program started
    // The line discipline takes the bytes in on its own time: its echo shows they are in.
    ASSERT_TRUE(pty.waitFor(crToLf ? "7\r\n" : "7^M"));
    Child child(pty.slave, pty.slave, [crToLf](Terminal& term) {
      const std::size_t early = term.enterRawMode();
      check(early == (crToLf ? 2u : 0u), "the bytes typed before raw mode");
      std::string in;
      check(readUntil(term, in, crToLf ? "7\n" : "7\r"),
            "they arrive as the line discipline left them");
      term.write("ready");
      in.clear();
      check(readUntil(term, in, "\n") && in == "\n", "a LF typed in raw mode stays a LF");
      term.restore();
    });
    ASSERT_TRUE(pty.waitFor("ready"));
    pty.send("\n");
    const Ending end = child.wait();
    expectExit0(end);
    EXPECT_EQ(end.report, "");
  }
}

TEST(PosixTerminal, RedirectedInputGivesItsBytesThenEnds) {
  for (bool regularFile : {false, true}) {
    SCOPED_TRACE(regularFile ? "regular file" : "pipe");
    int in = -1;
    if (regularFile) {
      char name[] = "/tmp/posix_terminal_testXXXXXX";
      in = mkstemp(name);
      ASSERT_GE(in, 0);
      unlink(name);
      ASSERT_EQ(::write(in, "k\n", 2), 2);
      lseek(in, 0, SEEK_SET);
    } else {
      int fds[2];
      ASSERT_EQ(pipe(fds), 0);
      ASSERT_EQ(::write(fds[1], "k\n", 2), 2);
      close(fds[1]);
      in = fds[0];
    }
    const int out = open("/dev/null", O_WRONLY);
    Child child(in, out, [](Terminal& term) {
      check(!term.inputIsTerminal() && !term.outputIsTerminal() && !term.sameTerminal(),
            "redirected both ways");
      term.enterRawMode();  // nothing to do, and no harm
      const auto size = term.windowSize();
      check(size.rows == 25 && size.columns == 80, "no terminal: 25x80");
      std::string bytes;
      check(term.read(bytes, -1) == ReadStatus::Bytes && bytes == "k\n", "the bytes");
      check(term.read(bytes, -1) == ReadStatus::Ended, "then the end, without waiting");
      check(term.read(bytes, -1) == ReadStatus::Ended, "and the end again");
      term.write("x");
      term.restore();
    });
    close(in);
    close(out);
    const Ending end = child.wait();
    expectExit0(end);
    EXPECT_EQ(end.report, "");
  }
}

// With input redirected, the output's terminal still gets our bytes unchanged: a line
// feed that also returned the carriage would put the next cell in the wrong column.
TEST(PosixTerminal, OutputOnATerminalOfItsOwnGetsItsBytesUnchanged) {
  Pty pty;
  const termios before = pty.mode();
  ASSERT_NE(before.c_oflag & OPOST, 0u);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Child child(fds[0], pty.slave, [](Terminal& term) {
    check(!term.inputIsTerminal() && term.outputIsTerminal(), "only the output is a terminal");
    term.enterRawMode();
    term.write("a\nb|");
    std::string bytes;
    // The parent reads the mode while we wait here for its go.
    check(readUntil(term, bytes, "go"), "the parent's go");
    term.setRestoreSequence("<restored>");
    term.restore();
    term.write("x\n");
  });
  close(fds[0]);
  ASSERT_TRUE(pty.waitFor("a\nb|"));
  EXPECT_EQ(pty.mode().c_oflag & OPOST, 0u);
  EXPECT_EQ(pty.mode().c_lflag, before.c_lflag) << "the terminal's own input is left as it was";
  ASSERT_EQ(::write(fds[1], "go", 2), 2);
  close(fds[1]);
  const Ending end = child.wait(&pty);
  expectExit0(end);
  EXPECT_EQ(end.report, "");
  pty.drain();
  EXPECT_EQ(pty.seen, "a\nb|<restored>x\r\n");
  expectSameMode(pty.mode(), before);
}

volatile int neverDepth = -1;  // keeps the compiler from seeing an endless recursion

int overflowStack(int depth) {
  volatile char pad[1024];
  pad[0] = static_cast<char>(depth);
  if (depth == neverDepth) return 0;
  return overflowStack(depth + 1) + pad[0];
}

TEST(PosixTerminal, FatalSignalsRestoreTheTerminalAndEndWithTheSameSignal) {
  enum class Trigger { Kill, StackOverflow, UncaughtException };
  struct Case {
    const char* name;
    Trigger trigger;
    int signal;              // sent (Kill) or expected from the crash
    bool restoreBytesShown;  // false when the terminal is gone
  };
  const Case cases[] = {
      {"SIGTERM", Trigger::Kill, SIGTERM, true},
      {"SIGQUIT", Trigger::Kill, SIGQUIT, true},
      {"SIGINT sent with kill", Trigger::Kill, SIGINT, true},
      {"SIGHUP with the terminal still there (a vanished one answers EIO)", Trigger::Kill, SIGHUP,
       true},
      {"stack overflow", Trigger::StackOverflow, SIGSEGV, true},
      {"uncaught exception", Trigger::UncaughtException, SIGABRT, true},
  };
  // Every other signal whose default action ends a process, sent from outside: the CPU
  // time limit's SIGXCPU, the timers', the user signals, the real-time signals.
  const int others[] = {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,  SIGIO,        SIGPWR,
                        SIGSYS,  SIGXCPU, SIGTRAP, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX};
  std::vector<std::string> names;  // strsignal's own buffer is used again by the next call
  for (int sig : others) names.push_back(strsignal(sig));
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (std::size_t i = 0; i < std::size(others); ++i)
    all.push_back({names[i].c_str(), Trigger::Kill, others[i], true});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    Pty pty;
    const termios before = pty.mode();
    Child child(pty.slave, pty.slave, [&c](Terminal& term) {
      console::platform::setSignalCleanup(cleanupMarker);
      term.enterRawMode();
      term.setRestoreSequence("<restored>");
      term.write("ready");
      // Out of the write: a signal inside one would cancel a half-sent frame first, a
      // different case (the reader can see "ready" before the write has returned).
      report("written");
      std::string in;
      readUntil(term, in, "g");
      if (c.trigger == Trigger::StackOverflow) overflowStack(0);
      if (c.trigger == Trigger::UncaughtException) throw std::runtime_error("unhandled");
      readUntil(term, in, "never sent");
    });
    ASSERT_TRUE(pty.waitFor("ready"));
    ASSERT_EQ(readReportLine(child.reports()), "written");
    expectRaw(pty.mode());
    if (c.trigger == Trigger::Kill) {
      kill(child.pid(), c.signal);
    } else {
      pty.send("g");
    }
    const Ending end = child.wait();
    ASSERT_FALSE(end.timedOut) << "the child hung";
    EXPECT_TRUE(WIFSIGNALED(end.status)) << "status " << end.status;
    EXPECT_EQ(WTERMSIG(end.status), c.signal);
    EXPECT_EQ(end.report, "cleanup\n");
    pty.drain();
    EXPECT_EQ(pty.seen, c.restoreBytesShown ? "ready<restored>" : "ready");
    expectSameMode(pty.mode(), before);
  }
}

TEST(PosixTerminal, ASignalDuringABlockedWriteCancelsTheHalfSentFrameAndEnds) {
  Pty pty;
  const termios before = pty.mode();
  constexpr size_t frameSize = 1 << 20;  // far more than the pty holds unread
  Child child(pty.slave, pty.slave, [](Terminal& term) {
    term.enterRawMode();
    term.setRestoreSequence("<restored>");
    term.write("ready");
    term.write(std::string(frameSize, 'x'));
    report("the frame went out whole");
  });
  ASSERT_TRUE(pty.waitFor("readyx"));  // the parent reads no more: the child's write blocks
  kill(child.pid(), SIGTERM);
  const Ending end = child.wait(&pty);
  ASSERT_FALSE(end.timedOut) << "the child hung";
  EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == SIGTERM)
      << "status " << end.status;
  EXPECT_EQ(end.report, "");
  pty.drain();
  const std::string tail = "\x18<restored>";
  ASSERT_GT(pty.seen.size(), 5 + tail.size());
  const std::string frame = pty.seen.substr(5, pty.seen.size() - 5 - tail.size());
  EXPECT_EQ(pty.seen.substr(0, 5), "ready");
  EXPECT_EQ(pty.seen.substr(pty.seen.size() - tail.size()), tail);
  EXPECT_LT(frame.size(), frameSize) << "the write went on after the signal";
  EXPECT_EQ(frame.find_first_not_of('x'), std::string::npos);
  expectSameMode(pty.mode(), before);
}

TEST(PosixTerminal, AnExitThatSkipsTheRestoreStillGivesTheTerminalBack) {
  Pty pty;
  const termios before = pty.mode();
  Child child(pty.slave, pty.slave, [](Terminal& term) {
    term.enterRawMode();
    term.setRestoreSequence("<restored>");
    term.write("ready");
    std::exit(0);  // runs the exit handlers, not the destructors on the stack
  });
  ASSERT_TRUE(pty.waitFor("ready"));
  const Ending end = child.wait();
  expectExit0(end);
  pty.drain();
  EXPECT_EQ(pty.seen, "ready<restored>");
  expectSameMode(pty.mode(), before);
}

TEST(PosixTerminal, ContinuedAfterAStopReentersRawModeAndReportsAResize) {
  Pty pty;
  const termios cooked = pty.mode();
  Child child(pty.slave, pty.slave, [](Terminal& term) {
    term.enterRawMode();
    term.write("ready");
    std::string in;
    check(term.read(in, patienceMs) == ReadStatus::Resized, "continued: resized, to repaint");
    term.write("continued");
    check(readUntil(term, in, "q"), "keys still arrive");
    term.restore();
  });
  ASSERT_TRUE(pty.waitFor("ready"));
  kill(child.pid(), SIGSTOP);
  ASSERT_TRUE(child.waitStopped());
  tcsetattr(pty.slave, TCSANOW, &cooked);  // as the shell does while we are stopped
  kill(child.pid(), SIGCONT);
  ASSERT_TRUE(pty.waitFor("continued"));
  expectRaw(pty.mode());
  pty.send("q");
  const Ending end = child.wait();
  expectExit0(end);
  EXPECT_EQ(end.report, "");
  expectSameMode(pty.mode(), cooked);
}

// A process of a group with no parent in its session (as under a shell without job
// control) is not stopped by SIGTSTP: the terminal is handed back and taken back at
// once, by the main flow here (the pty is not its controlling terminal), and the wait
// for keys wakes to repaint.
TEST(PosixTerminal, AStopThatCannotStopStillHandsBackAndTakesBack) {
  Pty pty;
  Child child(pty.slave, pty.slave, [](Terminal& term) {
    term.enterRawMode();
    term.setRestoreSequence("<restored>");
    term.setResumeSequence("<resumed>");
    term.write("ready");
    report("written");
    std::string in;
    check(term.read(in, patienceMs) == ReadStatus::Resized, "woken to repaint");
    term.write("repainted");
    check(readUntil(term, in, "q"), "keys still arrive");
    term.restore();
  });
  char line[16] = {};
  ASSERT_TRUE(pty.waitFor("ready"));
  ASSERT_GT(::read(child.reports(), line, 8), 0);  // "written\n": out of the write
  kill(child.pid(), SIGTSTP);
  ASSERT_TRUE(pty.waitFor("repainted"));
  EXPECT_EQ(pty.seen, "ready<restored><resumed>repainted");
  expectRaw(pty.mode());
  pty.send("q");
  const Ending end = child.wait();
  expectExit0(end);
  EXPECT_EQ(end.report, "");
}

// A job in a process group of its own on the pty as its controlling terminal, in the
// foreground, as a shell runs one: a SIGTSTP really stops it there (a group without
// a parent in the session would not stop). The session leader in between is the
// group's parent; the job's pid comes through the report pipe.
class Job {
 public:
  Job(int slave, const std::function<void(Terminal&)>& body) {
    int fds[2];
    if (pipe(fds) < 0) throw std::runtime_error("pipe");
    leader_ = fork();
    if (leader_ < 0) throw std::runtime_error("fork");
    if (leader_ == 0) {
      setsid();
      prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
      ioctl(slave, TIOCSCTTY, 0);
      const pid_t job = fork();
      if (job == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);  // to take the foreground from the leader
        tcsetpgrp(slave, getpgrp());
        signal(SIGTTOU, SIG_DFL);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(fds[1], 3);
        close_range(4, ~0u, 0);
        reportFd = 3;
        report("pid " + std::to_string(getpid()));
        runChild(body);
        _exit(0);
      }
      int status = 0;
      while (waitpid(job, &status, 0) < 0 && errno == EINTR) {
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
    }
    close(fds[1]);
    reportFd_ = fds[0];
    const std::string line = readReportLine(reportFd_);
    if (line.starts_with("pid ")) job_ = std::stoi(line.substr(4));
  }
  ~Job() {
    end();
    if (reportFd_ >= 0) close(reportFd_);
  }
  pid_t pid() const { return job_; }
  // Waits for a line the job reports.
  bool waitReport(const std::string& line) { return readReportLine(reportFd_) == line; }
  // The job's state letter in /proc (T: stopped).
  char state() const {
    std::ifstream stat("/proc/" + std::to_string(job_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
  }
  bool waitState(char wanted) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (state() != wanted) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // The job's exit status (through the leader) and what it reported after its pid.
  // A job that has not ended by then is killed.
  Ending wait() {
    Ending ending;
    ending.timedOut = !waitStatus(leader_, 0, ending.status);
    if (ending.timedOut)
      end(&ending.status);
    else
      leader_ = job_ = -1;  // the leader ends only once the job has
    ending.report = readReports(reportFd_);
    return ending;
  }

 private:
  // Kills the job and its leader, and takes the leader's end.
  void end(int* status = nullptr) {
    if (job_ > 0) kill(job_, SIGKILL);
    if (leader_ > 0) killAndReap(leader_, status);
    leader_ = job_ = -1;
  }
  pid_t leader_ = -1;
  pid_t job_ = -1;
  int reportFd_ = -1;
};

TEST(PosixTerminal, AStopHandsTheTerminalBackAndAContinueTakesItBack) {
  Pty pty;
  const termios cooked = pty.mode();
  Job job(pty.slave, [](Terminal& term) {
    term.enterRawMode();
    term.setRestoreSequence("<restored>");
    term.setResumeSequence("<resumed>");
    term.write("ready");
    report("written");  // out of the write: a signal now finds no sequence cut short
    std::string in;
    check(term.read(in, patienceMs) == ReadStatus::Resized, "continued: the picture is lost");
    check(!term.takeResumed(), "and only once");
    term.write("continued");
    check(readUntil(term, in, "q"), "keys still arrive");
    term.restore();
  });
  ASSERT_GT(job.pid(), 0);
  ASSERT_TRUE(job.waitReport("written"));
  ASSERT_TRUE(pty.waitFor("ready"));
  expectRaw(pty.mode());
  kill(job.pid(), SIGTSTP);
  ASSERT_TRUE(job.waitState('T')) << "the job never stopped";
  // Stopped: the terminal is the shell's again, as it was.
  pty.drain();
  EXPECT_EQ(pty.seen, "ready<restored>");
  expectSameMode(pty.mode(), cooked);
  // The shell (or the user) changes the mode meanwhile; it is what the end gives back.
  termios changed = cooked;
  changed.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
  tcsetattr(pty.slave, TCSANOW, &changed);
  kill(job.pid(), SIGCONT);
  ASSERT_TRUE(pty.waitFor("continued"));
  EXPECT_EQ(pty.seen, "ready<restored><resumed>continued");
  expectRaw(pty.mode());
  pty.send("q");
  const Ending end = job.wait();
  ASSERT_FALSE(end.timedOut) << "the job hung";
  EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "status " << end.status;
  EXPECT_EQ(end.report, "");
  pty.drain();
  EXPECT_EQ(pty.seen, "ready<restored><resumed>continued<restored>");
  expectSameMode(pty.mode(), changed);
}

// A program started with a standard descriptor closed runs as with it on /dev/null: the
// descriptor is not left for the terminal's own pipe or a data file to take, and an
// input closed has ended, so the first wait for a key ends the program at once.
TEST(PosixPlatform, AStandardDescriptorClosedAtStartIsTheNullDevice) {
  struct Case {
    const char* name;
    std::vector<int> closed;
  };
  const Case cases[] = {{"input", {0}}, {"output", {1}}, {"error", {2}}, {"all three", {0, 1, 2}}};
  struct stat null {};
  ASSERT_EQ(stat("/dev/null", &null), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      reportFd = fcntl(fds[1], F_DUPFD, 100);
      close(fds[0]);
      close(fds[1]);
      for (int fd : c.closed) close(fd);
      const std::unique_ptr<console::platform::Platform> platform =
          console::platform::makePosixPlatform();
      for (int fd : c.closed) {
        struct stat now {};
        check(fstat(fd, &now) == 0 && S_ISCHR(now.st_mode) && now.st_rdev == null.st_rdev,
              "descriptor " + std::to_string(fd) + " is /dev/null");
      }
      Terminal& term = platform->terminal();
      if (c.closed.front() == 0) {
        check(!term.inputIsTerminal(), "the input is no terminal");
        std::string in;
        check(term.read(in, patienceMs) == ReadStatus::Ended && in.empty(), "the input has ended");
      }
      check(!term.write("text"), "the output takes what is written");
      _exit(0);
    }
    close(fds[1]);
    int status = 0;
    const bool ended = waitStatus(pid, 0, status);
    if (!ended) killAndReap(pid, &status);
    EXPECT_TRUE(ended) << "the child hung";
    EXPECT_EQ(readReports(fds[0]), "");
    close(fds[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
}

}  // namespace
