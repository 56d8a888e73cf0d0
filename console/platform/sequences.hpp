// The control sequences the renderer and the pixel presenters both build, in one form:
// the cursor placed, a CSI with one number, and a colour given in 24 bits. Each leaves
// out what is the terminal's default, so the same move is always the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace console::platform::sequences {

inline int digits(int n) {
  int count = 1;
  for (; n >= 10; n /= 10) ++count;
  return count;
}

inline void appendNumber(std::string& out, int n) {
  char text[12];
  int at = sizeof text;
  do {
    text[--at] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n > 0);
  out.append(text + at, sizeof text - static_cast<std::size_t>(at));
}

// CSI n final, n left out where it is the default of 1; and its size.
inline std::size_t csiSize(int n) { return 3 + static_cast<std::size_t>(n != 1 ? digits(n) : 0); }
inline void appendCsi(std::string& out, int n, char final) {
  out += "\x1b[";
  if (n != 1) appendNumber(out, n);
  out += final;
}

// CUP in its shortest form (a row or column of 1 left out); and its size.
inline std::size_t cupSize(int row, int column) {
  return 3 + static_cast<std::size_t>(row != 1 ? digits(row) : 0) +
         static_cast<std::size_t>(column != 1 ? 1 + digits(column) : 0);
}
inline void appendCup(std::string& out, int row, int column) {
  out += "\x1b[";
  if (row != 1) appendNumber(out, row);
  if (column != 1) {
    out += ';';
    appendNumber(out, column);
  }
  out += 'H';
}
inline std::string cup(int row, int column) {
  std::string out;
  appendCup(out, row, column);
  return out;
}

// The SGR parameters of an exact colour: 38;2;r;g;b, or 48;2;r;g;b for the background.
void appendDirectColour(std::string& out, bool background, std::uint8_t r, std::uint8_t g,
                        std::uint8_t b);

}  // namespace console::platform::sequences
