/*
 * Keeps the cell grid as one row-major array, so scrolling is a copy within it. A character write
 * may first break the line, and a break at the window's foot scrolls.
 */
#include "console/core/text_screen.hpp"

namespace console {

std::string TextScreen::rowText(int row, bool trimmed) const {
  std::string text;
  text.reserve(screenColumns);
  for (int c = 1; c <= screenColumns; ++c) text += static_cast<char>(cell(row, c).character);
  if (trimmed) {
    const auto last = text.find_last_not_of(' ');
    // A row of blanks only finds no last character and becomes empty.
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
  // The break waits for the next character: at width 80, the 80th leaves the cursor at column 81
  // without scrolling.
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
  const auto row = [this](int r) { return cells_.begin() + index(r, 1); };
  // The end is exclusive, so row 25 is not copied; copying forwards is right for this overlap,
  // since the target starts first.
  std::copy(row(2), row(windowBottom + 1), row(1));
  std::fill(row(windowBottom), row(windowBottom + 1), Cell{32, attribute});
  ++scrollCount_;
  ++changeCount_;
}

void TextScreen::clear(std::uint8_t attribute) {
  cells_.fill(Cell{32, attribute});
  cursorRow_ = 1;
  cursorColumn_ = 1;
  ++changeCount_;
}

}  // namespace console
