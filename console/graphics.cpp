#include "console/graphics.hpp"

#include <algorithm>
#include <iterator>

#include "console/ending.hpp"
#include "console/printer.hpp"
#include "console/screen_writes.hpp"
#include "console/state.hpp"

namespace console {

namespace {

detail::Graphics& graphics() { return detail::state().graphics; }

// The line of a move: both end points and every pixel between, cut at the edges.
void drawLine(PixelScreen& s, int x0, int y0, int sx, int sy, int length) {
  int first = 0, last = length;
  auto clip = [&](int start, int step, int limit) {
    if (step == 0) {
      if (start < 0 || start > limit) last = -1;
      return;
    }
    // start + i * step within [0, limit]
    int lo = step > 0 ? -start : start - limit;
    int hi = step > 0 ? limit - start : start;
    first = std::max(first, lo);
    last = std::min(last, hi);
  };
  clip(x0, sx, pixelWidth - 1);
  clip(y0, sy, pixelHeight - 1);
  const auto colour = static_cast<std::uint8_t>(s.colour);
  for (int i = first; i <= last; ++i)
    s.pixels[static_cast<std::size_t>((y0 + i * sy) * pixelWidth + (x0 + i * sx))] = colour;
  if (first <= last) ++s.changes;
}

void move(PixelScreen& s, int n, int ux, int uy) {
  const int dx = n * ux, dy = n * uy;
  if (!s.noDraw) {
    const int sign = n < 0 ? -1 : 1;
    drawLine(s, s.penX, s.penY, ux * sign, uy * sign, n < 0 ? -n : n);
  }
  // The pen keeps its 16-bit place on or off the screen; past the range it wraps.
  s.penX = static_cast<std::int16_t>(static_cast<std::uint16_t>(s.penX + dx));
  s.penY = static_cast<std::int16_t>(static_cast<std::uint16_t>(s.penY + dy));
  s.noDraw = false;
}

// The moves, each a letter and its unit step on the screen (y grows downwards): up,
// down, left, right, then the diagonals clockwise from up and right.
struct Direction {
  char letter;
  int x, y;
};
constexpr Direction directions[] = {{'U', 0, -1}, {'D', 0, 1}, {'L', -1, 0}, {'R', 1, 0},
                                    {'E', 1, -1}, {'F', 1, 1}, {'G', -1, 1}, {'H', -1, -1}};

// Blanks and tabs between commands and inside their numbers are passed over.
bool isSpacing(char c) { return c == ' ' || c == '\t'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the command's number at `at`; false when none is given (the number is 1).
bool readNumber(const Text& text, std::size_t& at, int& number) {
  while (at < text.size() && isSpacing(text[at])) ++at;
  number = 1;
  if (at == text.size() || isLetter(text[at])) return false;
  bool negative = false;
  if (text[at] == '+') {
    ++at;
  } else if (text[at] == '-') {
    negative = true;
    ++at;
  }
  int value = 0, digits = 0;
  for (;;) {
    while (at < text.size() && isSpacing(text[at])) ++at;
    if (at == text.size() || !isDigit(text[at])) break;
    value = value * 10 + (text[at] - '0');
    ++at;
    // Five digits are the most a number has: after the fifth the commands must end.
    if (++digits == 5) {
      if (at < text.size()) fatalError(5);
      break;
    }
  }
  if (at < text.size() && text[at] == ';') ++at;
  number = static_cast<std::int16_t>(static_cast<std::uint16_t>(negative ? -value : value));
  return true;
}

}  // namespace

namespace detail {

bool clearPixelScreenIfShown() {
  Graphics& g = state().graphics;
  if (g.mode != 1) return false;
  g.screen.clear();
  screenClear();
  return true;
}

}  // namespace detail

void setScreenMode(Number mode) { setScreenMode(mode, 0); }

void setScreenMode(Number mode, Number colourSwitch) {
  const int m = toIndex(mode, 0, 1);
  static_cast<void>(toInteger16(colourSwitch));
  detail::Graphics& g = graphics();
  detail::Session& session = detail::session();
  if (m == g.mode) return;
  if (m == 1) {
    if (!session.outputIsTerminal()) fatalError(5);
    g.screen.clear();
    detail::screenSetWidth(40);
    g.mode = 1;
    session.showPixels();
  } else {
    // The text screen comes back cleared, still 40 columns wide.
    detail::act(session.showText());
    g.mode = 0;
    g.screen.clear();
    detail::screenClear();
  }
}

void drawCommands(const Text& commands) {
  detail::Graphics& g = graphics();
  if (g.mode != 1) fatalError(5);
  PixelScreen& s = g.screen;
  s.noDraw = false;
  std::size_t at = 0;
  for (;;) {
    while (at < commands.size() && isSpacing(commands[at])) ++at;
    if (at == commands.size()) break;
    char letter = commands[at++];
    if (letter >= 'a' && letter <= 'z') letter = static_cast<char>(letter - 'a' + 'A');
    int n = 1;
    switch (letter) {
      case 'C':  // colour: the low 8 bits, above 3 is 3
        if (!readNumber(commands, at, n)) fatalError(5);
        s.colour = std::min(n & 0xFF, 3);
        break;
      case 'B': s.noDraw = true; break;  // no draw for the next move
      default: {
        const Direction* d = std::find_if(std::begin(directions), std::end(directions),
                                          [&](const Direction& e) { return e.letter == letter; });
        if (d == std::end(directions)) fatalError(5);
        readNumber(commands, at, n);
        move(s, n, d->x, d->y);
      }
    }
  }
  s.noDraw = false;
}

const PixelScreen& pixelScreen() { return graphics().screen; }
int screenMode() { return graphics().mode; }

}  // namespace console
