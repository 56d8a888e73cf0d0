#include "console/screen.hpp"

#include <charconv>
#include <cmath>
#include <memory>

#include "console/session.hpp"
#include "console/state.hpp"

namespace console {

// ---- The model ----

std::string TextScreen::rowText(int row, bool trimmed) const {
  std::string text;
  text.reserve(screenColumns);
  for (int c = 1; c <= screenColumns; ++c) text += static_cast<char>(cell(row, c).character);
  if (trimmed) {
    const auto last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
  }
  return text;
}

std::string TextScreen::dump() const {
  std::string text;
  for (int r = 1; r <= screenRows; ++r) {
    text += rowText(r, true);
    text += '\n';
  }
  return text;
}

void TextScreen::putCharacter(std::uint8_t character, std::uint8_t attribute) {
  if (cursorColumn_ > width_) newLine(attribute);
  cell(cursorRow_, cursorColumn_) = Cell{character, attribute};
  ++cursorColumn_;
  ++changeCount_;
}

void TextScreen::newLine(std::uint8_t attribute) {
  cursorColumn_ = 1;
  if (cursorRow_ >= windowBottom) {
    scrollWindow(attribute);
    cursorRow_ = windowBottom;
  } else {
    ++cursorRow_;
  }
}

void TextScreen::scrollWindow(std::uint8_t attribute) {
  for (int r = 1; r < windowBottom; ++r)
    for (int c = 1; c <= screenColumns; ++c) cell(r, c) = cell(r + 1, c);
  for (int c = 1; c <= screenColumns; ++c) cell(windowBottom, c) = Cell{32, attribute};
  ++scrollCount_;
  ++changeCount_;
}

void TextScreen::clear(std::uint8_t attribute) {
  cells_.fill(Cell{32, attribute});
  cursorRow_ = 1;
  cursorColumn_ = 1;
  ++changeCount_;
}

namespace detail {

namespace {
struct Runtime {
  ConsoleState state;
  Session session;
};
std::unique_ptr<Runtime>& runtime() {
  static std::unique_ptr<Runtime> r = std::make_unique<Runtime>();
  return r;
}
}  // namespace

ConsoleState& state() { return runtime()->state; }
Session& session() { return runtime()->session; }

void screenPutCharacter(std::uint8_t character) {
  state().screen.putCharacter(character, state().attribute);
  session().tick();
}

void screenNewLine() {
  state().screen.newLine(state().attribute);
  session().tick();
}

namespace {

// The column of the screen channel counted from 0 (80 while a break is pending).
int screenColumn() { return state().screen.cursorColumn() - 1; }

void printOnScreen(const Text& itemText, PrintEnd end, bool fit) {
  const int width = state().screen.width();
  const int length = static_cast<int>(itemText.size());
  if (fit && screenColumn() > 0 && length > width - screenColumn()) screenNewLine();
  for (unsigned char c : itemText) screenPutCharacter(c);
  switch (end) {
    case PrintEnd::Stay: break;
    case PrintEnd::NextZone: {
      const int c = screenColumn();
      const int s = zoneWidth - c % zoneWidth;
      if (width - c >= s + zoneWidth) {
        for (int i = 0; i < s; ++i) screenPutCharacter(' ');
      } else if (c != 0) {
        screenNewLine();
      }
      break;
    }
    case PrintEnd::NewLine: screenNewLine(); break;
  }
}

}  // namespace

void printOnChannel(const Text& itemText, PrintEnd end, bool fit) {
  if (state().printerSelected) {
    printOnPrinter(itemText, end, fit);
    if (end == PrintEnd::NewLine) state().printerSelected = false;
  } else {
    printOnScreen(itemText, end, fit);
  }
}

[[noreturn]] void exitProgram() {
  detail::ConsoleState& s = state();
  if (!s.ending) {
    // A file that cannot be written out at the end still gets its report.
    closeFiles();
    closePrinter();
    s.ending = true;
  }
  session().finish();
  throw ProgramExit{};
}

}  // namespace detail

using detail::session;
using detail::state;

const TextScreen& textScreen() { return state().screen; }

void startProgram(const Text& moduleName) {
  detail::runtime() = std::make_unique<detail::Runtime>();
  Text name = moduleName.substr(0, 8);
  name.resize(8, ' ');
  state().moduleName = name;
  detail::resetPrinter();
  detail::resetGenerator();
  detail::resetFiles();
  detail::resetGraphics();
  session().begin();
}

void endProgram() { detail::exitProgram(); }

void clearScreen() {
  if (detail::clearPixelScreenIfShown()) return;
  session().screenReplaced();
  state().screen.clear(state().attribute);
  // A flush point: a program may clear the screen and then compute for a while
  // without printing (a timing loop), and the screen must show blank meanwhile.
  session().flush();
}

void setColor(Number foreground) {
  const int f = toIndex(foreground, 0, 31);
  detail::ConsoleState& s = state();
  s.foreground = f;
  s.attribute = static_cast<std::uint8_t>(((s.background & 7) << 4) | (f & 15) | (f >= 16 ? 128 : 0));
}

void moveCursor(Number row, Number column) {
  const int r = toIndex(row, 1, screenRows);
  const int c = toIndex(column, 1, state().screen.width());
  state().screen.setCursor(r, c);
  state().screen.touch();
}

void setWidth(Number columns) {
  const int width = toIndex(columns, 1, 255);
  if (width != 40 && width != 80) fatalError(5);
  TextScreen& screen = state().screen;
  if (screen.width() == width) return;
  session().screenReplaced();
  screen.clear(state().attribute);
  screen.setWidth(width);
  session().tick();
}

void printItem(const Text& item, PrintEnd end) { detail::printOnChannel(item, end, true); }
void printItem(const char* item, PrintEnd end) { printItem(Text(item), end); }
void printItem(Number item, PrintEnd end) {
  detail::printOnChannel(formatNumber(item) + ' ', end, true);
}

Text formatNumber(Number value) {
  const float v = value.value();
  if (v == 0.0f) return " 0";
  Text text(1, v < 0 ? '-' : ' ');
  // The exact decimal digits to 16 significant places, then cut to 7 by the 8th.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer,
                                    std::fabs(static_cast<double>(v)),
                                    std::chars_format::scientific, 15);
  const std::string_view s(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::string digits;
  for (char c : s.substr(0, s.find('e')))
    if (c != '.') digits += c;
  int exponent = 0;  // of the first digit
  std::size_t at = s.find('e') + 1;
  if (s[at] == '+') ++at;  // from_chars takes a minus sign only
  std::from_chars(s.data() + at, s.data() + s.size(), exponent);
  std::string kept = digits.substr(0, 7);
  if (digits[7] >= '5') {
    int i = 6;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      kept.insert(kept.begin(), '1');
      kept.pop_back();
      ++exponent;
    } else {
      ++kept[static_cast<std::size_t>(i)];
    }
  }
  kept.erase(kept.find_last_not_of('0') + 1);
  const int n = static_cast<int>(kept.size());
  const int e = exponent - (n - 1);  // |v| rounds to kept x 10^e
  const int p = n + e;               // digits before the decimal point
  if (e >= -7 && e <= 7 && p <= 7) {
    if (p >= 1) {
      std::string whole = kept.substr(0, static_cast<std::size_t>(std::min(p, n)));
      whole.resize(static_cast<std::size_t>(p), '0');
      text += whole;
      if (n > p) text += '.' + kept.substr(static_cast<std::size_t>(p));
    } else {
      text += '.' + std::string(static_cast<std::size_t>(-p), '0') + kept;
    }
  } else {
    text += kept[0];
    if (n > 1) text += '.' + kept.substr(1);
    const int shown = p - 1;
    text += shown >= 0 ? "E+" : "E-";
    const int magnitude = std::abs(shown);
    if (magnitude < 10) text += '0';
    text += std::to_string(magnitude);
  }
  return text;
}

int run(void (*routine)()) {
  try {
    routine();
    detail::exitProgram();
  } catch (const detail::ProgramExit&) {
    return 0;
  } catch (...) {
    session().finish();
    throw;
  }
}

}  // namespace console
