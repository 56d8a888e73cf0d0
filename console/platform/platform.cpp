#include "console/platform/platform.hpp"

namespace console::platform {

namespace {
std::unique_ptr<Platform>& slot() {
  static std::unique_ptr<Platform> platform;
  return platform;
}
}  // namespace

// Read on every clock reading: on a cache line of their own, away from what a program
// writes meanwhile.
alignas(64) Platform* installedPlatform = nullptr;
alignas(64) Clock* installedClock = nullptr;

Platform& installPosixPlatform() {
  install(makePosixPlatform());
  return *installedPlatform;
}

void install(std::unique_ptr<Platform> platform) {
  slot() = std::move(platform);
  installedPlatform = slot().get();
  installedClock = installedPlatform ? &installedPlatform->clock() : nullptr;
}

}  // namespace console::platform
