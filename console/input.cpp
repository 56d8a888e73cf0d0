// Prompted input, the line editor, the key poll and the Text operations.
#include "console/input.hpp"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>

#include "console/platform/keys.hpp"
#include "console/platform/platform.hpp"
#include "console/printer.hpp"
#include "console/session.hpp"
#include "console/state.hpp"

namespace console {

using platform::Key;

// ---- Conversions of a typed line ----

namespace conversion {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' '; }

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// What the scan of a number found, before its value is judged.
struct Scanned {
  bool valid = true;
  bool whole = true;      // written without decimal point and exponent
  bool overflow = false;  // beyond the range of its form
  double integer = 0;     // the value of a whole number (exact up to 2^53)
  float value = 0;
};

// &H and &O numbers, and & with octal digits: 16 bits, read as two's complement.
// More than 16 bits is Overflow, as any out-of-range typed number is.
std::size_t scanRadix(const Text& s, std::size_t i, Scanned& out) {
  int base = 8;
  if (i < s.size() && (s[i] == 'H' || s[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < s.size() && (s[i] == 'O' || s[i] == 'o')) {
    ++i;
  }
  long value = 0;
  for (; i < s.size(); ++i) {
    const int d = hexDigit(s[i]);
    if (d < 0 || d >= base) break;
    value = value * base + d;
    if (value > 0xFFFF) {
      out.overflow = true;
      value = 0xFFFF;  // keeps reading the digits without growing
    }
  }
  if (value >= 0x8000) value -= 0x10000;
  out.integer = static_cast<double>(value);
  out.value = static_cast<float>(value);
  return i;
}

// The decimal form; blanks anywhere inside it are ignored. The digits are gathered
// into one clean string and rounded once, straight to float.
std::size_t scanDecimal(const Text& s, std::size_t i, Scanned& out) {
  auto skipBlanks = [&] {
    while (i < s.size() && isBlank(s[i])) ++i;
  };
  bool negative = false;
  skipBlanks();
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string digits;  // mantissa digits without the point
  std::size_t beforePoint = 0;
  bool point = false;
  for (;; ++i) {
    skipBlanks();
    if (i >= s.size()) break;
    if (isDigit(s[i])) {
      digits += s[i];
      if (!point) ++beforePoint;
    } else if (s[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  long exponent = 0;
  bool hasExponent = false;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e' || s[i] == 'D' || s[i] == 'd')) {
    hasExponent = true;
    ++i;
    skipBlanks();
    bool negativeExponent = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negativeExponent = s[i++] == '-';
    for (;; ++i) {
      skipBlanks();
      if (i >= s.size() || !isDigit(s[i])) break;
      // Far beyond any float either way; the cap keeps the sum from overflowing.
      exponent = std::min(exponent * 10 + (s[i] - '0'), 1000000L);
    }
    if (negativeExponent) exponent = -exponent;
  }
  out.whole = !point && !hasExponent;

  const std::size_t firstSignificant = digits.find_first_not_of('0');
  if (firstSignificant == std::string::npos) return i;  // no digit, or only zeros: 0, never -0
  for (char c : digits) {
    out.integer = out.integer * 10 + (c - '0');
    if (out.integer > 1e18) out.integer = 1e18;  // far beyond 32 bits already
  }
  if (negative) out.integer = -out.integer;

  // The decimal exponent of the first significant digit tells overflow from underflow.
  const long lead =
      static_cast<long>(beforePoint) - static_cast<long>(firstSignificant) - 1 + exponent;
  if (lead > 40) {
    out.overflow = true;
    return i;
  }
  if (lead < -50) return i;  // far below the smallest float: 0
  std::string clean = negative ? "-" : "";
  clean += digits.substr(firstSignificant);
  clean += 'e';
  clean += std::to_string(lead - static_cast<long>(digits.size() - firstSignificant - 1));
  float value = 0;
  const auto result = std::from_chars(clean.data(), clean.data() + clean.size(), value,
                                      std::chars_format::scientific);
  if (result.ec == std::errc::result_out_of_range) {
    if (lead >= 0) out.overflow = true;
    return i;
  }
  if (std::isinf(value)) {
    out.overflow = true;
    return i;
  }
  // Below the smallest normal float the value is taken as 0 without an error: a typed
  // amount that small means nothing, and subnormals would carry only a few digits.
  if (std::fabs(value) < FLT_MIN) value = 0;
  out.value = value;
  return i;
}

}  // namespace

NumberResult toNumber(const Text& line) {
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  Scanned n;
  i = i < line.size() && line[i] == '&' ? scanRadix(line, i + 1, n) : scanDecimal(line, i, n);

  bool mismatch = false;
  if (i < line.size()) {
    switch (line[i]) {
      case '!':
      case '#': ++i; break;
      case '%':
        mismatch = !n.whole || n.integer < -32768 || n.integer > 32767;
        ++i;
        break;
      case '&':
        mismatch = !n.whole || n.integer < -2147483648.0 || n.integer > 2147483647.0;
        ++i;
        break;
      default: break;
    }
  }
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i < line.size()) return {Outcome::Invalid, Number()};
  if (mismatch) return {Outcome::TypeMismatch, Number()};
  if (n.overflow) return {Outcome::Overflow, Number()};
  return {Outcome::Valid, Number(n.value == 0 ? 0.0f : n.value)};
}

TextResult toText(const Text& line) {
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == Text::npos) return {Outcome::Valid, line.substr(i + 1)};
    for (std::size_t j = close + 1; j < line.size(); ++j)
      if (!isBlank(line[j])) return {Outcome::Invalid, Text()};
    return {Outcome::Valid, line.substr(i + 1, close - i - 1)};
  }
  if (line.find(',', i) != Text::npos) return {Outcome::Invalid, Text()};
  Text value = line.substr(i);
  value.erase(value.find_last_not_of(' ') + 1);
  return {Outcome::Valid, value};
}

}  // namespace conversion

