// The process-wide console state and the hooks between the parts of the library.
// Internal: programs include only the public headers.
#pragma once

#include <cstdint>

#include "console/number.hpp"
#include "console/screen.hpp"

namespace console::detail {

struct ConsoleState {
  Text moduleName = "        ";  // padded to 8
  TextScreen screen;
  int foreground = 7;  // 0 to 31; 16 and up blink
  int background = 0;
  std::uint8_t attribute = 7;
  bool printerSelected = false;  // the current print statement goes to the printer
  bool ending = false;           // an end is under way; a second failure must not recurse
};
ConsoleState& state();

// Unwinds to console::run, which returns exit status 0.
struct ProgramExit {};

// Closes files and printer, restores the terminal and unwinds to run.
[[noreturn]] void exitProgram();
// Ctrl+C or Ctrl+Break at a prompt, or input that has ended: "*Break*" and the end.
[[noreturn]] void breakEnd();

// Each part's own state: reset by startProgram, closed on every way out.
void resetPrinter();
void closePrinter();
void resetGenerator();
void resetFiles();
void closeFiles();
void resetGraphics();
// clearScreen on the pixel screen: true when the pixel screen was shown and cleared.
bool clearPixelScreenIfShown();

// One item of a print statement on the current channel. `fit` is false for pictures.
void printOnChannel(const Text& itemText, PrintEnd end, bool fit);
// The printer's share of it (printer.cpp).
void printOnPrinter(const Text& itemText, PrintEnd end, bool fit);

// A character written at the cursor of the screen in the current attribute.
void screenPutCharacter(std::uint8_t character);
void screenNewLine();

}  // namespace console::detail
