// The pen commands on arbitrary command texts, held against a slow reference that
// follows the command language pixel by pixel: the same pixels, the same pen, and a
// failure (error 5) exactly where the reference meets one.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "console/graphics.hpp"
#include "console/screen.hpp"
#include "console/testing/program.hpp"
#include "fuzz_input.hpp"

namespace {

struct Reference {
  std::array<std::uint8_t, console::pixelWidth * console::pixelHeight> pixels{};
  int x = 160, y = 100, colour = 3;
  bool noDraw = false;
  bool failed = false;

  static bool blank(char c) { return c == ' ' || c == '\t'; }
  static bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
  static int wrap16(long v) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF));
  }

  void plot(long px, long py) {
    if (px >= 0 && px < console::pixelWidth && py >= 0 && py < console::pixelHeight)
      pixels[static_cast<std::size_t>(py * console::pixelWidth + px)] =
          static_cast<std::uint8_t>(colour);
  }

  // Returns false on error 5. `given` tells whether a number followed the letter.
  bool number(const std::string& t, std::size_t& i, long& n, bool& given) {
    while (i < t.size() && blank(t[i])) ++i;
    n = 1;
    given = false;
    if (i == t.size() || letter(t[i])) return true;
    given = true;
    bool negative = false;
    if (t[i] == '+')
      ++i;
    else if (t[i] == '-') {
      negative = true;
      ++i;
    }
    long value = 0;
    int digits = 0;
    for (;;) {
      while (i < t.size() && blank(t[i])) ++i;
      if (i == t.size() || t[i] < '0' || t[i] > '9') break;
      value = value * 10 + (t[i++] - '0');
      if (++digits == 5) {
        if (i < t.size()) return false;
        break;
      }
    }
    if (i < t.size() && t[i] == ';') ++i;
    n = wrap16(negative ? -value : value);
    return true;
  }

  void moveBy(long n, int ux, int uy) {
    if (!noDraw) {
      const long steps = n < 0 ? -n : n;
      const int sx = n < 0 ? -ux : ux, sy = n < 0 ? -uy : uy;
      for (long k = 0; k <= steps; ++k) plot(x + k * sx, y + k * sy);
    }
    x = wrap16(x + n * ux);
    y = wrap16(y + n * uy);
    noDraw = false;
  }

  void run(const std::string& t) {
    noDraw = false;
    for (std::size_t i = 0;;) {
      while (i < t.size() && blank(t[i])) ++i;
      if (i == t.size()) break;
      char c = t[i++];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      long n = 1;
      bool given = false;
      if (c == 'B') {
        noDraw = true;
        continue;
      }
      const std::string moves = "UDLREFGH";
      if (c != 'C' && moves.find(c) == std::string::npos) {
        failed = true;
        return;
      }
      if (!number(t, i, n, given)) {
        failed = true;
        return;
      }
      if (c == 'C') {
        if (!given) {
          failed = true;
          return;
        }
        const int low = static_cast<int>(n & 0xFF);
        colour = low > 3 ? 3 : low;
        continue;
      }
      static const int dx[] = {0, 0, -1, 1, 1, 1, -1, -1}, dy[] = {-1, 1, 0, 0, -1, 1, 1, -1};
      const std::size_t k = moves.find(c);
      moveBy(n, dx[k], dy[k]);
    }
    noDraw = false;
  }
};

std::vector<std::string> commandTexts;

// Whether a row of the text screen begins with the message, as the fatal error report
// writes it. Out of the coverage hooks and sanitizers: it reads 25 rows every run.
__attribute__((no_sanitize("coverage", "address", "undefined"), flatten)) bool reported(
    const char* message) {
  const console::TextScreen& s = console::textScreen();
  const int length = static_cast<int>(std::strlen(message));
  for (int r = 1; r <= console::screenRows; ++r) {
    int c = 0;
    while (c < length && s.cell(r, c + 1).character == static_cast<unsigned char>(message[c])) ++c;
    if (c == length) return true;
  }
  return false;
}

void routine() {
  console::startProgram("PENFUZZ");
  console::setScreenMode(1);
  console::clearScreen();
  for (const std::string& t : commandTexts) console::drawCommands(t);
  console::endProgram();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Command texts separated by newlines, one drawCommands call each.
  commandTexts.clear();
  std::string all(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0;;) {
    const std::size_t end = all.find('\n', start);
    commandTexts.push_back(
        all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }

  Reference ref;
  for (const std::string& t : commandTexts) {
    ref.run(t);
    if (ref.failed) break;
  }

  console::fake::FakePlatform& fake = console::fake::install();
  fake.terminal().inputTerminal = false;  // no key prompt after a failure
  // A window too small for the picture: the session draws nothing, and a run costs the
  // commands, not a frame of pixels or of the report.
  fake.terminal().size = {24, 79, 0, 0};
  console::fake::runProgram(routine);

  const bool failed = reported("Illegal function call");
  if (failed != ref.failed)
    fuzzing::fail(ref.failed ? "the reference failed, the library did not"
                             : "the library failed, the reference did not");
  const console::PixelScreen& s = console::pixelScreen();
  if (s.pixels != ref.pixels) {
    for (int y = 0; y < console::pixelHeight; ++y)
      for (int x = 0; x < console::pixelWidth; ++x)
        if (s.at(x, y) != ref.pixels[static_cast<std::size_t>(y * console::pixelWidth + x)])
          fuzzing::fail("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") differs");
  }
  if (s.penX != ref.x || s.penY != ref.y) fuzzing::fail("the pen stands elsewhere");
  if (s.colour != ref.colour) fuzzing::fail("the draw colour differs");
  return 0;
}
