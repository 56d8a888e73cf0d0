// Start-up: each program from its start to its first frame, and its resident memory at
// its first prompt, side by side with a small C program on ncursesw that draws a full
// 80x25 screen (startup_peer.c). Each runs on a pseudo-terminal of 80x25 whose other
// end answers the terminal's queries at once; that round trip counts. The programs run
// in turn, RUNS rounds (default 30), and the medians are compared. PROGRAM_DIR names
// another build folder whose programs to measure (an older build, say).
// Goals: start at most 1.3x the peer's, resident memory at most 1.5x.
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr double startGoal = 1.3;
constexpr double memoryGoal = 1.5;

struct Subject {
  std::string name;
  std::string path;
  std::vector<double> startMs;
  std::vector<double> residentMb;
};

double nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double residentMb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  throw std::runtime_error("no VmRSS");
}

void writeAll(int fd, const std::string& bytes) {
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("write to the pty");
}

// The terminal's side: answers what a plain xterm-like terminal answers (device
// attributes, cursor position) the moment a query arrives, and ignores the others.
void answerQueries(int master, const std::string& output, std::size_t& scanned) {
  struct Query {
    std::string ask, answer;
  };
  static const Query queries[] = {{"\x1b[c", "\x1b[?62;22c"}, {"\x1b[6n", "\x1b[1;1R"}};
  // A query cut between two reads is found on the next pass, which starts before the
  // last bytes that could begin one, but past every query already answered.
  constexpr std::size_t longest = 4;
  std::size_t next = output.size() >= longest ? output.size() - (longest - 1) : 0;
  for (const Query& q : queries) {
    for (std::size_t at = output.find(q.ask, scanned); at != std::string::npos;
         at = output.find(q.ask, at + 1)) {
      writeAll(master, q.answer);
      next = std::max(next, at + q.ask.size());
    }
  }
  scanned = std::max(scanned, next);
}

// One run: the time from fork to the frame that shows the prompt's cursor, and the
// resident memory then.
void runOnce(Subject& s) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const double start = nowMs();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty");
  if (pid == 0) {
    execl(s.path.c_str(), s.path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  static const std::string cursorShown = "\x1b[?25h";
  std::string output;
  std::size_t scanned = 0;
  double shownAt = 0;
  while (shownAt == 0) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, 10000) <= 0) throw std::runtime_error(s.name + ": no first frame");
    char buffer[65536];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) throw std::runtime_error(s.name + ": ended before its first frame");
    const std::size_t before = output.size();
    output.append(buffer, static_cast<std::size_t>(n));
    answerQueries(master, output, scanned);
    if (output.find(cursorShown, before > 6 ? before - 6 : 0) != std::string::npos)
      shownAt = nowMs();
  }
  // The frame is written; let the program settle at its prompt before looking.
  const timespec pause{0, 20 * 1000000L};
  nanosleep(&pause, nullptr);
  const double resident = residentMb(pid);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  close(master);
  s.startMs.push_back(shownAt - start);
  s.residentMb.push_back(resident);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main() {
  const char* runsText = std::getenv("RUNS");
  const int runs = std::max(1, runsText ? std::atoi(runsText) : 30);
  setenv("TERM", "xterm-256color", 1);
  setenv("LANG", "C.UTF-8", 1);
  unsetenv("COLORTERM");
  unsetenv("LINES");
  unsetenv("COLUMNS");
  std::vector<Subject> subjects = {{"ncursesw peer", ZOL_STARTUP_PEER, {}, {}}};
  const char* dirText = std::getenv("PROGRAM_DIR");
  const std::string dir = dirText && *dirText ? dirText : ZOL_PROGRAM_DIR;
  for (const char* program : {"qod", "fiscora", "kartos", "calibro", "linovare"})
    subjects.push_back({program, dir + "/" + program + "/" + program, {}, {}});
  try {
    for (int round = 0; round < runs; ++round)
      for (Subject& s : subjects) runOnce(s);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "start-up: %s\n", e.what());
    return 2;
  }
  const Subject& peer = subjects.front();
  const double peerStart = median(peer.startMs);
  const double peerResident = median(peer.residentMb);
  std::printf("%-16s %10s %10s %7s %13s %7s  (%d runs each, medians)\n", "start-up", "start ms",
              "min ms", "ratio", "resident MB", "ratio", runs);
  bool held = true;
  for (const Subject& s : subjects) {
    const double start = median(s.startMs);
    const double resident = median(s.residentMb);
    const double startRatio = start / peerStart;
    const double residentRatio = resident / peerResident;
    const bool ok = &s == &peer || (startRatio <= startGoal && residentRatio <= memoryGoal);
    held = held && ok;
    std::printf("%-16s %10.2f %10.2f %6.2fx %13.2f %6.2fx  %s\n", s.name.c_str(), start,
                minimum(s.startMs), startRatio, resident, residentRatio,
                &s == &peer ? ""
                : ok        ? "held"
                            : "MISSED");
  }
  std::printf("Goals: start <= %.1fx and resident memory <= %.1fx the peer's: %s\n", startGoal,
              memoryGoal, held ? "all held." : "some missed.");
  return held ? 0 : 1;
}
