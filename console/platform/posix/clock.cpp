#include "console/platform/posix/clock.hpp"

#include <ctime>

#include "console/platform/platform.hpp"
#include "console/platform/posix/system.hpp"

namespace console::platform {

namespace posix {

long systemUtcOffset(std::time_t instant) {
  std::tm local{};
  if (localtime_r(&instant, &local) == nullptr) return 0;
  return local.tm_gmtoff;
}

long TimeOfDay::lookUp(std::time_t instant) {
  ++lookups_;
  return offsetAt_(instant);
}

// The offset is taken to hold until the end of the current UTC hour. Zones change
// their offset at odd instants too (half-hour zones, old rules), so the end of the
// hour is checked as well and, if it differs, the change is found by halving.
void TimeOfDay::refresh(std::time_t seconds) {
  constexpr std::time_t hour = 3600;
  constexpr long long day = 86400;
  const long offset = lookUp(seconds);
  fromOfDay_ = (static_cast<long long>(seconds) + offset) % day;
  if (fromOfDay_ < 0) fromOfDay_ += day;
  std::time_t hourStart = seconds - seconds % hour;
  if (seconds % hour < 0) hourStart -= hour;
  std::time_t changed = hourStart + hour - 1;
  validFrom_ = seconds;
  if (changed == seconds || lookUp(changed) == offset) {
    validUntil_ = hourStart + hour;
    return;
  }
  std::time_t same = seconds;  // the offset holds at `same`, not at `changed`
  while (changed - same > 1) {
    const std::time_t middle = same + (changed - same) / 2;
    (lookUp(middle) == offset ? same : changed) = middle;
  }
  validUntil_ = changed;
}

}  // namespace posix

namespace {
class PosixClock final : public Clock {
 public:
  std::int32_t hundredthsSinceMidnight() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return timeOfDay_.hundredths(now.tv_sec, now.tv_nsec);
  }
  Date localDate() override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    if (localtime_r(&now.tv_sec, &local) == nullptr) return Date{0, 0, 0};
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
  }
  std::int64_t steadyMilliseconds() override { return posix::monotonicMilliseconds(); }

 private:
  posix::TimeOfDay timeOfDay_;
};
}  // namespace

std::unique_ptr<Clock> makePosixClock() { return std::make_unique<PosixClock>(); }

}  // namespace console::platform
