// Number and Text: the two value types of every program. Plain data: a failing
// operation raises its error number through the handler the statements install.
#pragma once

#include <compare>
#include <cstdint>
#include <limits>
#include <string>

namespace console {

// A byte string in code page 437, 0 to 32767 bytes.
using Text = std::string;
constexpr std::size_t maxTextLength = 32767;

// What raiseError calls: the fatal error report, which never returns. Installed by the
// statements; until then (and should it return) the process aborts.
using ErrorHandler = void (*)(int errorNumber);
void setErrorHandler(ErrorHandler handler);
// A failing operation on a value: error 5, 6 or 11.
[[noreturn]] void raiseError(int errorNumber);

// A single-precision value. Arithmetic runs in double and is rounded once to float;
// a result beyond the largest float ends the program with error 6 (Overflow).
class Number {
 public:
  constexpr Number() = default;
  constexpr Number(int v) : value_(static_cast<float>(v)) {}
  constexpr Number(float v) : value_(v) {}
  Number(double v) : value_(checkedFloat(v)) {}

  constexpr float value() const { return value_; }

  friend Number operator+(Number a, Number b) {
    return Number(static_cast<double>(a.value_) + static_cast<double>(b.value_));
  }
  friend Number operator-(Number a, Number b) {
    return Number(static_cast<double>(a.value_) - static_cast<double>(b.value_));
  }
  friend Number operator*(Number a, Number b) {
    return Number(static_cast<double>(a.value_) * static_cast<double>(b.value_));
  }
  friend Number operator/(Number a, Number b);
  friend Number operator-(Number a) { return Number(-a.value_); }

  friend constexpr bool operator==(Number a, Number b) { return a.value_ == b.value_; }
  friend constexpr std::partial_ordering operator<=>(Number a, Number b) {
    return a.value_ <=> b.value_;
  }
  // The same answers as <=> gives, but one compare and one branch each: the timing
  // loop of CALIBRO makes two of them per pass.
  friend constexpr bool operator<(Number a, Number b) { return a.value_ < b.value_; }
  friend constexpr bool operator>(Number a, Number b) { return a.value_ > b.value_; }
  friend constexpr bool operator<=(Number a, Number b) { return a.value_ <= b.value_; }
  friend constexpr bool operator>=(Number a, Number b) { return a.value_ >= b.value_; }

  // Rounds a double once to float; beyond the largest float is error 6.
  // Inline: timing loops add Numbers at full speed.
  static float checkedFloat(double v) {
    if (!(v <= maxFloat && v >= -maxFloat)) [[unlikely]]
      overflow();  // also nan
    return static_cast<float>(v);
  }

 private:
  static constexpr double maxFloat = std::numeric_limits<float>::max();
  [[noreturn]] static void overflow();
  float value_ = 0.0f;
};

// A Number used as an index or a screen position: rounded half to even, then checked
// against the signed 16-bit range (error 6), then against [low, high] (error 5).
int toIndex(Number value, int low, int high);

// Rounded half to even and checked against the signed 16-bit range only (error 6).
int toInteger16(Number value);

}  // namespace console
