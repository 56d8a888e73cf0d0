// The pure diff renderer: the screen model in, terminal bytes out.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "console/core/text_screen.hpp"
#include "console/platform/cp437.hpp"
#include "console/platform/keys.hpp"
#include "console/platform/platform.hpp"

namespace console::platform {

// What the terminal offers, learnt from its replies at start.
struct TerminalFeatures {
  bool trueColor = false;      // exact 24-bit PC palette
  bool kittyKeyboard = false;  // pushed at start, popped at the end
  bool synchronizedOutput = false;
  // The Linux console: its own cursor shapes, no bright backgrounds; SGR 90-97 also turn
  // on an intensity that 30-37 keep; the cursor drawn in the foreground of its cell.
  bool linuxConsole = false;
  bool sixel = false;
  bool kittyGraphics = false;
  friend bool operator==(const TerminalFeatures&, const TerminalFeatures&) = default;
};

// The queries sent at start when standard input and output are the same terminal,
// ending with a primary device attributes request, which every terminal answers:
// its reply tells that the others have had their chance.
std::string featureQueries();
// The same for a terminal of the given TERM.
std::string featureQueries(std::string_view term);
// What the replies (and the environment, for what cannot be asked) say the terminal has.
TerminalFeatures featuresFromReplies(const Replies& replies);
// The same with the environment's TERM and COLORTERM given.
TerminalFeatures featuresFromReplies(const Replies& replies, std::string_view term,
                                     std::string_view colorTerm);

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
    Cell& at(int r, int c) { return cells[(r - 1) * screenColumns + (c - 1)]; }
    const Cell& at(int r, int c) const { return cells[(r - 1) * screenColumns + (c - 1)]; }
  };
  struct Place {
    int row, column;
  };

  std::string startModes() const;
  int visibleRows() const { return size_.rows < screenRows ? size_.rows : screenRows; }
  void scroll(View& view, const TextScreen& screen, int lines, std::string& out) const;
  void eraseAll(View& view, const TextScreen& screen, std::string& out) const;
  void paintShortest(View& view, const TextScreen& screen, std::string& out) const;
  // Returns whether a colour was set again after another one.
  bool paint(View& view, const TextScreen& screen, std::string& out) const;
  void paintByColour(View& view, const TextScreen& screen, std::string& out) const;
  int paintBlanks(View& view, const TextScreen& screen, int row, int column,
                  std::string& out) const;
  // Walks the visible cells that differ from the view in reading order: runs of blanks
  // are painted at once, each other cell is handed to glyph(row, column, cell).
  template <typename Glyph>
  void forEachChange(View& view, const TextScreen& screen, std::string& out, Glyph glyph) const;
  void showCursor(const TextScreen& screen, std::string& out);
  void moveTo(View& view, const TextScreen& screen, Place to, std::string& out) const;
  std::string movement(const View& view, const TextScreen& screen, Place from, Place to) const;
  std::string horizontal(const View& view, const TextScreen& screen, int row, int from,
                         int to) const;
  std::size_t overwriteCost(const View& view, const TextScreen& screen, int row, int from, int to,
                            std::size_t limit) const;
  void setAttribute(View& view, int attribute, bool blank, std::string& out) const;
  std::string colours(int from, int to) const;
  std::string foreground(int from, int fg) const;
  void colourCursorCell(View& view, const TextScreen& screen, bool sentNothing, std::string& out);
  void putGlyph(View& view, int row, int column, Cell cell, std::string& out) const;
  // A glyph cell: the cursor moved to it, its colours set, its glyph written.
  void paintCell(View& view, const TextScreen& screen, int row, int column, Cell cell,
                 std::string& out) const;
  bool eraseLineAllowed(const View& view, int background) const;
  Place nextChange(const View& view, const TextScreen& screen, int row, int column) const;
  Place finalCursor(const TextScreen& screen) const;

  TerminalFeatures features_;
  View view_;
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
};

}  // namespace console::platform
