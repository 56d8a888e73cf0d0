// The renderer against ncursesw, the well-kept peer, scene by scene: the bytes a frame
// costs and the CPU time that making and writing it takes, at 16 colours (the peer on
// TERM=xterm-256color) and at 24-bit colour (the peer on TERM=xterm-direct, from
// ncurses-term). Each side draws on a pseudo-terminal of 80x25 in raw mode; set-up frames
// and start-up bytes are not counted. The counted step is the flush alone: our frame()
// and its write, against the peer's wrefresh(); putting the cells into each side's own
// model is not counted. Our screen's background is black, so the peer draws explicit
// black as well, and it draws without scrolling, so that writing the bottom-right cell
// moves nothing; it scrolls only where the scene scrolls.
// The CPU time of the counted step is the calling thread's (the pty's reader, a thread of
// its own, is not counted for either side), its median over the rounds;
// the rounds of the two sides alternate, so that a machine busy with other work slows
// both alike. Goals: ours at most the peer's in bytes and in CPU time in every scene at
// both colour depths, and a typed character at most 4 bytes.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1  // clear(), scroll() and friends stay names of our own
#include <curses.h>
#include <pty.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/scenes.hpp"
#include "console/platform/cp437.hpp"
#include "console/platform/render.hpp"

namespace {

using console::CursorShape;
using console::TextScreen;
using console::platform::Renderer;
using console::platform::TerminalFeatures;

double threadMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Where the frames go: the slave side of a pseudo-terminal of 80x25 in raw mode, whose
// master side a thread of its own reads at once, as a terminal does, or a file in memory
// (tmpfs), where a write costs least.
class Channel {
 public:
  explicit Channel(bool pty) {
    if (pty) {
      winsize size{};
      size.ws_row = 25;
      size.ws_col = 80;
      if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
        throw std::runtime_error("openpty");
      termios mode{};
      tcgetattr(slave_, &mode);
      cfmakeraw(&mode);  // bytes pass unchanged, as our terminal layer sets it
      tcsetattr(slave_, TCSANOW, &mode);
      reader_ = std::thread([this] { readMaster(); });
    } else {
      char name[] = "/dev/shm/zol-render-XXXXXX";
      slave_ = mkstemp(name);
      if (slave_ < 0) throw std::runtime_error("mkstemp in /dev/shm");
      unlink(name);
    }
  }
  ~Channel() {
    close(slave_);  // the reader sees the end once every copy of the slave is closed
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) close(master_);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  int fd() const { return slave_; }
  void write(const std::string& bytes) const {
    if (::write(slave_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("write");
  }
  // Everything written since the last call.
  std::string drain() {
    if (master_ < 0) {
      std::string frame;
      char buffer[65536];
      for (ssize_t n; (n = pread(slave_, buffer, sizeof buffer, read_)) > 0; read_ += n)
        frame.append(buffer, static_cast<std::size_t>(n));
      return frame;
    }
    // Up to a marker written after it.
    static const std::string marker = "\x01\x02<end of frame>\x02\x01";
    write(marker);
    std::unique_lock lock(mutex_);
    std::size_t at = std::string::npos;
    if (!arrived_.wait_for(lock, std::chrono::seconds(10),
                           [&] { return (at = pending_.find(marker)) != std::string::npos; }))
      throw std::runtime_error("the pty went quiet");
    std::string frame = pending_.substr(0, at);
    pending_.erase(0, at + marker.size());
    return frame;
  }

 private:
  void readMaster() {
    char buffer[65536];
    for (ssize_t n; (n = read(master_, buffer, sizeof buffer)) > 0;) {
      const std::lock_guard lock(mutex_);
      pending_.append(buffer, static_cast<std::size_t>(n));
      arrived_.notify_one();
    }
  }

  int master_ = -1, slave_ = -1;
  off_t read_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::string pending_;
};

class OurSink {
 public:
  OurSink(bool exact, bool pty) : out_(pty), renderer_(features(exact)) {
    renderer_.start();
    renderer_.invalidate({25, 80, 0, 0});
  }
  void put(int row, int column, const std::string& bytes, int attribute) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      screen_.setCursor(row, column + static_cast<int>(i));
      screen_.putCharacter(static_cast<std::uint8_t>(bytes[i]),
                           static_cast<std::uint8_t>(attribute));
    }
  }
  void scrollWindow() {
    screen_.setCursor(24, 1);
    screen_.newLine(7);
  }
  void clear(int attribute) { screen_.clear(static_cast<std::uint8_t>(attribute)); }
  void cursor(CursorShape shape, int row, int column) {
    if (screen_.cursorShape() != shape) screen_.setCursorShape(shape);
    screen_.setCursor(row, column);
  }
  void repaint() { renderer_.invalidate({25, 80, 0, 0}); }
  void flush() { out_.write(renderer_.frame(screen_)); }
  std::string drain() { return out_.drain(); }

