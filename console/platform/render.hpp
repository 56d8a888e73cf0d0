// The pure diff renderer: the screen model in, terminal bytes out.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/platform/cp437.hpp"
#include "console/platform/keys.hpp"
#include "console/platform/platform.hpp"
#include "console/screen.hpp"

namespace console::platform {

// What the terminal offers, learnt from its replies at start.
struct TerminalFeatures {
  bool trueColor = false;      // exact 24-bit PC palette
  bool kittyKeyboard = false;  // pushed at start, popped at the end
  bool synchronizedOutput = false;
  bool linuxConsole = false;   // its own cursor shapes, no bright backgrounds
  bool sixel = false;
  bool kittyGraphics = false;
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
  // The notice shown instead of the picture while the window is too small.
  std::string tooSmallNotice(WindowSize size);
  // Puts the terminal back: modes off, colours reset, scroll region whole, cursor
  // visible in the user's shape, placed where the model has it.
  std::string restore(int cursorRow, int cursorColumn) const;
  // A ring of the bell.
  static std::string beep() { return "\a"; }

  const TerminalFeatures& features() const { return features_; }

 private:
  TerminalFeatures features_;
  std::array<Cell, screenRows * screenColumns> shown_{};
  bool valid_ = false;  // shown_ is what the terminal shows
  std::uint64_t scrolls_ = 0;
  int row_ = 0, column_ = 0;  // the terminal's cursor, 0 when unknown
  int attribute_ = -1;        // the terminal's current attribute, -1 when unknown
  CursorShape cursor_ = CursorShape::Hidden;
  bool cursorKnown_ = false;
};

}  // namespace console::platform
