// The console object: everything the running program's statements keep, in one place.
// startProgram makes a fresh one; ending.cpp, which holds every way out, ends it.
// Each statement module works on its own member; a new part is one member here and,
// if it holds something to close, one line in Console::closeParts (ending.cpp).
// Internal: programs include only the public headers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/core/pixel_screen.hpp"
#include "console/core/text_screen.hpp"
#include "console/number.hpp"
#include "console/session.hpp"

namespace console::detail {

// The sequential files' channel table (datafile.cpp).
struct FileChannels {
  static constexpr int firstChannel = 1;
  static constexpr int lastChannel = 255;
  static constexpr std::size_t bufferSize = 512;
  struct Channel {
    bool open = false;
    // Set at open: the file keeps its old content until the first write-out cuts it.
    bool cutPending = false;
    int handle = -1;
    bool regular = true;    // a plain file, not a device or a pipe
    std::size_t count = 0;  // bytes in the buffer
    std::array<char, bufferSize> buffer{};
    std::string fullName;
  };
  // Indexed by channel number; inside the console object, which the signal cleanup
  // reaches without allocating.
  std::array<Channel, lastChannel + 1> channels{};

  FileChannels() = default;
  FileChannels(const FileChannels&) = delete;
  FileChannels& operator=(const FileChannels&) = delete;
  // A handle left over from a run that did not end through the library is closed
  // without writing.
  ~FileChannels();
  // Every channel closed as closeFile does, all of them even when one fails; 0 or the
  // error number of the first failure.
  int close();
  // Signal exit: everything buffered goes to its file, then the file is closed. Only
  // async-signal-safe calls.
  void closeOnSignal();
};

// The printer channel (printer.cpp, its one writer).
struct PrinterChannel {
  bool selected = false;  // the current print statement goes to the printer
  bool open = false;      // the device has been opened (by the first byte sent)
  int column = 0;         // printable bytes since the last carriage return, 0 to 80
  // What the device or the spooler answered when it failed, told once the terminal is
  // given back; empty while nothing failed.
  std::string failure;
  // 0 or the error number of the failure.
  int close();
};

// The seeded generator (clock.cpp): 24 bits of state.
struct Generator {
  std::uint32_t state = 0x050000;
};

// The screen mode and the pixel model (graphics.cpp); the session shows it.
struct Graphics {
  int mode = 0;  // 0 the text screen, 1 the pixel screen
  PixelScreen screen;
};

struct Console {
  Text moduleName = "        ";  // padded to 8
  // The text screen and its colours (every write through screen_writes.hpp).
  TextScreen screen;
  std::uint8_t attribute = 7;
  FileChannels files;
  PrinterChannel printer;
  Generator generator;
  Graphics graphics;
  // The terminal: the one owner of the display and the keys (session.cpp); it shows the
  // two screens above.
  Session session{screen, graphics.screen};
  // The ways out (ending.cpp).
  bool reporting = false;  // the report or the break end runs: its failure stands
  int endSignal = 0;       // the output has gone: the program ends by this signal

  // Closes every part that holds something open, each once whatever fails; 0 or the
  // error number of the first failure (ending.cpp).
  int closeParts();
};

// The running program's console object.
Console& state();
// The console object if one has been made, without making one.
Console* existingState();
// A fresh console object for a program that starts (startProgram).
void startConsole(const Text& moduleName);
// The clock's last reading is kept beside the console object, for speed (clock.cpp);
// a program that starts has none.
void forgetClockReading();
// "NAME: Out of memory" on standard error, without allocating.
void tellOutOfMemory();
// The exit status of a program that ran out of memory: not 0, it did not do what it
// was started for.
constexpr int outOfMemoryStatus = 1;

}  // namespace console::detail
