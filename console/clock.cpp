#include "console/clock.hpp"

#include <bit>
#include <cstdint>

#include "console/ending.hpp"
#include "console/platform/platform.hpp"
#include "console/state.hpp"

namespace console {

namespace {
constexpr std::uint64_t generatorMultiplier = 0xFD43FD;
constexpr std::uint64_t generatorIncrement = 0xC39EC3;
constexpr std::uint32_t generatorMask = 0xFFFFFF;  // the state is 24 bits

std::uint32_t& generatorState() { return detail::state().generator.state; }

// Timing loops read the clock hundreds of thousands of times within one hundredth: the
// last reading's value is kept, so most calls skip the conversion. Outside the console
// object, on a cache line of its own: the loop stores its own variables every pass, and a
// line shared with them slows every read here (seen as a tenth fewer passes).
struct alignas(64) LastReading {
  std::int32_t hundredths = -1;
  float seconds = 0.0f;
};
LastReading last;

}  // namespace

namespace detail {
void forgetClockReading() { last = LastReading{}; }
}  // namespace detail

Number timerSeconds() {
  const std::int32_t hundredths = platform::currentClock().hundredthsSinceMidnight();
  if (hundredths != last.hundredths) [[unlikely]] {
    // A flush point off the loop's path: a cleared screen shows within a hundredth.
    detail::act(detail::session().flushIfDue());
    last.hundredths = hundredths;
    // h * 0.01 in double is within 2^-52 of h / 100, and no h / 100 below 8640000 lies
    // within 2^-31 of a float midpoint, so rounding it to float is the one exact rounding.
    last.seconds = static_cast<float>(static_cast<double>(hundredths) * 0.01);
  }
  return Number(last.seconds);
}

void seedRandom(Number seed) {
  const auto bits = std::bit_cast<std::uint64_t>(static_cast<double>(seed.value()));
  const auto w2 = static_cast<std::uint32_t>((bits >> 32) & 0xFFFF);
  const auto w3 = static_cast<std::uint32_t>(bits >> 48);
  const std::uint32_t k = w2 ^ w3;
  // Only bits 8 to 23 take the seed; the low byte is whatever the last draw left.
  std::uint32_t& state = generatorState();
  state = (state & 0xFF) | (k << 8);
}

Number randomNumber() {
  std::uint32_t& state = generatorState();
  state = static_cast<std::uint32_t>((state * generatorMultiplier + generatorIncrement) &
                                     generatorMask);
  // At most 24 significant bits: the quotient is exact in a float.
  return Number(static_cast<float>(state) / 16777216.0f);
}

Date currentDate() {
  auto d = platform::current().clock().localDate();
  return Date{d.year, d.month, d.day};
}

}  // namespace console
