// Terminal bytes: the same scenes drawn by our renderer and by ncursesw, the well-kept
// peer, on a pseudo-terminal of 80x25 with TERM=xterm-256color. Start-up bytes are not
// counted. Our screen's background is black, so the peer draws explicit black as well.
// Targets: ours at most the peer's in every scene, with 16 colours and with 24-bit colour,
// and a typed character at most 4 bytes.
#define NCURSES_WIDECHAR 1
#define NCURSES_NOMACROS 1  // clear(), scroll() and friends stay names of our own
#include <curses.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/scenes.hpp"
#include "console/platform/cp437.hpp"
#include "console/platform/render.hpp"

namespace {

using console::CursorShape;
using console::TextScreen;
using console::platform::Renderer;
using console::platform::TerminalFeatures;

class OurSink {
 public:
  explicit OurSink(TerminalFeatures features) : renderer_(features) {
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
  std::string flush() { return renderer_.frame(screen_); }

 private:
  Renderer renderer_;
  TextScreen screen_;
};

// ncursesw on the slave side of a pty; the bytes are read back from the master.
class CursesSink {
 public:
  CursesSink() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
      throw std::runtime_error("openpty");
    termios mode{};
    tcgetattr(slave_, &mode);
    cfmakeraw(&mode);  // bytes pass unchanged, as our terminal layer sets it
    tcsetattr(slave_, TCSANOW, &mode);
    out_ = fdopen(dup(slave_), "w");
    in_ = fdopen(dup(slave_), "r");
    screen_ = newterm("xterm-256color", out_, in_);
    if (!screen_) throw std::runtime_error("newterm");
    set_term(screen_);
    raw();
    noecho();
    nonl();
    start_color();
    for (int bg = 0; bg < 8; ++bg)
      for (int fg = 0; fg < 16; ++fg)
        init_pair(static_cast<short>(pair(fg | bg << 4)), colour(fg), colour(bg));
    wbkgdset(stdscr, static_cast<chtype>(COLOR_PAIR(pair(7))) | ' ');
    curs_set(0);
    leaveok(stdscr, TRUE);
    scrollok(stdscr, TRUE);
    wsetscrreg(stdscr, 0, 23);
    drain();  // start-up bytes are not counted
  }
  ~CursesSink() {
    endwin();
    delscreen(screen_);
    std::fclose(out_);
    std::fclose(in_);
    close(slave_);
    close(master_);
  }
  void put(int row, int column, const std::string& bytes, int attribute) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      wchar_t text[2] = {
          static_cast<wchar_t>(console::platform::codePoint(static_cast<std::uint8_t>(bytes[i]))),
          0};
      cchar_t cell;
      setcchar(&cell, text, attribute & 0x80 ? A_BLINK : A_NORMAL,
               static_cast<short>(pair(attribute & 0x7F)), nullptr);
      placeCell(row, column + static_cast<int>(i), cell);
    }
  }
  void scrollWindow() {
    wscrl(stdscr, 1);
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
  std::string flush() {
    wrefresh(stdscr);
    return drain();
  }

 private:
  static int pair(int attribute) { return 1 + attribute; }
  static short colour(int pc) {
    static const short ansi[] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                 COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    return static_cast<short>(ansi[pc & 7] + (pc & 8));
  }
  static void placeCell(int row, int column, const cchar_t& cell) {
    mvwadd_wch(stdscr, row - 1, column - 1, &cell);
  }
  // Everything the peer wrote since the last call, up to a marker we write after it.
  std::string drain() {
    std::fflush(out_);
    static const std::string marker = "\x01\x02<end of frame>\x02\x01";
    if (write(slave_, marker.data(), marker.size()) != static_cast<ssize_t>(marker.size()))
      throw std::runtime_error("write");
    for (;;) {
      const std::size_t at = pending_.find(marker);
      if (at != std::string::npos) {
        std::string frame = pending_.substr(0, at);
        pending_.erase(0, at + marker.size());
        return frame;
      }
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) throw std::runtime_error("the pty went quiet");
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) throw std::runtime_error("read");
      pending_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  int master_ = -1, slave_ = -1;
  FILE* out_ = nullptr;
  FILE* in_ = nullptr;
  SCREEN* screen_ = nullptr;
  std::string pending_;
};

