#include "console/clock.hpp"

#include <bit>
#include <cstdint>

#include "console/platform/platform.hpp"
#include "console/state.hpp"

namespace console {

namespace {
constexpr std::uint32_t generatorStart = 0x050000;
constexpr std::uint64_t generatorMultiplier = 0xFD43FD;
constexpr std::uint64_t generatorIncrement = 0xC39EC3;
constexpr std::uint32_t generatorMask = 0xFFFFFF;  // the state is 24 bits

std::uint32_t generatorState = generatorStart;
}  // namespace

Number timerSeconds() {
  // Timing loops read the clock hundreds of thousands of times within one hundredth:
  // the last reading's value is kept, so most calls skip the conversion.
  static std::int32_t lastHundredths = -1;
  static float lastSeconds = 0.0f;
  const std::int32_t hundredths = platform::currentClock().hundredthsSinceMidnight();
  if (hundredths != lastHundredths) [[unlikely]] {
    lastHundredths = hundredths;
    // h * 0.01 in double is within 2^-52 of h / 100, and no h / 100 below 8640000 lies
    // within 2^-31 of a float midpoint, so rounding it to float is the one exact rounding.
    lastSeconds = static_cast<float>(static_cast<double>(hundredths) * 0.01);
  }
  return Number(lastSeconds);
}

void seedRandom(Number seed) {
  const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(seed.value()));
  const auto w2 = static_cast<std::uint32_t>((bits >> 32) & 0xFFFF);
  const auto w3 = static_cast<std::uint32_t>(bits >> 48);
  const std::uint32_t k = w2 ^ w3;
  // Only bits 8 to 23 take the seed; the low byte is whatever the last draw left.
  generatorState = (generatorState & 0xFF) | (k << 8);
}

Number randomNumber() {
  generatorState = static_cast<std::uint32_t>(
      (generatorState * generatorMultiplier + generatorIncrement) & generatorMask);
  // At most 24 significant bits: the quotient is exact in a float.
  return Number(static_cast<float>(generatorState) / 16777216.0f);
}

Date currentDate() {
  auto d = platform::current().clock().localDate();
  return Date{d.year, d.month, d.day};
}

namespace detail {
void resetGenerator() { generatorState = generatorStart; }
}  // namespace detail

}  // namespace console
