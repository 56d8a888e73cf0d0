// The time of day from the real-time clock, with the UTC offset cached so that a
// reading costs one clock read. Exposed so tests can drive it with chosen instants.
#pragma once

#include <cstdint>
#include <ctime>

namespace console::platform::posix {

// Seconds east of UTC in force at the instant, from the system's time zone rules.
long systemUtcOffset(std::time_t instant);

using UtcOffsetFunction = long (*)(std::time_t instant);

class TimeOfDay {
 public:
  explicit TimeOfDay(UtcOffsetFunction offsetAt = systemUtcOffset) : offsetAt_(offsetAt) {}

  // Local hundredths since midnight (0 to 8639999) for a real-time reading; finer
  // parts of a hundredth are cut, so the value never reaches the next second.
  std::int32_t hundredths(std::time_t seconds, long nanoseconds) {
    if (seconds < validFrom_ || seconds >= validUntil_) [[unlikely]]
      refresh(seconds);
    // Within the window local midnight can be passed at most once: no division needed.
    long long ofDay = fromOfDay_ + (seconds - validFrom_);
    if (ofDay >= 86400) ofDay -= 86400;
    return static_cast<std::int32_t>(ofDay * 100 + nanoseconds / 10000000);
  }

  // How many times the offset function was consulted (for tests).
  long offsetLookups() const { return lookups_; }

 private:
  long lookUp(std::time_t instant);
  void refresh(std::time_t seconds);

  UtcOffsetFunction offsetAt_;
  // The cached offset holds for validFrom_ <= seconds < validUntil_ (at most an hour);
  // empty at first. fromOfDay_ is the local second of the day at validFrom_.
  std::time_t validFrom_ = 1;
  std::time_t validUntil_ = 0;
  long long fromOfDay_ = 0;
  long lookups_ = 0;
};

}  // namespace console::platform::posix
