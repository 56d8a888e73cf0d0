// The line editor of a prompted input (exposed for tests and fuzzing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/number.hpp"

namespace console {

namespace platform {
struct Key;
}

namespace editing {
constexpr std::size_t maxLineLength = 255;

// The line editor of a prompted input, fed one key at a time. It draws the line on
// the text screen from where the cursor stood when it was made, and keeps the
// screen's cursor (position and shape) at the edit position.
class LineEditor {
 public:
  enum class Step {
    Editing,  // the key was taken; more keys are wanted
    Refused,  // the key changed nothing and asks for a beep; more keys are wanted
    Done,     // Enter: the line is complete
    Break,    // Ctrl+C: the program is to end
  };

  LineEditor();
  Step feed(const platform::Key& key);

  const Text& line() const { return line_; }
  std::size_t position() const { return position_; }
  bool insertMode() const { return insert_; }
  // The screen row of the line's first character (it moves up as the window scrolls).
  int firstRow() const { return rows_.front(); }
  // The screen row on which the editing cursor stands.
  int cursorRow() const;
  // Hides the cursor and leaves it after the last character, where "*Break*" goes.
  void leaveAtEnd();

 private:
  struct Place {
    int row;
    int column;
  };
  bool typeCharacter(std::uint8_t character);
  bool typeBlanksToTab();
  void eraseRange(std::size_t from, std::size_t to);
  void moveWordLeft();
  void moveWordRight();
  void redraw(std::size_t from);
  Place placeOf(std::size_t index);
  Place cursorPlace() const;
  void showCursor();

  Text line_;
  std::size_t position_ = 0;
  bool insert_ = false;
  std::size_t drawn_ = 0;  // characters on the screen, blanks included, from the start
  int offset_ = 0;         // the first character's column - 1 (the width for a pending break)
  std::vector<int> rows_;  // the screen row of each row of the line, from the first
};
}  // namespace editing

}  // namespace console