// ---- The line editor ----

namespace editing {

namespace {

bool isWordCharacter(std::uint8_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Control characters that are typed into the line as their glyphs.
bool isTypedControl(std::uint8_t c) {
  return c == 1 || c == 4 || c == 15 || c == 16 || c == 17 || c == 19 || (c >= 22 && c <= 26);
}

// Keys without a character code that the editor refuses with a beep.
bool isRefusedScan(std::uint8_t s) {
  namespace k = platform::scan;
  switch (s) {
    case k::up:
    case k::down:
    case k::pageUp:
    case k::pageDown:
    case k::ctrlHome:
    case k::ctrlPageUp:
    case k::ctrlPageDown:
    case k::shiftTab: return true;
    default: break;
  }
  return (s >= 16 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50)  // Alt+letter
         || (s >= 120 && s <= 129)                                             // Alt+digit
         || (s >= k::shiftF1 && s <= 113)  // Shift/Ctrl/Alt+F1..F10
         || (s >= 135 && s <= 140);        // Shift/Ctrl/Alt+F11, F12
}

// What a key does in the editor.
enum class Action {
  None,       // nothing
  Refuse,     // nothing, with a beep
  Type,       // its character into the line
  Done,       // the line is complete
  Break,      // the program is to end
  Backspace,  // erases before the cursor (at the start: the first character)
  Delete,     // erases at the cursor
  Left,
  Right,
  Home,
  End,
  WordLeft,
  WordRight,
  EraseToEnd,
  EraseLine,
  Tab,
  ToggleInsert,
};

// The editor's keys: a control character and the PC key that does the same share a
// row. A 0 code or scan stands for no such key.
struct Binding {
  std::uint8_t code;
  std::uint8_t scan;
  Action action;
};
constexpr Binding bindings[] = {
    {13, 0, Action::Done},                               // Enter, Ctrl+M
    {3, 0, Action::Break},                               // Ctrl+C
    {8, 0, Action::Backspace},                           // Backspace, Ctrl+H
    {0, platform::scan::del, Action::Delete},            // Del
    {29, platform::scan::left, Action::Left},            // Ctrl+], Left
    {28, platform::scan::right, Action::Right},          // Ctrl+\, Right
    {11, platform::scan::home, Action::Home},            // Ctrl+K, Home
    {14, platform::scan::end, Action::End},              // Ctrl+N, End
    {2, platform::scan::ctrlLeft, Action::WordLeft},     // Ctrl+B, Ctrl+Left
    {6, platform::scan::ctrlRight, Action::WordRight},   // Ctrl+F, Ctrl+Right
    {5, platform::scan::ctrlEnd, Action::EraseToEnd},    // Ctrl+E, Ctrl+End
    {27, 0, Action::EraseLine},                          // Esc
    {21, 0, Action::EraseLine},                          // Ctrl+U
    {9, 0, Action::Tab},                                 // Tab, Ctrl+I
    {18, platform::scan::insert, Action::ToggleInsert},  // Ctrl+R, Ins
    {7, 0, Action::Refuse},                              // Ctrl+G
    {12, 0, Action::Refuse},                             // Ctrl+L
    {30, 0, Action::Refuse},                             // Ctrl+^, the PC's Up
    {31, 0, Action::Refuse},                             // Ctrl+_, the PC's Down
};

// Moving along the line, erasing to its ends and Enter leave the insert mode.
bool endsInsertMode(Action action) {
  switch (action) {
    case Action::Done:
    case Action::Left:
    case Action::Right:
    case Action::Home:
    case Action::End:
    case Action::WordLeft:
    case Action::WordRight:
    case Action::EraseToEnd:
    case Action::EraseLine: return true;
    default: return false;
  }
}

Action actionOf(const Key& key) {
  if (key.refused) return Action::Refuse;
  for (const Binding& b : bindings) {
    if (key.code != 0 ? b.code == key.code : b.scan != 0 && b.scan == key.scan) return b.action;
  }
  // F1-F12 and the rest without a character code do nothing, as do Ctrl+J and Ctrl+T.
  if (key.code == 0) return isRefusedScan(key.scan) ? Action::Refuse : Action::None;
  return key.code >= 32 || isTypedControl(key.code) ? Action::Type : Action::None;
}

detail::Console& console() { return detail::state(); }
TextScreen& screen() { return detail::state().screen; }

}  // namespace

LineEditor::LineEditor() {
  const TextScreen& s = screen();
  rows_.push_back(s.cursorRow());
  offset_ = s.cursorColumn() - 1;
  showCursor();
}

LineEditor::Step LineEditor::feed(const Key& key) {
  const Action action = actionOf(key);
  if (endsInsertMode(action)) insert_ = false;
  bool taken = true;  // false: the key changed nothing and asks for a beep
  Step step = Step::Editing;
  switch (action) {
    case Action::None: break;
    case Action::Refuse: taken = false; break;
    case Action::Type: taken = typeCharacter(key.code); break;
    case Action::Done: step = Step::Done; break;
    case Action::Break: step = Step::Break; break;
    case Action::Backspace:
      if (position_ > 0) --position_;
      erase(position_, std::min(position_ + 1, line_.size()));
      break;
    case Action::Delete: erase(position_, std::min(position_ + 1, line_.size())); break;
    case Action::Left:
      if (position_ > 0) --position_;
      break;
    case Action::Right:  // past the end it types a blank
      if (position_ < line_.size())
        ++position_;
      else
        taken = typeCharacter(' ');
      break;
    case Action::Home: position_ = 0; break;
    case Action::End: position_ = line_.size(); break;
    case Action::WordLeft: moveWordLeft(); break;
    case Action::WordRight: moveWordRight(); break;
    case Action::EraseToEnd: erase(position_, line_.size()); break;
    case Action::EraseLine: erase(0, line_.size()); break;
    case Action::Tab: taken = typeBlanksToTab(); break;
    case Action::ToggleInsert: insert_ = !insert_; break;
  }
  if (!taken) step = Step::Refused;
  if (step == Step::Done) {
    screen().setCursorShape(CursorShape::Hidden);
    const Place at = cursorPlace();
    screen().setCursor(at.row, at.column);
  } else {
    showCursor();
  }
  return step;
}

bool LineEditor::typeCharacter(std::uint8_t character) {
  const char c = static_cast<char>(character);
  if (position_ < line_.size() && !insert_) {
    line_[position_] = c;
  } else {
    if (line_.size() >= maxLineLength) return false;
    line_.insert(position_, 1, c);
  }
  redraw(position_);
  ++position_;
  return true;
}

bool LineEditor::typeBlanksToTab() {
  do {
    if (!typeCharacter(' ')) return false;
  } while (position_ % 8 != 0);
  return true;
}

void LineEditor::erase(std::size_t from, std::size_t to) {
  if (from >= to) return;
  line_.erase(from, to - from);
  if (position_ > line_.size()) position_ = line_.size();
  redraw(from);
}

void LineEditor::moveWordLeft() {
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(line_[i]); };
  while (position_ > 0 && !isWordCharacter(at(position_ - 1))) --position_;
  while (position_ > 0 && isWordCharacter(at(position_ - 1))) --position_;
}

void LineEditor::moveWordRight() {
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(line_[i]); };
  while (position_ < line_.size() && isWordCharacter(at(position_))) ++position_;
  while (position_ < line_.size() && !isWordCharacter(at(position_))) ++position_;
}

