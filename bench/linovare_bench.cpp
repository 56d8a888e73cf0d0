// LINOVARE and the pixel presenters: bytes a 2-pixel stroke costs in each presenter,
// strokes per second with keys arriving faster than frames, and what the sketch loop
// costs while it waits for a key on a real pseudo-terminal.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "console/graphics.hpp"
#include "console/platform/present.hpp"
#include "console/testing/program.hpp"
#include "linovare/linovare.hpp"
#include "tests/support/answers.hpp"

namespace {

using console::platform::Picture;
using console::platform::PixelArea;
using console::platform::PixelGeometry;
using console::platform::PixelMethod;
using console::platform::PixelPresenter;
using console::platform::TerminalFeatures;

// Walks the pen in 2-pixel strokes along the rows, right, down, left, down, as held
// keys do; every lap of the whole screen draws in the next colour, so each stroke
// changes what is shown.
struct Walker {
  int x = 0, y = 0, dx = 1, lap = 0;
  void stroke(Picture& p) {
    const auto colour = static_cast<std::uint8_t>(1 + lap % 3);
    for (int i = 1; i <= 2; ++i) {
      if (x + dx < 0 || x + dx >= 320) {
        dx = -dx;
        if ((y += 8) >= 200) {
          y = 0;
          ++lap;
        }
      } else {
        x += dx;
      }
      p[static_cast<std::size_t>(y * 320 + x)] = colour;
    }
  }
};

void bytesPerStroke(benchmark::State& state, TerminalFeatures features, PixelGeometry geometry) {
  PixelPresenter presenter(features);
  Picture picture{};
  presenter.frame(picture, true, geometry);
  Walker walker;
  std::size_t bytes = 0, strokes = 0, most = 0;
  for (auto _ : state) {
    walker.stroke(picture);
    const std::string frame = presenter.frame(picture, false, geometry);
    bytes += frame.size();
    most = std::max(most, frame.size());
    ++strokes;
    benchmark::DoNotOptimize(frame.data());
  }
  state.counters["bytes_per_stroke"] = static_cast<double>(bytes) / static_cast<double>(strokes);
  state.counters["most_bytes"] = static_cast<double>(most);
}

// A terminal that offers one of the features.
TerminalFeatures offering(bool TerminalFeatures::*feature) {
  TerminalFeatures f;
  f.*feature = true;
  return f;
}

void mosaicStroke(benchmark::State& state) { bytesPerStroke(state, {}, {80, 25, 0, 0}); }
void mosaicStrokeTrueColor(benchmark::State& state) {
  bytesPerStroke(state, offering(&TerminalFeatures::trueColor), {80, 25, 0, 0});
}
void sixelStroke(benchmark::State& state) {
  bytesPerStroke(state, offering(&TerminalFeatures::sixel), {80, 25, 8, 16});
}
void kittyStroke(benchmark::State& state) {
  bytesPerStroke(state, offering(&TerminalFeatures::kittyGraphics), {80, 25, 8, 16});
}
// A terminal that tells no cell size: the picture at scale 1 from the top-left corner.
void sixelStrokeNoCellSize(benchmark::State& state) {
  bytesPerStroke(state, offering(&TerminalFeatures::sixel), {80, 25, 0, 0});
}
void kittyStrokeNoCellSize(benchmark::State& state) {
  bytesPerStroke(state, offering(&TerminalFeatures::kittyGraphics), {80, 25, 0, 0});
}

// ---- 100,000 strokes at 80x25 (cells of 8x16 pixels) ----

std::size_t decimalDigits(int n) { return std::to_string(n).size(); }

// The fewest bytes a sixel patch of the form we send can have that shows the whole
// cells `area` (of the image scaled by k) as the picture has them, every pixel set, as a
// terminal that keeps sixels per cell needs: the cursor placed, the introducer and the
// raster attributes, a definition of each colour shown, and in each band of six rows a
// selection of each colour it holds, with at least one sixel and a "$" between them, a
// "-" between bands, and the terminator. `strokeOnly` counts only the pixels that
// changed, as a patch needs at least even where the rest of its cells stays.
std::size_t leastSixelPatch(const Picture& before, const Picture& after, int k,
                            const console::platform::PixelArea& area, bool strokeOnly) {
  const int row = area.y0 / 16 + 1, column = area.x0 / 8 + 1;
  std::size_t size = 3 + (row != 1 ? decimalDigits(row) : 0) +
                     (column != 1 ? 1 + decimalDigits(column) : 0);  // CUP
  size += 8 + 2;                                                     // ESC P 0;1;0 q, ST
  size += 5 + decimalDigits(area.x1 - area.x0) + decimalDigits(area.y1 - area.y0);
  bool defined[4] = {};
  int bands = 0;
  for (int band = area.y0; band < area.y1; band += 6, ++bands) {
    bool in[4] = {};
    for (int y = band; y < std::min(band + 6, area.y1); ++y)
      for (int x = area.x0; x < area.x1; ++x) {
        const std::size_t i = static_cast<std::size_t>(y / k * 320 + x / k);
        if (!strokeOnly || before[i] != after[i]) in[after[i]] = true;
      }
    int colours = 0;
    for (int c = 0; c < 4; ++c) {
      if (!in[c]) continue;
      ++colours;
      size += 3;  // #c and a sixel
      if (!defined[c]) {
        const auto& rgb = console::platform::pixelPalette[static_cast<std::size_t>(c)];
        size += 5 + decimalDigits(rgb.r * 100 / 255) + decimalDigits(rgb.g * 100 / 255) +
                decimalDigits(rgb.b * 100 / 255);
        defined[c] = true;
      }
    }
    if (colours > 1) size += static_cast<std::size_t>(colours - 1);  // $
  }
  return size + static_cast<std::size_t>(std::max(bands - 1, 0));  // -
}

// Bytes per stroke over 100,000 strokes of the walker, in three stretches: the first
// 1,000, up to 10,000, and the last 10,000. For sixel, each against the least patch of
// the same whole cells; goal: at most twice that in every stretch. For kitty, whose folds
// send the whole picture anew now and then, each fold is spread over the strokes since
// the one before, whose patches it folds; goal: the last stretch no dearer per stroke
// than the first.
void strokes100k(benchmark::State& state, bool TerminalFeatures::*feature) {
  const PixelGeometry geometry{80, 25, 8, 16};
  const bool sixel = feature == &TerminalFeatures::sixel;
  for (auto _ : state) {
    PixelPresenter presenter(offering(feature));
    Picture picture{};
    presenter.frame(picture, true, geometry);
    const int k = presenter.scale();
    const std::string whole =
        ",s=" + std::to_string(320 * k) + ",v=" + std::to_string(200 * k) + ",";
    Walker walker;
    constexpr int strokes = 100000;
    constexpr int ends[3] = {1000, 10000, strokes};
    constexpr int starts[3] = {0, 1000, 90000};
    std::vector<double> sent(strokes), least(strokes), strokeOnly(strokes);
    int lastFold = -1;
    for (int i = 0; i < strokes; ++i) {
      const Picture before = picture;
      walker.stroke(picture);
      const std::string frame = presenter.frame(picture, false, geometry);
      if (!sixel && frame.find(whole) != std::string::npos) {
        for (int j = lastFold + 1; j <= i; ++j)
          sent[static_cast<std::size_t>(j)] += static_cast<double>(frame.size()) / (i - lastFold);
        lastFold = i;
        continue;
      }
      sent[static_cast<std::size_t>(i)] += static_cast<double>(frame.size());
      if (!sixel) continue;
      PixelArea box{320, 200, 0, 0};
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
          if (before[static_cast<std::size_t>(y * 320 + x)] !=
              picture[static_cast<std::size_t>(y * 320 + x)])
            box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1),
                   std::max(box.y1, y + 1)};
      const PixelArea cells{box.x0 * k / 8 * 8, box.y0 * k / 16 * 16,
                            std::min((box.x1 * k + 7) / 8 * 8, 320 * k),
                            std::min((box.y1 * k + 15) / 16 * 16, 200 * k)};
      least[static_cast<std::size_t>(i)] =
          static_cast<double>(leastSixelPatch(before, picture, k, cells, false));
      strokeOnly[static_cast<std::size_t>(i)] =
          static_cast<double>(leastSixelPatch(before, picture, k, cells, true));
    }
    double bytes[3] = {}, leastBytes[3] = {}, strokeOnlyBytes[3] = {};
    for (int s = 0; s < 3; ++s)
      for (int i = starts[s]; i < ends[s]; ++i) {
        bytes[s] += sent[static_cast<std::size_t>(i)];
        leastBytes[s] += least[static_cast<std::size_t>(i)];
        strokeOnlyBytes[s] += strokeOnly[static_cast<std::size_t>(i)];
      }
    const char* names[3] = {"first_1k", "1k_to_10k", "last_10k"};
    double worst = 0;
    for (int s = 0; s < 3; ++s) {
      const double inStretch = ends[s] - starts[s];
      state.counters[std::string(names[s]) + "_bytes"] = bytes[s] / inStretch;
      if (sixel) {
        state.counters[std::string(names[s]) + "_least"] = leastBytes[s] / inStretch;
        state.counters[std::string(names[s]) + "_stroke_only"] = strokeOnlyBytes[s] / inStretch;
        worst = std::max(worst, bytes[s] / leastBytes[s]);
      }
    }
    state.counters["scale"] = k;
    if (sixel) {
      state.counters["ratio"] = worst;
      state.counters["goal"] = 2;
      state.SetLabel(worst <= 2 ? "held (ratio to least <= 2 in every stretch)"
                                : "MISSED (ratio to least <= 2 in every stretch)");
    } else {
      const double growth = (bytes[2] / 10000) / (bytes[0] / 1000);
      state.counters["ratio"] = growth;
      state.counters["goal"] = 1;
      state.SetLabel(growth <= 1 ? "held (last 10k per stroke <= first 1k)"
                                 : "MISSED (last 10k per stroke <= first 1k)");
    }
  }
}
void sixelStrokes100k(benchmark::State& state) { strokes100k(state, &TerminalFeatures::sixel); }
void kittyStrokes100k(benchmark::State& state) {
  strokes100k(state, &TerminalFeatures::kittyGraphics);
}