 private:
  static TerminalFeatures features(bool exact) {
    TerminalFeatures f;
    f.trueColor = exact;
    return f;
  }
  Channel out_;
  Renderer renderer_;
  TextScreen screen_;
};

// ncursesw on the slave side of a pty.
class CursesSink {
 public:
  CursesSink(bool exact, bool pty) : channel_(pty), exact_(exact) {
    out_ = fdopen(dup(channel_.fd()), "w");
    in_ = pty ? fdopen(dup(channel_.fd()), "r") : std::fopen("/dev/null", "r");
    screen_ = newterm(exact ? "xterm-direct" : "xterm-256color", out_, in_);
    if (!screen_) throw std::runtime_error(exact ? "newterm xterm-direct" : "newterm");
    set_term(screen_);
    raw();
    typeahead(-1);  // no look for keys between rows, so a frame goes out in one write
    noecho();
    nonl();
    start_color();
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        if (init_extended_pair(pair(fg | bg << 4), colour(fg), colour(bg)) == ERR)
          throw std::runtime_error("init_extended_pair");
    wbkgdset(stdscr, static_cast<chtype>(COLOR_PAIR(pair(7))) | ' ');
    curs_set(0);
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    wsetscrreg(stdscr, 0, 23);
    drain();  // start-up bytes are not counted
  }
  ~CursesSink() {
    endwin();
    delscreen(screen_);
    std::fclose(out_);
    std::fclose(in_);
  }
  CursesSink(const CursesSink&) = delete;
  CursesSink& operator=(const CursesSink&) = delete;
  void put(int row, int column, const std::string& bytes, int attribute) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      wchar_t text[2] = {
          static_cast<wchar_t>(console::platform::codePoint(static_cast<std::uint8_t>(bytes[i]))),
          0};
      cchar_t cell;
      setcchar(&cell, text, attribute & 0x80 ? A_BLINK : A_NORMAL,
               static_cast<short>(pair(attribute & 0x7F)), nullptr);
      // At the bottom-right cell the cursor cannot move on: the call says so, and the
      // cell is written all the same.
      mvwadd_wch(stdscr, row - 1, column - 1 + static_cast<int>(i), &cell);
    }
  }
  void scrollWindow() {
    scrollok(stdscr, TRUE);
    wscrl(stdscr, 1);
    scrollok(stdscr, FALSE);
    wmove(stdscr, 23, 0);
  }
  void clear(int attribute) {
    wbkgdset(stdscr, static_cast<chtype>(COLOR_PAIR(pair(attribute & 0x7F))) | ' ');
    werase(stdscr);
  }
  void cursor(CursorShape shape, int row, int column) {
    const bool hidden = shape == CursorShape::Hidden;
    curs_set(hidden ? 0 : shape == CursorShape::Underline ? 1 : 2);
    leaveok(stdscr, hidden ? TRUE : FALSE);
    wmove(stdscr, row - 1, column - 1);
  }
  void repaint() { clearok(curscr, TRUE); }
  void flush() { wrefresh(stdscr); }
  std::string drain() {
    std::fflush(out_);
    return channel_.drain();
  }

 private:
  static int pair(int attribute) { return 1 + attribute; }
  // The PC colours: the ANSI ones at 16 colours, the exact palette at 24-bit.
  int colour(int pc) const {
    if (exact_) {
      int red = (pc & 4) ? 0xAA : 0, green = (pc & 2) ? 0xAA : 0, blue = (pc & 1) ? 0xAA : 0;
      if (pc == 6) green = 0x55;
      if (pc & 8) red += 0x55, green += 0x55, blue += 0x55;
      return red << 16 | green << 8 | blue;
    }
    static const short ansi[] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return ansi[pc & 7] + (pc & 8);
  }

  Channel channel_;
  bool exact_;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
};