// The screen shows the line from `from` on; places it no longer covers become blanks.
void LineEditor::redraw(std::size_t from) {
  const std::size_t end = std::max(drawn_, line_.size());
  TextScreen& s = screen();
  const std::uint8_t attribute = console().attribute;
  const int width = s.width();
  Place p{0, width + 1};
  for (std::size_t i = from; i < end; ++i, ++p.column) {
    // The place is looked up where a screen row begins (the window may scroll there)
    // and counted along the row after that.
    if (p.column > width) p = placeOf(i);
    if (p.row < 1) continue;  // scrolled away above the window
    const auto c = i < line_.size() ? static_cast<std::uint8_t>(line_[i]) : std::uint8_t{' '};
    s.cell(p.row, p.column) = Cell{c, attribute};
  }
  drawn_ = end;
  s.touch();
}

// The screen place of the line's character `index`; the window scrolls, and the
// line's rows move up with it, when the line needs a row below the window.
LineEditor::Place LineEditor::placeOf(std::size_t index) {
  const int width = screen().width();
  const int cell = offset_ + static_cast<int>(index);
  const auto lineRow = static_cast<std::size_t>(cell / width);
  while (rows_.size() <= lineRow) {
    if (rows_.back() >= windowBottom) {
      screen().scrollWindow(console().attribute);
      for (int& r : rows_)
        if (r <= windowBottom) --r;  // row 25 does not scroll
      rows_.push_back(windowBottom);
    } else {
      rows_.push_back(rows_.back() + 1);
    }
  }
  return {rows_[lineRow], cell % width + 1};
}

