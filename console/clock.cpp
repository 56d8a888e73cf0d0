#include "console/clock.hpp"
#include "console/state.hpp"
#include "console/platform/platform.hpp"

namespace console {
Date currentDate() {
  auto d = platform::current().clock().localDate();
  return Date{d.year, d.month, d.day};
}
namespace detail {
void resetGenerator() {}
}
}  // namespace console