// A scene: set-up steps (their frames not counted), then the step that is counted.
template <class Sink>
std::string firstDraw(Sink& sink) {
  scenes::colouredScreen(sink);
  return sink.flush();
}
template <class Sink>
std::string typedCharacter(Sink& sink) {
  // The prompt is printed after the screen, as a program asks, and waits at its end.
  scenes::colouredScreen(sink);
  sink.flush();
  sink.put(12, 1, "Weekly salary? ", 7);
  sink.cursor(CursorShape::Underline, 12, 16);
  sink.flush();
  sink.put(12, 16, "1", 7);
  sink.cursor(CursorShape::Underline, 12, 17);
  return sink.flush();
}
template <class Sink>
std::string scrolledLine(Sink& sink) {
  scenes::printedLines(sink);
  sink.flush();
  sink.scrollWindow();
  return sink.flush();
}
template <class Sink>
std::string scatteredChanges(Sink& sink) {
  scenes::colouredScreen(sink);
  sink.flush();
  for (const auto& c : scenes::scattered)
    sink.put(c.row, c.column, std::string(1, c.character), c.attribute);
  return sink.flush();
}
template <class Sink>
std::string clearedScreen(Sink& sink) {
  scenes::colouredScreen(sink);
  sink.flush();
  sink.clear(7);
  return sink.flush();
}

struct Scene {
  const char* name;
  std::string (*ours)(OurSink&);
  std::string (*peer)(CursesSink&);
  std::size_t limit;  // an absolute target besides the peer's figure, 0 for none
};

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

// --dump prints every counted frame of both sides.
int main(int argc, char** argv) {
  const bool dump = argc > 1 && std::strcmp(argv[1], "--dump") == 0;
  std::setlocale(LC_ALL, "C.UTF-8");
  setenv("TERM", "xterm-256color", 1);
  unsetenv("LINES");
  unsetenv("COLUMNS");
  const Scene scenesToRun[] = {
      {"first draw of a full coloured screen", firstDraw<OurSink>, firstDraw<CursesSink>, 0},
      {"one typed character at a prompt", typedCharacter<OurSink>, typedCharacter<CursesSink>, 4},
      {"one new line scrolling the window", scrolledLine<OurSink>, scrolledLine<CursesSink>, 0},
      {"ten scattered cell changes", scatteredChanges<OurSink>, scatteredChanges<CursesSink>, 0},
      {"a clear", clearedScreen<OurSink>, clearedScreen<CursesSink>, 0},
  };
  TerminalFeatures exact;
  exact.trueColor = true;
  bool held = true;
  std::printf("%-40s %9s %9s %9s  %s\n", "terminal bytes", "ncursesw", "ours", "ours-24b",
              "target");
  for (const Scene& s : scenesToRun) {
    std::string peerBytes;
    try {
      CursesSink sink;
      peerBytes = s.peer(sink);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ncursesw: %s\n", e.what());
      return 2;
    }
    OurSink ours16({});
    OurSink ours24(exact);
    const std::string ourBytes = s.ours(ours16);
    const std::string ourBytes24 = s.ours(ours24);
    const std::size_t peer = peerBytes.size();
    const std::size_t ours = ourBytes.size();
    const std::size_t ours24bit = ourBytes24.size();
    // Both colour depths are held to the targets.
    const bool ok = ours <= peer && ours24bit <= peer &&
                    (s.limit == 0 || (ours <= s.limit && ours24bit <= s.limit));
    held = held && ok;
    std::string target = "<= ncursesw";
    if (s.limit) target += " and <= " + std::to_string(s.limit);
    std::printf("%-40s %9zu %9zu %9zu  %s: %s\n", s.name, peer, ours, ours24bit, target.c_str(),
                ok ? "held" : "MISSED");
    if (dump)
      std::printf("  ncursesw: %s\n  ours:     %s\n  ours-24b: %s\n", visible(peerBytes).c_str(),
                  visible(ourBytes).c_str(), visible(ourBytes24).c_str());
  }
  std::printf("%s\n", held ? "All byte targets hold." : "Some byte targets are missed.");
  return held ? 0 : 1;
}