// A sketch as LINOVARE draws one: a frame, its diagonals, a staircase and a spiral of
// 45-degree moves, in the three colours.
Picture drawnPicture() {
  Picture p{};
  auto line = [&p](int x, int y, int dx, int dy, int n, int colour) {
    for (int i = 0; i <= n; ++i) {
      const int px = x + i * dx, py = y + i * dy;
      if (px >= 0 && px < 320 && py >= 0 && py < 200)
        p[static_cast<std::size_t>(py * 320 + px)] = static_cast<std::uint8_t>(colour);
    }
  };
  line(10, 10, 1, 0, 300, 3), line(10, 190, 1, 0, 300, 3);
  line(10, 10, 0, 1, 180, 3), line(310, 10, 0, 1, 180, 3);
  line(10, 10, 1, 1, 180, 1), line(310, 10, -1, 1, 180, 1);
  for (int i = 0; i < 12; ++i)
    line(20 + 10 * i, 180 - 10 * i, 1, 0, 10, 2), line(30 + 10 * i, 180 - 10 * i, 0, -1, 10, 2);
  for (int i = 1, x = 220, y = 100; i < 16; ++i) {
    const int d = i * 4, s = i % 2 ? 1 : -1;
    line(x, y, s, s, d, 1 + i % 3);
    x += s * d, y += s * d;
    line(x, y, s, -s, d, 1 + i % 3);
    x += s * d, y -= s * d;
  }
  return p;
}

