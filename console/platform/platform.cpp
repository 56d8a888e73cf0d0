#include "console/platform/platform.hpp"

namespace console::platform {

namespace {
std::unique_ptr<Platform>& slot() {
  static std::unique_ptr<Platform> platform;
  return platform;
}
}  // namespace

Platform& current() {
  if (!slot()) slot() = makePosixPlatform();
  return *slot();
}

void install(std::unique_ptr<Platform> platform) { slot() = std::move(platform); }

}  // namespace console::platform
