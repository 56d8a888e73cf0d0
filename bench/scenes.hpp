// Screen scenes shared by the renderer benchmarks: each is written through a sink, so the
// same scene can be drawn by our renderer and by a peer library.
//   put(row, column, bytes, attribute)   code page 437 bytes from that cell on
//   scrollWindow()                       rows 1-24 up by one, the cursor to row 24, column 1
//   clear(attribute)                     every cell blank, the cursor home
//   cursor(shape, row, column)           where and how the cursor shows
#pragma once

#include <string>

#include "console/core/text_screen.hpp"

namespace scenes {

// A title screen in the suite's colours: an emblem of shade blocks, a title, a table,
// a prompt and a status row with a blinking word.
template <class Sink>
void colouredScreen(Sink& sink) {
  for (int i = 0; i < 10; ++i) {
    std::string emblem;
    for (int k = 0; k < 38; ++k) emblem += static_cast<char>((k / 3 + i) % 2 ? 176 : 177);
    sink.put(2 + i, 11 - i, emblem, 4);
  }
  sink.put(13, 22, "W E E K L Y   B U D G E T   P L A N N E R", 10);
  sink.put(14, 22, "Written for the family budget, version 1.0", 9);
  const int colours[] = {3, 7, 9, 2, 5, 1};
  for (int r = 15; r <= 22; ++r) {
    sink.put(r, 1, "Expense " + std::to_string(r - 14), 7);
    for (int w = 0; w < 4; ++w)
      sink.put(r, 15 + 14 * w, "$" + std::to_string(100 + r * 7 + w * 13) + ".45",
               colours[(r + w) % 6]);
  }
  sink.put(23, 1, "TOTAL", 10);
  sink.put(24, 1, "Press <ENTER> to continue...? ", 2);
  sink.put(25, 1, "F1 Help", 5);
  sink.put(25, 12, "READY", 0x80 | 12);
  sink.put(25, 60, "Salary $1234.56", 3);
}

// 24 printed lines and a status row, the last line printed on row 24.
template <class Sink>
void printedLines(Sink& sink) {
  for (int r = 1; r <= 24; ++r)
    sink.put(r, 1, "Line " + std::to_string(r) + ": amount carried over", r % 2 ? 7 : 3);
  sink.put(25, 1, "Status: entering expenses", 5);
}

// Every cell a glyph, as a full page of text and box glyphs: letters, digits, shades and
// lines, the colour changing every one to six cells; `phase` gives another page of the
// same kind, every cell of which differs.
template <class Sink>
void denseScreen(Sink& sink, int phase = 0) {
  static const char pool[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789$.,:;";
  static const unsigned char boxes[] = {176, 177, 178, 179, 180, 191, 192, 193, 194, 195, 196,
                                        197, 205, 186, 201, 187, 200, 188, 219, 220, 223, 254};
  const int colours[] = {7, 15, 14, 10, 11, 12, 13, 9, 3, 2, 4, 5, 6, 1, 8, 0x80 | 12};
  unsigned seed = 12345u + static_cast<unsigned>(phase) * 7919u;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int r = 1; r <= 25; ++r) {
    int c = 1;
    while (c <= 80) {
      const int run = 1 + static_cast<int>(next() % 6);
      const int attribute = colours[(next() + static_cast<unsigned>(phase)) % 16];
      std::string bytes;
      for (int k = 0; k < run && c + k <= 80; ++k) {
        const unsigned pick = next();
        bytes += pick % 4 == 0 ? static_cast<char>(boxes[pick / 4 % sizeof boxes])
                               : pool[pick / 4 % (sizeof pool - 1)];
      }
      sink.put(r, c, bytes, attribute);
      c += static_cast<int>(bytes.size());
    }
  }
}

struct Change {
  int row, column;
  char character;
  int attribute;
};
inline constexpr Change scattered[10] = {
    {3, 7, 'X', 4},   {5, 60, 'Y', 9},  {8, 22, 'Z', 4},   {10, 75, '*', 2}, {12, 3, '+', 7},
    {15, 40, '#', 9}, {17, 66, '@', 3}, {19, 11, '%', 10}, {21, 50, '!', 5}, {25, 30, '?', 7},
};

}  // namespace scenes
