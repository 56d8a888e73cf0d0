// What every POSIX part asks of the system in the same way: a call made again after a
// signal cut it short, the one monotonic clock, a pause. All async-signal-safe.
#pragma once

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

namespace console::platform::posix {

// Makes the call (one returning -1 and errno on failure) again while a signal cuts it
// short and goOn() holds, and returns its last result with errno as that call left it:
// when goOn() fails, the interrupted result (-1, EINTR) comes back, so that a signal
// which has to end a wait ends it.
template <typename Call, typename GoOn>
auto retryInterrupted(Call&& call, GoOn&& goOn) {
  for (;;) {
    const auto result = call();
    if (!(result < 0 && errno == EINTR) || !goOn()) return result;
  }
}

// The same, for as long as signals come.
template <typename Call>
auto retryInterrupted(Call&& call) {
  return retryInterrupted(call, [] { return true; });
}

// Milliseconds on the clock that no one sets: every timeout and deadline is measured on it.
inline std::int64_t monotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Sleeps about ms milliseconds; a signal may end it early, which callers that poll allow.
inline void sleepMilliseconds(int ms) {
  const timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

}  // namespace console::platform::posix
