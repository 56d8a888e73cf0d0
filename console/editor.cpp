// The line editor of a prompted input: one key at a time, the line drawn through the
// screen's operations.
#include "console/editor.hpp"

#include <algorithm>

#include "console/platform/keys.hpp"
#include "console/screen.hpp"
#include "console/screen_writes.hpp"

namespace console::editing {

using platform::Key;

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
  namespace k = console::scan;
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
  return (s >= k::altQ && s <= k::altP) || (s >= k::altA && s <= k::altL) ||
         (s >= k::altZ && s <= k::altM)            // Alt+letter
         || (s >= k::alt1 && s <= k::alt0)         // Alt+digit
         || (s >= k::shiftF1 && s <= k::altF10)    // Shift/Ctrl/Alt+F1..F10
         || (s >= k::shiftF11 && s <= k::altF12);  // Shift/Ctrl/Alt+F11, F12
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
    {13, 0, Action::Done},                              // Enter, Ctrl+M
    {3, 0, Action::Break},                              // Ctrl+C
    {8, 0, Action::Backspace},                          // Backspace, Ctrl+H
    {0, console::scan::del, Action::Delete},            // Del
    {29, console::scan::left, Action::Left},            // Ctrl+], Left
    {28, console::scan::right, Action::Right},          // Ctrl+\, Right
    {11, console::scan::home, Action::Home},            // Ctrl+K, Home
    {14, console::scan::end, Action::End},              // Ctrl+N, End
    {2, console::scan::ctrlLeft, Action::WordLeft},     // Ctrl+B, Ctrl+Left
    {6, console::scan::ctrlRight, Action::WordRight},   // Ctrl+F, Ctrl+Right
    {5, console::scan::ctrlEnd, Action::EraseToEnd},    // Ctrl+E, Ctrl+End
    {27, 0, Action::EraseLine},                         // Esc
    {21, 0, Action::EraseLine},                         // Ctrl+U
    {9, 0, Action::Tab},                                // Tab, Ctrl+I
    {18, console::scan::insert, Action::ToggleInsert},  // Ctrl+R, Ins
    {7, 0, Action::Refuse},                             // Ctrl+G
    {12, 0, Action::Refuse},                            // Ctrl+L
    {30, 0, Action::Refuse},                            // Ctrl+^, the PC's Up
    {31, 0, Action::Refuse},                            // Ctrl+_, the PC's Down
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

// Read here; written only through the screen's operations.
const TextScreen& screen() { return textScreen(); }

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
      eraseRange(position_, std::min(position_ + 1, line_.size()));
      break;
    case Action::Delete: eraseRange(position_, std::min(position_ + 1, line_.size())); break;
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
    case Action::EraseToEnd: eraseRange(position_, line_.size()); break;
    case Action::EraseLine: eraseRange(0, line_.size()); break;
    case Action::Tab: taken = typeBlanksToTab(); break;
    case Action::ToggleInsert: insert_ = !insert_; break;
  }
  if (!taken) step = Step::Refused;
  if (step == Step::Done) {
    detail::screenSetCursorShape(CursorShape::Hidden);
    const Place at = cursorPlace();
    detail::screenSetCursor(at.row, at.column);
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

void LineEditor::eraseRange(std::size_t from, std::size_t to) {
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
  const int width = screen().width();
  Place p{0, width + 1};
  for (std::size_t i = from; i < end; ++i, ++p.column) {
    // The place is looked up where a screen row begins (the window may scroll there)
    // and counted along the row after that.
    if (p.column > width) p = placeOf(i);
    if (p.row < 1) continue;  // scrolled away above the window
    const auto c = i < line_.size() ? static_cast<std::uint8_t>(line_[i]) : std::uint8_t{' '};
    detail::screenPutAt(p.row, p.column, c);
  }
  drawn_ = end;
}

// The screen place of the line's character `index`; the window scrolls, and the
// line's rows move up with it, when the line needs a row below the window.
LineEditor::Place LineEditor::placeOf(std::size_t index) {
  const int width = screen().width();
  const int cell = offset_ + static_cast<int>(index);
  const auto lineRow = static_cast<std::size_t>(cell / width);
  while (rows_.size() <= lineRow) {
    if (rows_.back() >= windowBottom) {
      detail::screenScrollWindow();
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
  detail::screenShowCursor(insert_ ? CursorShape::HalfBlock : CursorShape::Underline);
  const Place at = cursorPlace();
  detail::screenSetCursor(at.row, at.column);
}

void LineEditor::leaveAtEnd() {
  position_ = line_.size();
  if (screen().cursorShape() != CursorShape::Hidden)
    detail::screenSetCursorShape(CursorShape::Hidden);
  const Place at = cursorPlace();
  detail::screenSetCursor(at.row, at.column);
}

}  // namespace console::editing
