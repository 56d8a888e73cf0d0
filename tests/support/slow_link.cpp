// A slow link, for the end-to-end tests and for trying a program as a far-away user
// meets it. Every byte between a program and its terminal is delayed by a one-way
// latency (with jitter, never reordered):
//
//   slow_link [--delay MS] [--jitter MS] [--connect MS | --connect-until FILE]
//             [--answer WHO] [--log FILE] -- PROGRAM [ARG...]
//       runs PROGRAM on a pseudo-terminal of its own; this program's standard input and
//       output are the user's terminal. --connect MS first leaves that terminal in line
//       mode for MS, as ssh does while it connects, so an Enter typed then travels as LF;
//       --connect-until FILE until that file exists (a minute at most).
//       --answer says who answers the program's queries of what the terminal offers:
//       "terminal" (the default: they go on to the real terminal, which answers), or a
//       far end played here, one round trip later: "xterm" (as xterm -ti vt340), "kitty",
//       or "none"; a played far end's queries do not reach the real terminal. --log FILE
//       keeps every byte the program wrote.
//   slow_link --tcp LISTEN_PORT TARGET_PORT [--delay MS] [--jitter MS]
//       relays one TCP connection on 127.0.0.1 from LISTEN_PORT to TARGET_PORT, both
//       ways delayed, then ends (after at most ten minutes in any case).
//
// It ends with the program's exit status (128 + a signal's number), once what the
// program wrote has reached the terminal.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

long long nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int delayMs = 0;
int jitterMs = 0;
std::mt19937 random{12345};

// Bytes on their way, each piece due at its time; a piece never overtakes another.
class Line {
 public:
  void send(std::string bytes, int extraMs = 0) {
    if (bytes.empty()) return;
    const int jitter = jitterMs > 0 ? static_cast<int>(random() % (jitterMs + 1)) : 0;
    long long due = nowMs() + delayMs + extraMs + jitter;
    if (!pieces_.empty() && pieces_.back().due > due) due = pieces_.back().due;
    pieces_.push_back({due, std::move(bytes)});
  }
  // Writes what is due to fd; false when fd has gone.
  bool deliver(int fd) {
    while (!pieces_.empty() && pieces_.front().due <= nowMs()) {
      std::string& bytes = pieces_.front().bytes;
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return true;
      if (n <= 0) return false;
      bytes.erase(0, static_cast<std::size_t>(n));
      if (bytes.empty()) pieces_.pop_front();
    }
    return true;
  }
  // Milliseconds until the next piece is due (-1: none waits).
  int wait() const {
    if (pieces_.empty()) return -1;
    const long long left = pieces_.front().due - nowMs();
    return left < 0 ? 0 : static_cast<int>(left);
  }
  bool empty() const { return pieces_.empty(); }

 private:
  struct Piece {
    long long due;
    std::string bytes;
  };
  std::deque<Piece> pieces_;
};

int soonest(int a, int b) { return a < 0 ? b : (b < 0 ? a : (a < b ? a : b)); }

// The queries the programs send at start, and how a far end answers each.
struct Query {
  std::string_view ask, xterm, kitty;
};
constexpr Query queries[] = {
    {"\x1b[?u", "", "\x1b[?0u"},
    {"\x1b[?2026$p", "\x1b[?2026;0$y", "\x1b[?2026;2$y"},
    {"\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\", "", "\x1b_Gi=31;OK\x1b\\"},
    {"\x1b[?1;1;0S", "\x1b[?1;0;1024S", ""},
    {"\x1b[16t", "\x1b[6;16;8t", "\x1b[6;18;9t"},
    {"\x1b[c", "\x1b[?63;1;2;4;6;9;15;16;22;28c", "\x1b[?62;c"},
};

// Takes the queries out of `out` (they do not reach the real terminal) and returns the
// played far end's answers, in order.
std::string answerQueries(std::string& out, const std::string& who) {
  std::string answers;
  for (std::size_t at = 0; at < out.size();) {
    bool found = false;
    for (const Query& q : queries) {
      if (out.compare(at, q.ask.size(), q.ask) != 0) continue;
      answers += who == "xterm" ? q.xterm : who == "kitty" ? q.kitty : "";
      out.erase(at, q.ask.size());
      found = true;
      break;
    }
    if (!found) ++at;
  }
  return answers;
}

int runProgram(char** argv, int connectMs, const std::string& connectUntil, const std::string& who,
               const std::string& logPath) {
  termios saved{};
  const bool outerTty = tcgetattr(0, &saved) == 0;
  // While "connecting" the terminal stays as it is: typed lines wait in it.
  if (connectMs > 0) {
    const timespec pause{connectMs / 1000, (connectMs % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
  }
  for (int tick = 0; !connectUntil.empty() && access(connectUntil.c_str(), F_OK) != 0; ++tick) {
    if (tick == 60 * 50) break;
    const timespec pause{0, 20 * 1000000L};
    nanosleep(&pause, nullptr);
  }
  if (outerTty) {
    termios raw = saved;
    cfmakeraw(&raw);
    tcsetattr(0, TCSADRAIN, &raw);  // what was typed stays, as with ssh
  }
  winsize size{};
  if (ioctl(0, TIOCGWINSZ, &size) < 0 || size.ws_row == 0) {
    size.ws_row = 25;
    size.ws_col = 80;
  }
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    std::perror("slow_link: forkpty");
    return 2;
  }
  if (pid == 0) {
    execvp(argv[0], argv);
    std::perror("slow_link: exec");
    _exit(127);
  }
  std::ofstream log;
  if (!logPath.empty()) log.open(logPath, std::ios::binary);
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  Line toProgram, toTerminal;
  bool inputOpen = true, programOpen = true;
  while (programOpen || !toTerminal.empty()) {
    pollfd fds[2] = {{inputOpen && programOpen ? 0 : -1, POLLIN, 0},
                     {programOpen ? master : -1, POLLIN, 0}};
    const int timeout = soonest(toProgram.wait(), toTerminal.wait());
    if (poll(fds, 2, timeout) < 0 && errno != EINTR) break;
    char buffer[4096];
    if (fds[0].revents & (POLLIN | POLLHUP)) {
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      if (n > 0) {
        toProgram.send(std::string(buffer, static_cast<std::size_t>(n)));
      } else if (n == 0 || errno != EINTR) {
        inputOpen = false;
      }
    }
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) {
        std::string out(buffer, static_cast<std::size_t>(n));
        if (log.is_open()) log.write(out.data(), static_cast<std::streamsize>(out.size())).flush();
        // A played far end hears the queries one delay later and its answer takes another.
        if (who != "terminal") toProgram.send(answerQueries(out, who), delayMs);
        toTerminal.send(std::move(out));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        programOpen = false;  // EIO: the program and everything on its terminal have gone
      }
    }
    if (programOpen && !toProgram.deliver(master)) programOpen = false;
    if (!toTerminal.deliver(1)) break;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (outerTty) tcsetattr(0, TCSADRAIN, &saved);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int listenOn(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || listen(fd, 1) < 0) {
    std::perror("slow_link: listen");
    std::exit(2);
  }
  return fd;
}

int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
    std::perror("slow_link: connect");
    std::exit(2);
  }
  return fd;
}

