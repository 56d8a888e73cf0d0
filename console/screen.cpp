#include "console/screen.hpp"

#include <algorithm>

#include "console/decimal.hpp"
#include "console/ending.hpp"
#include "console/graphics.hpp"
#include "console/print_item.hpp"
#include "console/printer.hpp"
#include "console/screen_writes.hpp"
#include "console/state.hpp"

namespace console {

using detail::act;
using detail::session;
using detail::state;

const TextScreen& textScreen() { return state().screen; }

void startProgram(const Text& moduleName) {
  detail::startConsole(moduleName);
  detail::armSignalEnds();
  Text name = state().moduleName;
  name.erase(name.find_last_not_of(' ') + 1);
  act(session().begin(name));
}

void endProgram() { detail::exitProgram(); }

int run(void (*routine)()) { return detail::runToTheEnd(routine); }

void clearScreen() {
  if (detail::clearPixelScreenIfShown()) return;
  act(session().screenReplaced());
  detail::screenClear();
  // Sent with the redraw that follows at the next flush point; a program that computes
  // for a while without printing (a timing loop) reaches one at its first clock reading.
  session().clearPending();
}

void setColor(Number foreground) {
  const int f = toIndex(foreground, 0, 31);
  // The background stays black: no statement of the suite sets another.
  state().attribute = static_cast<std::uint8_t>((f & 15) | (f >= 16 ? 128 : 0));
}

void moveCursor(Number row, Number column) {
  const int r = toIndex(row, 1, screenRows);
  const int c = toIndex(column, 1, state().screen.width());
  detail::screenSetCursor(r, c);
}

void setWidth(Number columns) {
  const int width = toIndex(columns, 1, 255);
  if (width != 40 && width != 80) fatalError(5);
  if (state().screen.width() == width) return;
  act(session().screenReplaced());
  detail::screenSetWidth(width);
  act(session().tick());
}

void printItem(const Text& item, PrintEnd end) {
  detail::placeItem(detail::statementChannel(), item, end, true);
  // Long runs of output are shown a few times a second.
  act(session().tick());
}
void printItem(const char* item, PrintEnd end) { printItem(Text(item), end); }
void printItem(Number item, PrintEnd end) { printItem(formatNumber(item) + ' ', end); }

Text formatNumber(Number value) {
  const float v = value.value();
  if (v == 0.0f) return " 0";
  Text text(1, v < 0 ? '-' : ' ');
  // Seven significant digits, rounded by the eighth.
  const detail::Expansion x = detail::expand(v);
  std::string kept = detail::roundedDigits(x, x.exponent, x.exponent - 6);
  int exponent = x.exponent;  // of the first kept digit
  if (kept.size() > 7) {      // carried into a new first digit: the last one goes
    kept.pop_back();
    ++exponent;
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
    text += detail::exponentText(p - 1);
  }
  return text;
}

}  // namespace console