// After the last character of a line that ends at the right edge, the cursor waits
// there with the break pending, as after any write into the last column, so that
// Enter goes to the row right after the text.
LineEditor::Place LineEditor::cursorPlace() const {
  const int width = screen().width();
  const int cell = offset_ + static_cast<int>(position_);
  const auto lineRow = static_cast<std::size_t>(cell / width);
  if (cell % width == 0 && cell > 0 && position_ == line_.size())
    return {rows_[lineRow - 1], width + 1};
  return {rows_[lineRow], cell % width + 1};
}

int LineEditor::cursorRow() const { return cursorPlace().row; }

void LineEditor::showCursor() {
  const CursorShape shape = insert_ ? CursorShape::HalfBlock : CursorShape::Underline;
  if (screen().cursorShape() != shape) screen().setCursorShape(shape);
  screen().setCursorAttribute(console().attribute);
  const Place at = cursorPlace();
  screen().setCursor(at.row, at.column);
}

void LineEditor::leaveAtEnd() {
  position_ = line_.size();
  if (screen().cursorShape() != CursorShape::Hidden) screen().setCursorShape(CursorShape::Hidden);
  const Place at = cursorPlace();
  screen().setCursor(at.row, at.column);
}

}  // namespace editing

// ---- Prompted input ----