// A scene: set-up steps, whose frames are not counted, then the counted changes; the
// counted flush follows.
template <class Sink>
void firstDraw(Sink& sink) {
  scenes::colouredScreen(sink);
}
template <class Sink>
void denseFirstDraw(Sink& sink) {
  scenes::denseScreen(sink);
}
template <class Sink>
void denseOverDense(Sink& sink) {
  scenes::denseScreen(sink);
  sink.flush();
  sink.drain();
  scenes::denseScreen(sink, 1);
}
template <class Sink>
void fullRepaint(Sink& sink) {
  scenes::colouredScreen(sink);
  sink.flush();
  sink.drain();
  sink.repaint();
}
template <class Sink>
void denseRepaint(Sink& sink) {
  scenes::denseScreen(sink);
  sink.flush();
  sink.drain();
  sink.repaint();
}
template <class Sink>
void typedCharacter(Sink& sink) {
  // The prompt is printed after the screen, as a program asks, and waits at its end.
  scenes::colouredScreen(sink);
  sink.flush();
  sink.put(12, 1, "Weekly salary? ", 7);
  sink.cursor(CursorShape::Underline, 12, 16);
  sink.flush();
  sink.drain();
  sink.put(12, 16, "1", 7);
  sink.cursor(CursorShape::Underline, 12, 17);
}
template <class Sink>
void scrolledLine(Sink& sink) {
  scenes::printedLines(sink);
  sink.flush();
  sink.drain();
  sink.scrollWindow();
}
template <class Sink>
void scatteredChanges(Sink& sink) {
  scenes::colouredScreen(sink);
  sink.flush();
  sink.drain();
  for (const auto& c : scenes::scattered)
    sink.put(c.row, c.column, std::string(1, c.character), c.attribute);
}
template <class Sink>
void clearedScreen(Sink& sink) {
  scenes::colouredScreen(sink);
  sink.flush();
  sink.drain();
  sink.clear(7);
}

struct Scene {
  const char* name;
  void (*ours)(OurSink&);
  void (*peer)(CursesSink&);
  std::size_t limit;  // an absolute byte target besides the peer's figure, 0 for none
};

struct Measured {
  std::string bytes, fileBytes;  // the frame as the pty got it, and as the file did
  double file = 0, pty = 0;      // median CPU microseconds of the counted flush, to each channel
};

template <class Sink>
double timedRound(void (*scene)(Sink&), bool exact, bool pty, std::string& bytes) {
  Sink sink(exact, pty);
  scene(sink);
  const double before = threadMicroseconds();
  sink.flush();
  const double spent = threadMicroseconds() - before;
  std::string frame = sink.drain();
  if (!bytes.empty() && frame != bytes) throw std::runtime_error("a frame changed between rounds");
  bytes = std::move(frame);
  return spent;
}

