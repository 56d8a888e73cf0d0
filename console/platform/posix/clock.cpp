// Stub: replaced by the POSIX clock.
#include <ctime>

#include "console/platform/platform.hpp"

namespace console::platform {
namespace {
class PosixClock final : public Clock {
 public:
  std::int32_t hundredthsSinceMidnight() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    return ((tm.tm_hour * 60 + tm.tm_min) * 60 + tm.tm_sec) * 100 +
           static_cast<std::int32_t>(ts.tv_nsec / 10000000);
  }
  Date localDate() override {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  }
  std::int64_t steadyMilliseconds() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
};
}  // namespace
std::unique_ptr<Clock> makePosixClock() { return std::make_unique<PosixClock>(); }
}  // namespace console::platform
