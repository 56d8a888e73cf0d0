// One item of a print statement, the same on every channel: the fit rule, the item's
// bytes and its end. Internal: the screen and printer channels call it.
#pragma once

#include <cstdint>

#include "console/number.hpp"
#include "console/screen.hpp"

namespace console::detail {

// What a print item needs of the channel it goes to.
class PrintChannel {
 public:
  virtual int width() const = 0;
  // Counted from 0; equal to the width while a break is pending.
  virtual int column() const = 0;
  virtual void put(std::uint8_t byte) = 0;
  virtual void newLine() = 0;

 protected:
  ~PrintChannel() = default;
};

// With `fit` (false for pictures) an item that does not fit in the rest of the line
// starts on the next one, unless the line is still empty.
void printItemOn(PrintChannel& channel, const Text& itemText, PrintEnd end, bool fit);

}  // namespace console::detail