// kitty graphics against sixel in one window, where both draw at scale 2: the first
// frame of a blank picture (as LINOVARE starts) and of a drawn one (a resize), and a
// stroke's patch over the drawing. Targets: the first kitty frame at most 4 times the
// sixel one, a kitty patch at most 2 times the sixel patch. Folds of the kitty patches
// into the base are counted apart: kitty_bytes_per_stroke holds them, spread out.
void kittyAgainstSixel(benchmark::State& state) {
  const PixelGeometry window{100, 40, 8, 16};
  const TerminalFeatures kittyFeatures = offering(&TerminalFeatures::kittyGraphics);
  const TerminalFeatures sixelFeatures = offering(&TerminalFeatures::sixel);
  const Picture drawn = drawnPicture();
  for (auto _ : state) {
    PixelPresenter kitty(kittyFeatures), sixel(sixelFeatures);
    const Picture blank{};
    const double kittyBlank = static_cast<double>(kitty.frame(blank, true, window).size());
    const double sixelBlank = static_cast<double>(sixel.frame(blank, true, window).size());
    const double kittyDrawn = static_cast<double>(kitty.frame(drawn, true, window).size());
    const double sixelDrawn = static_cast<double>(sixel.frame(drawn, true, window).size());
    state.counters["scale_kitty"] = kitty.scale();
    state.counters["scale_sixel"] = sixel.scale();
    state.counters["kitty_first_blank"] = kittyBlank;
    state.counters["sixel_first_blank"] = sixelBlank;
    state.counters["kitty_first_drawn"] = kittyDrawn;
    state.counters["sixel_first_drawn"] = sixelDrawn;
    state.counters["first_ratio"] = std::max(kittyBlank / sixelBlank, kittyDrawn / sixelDrawn);
    Picture picture = drawn;
    const std::string whole = ",s=" + std::to_string(320 * kitty.scale()) +
                              ",v=" + std::to_string(200 * kitty.scale()) + ",";
    Walker walker;
    double kittyPatches = 0, sixelPatches = 0, kittyAll = 0;
    int patches = 0;
    constexpr int strokes = 2000;
    for (int i = 0; i < strokes; ++i) {
      walker.stroke(picture);
      const std::string k = kitty.frame(picture, false, window);
      const std::string s = sixel.frame(picture, false, window);
      kittyAll += static_cast<double>(k.size());
      // A fold sends the whole picture anew.
      if (k.find(whole) != std::string::npos) continue;
      kittyPatches += static_cast<double>(k.size());
      sixelPatches += static_cast<double>(s.size());
      ++patches;
    }
    state.counters["kitty_patch"] = kittyPatches / patches;
    state.counters["sixel_patch"] = sixelPatches / patches;
    state.counters["patch_ratio"] = kittyPatches / sixelPatches;
    state.counters["kitty_bytes_per_stroke"] = kittyAll / strokes;
    const bool held = state.counters["first_ratio"] <= 4 && state.counters["patch_ratio"] <= 2;
    state.SetLabel(held ? "targets held (first <= 4x, patch <= 2x)"
                        : "targets MISSED (first <= 4x, patch <= 2x)");
  }
}