// Rounds of both sides in turn, to tmpfs and to a pty: a fresh sink each, the scene set
// up, the flush timed.
void measure(const Scene& s, bool exact, int rounds, Measured& ours, Measured& peer) {
  std::vector<double> times[4];  // ours to tmpfs, peer to tmpfs, ours to a pty, peer to a pty
  for (int round = 0; round < rounds; ++round) {
    for (const bool pty : {false, true}) {
      times[pty * 2].push_back(timedRound(s.ours, exact, pty, pty ? ours.bytes : ours.fileBytes));
      times[pty * 2 + 1].push_back(
          timedRound(s.peer, exact, pty, pty ? peer.bytes : peer.fileBytes));
    }
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  ours.file = median(times[0]);
  peer.file = median(times[1]);
  ours.pty = median(times[2]);
  peer.pty = median(times[3]);
}

// Control bytes shown as \xNN, so a frame reads on one line.
std::string visible(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

}  // namespace

// --dump prints every counted frame of both sides. ROUNDS sets the rounds (default 201).
int main(int argc, char** argv) {
  const bool dump = argc > 1 && std::strcmp(argv[1], "--dump") == 0;
  const int rounds = std::getenv("ROUNDS") ? std::max(1, std::atoi(std::getenv("ROUNDS"))) : 201;
  std::setlocale(LC_ALL, "C.UTF-8");
  unsetenv("LINES");
  unsetenv("COLUMNS");
  const Scene scenesToRun[] = {
      {"first draw, coloured screen", firstDraw<OurSink>, firstDraw<CursesSink>, 0},
      {"first draw, dense screen", denseFirstDraw<OurSink>, denseFirstDraw<CursesSink>, 0},
      {"dense screen over another", denseOverDense<OurSink>, denseOverDense<CursesSink>, 0},
      {"repaint, coloured screen", fullRepaint<OurSink>, fullRepaint<CursesSink>, 0},
      {"repaint, dense screen", denseRepaint<OurSink>, denseRepaint<CursesSink>, 0},
      {"typed character at a prompt", typedCharacter<OurSink>, typedCharacter<CursesSink>, 4},
      {"new line scrolling the window", scrolledLine<OurSink>, scrolledLine<CursesSink>, 0},
      {"ten scattered cell changes", scatteredChanges<OurSink>, scatteredChanges<CursesSink>, 0},
      {"a clear", clearedScreen<OurSink>, clearedScreen<CursesSink>, 0},
  };
  bool held = true;
  std::printf("%-30s %-6s %6s %6s %6s %-5s | %-23s %6s | %-23s %6s | %s\n", "render scene",
              "colour", "bytes", "peer", "ratio", "goal", "cpu us to tmpfs: ours", "peer",
              "cpu us to a pty: ours", "peer", "verdict");
  for (const Scene& s : scenesToRun) {
    for (const bool exact : {false, true}) {
      Measured ours, peer;
      try {
        measure(s, exact, rounds, ours, peer);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", s.name, e.what());
        return 2;
      }
      const std::size_t bytes = ours.bytes.size(), peerBytes = peer.bytes.size();
      const bool bytesHeld = bytes <= peerBytes && (s.limit == 0 || bytes <= s.limit);
      const bool fileHeld = ours.file <= peer.file, ptyHeld = ours.pty <= peer.pty;
      held = held && bytesHeld && fileHeld && ptyHeld;
      const std::string bytesGoal = s.limit ? "<=1," + std::to_string(s.limit) : "<=1";
      std::string missed;
      for (const auto& [ok, what] :
           {std::pair{bytesHeld, "bytes"}, std::pair{fileHeld, "tmpfs"}, std::pair{ptyHeld, "pty"}})
        if (!ok) missed += missed.empty() ? what : std::string(", ") + what;
      std::printf(
          "%-30s %-6s %6zu %6zu %5.2fx %-5s | %8.1f %6.1f %5.2fx <=1 | %8.1f %6.1f %5.2fx <=1 | "
          "%s\n",
          s.name, exact ? "24-bit" : "16", bytes, peerBytes,
          static_cast<double>(bytes) / static_cast<double>(peerBytes), bytesGoal.c_str(), ours.file,
          peer.file, ours.file / peer.file, ours.pty, peer.pty, ours.pty / peer.pty,
          missed.empty() ? "held" : ("MISSED (" + missed + ")").c_str());
      if (dump)
        std::printf("  ncursesw: %s\n  ours:     %s\n", visible(peer.bytes).c_str(),
                    visible(ours.bytes).c_str());
    }
  }
  std::printf("%s\n", held ? "Every render scene holds its byte and CPU goals."
                           : "Some render goals are missed.");
  return held ? 0 : 1;
}