namespace {

void writeText(const Text& text) {
  for (unsigned char c : text) detail::screenPutCharacter(c);
}

// Rings for a refused key; a burst of them (a long paste past the limit) rings once,
// not once for every byte.
class Bell {
 public:
  void ring() {
    const std::int64_t now = platform::current().clock().steadyMilliseconds();
    if (rung_ && now - last_ < quietMs) return;
    detail::session().beep();
    rung_ = true;
    last_ = now;
  }

 private:
  static constexpr std::int64_t quietMs = 150;
  bool rung_ = false;
  std::int64_t last_ = 0;
};

// Reads one line with the editor: the prompt, "? ", the keys up to Enter, and the new
// line counted from the row of the editing cursor.
Text readLine(const Text& prompt) {
  writeText(prompt);
  writeText("? ");
  editing::LineEditor editor;
  Bell bell;
  for (;;) {
    switch (editor.feed(detail::session().waitKey())) {
      case editing::LineEditor::Step::Editing: break;
      case editing::LineEditor::Step::Refused: bell.ring(); break;
      case editing::LineEditor::Step::Break: editor.leaveAtEnd(); detail::breakEnd();
      case editing::LineEditor::Step::Done: detail::screenNewLine(); return editor.line();
    }
  }
}

void redoFromStart(conversion::Outcome outcome) {
  detail::screenNewLine();
  if (outcome == conversion::Outcome::Overflow || outcome == conversion::Outcome::TypeMismatch) {
    writeText(errorMessage(outcome == conversion::Outcome::Overflow ? 6 : 13));
    detail::screenNewLine();
  }
  writeText("Redo from start");
  detail::screenNewLine();
}

}  // namespace

void inputLine(const Text& prompt, Number& target) {
  for (;;) {
    const conversion::NumberResult result = conversion::toNumber(readLine(prompt));
    if (result.outcome == conversion::Outcome::Valid) {
      target = result.value;
      return;
    }
    redoFromStart(result.outcome);
  }
}

void inputLine(const Text& prompt, Text& target) {
  for (;;) {
    conversion::TextResult result = conversion::toText(readLine(prompt));
    if (result.outcome == conversion::Outcome::Valid) {
      target = std::move(result.value);
      return;
    }
    redoFromStart(result.outcome);
  }
}

// ---- The key poll ----

namespace {

// The keys without a character code that the poll reports; the rest it drops.
bool isReportedScan(std::uint8_t s) {
  return (s >= 71 && s <= 83 && s != 74 && s != 76 && s != 78)  // cursor, page, Ins, Del
         || (s >= 59 && s <= 68) || (s >= 84 && s <= 113)       // F1..F10 and their Shift/Ctrl/Alt
         || (s >= 133 && s <= 140)                              // F11, F12 and theirs
         || (s >= 115 && s <= 119) || s == 132  // Ctrl+Left/Right/End/PgDn/Home, Ctrl+PgUp
         || (s >= 16 && s <= 25) || (s >= 30 && s <= 38) || (s >= 44 && s <= 50)  // Alt+letter
         || (s >= 120 && s <= 129)                                                // Alt+digit
         || s == 15;                                                              // Shift+Tab
}

}  // namespace

Text pollKey() {
  detail::Session& session = detail::session();
  while (std::optional<Key> key = session.takeKey()) {
    if (key->refused) continue;
    if (key->code != 0) return Text(1, static_cast<char>(key->code));
    if (isReportedScan(key->scan)) return Text{'\0', static_cast<char>(key->scan)};
  }
  return Text();
}

void waitForInput() {
  // Long enough to leave the processor idle, short enough for a loop that also
  // watches the clock; a key ends the wait at once.
  detail::session().waitForInput(200);
}

// ---- Text operations ----

Text toUpper(const Text& text) {
  Text result = text;
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

Text toLower(const Text& text) {
  Text result = text;
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

int compareText(const Text& a, const Text& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

Text concatText(const Text& a, const Text& b) {
  if (a.size() + b.size() > maxTextLength) fatalError(5);
  return a + b;
}

Text charFromCode(Number code) { return Text(1, static_cast<char>(toIndex(code, 0, 255))); }

}  // namespace console