int relay(int listenPort, int targetPort) {
  constexpr long long lifetimeMs = 10 * 60 * 1000;
  const long long endAt = nowMs() + lifetimeMs;
  const int server = listenOn(listenPort);
  std::printf("listening\n");
  std::fflush(stdout);
  pollfd wait{server, POLLIN, 0};
  if (poll(&wait, 1, static_cast<int>(lifetimeMs)) <= 0) return 1;
  const int near = accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
  const int far = connectTo(targetPort);
  Line toFar, toNear;
  bool nearOpen = true, farOpen = true;
  while ((nearOpen && farOpen) || !toFar.empty() || !toNear.empty()) {
    if (nowMs() > endAt) break;
    pollfd fds[2] = {{nearOpen ? near : -1, POLLIN, 0}, {farOpen ? far : -1, POLLIN, 0}};
    poll(fds, 2, soonest(soonest(toFar.wait(), toNear.wait()), 1000));
    char buffer[16384];
    for (int side = 0; side < 2; ++side) {
      if (!(fds[side].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const ssize_t n = ::read(fds[side].fd, buffer, sizeof buffer);
      if (n > 0) {
        (side == 0 ? toFar : toNear).send(std::string(buffer, static_cast<std::size_t>(n)));
      } else if (n == 0 || errno != EINTR) {
        (side == 0 ? nearOpen : farOpen) = false;
      }
    }
    if (!toFar.deliver(far) || !toNear.deliver(near)) break;
    // One side closed: what it sent still arrives, then the other side is closed too.
    if (!nearOpen && toFar.empty()) shutdown(far, SHUT_WR);
    if (!farOpen && toNear.empty()) break;
  }
  close(near);
  close(far);
  close(server);
  return 0;
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: slow_link [--delay MS] [--jitter MS] [--connect MS | --connect-until FILE] "
               "[--answer terminal|xterm|kitty|none] [--log FILE] -- PROGRAM [ARG...]\n"
               "       slow_link --tcp LISTEN_PORT TARGET_PORT [--delay MS] [--jitter MS]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  int connectMs = 0, listenPort = 0, targetPort = 0;
  std::string who = "terminal", logPath, connectUntil;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--") {
      ++i;
      break;
    }
    if (!hasValue) usage();
    if (arg == "--delay") {
      delayMs = std::atoi(argv[++i]);
    } else if (arg == "--jitter") {
      jitterMs = std::atoi(argv[++i]);
    } else if (arg == "--connect") {
      connectMs = std::atoi(argv[++i]);
    } else if (arg == "--connect-until") {
      connectUntil = argv[++i];
    } else if (arg == "--answer") {
      who = argv[++i];
      if (who != "terminal" && who != "xterm" && who != "kitty" && who != "none") usage();
    } else if (arg == "--log") {
      logPath = argv[++i];
    } else if (arg == "--tcp" && i + 2 < argc) {
      listenPort = std::atoi(argv[++i]);
      targetPort = std::atoi(argv[++i]);
    } else {
      usage();
    }
  }
  if (listenPort > 0) return relay(listenPort, targetPort);
  if (i >= argc) usage();
  return runProgram(argv + i, connectMs, connectUntil, who, logPath);
}
