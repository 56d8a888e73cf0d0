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
  const std::int32_t hundredths = platform::current().clock().hundredthsSinceMidnight();
  // The double quotient is close enough to the exact one that its rounding to float
  // is the correct single rounding: no h / 100 below 8640000 lies near a float midpoint.
  return Number(static_cast<double>(hundredths) / 100.0);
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
