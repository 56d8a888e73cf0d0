// The cell grid: the 25x80 text screen model, plain data.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace console {

constexpr int screenRows = 25;
constexpr int screenColumns = 80;
constexpr int windowBottom = 24;  // rows 1 to 24 scroll; row 25 stays

struct Cell {
  std::uint8_t character = 32;
  std::uint8_t attribute = 7;  // bits 0-3 foreground, 4-6 background, 7 blink
  friend bool operator==(const Cell&, const Cell&) = default;
};

enum class CursorShape { Hidden, Underline, HalfBlock };

// The 25x80 model of the text screen: the truth that the terminal shows.
class TextScreen {
 public:
  TextScreen() { clear(7); }

  const Cell& cell(int row, int column) const { return cells_[index(row, column)]; }
  Cell& cell(int row, int column) { return cells_[index(row, column)]; }
  // The row's bytes, all 80 of them; rowText(r, true) cuts trailing blanks.
  std::string rowText(int row, bool trimmed = false) const;
  // Every row, trimmed, joined with '\n' (for test failure messages).
  std::string dump() const;

  int cursorRow() const { return cursorRow_; }
  int cursorColumn() const { return cursorColumn_; }  // 81: a break is pending
  int width() const { return width_; }
  std::uint64_t scrollCount() const { return scrollCount_; }
  std::uint64_t changeCount() const { return changeCount_; }
  CursorShape cursorShape() const { return cursorShape_; }
  // The colours typing at the waiting cursor writes in: the prompt's.
  std::uint8_t cursorAttribute() const { return cursorAttribute_; }

  // Writing one character with the given attribute, with the pending break at column 81.
  void putCharacter(std::uint8_t character, std::uint8_t attribute);
  // A cell written where it stands, the cursor left in place.
  void put(int row, int column, Cell c) {
    cell(row, column) = c;
    ++changeCount_;
  }
  // New line: column 1, and a scroll of rows 1-24 from row 24 or 25.
  void newLine(std::uint8_t attribute);
  void scrollWindow(std::uint8_t attribute);
  void clear(std::uint8_t attribute);
  void setCursor(int row, int column) {
    cursorRow_ = row;
    cursorColumn_ = column;
  }
  void setWidth(int columns) { width_ = columns; }
  void setCursorShape(CursorShape shape) {
    cursorShape_ = shape;
    ++changeCount_;
  }
  void setCursorAttribute(std::uint8_t attribute) { cursorAttribute_ = attribute; }
  void touch() { ++changeCount_; }

 private:
  static int index(int row, int column) { return (row - 1) * screenColumns + (column - 1); }

  std::array<Cell, screenRows * screenColumns> cells_{};
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  int width_ = screenColumns;
  std::uint64_t scrollCount_ = 0;  // lets the renderer scroll the terminal instead of redrawing
  std::uint64_t changeCount_ = 0;  // lets redirected output skip unchanged screens
  CursorShape cursorShape_ = CursorShape::Hidden;
  std::uint8_t cursorAttribute_ = 7;
};

}  // namespace console
