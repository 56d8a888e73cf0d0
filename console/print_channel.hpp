// What a print statement goes to: the ends of its items, the print zones, and a channel
// that takes the bytes (the screen, screen_writes.cpp; the printer, printer.cpp).
#pragma once

#include <cstdint>

namespace console {

// What follows a printed item: nothing, the start of the next print zone, or a new line,
// which also ends the print statement.
enum class PrintEnd { Stay, NextZone, NewLine };

constexpr int zoneWidth = 14;

namespace detail {

// What a print item needs of the channel it goes to.
class PrintChannel {
 public:
  virtual int width() const = 0;
  // Counted from 0; equal to the width while a break is pending.
  virtual int column() const = 0;
  virtual void put(std::uint8_t byte) = 0;
  virtual void newLine() = 0;
  // An item that ends with a new line has ended the print statement.
  virtual void endStatement() {}

 protected:
  ~PrintChannel() = default;
};

}  // namespace detail

}  // namespace console
