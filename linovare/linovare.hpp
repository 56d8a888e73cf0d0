// LINOVARE, the line sketcher.
#pragma once

#include <string_view>

namespace linovare {

// The main routine.
void run();
// The way out of the screens that poll for keys, named while the window is too small.
inline constexpr std::string_view pollWayOut = "q in the sketch ends the program.";
// What `linovare --help` prints between the usage line and the options.
inline constexpr std::string_view helpText =
    R"(Draws lines on a 320x200 four-colour pixel screen, shown with kitty graphics
or sixel where the terminal has them, else as a character mosaic. It needs a
terminal on standard output.

Keys and ways out:
  Enter       leaves the title screen; then any key starts the drawing
  Up, Down, Left, Right, Home, End, Page Up, Page Down
              a 2-pixel stroke in that direction
  space       lifts or lowers the pen
  q or Q      ends the program
  Ctrl+C      at the title prompt ends it at once: "*Break*", then any key
              returns to the shell
)";

}  // namespace linovare