// The time to make a first kitty frame of the drawn picture, at scale 2 and 4.
void kittyFirstFrame(benchmark::State& state) {
  const TerminalFeatures f = offering(&TerminalFeatures::kittyGraphics);
  const int k = static_cast<int>(state.range(0));
  const PixelGeometry window{80, 25, 4 * k, 8 * k};
  const Picture drawn = drawnPicture();
  PixelPresenter presenter(f);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = presenter.frame(drawn, true, window).size();
  state.counters["scale"] = presenter.scale();
  state.counters["bytes"] = static_cast<double>(bytes);
}

// The whole program in-process: every pass of the benchmark sends bursts of stroke
// keys, each arriving at once after a pause, as a key-repeat flood piles up while a
// frame is written. Each burst draws a new row: one Down, then 100 strokes across.
void sketchLoopFlood(benchmark::State& state) {
  constexpr int burst = 101;
  std::string right = "<down>", left = "<down>";
  for (int i = 1; i < burst; ++i) {
    right += "<right>";
    left += "<left>";
  }
  const std::string rightBytes = console::fake::keyBytes(right);
  const std::string leftBytes = console::fake::keyBytes(left);
  long long strokes = 0, frames = 0;
  for (auto _ : state) {
    auto& fake = console::fake::install();
    // Answered at once, so the keys typed ahead stay for the program.
    fake.terminal().answer = testing_support::answerAttributes("\x1b[?6c");
    fake.terminal().type("\r\r");
    int bursts = 0;
    int writesBefore = 0;
    fake.terminal().onWait = [&] {
      // The frame of a burst goes out after the poll that found no key: at the next wait.
      if (bursts > 1) frames += fake.terminal().writes - writesBefore;
      if (bursts == 20) {
        fake.terminal().type("q");
        return;
      }
      writesBefore = fake.terminal().writes;
      // The burst comes after a pause, so the poll before it finds no key.
      fake.terminal().input.push_back({bursts % 2 ? leftBytes : rightBytes, true});
      ++bursts;
      strokes += burst;
    };
    console::fake::runProgram(linovare::run);
  }
  state.counters["strokes_per_second"] =
      benchmark::Counter(static_cast<double>(strokes), benchmark::Counter::kIsRate);
  state.counters["frames_per_burst"] =
      static_cast<double>(frames) / (19.0 * static_cast<double>(state.iterations()));
}

