// The pure diff renderer: the screen model in, terminal bytes out.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/core/text_screen.hpp"
#include "console/platform/cp437.hpp"
#include "console/platform/interfaces.hpp"
#include "console/platform/keys.hpp"
#include "console/platform/probe.hpp"

namespace console::platform {

class Renderer {
 public:
  explicit Renderer(TerminalFeatures features = {}) : features_(features) {}

  // Modes set once at start (scroll region 1-24, keypad and cursor-key modes, Alt as Esc,
  // bracketed paste, kitty keyboard) and a first full paint follows with the next frame.
  std::string start();
  // The bytes that bring the terminal from what it shows now to the model.
  std::string frame(const TextScreen& screen);
  // The terminal's picture can no longer be trusted (resize): the next frame repaints.
  void invalidate(WindowSize size);
  // Another presenter (the pixel screen) draws from now on: when frames come back, what
  // the terminal shows, its cursor, colours and scroll region are unknown.
  void handOver() {
    pristine_ = false;
    cursorCellAttribute_ = -1;
  }
  // The terminal's replies came after the start: from the next frame on it is drawn with
  // these features, the whole picture again. Returns the modes they add (the kitty
  // keyboard, pushed once).
  std::string upgrade(const TerminalFeatures& features);
  // The notice shown instead of the picture while the window is too small: each line
  // word-wrapped to the width, the later ones left out where rows run out.
  std::string tooSmallNotice(WindowSize size, std::span<const std::string> lines);
  // Puts the terminal back: modes off, colours reset, scroll region whole, cursor
  // visible in the user's shape, placed where the model has it, and on a fresh line
  // when that is not the start of one (column 81: a break is pending).
  std::string restore(int cursorRow, int cursorColumn) const;
  // Before the restore: the rows below `lastRow` (the last one that holds text, 0 for
  // none) erased in the terminal's own colours, so a light theme is not left black
  // where the program painted its background. Empty when no row of the window is below.
  std::string eraseBelow(int lastRow) const;
  // Takes the terminal back after a stop: the modes of start() again and the screen
  // erased, which is also the whole picture of a blank screen; the next frame after
  // invalidate() repaints the rest.
  std::string resume() const;
  // A ring of the bell.
  static std::string beep() { return "\a"; }

  const TerminalFeatures& features() const { return features_; }

 private:
  // What the terminal shows, as far as we know it. Cells are kept in the form in
  // which they look alike: a blank keeps only its background.
  struct View {
    std::array<Cell, screenRows * screenColumns> cells{};
    int row = 0, column = 0;  // the terminal's cursor, 0 when unknown
    int attribute = -1;       // the terminal's current attribute, -1 when unknown
    int painted = 0;          // cells written or erased in this frame
    int eraseBackground = 0;  // what the cells beyond column 80 were last cleared to
  };
  struct Place {
    int row, column;
  };
  // One bit a cell in reading order: the cells that differ from what the terminal shows.
  class Changes {
   public:
    bool test(int i) const { return (words_[word(i)] >> (i & 63)) & 1; }
    void set(int i) { words_[word(i)] |= std::uint64_t{1} << (i & 63); }
    void clear(int i) { words_[word(i)] &= ~(std::uint64_t{1} << (i & 63)); }
    // The first cell from `i` on that differs, or `end`.
    int next(int i, int end) const;

   private:
    static std::size_t word(int i) { return static_cast<std::size_t>(i >> 6); }
    std::array<std::uint64_t, (screenRows * screenColumns + 63) / 64> words_{};
  };
  // A colour change as sent: CSI, the parameters of colours(), and m.
  struct Sgr {
    int key = -1;  // the attributes it goes from and to
    std::string text;
  };
  struct Pen {
    int row, column, attribute;  // as in View
  };
  // One way of painting a frame, walked either to count its bytes or to send them.
  class Walk;

  std::string startModes() const;
  int visibleRows() const { return size_.rows < screenRows ? size_.rows : screenRows; }
  void scroll(int lines, std::string& out);
  // The frame's cost by each way that may win, the winner sent; returns the bytes.
  std::string paintFrame(const TextScreen& screen, Pen before, std::string scrolled);
  void showCursor(const TextScreen& screen, std::string& out);
  std::string colours(int from, int to) const;
  const Sgr& sgr(int from, int to);
  std::string foreground(int from, int fg) const;
  void colourCursorCell(const TextScreen& screen, bool sentNothing, std::string& out);
  Place finalCursor(const TextScreen& screen) const;

  TerminalFeatures features_;
  View view_;
  // The model's cells as the last frame drew them, for the rows marked: a row the model
  // has not changed since needs no look at its cells.
  std::array<Cell, screenRows * screenColumns> drawn_{};
  std::bitset<screenRows> drawnRows_;
  bool valid_ = false;         // view_.cells is what the terminal shows
  bool regionSet_ = false;     // the scroll region 1-24 is in force
  bool pristine_ = false;      // nothing sent since start(): invalidating loses nothing
  std::uint64_t scrolls_ = 0;  // the model's scroll count at the last frame
  WindowSize size_{};
  int cursorVisible_ = 0;                        // 1 shown, 0 hidden, -1 unknown
  CursorShape shapeSent_ = CursorShape::Hidden;  // Hidden: the user's own shape
  bool shapeChanged_ = false;                    // restore puts the user's shape back
  // The blank last written in the prompt's colours under the cursor (Linux console), and
  // those colours; -1 when none is known to be there.
  Place cursorCell_{0, 0};
  int cursorCellAttribute_ = -1;
  // The colour changes sent lately, by a hash of their two attributes, and the features
  // they were made for.
  std::array<Sgr, 512> sgrCache_{};
  TerminalFeatures sgrFeatures_{};
};

}  // namespace console::platform
