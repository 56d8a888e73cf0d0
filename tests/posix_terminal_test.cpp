// The real POSIX terminal on a pseudo-terminal. Each case runs the terminal in a
// forked child (its handlers and raw mode must not touch the test process); the child
// reports failed checks through a pipe and the parent watches the pty's master side.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "console/platform/platform.hpp"

namespace {

using console::platform::makePosixTerminal;
using console::platform::ReadStatus;
using console::platform::Terminal;

constexpr int patienceMs = 10000;  // generous: a loaded machine only makes us wait longer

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
      setsid();                         // no controlling terminal: only our own signals arrive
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
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (reportFd_ >= 0) close(reportFd_);
  }
  pid_t pid() const { return pid_; }

  Ending wait() {
    Ending end;
    end.timedOut = !waitStatus(0, end.status);
    if (end.timedOut) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &end.status, 0);
    }
    reaped_ = true;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(reportFd_, buffer, sizeof buffer)) > 0)
      end.report.append(buffer, static_cast<size_t>(n));
    return end;
  }
  // Waits until the child has stopped (SIGSTOP).
  bool waitStopped() {
    int status = 0;
    return waitStatus(WUNTRACED, status) && WIFSTOPPED(status);
  }

 private:
  bool waitStatus(int flags, int& status) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
      if (waitpid(pid_, &status, flags | WNOHANG) == pid_) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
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
    check(term.read(in, -1) == ReadStatus::Ended, "the terminal gone: ended");
    term.write("lost");  // must neither hang nor kill us
    check(term.read(in, 0) == ReadStatus::Ended, "still ended");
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
    int waiting = 0;
    for (int i = 0; i < patienceMs && waiting < 4; ++i) {
      ioctl(0, FIONREAD, &waiting);
      usleep(1000);
    }
    check(waiting == 4, "the junk arrived");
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
      {"SIGHUP with the terminal still there (a vanished one answers EIO)", Trigger::Kill, SIGHUP, true},
      {"stack overflow", Trigger::StackOverflow, SIGSEGV, true},
      {"uncaught exception", Trigger::UncaughtException, SIGABRT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty;
    const termios before = pty.mode();
    Child child(pty.slave, pty.slave, [&c](Terminal& term) {
      console::platform::setSignalCleanup(cleanupMarker);
      term.enterRawMode();
      term.setRestoreSequence("<restored>");
      term.write("ready");
      std::string in;
      readUntil(term, in, "g");
      if (c.trigger == Trigger::StackOverflow) overflowStack(0);
      if (c.trigger == Trigger::UncaughtException) throw std::runtime_error("unhandled");
      readUntil(term, in, "never sent");
    });
    ASSERT_TRUE(pty.waitFor("ready"));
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

}  // namespace