// ---- The real binary on a pseudo-terminal ----

std::string linovarePath() {
  const auto self = std::filesystem::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "linovare" / "linovare").string();
}

long long cpuNanoseconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = -1;
  in >> ns;
  return ns;
}

// A program on a pseudo-terminal of 80x25 cells of 8x16 pixels whose other end answers
// the queries as a terminal of the given kind does: the device attributes (with sixel
// among them), and the kitty graphics query.
struct Pty {
  int master = -1;
  pid_t child = -1;
  std::string seen;
  PixelMethod offers = PixelMethod::Mosaic;
  int cpu = -1;  // the processor the program runs on, -1 for any

  bool start(const std::string& path) {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return false;
    const std::string slave = ptsname(master);
    child = fork();
    if (child == 0) {
      if (cpu >= 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        sched_setaffinity(0, sizeof one, &one);
      }
      setsid();
      const int s = open(slave.c_str(), O_RDWR);
      ioctl(s, TIOCSCTTY, 0);
      winsize ws{25, 80, 640, 400};
      ioctl(s, TIOCSWINSZ, &ws);
      dup2(s, 0);
      dup2(s, 1);
      dup2(s, 2);
      execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    return child > 0;
  }
  void answer(const std::string& query, const std::string& reply) {
    const std::size_t at = seen.find(query);
    if (at == std::string::npos) return;
    seen.replace(at, query.size(), "");
    send(reply);
  }
  // Reads what arrives within `ms`, answering the queries. Returns the bytes read.
  std::size_t pump(int ms) {
    std::size_t total = 0;
    pollfd p{master, POLLIN, 0};
    while (poll(&p, 1, ms) > 0) {
      char buffer[65536];
      const ssize_t n = read(master, buffer, sizeof buffer);
      if (n <= 0) break;
      seen.append(buffer, static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
      if (offers == PixelMethod::Kitty)
        answer("\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\", "\x1b_Gi=31;OK\x1b\\");
      answer("\x1b[c", offers == PixelMethod::Sixel ? "\x1b[?62;4c" : "\x1b[?62c");
      ms = std::min(ms, 20);
    }
    if (seen.size() > 4096) seen.erase(0, seen.size() - 256);
    return total;
  }
  bool waitFor(const std::string& text, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (seen.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      pump(50);
    }
    return true;
  }
  void send(const std::string& bytes) { (void)!write(master, bytes.data(), bytes.size()); }
  void stop() {
    if (child > 0) {
      send("q");
      pump(200);
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
    }
    if (master >= 0) close(master);
  }
};

// LINOVARE's sketch loop started on a pseudo-terminal, at its first picture.
bool startSketch(Pty& pty, benchmark::State& state) {
  const std::string path = linovarePath();
  if (access(path.c_str(), X_OK) != 0) {
    state.SkipWithError("the linovare binary is not built");
    return false;
  }
  if (!pty.start(path) || !pty.waitFor("Press ENTER to continue", 5000)) {
    state.SkipWithError("LINOVARE did not show its title");
    pty.stop();
    return false;
  }
  pty.send("\r");
  pty.waitFor("Press q to end the program.", 5000);
  pty.send("\r");
  pty.pump(300);  // the first picture
  return true;
}

// What LINOVARE costs while it waits for a key: its share of a core over five seconds.
// Goal: at most 1 percent, as a wait that leaves the processor idle.
void idleSketchLoop(benchmark::State& state) {
  for (auto _ : state) {
    Pty pty;
    if (!startSketch(pty, state)) return;
    const long long before = cpuNanoseconds(pty.child);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) pty.pump(500);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long long after = cpuNanoseconds(pty.child);
    const double percent = static_cast<double>(after - before) / 1e9 / seconds * 100.0;
    state.counters["idle_cpu_percent"] = percent;
    state.counters["goal"] = 1;
    state.SetLabel(percent <= 1 ? "held (percent <= goal)" : "MISSED (percent <= goal)");
    pty.stop();
  }
}

// The stroke keys of the drawing and whether each changes what the terminal shows:
// squares of 30 strokes a side, each square one diagonal stroke on from the last, drawn
// on a picture and a presenter of our own as LINOVARE draws them.
struct Stroke {
  std::string key;
  bool changes;
};
std::vector<Stroke> sketchStrokes(PixelMethod method, int count) {
  TerminalFeatures features;
  features.sixel = method == PixelMethod::Sixel;
  features.kittyGraphics = method == PixelMethod::Kitty;
  PixelPresenter presenter(features);
  const PixelGeometry geometry{80, 25, 8, 16};
  Picture picture{};
  presenter.frame(picture, true, geometry);
  struct Way {
    const char* key;
    int dx, dy, colour;
  };
  static const Way right{"\x1b[C", 1, 0, 2}, down{"\x1b[B", 0, 1, 1}, left{"\x1b[D", -1, 0, 2},
      up{"\x1b[A", 0, -1, 1}, diagonal{"\x1b[6~", 1, 1, 3};  // Page Down: down and right
  int x = 160, y = 100;
  std::vector<Stroke> strokes;
  for (int i = 0; static_cast<int>(strokes.size()) < count; ++i) {
    const int side = i % 121;
    const Way& way = side == 120 ? diagonal
                     : side < 30 ? right
                     : side < 60 ? down
                     : side < 90 ? left
                                 : up;
    // Both ends belong to the line: the pen's own pixel takes the stroke's colour too.
    for (int step = 0; step <= 2; ++step) {
      if (step > 0) x += way.dx, y += way.dy;
      if (x >= 0 && x < 320 && y >= 0 && y < 200)
        picture[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(way.colour);
    }
    strokes.push_back({way.key, !presenter.frame(picture, false, geometry).empty()});
  }
  return strokes;
}

std::string strokePeerPath() { return ZOL_STROKE_PEER; }

struct StrokeRun {
  double cpuPerKey = 0;   // microseconds
  double keyToFrame = 0;  // median microseconds, over the keys that change the screen
  int missing = 0;        // such keys whose frame did not come
};

// Sends the keys one at a time; a key that changes the screen is followed by the wait
// for its frame. The child's CPU time over all the keys, and the latencies. The child
// shares the processor of the benchmark's thread, so that handing a key over costs the
// same for every program measured, wherever the scheduler would have put it.
StrokeRun sendStrokes(Pty& pty, const std::vector<Stroke>& strokes) {
  std::vector<double> latencies;
  StrokeRun run;
  pty.pump(100);
  const long long before = cpuNanoseconds(pty.child);
  for (const Stroke& s : strokes) {
    const auto sent = std::chrono::steady_clock::now();
    pty.send(s.key);
    if (!s.changes) continue;
    pollfd p{pty.master, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) {
      ++run.missing;
      continue;
    }
    latencies.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - sent).count());
    pty.pump(0);
  }
  pty.pump(100);
  run.cpuPerKey = static_cast<double>(cpuNanoseconds(pty.child) - before) / 1e3 /
                  static_cast<double>(strokes.size());
  std::sort(latencies.begin(), latencies.end());
  run.keyToFrame = latencies.empty() ? 0 : latencies[latencies.size() / 2];
  return run;
}

// LINOVARE drawing on a terminal of each kind at 80x25, against the peer: a blocking
// read of each key and a 35-byte patch written back (stroke_peer.c), sent the same keys.
// The CPU time per stroke of the whole process, and the time from a key that changes
// the screen to the first byte of its frame. Goals: at most twice the peer's in both.
void sketchStrokes(benchmark::State& state) {
  const auto method = static_cast<PixelMethod>(state.range(0));
  const std::vector<Stroke> strokes = sketchStrokes(method, 1500);
  for (auto _ : state) {
    // Rounds of both in turn, the best of each kept: a machine busy with other work
    // slows single rounds.
    StrokeRun best, bestPeer;
    int missing = 0;
    cpu_set_t all, one;
    sched_getaffinity(0, sizeof all, &all);
    const int cpu = sched_getcpu();
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
    for (int round = 0; round < 3; ++round) {
      Pty ours;
      ours.offers = method;
      ours.cpu = cpu;
      if (!startSketch(ours, state)) {
        sched_setaffinity(0, sizeof all, &all);
        return;
      }
      const StrokeRun run = sendStrokes(ours, strokes);
      ours.stop();
      Pty peer;
      peer.cpu = cpu;
      if (!peer.start(strokePeerPath())) {
        state.SkipWithError("the peer did not start");
        sched_setaffinity(0, sizeof all, &all);
        return;
      }
      const StrokeRun peerRun = sendStrokes(peer, strokes);
      peer.stop();
      missing += run.missing + peerRun.missing;
      auto keep = [round](StrokeRun& kept, const StrokeRun& r) {
        if (round == 0 || r.cpuPerKey < kept.cpuPerKey) kept.cpuPerKey = r.cpuPerKey;
        if (round == 0 || r.keyToFrame < kept.keyToFrame) kept.keyToFrame = r.keyToFrame;
      };
      keep(best, run);
      keep(bestPeer, peerRun);
    }
    sched_setaffinity(0, sizeof all, &all);
    const double cpuRatio = best.cpuPerKey / bestPeer.cpuPerKey;
    const double latencyRatio = best.keyToFrame / bestPeer.keyToFrame;
    state.counters["cpu_us_per_stroke"] = best.cpuPerKey;
    state.counters["peer_cpu_us"] = bestPeer.cpuPerKey;
    state.counters["cpu_ratio"] = cpuRatio;
    state.counters["key_to_frame_us"] = best.keyToFrame;
    state.counters["peer_key_to_frame_us"] = bestPeer.keyToFrame;
    state.counters["key_to_frame_ratio"] = latencyRatio;
    state.counters["goal"] = 2;
    state.counters["frames_missing"] = missing;
    const bool held = cpuRatio <= 2 && latencyRatio <= 2 && missing == 0;
    state.SetLabel(held ? "held (both ratios <= goal, every frame came)"
                        : "MISSED (both ratios <= goal, every frame came)");
  }
}

}  // namespace

BENCHMARK(mosaicStroke);
BENCHMARK(mosaicStrokeTrueColor);
BENCHMARK(sixelStroke);
BENCHMARK(kittyStroke);
BENCHMARK(sixelStrokeNoCellSize);
BENCHMARK(kittyStrokeNoCellSize);
BENCHMARK(sixelStrokes100k)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(kittyStrokes100k)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(kittyAgainstSixel)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(kittyFirstFrame)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(sketchLoopFlood)->Unit(benchmark::kMillisecond);
BENCHMARK(idleSketchLoop)->Iterations(1)->Unit(benchmark::kSecond);
// 0 mosaic, 1 sixel, 2 kitty graphics.
BENCHMARK(sketchStrokes)
    ->Arg(static_cast<int>(PixelMethod::Mosaic))
    ->Arg(static_cast<int>(PixelMethod::Sixel))
    ->Arg(static_cast<int>(PixelMethod::Kitty))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
