#include "console/platform/platform.hpp"

namespace console::platform {

namespace {
std::unique_ptr<Platform>& slot() {
  static std::unique_ptr<Platform> platform;
  return platform;
}
}  // namespace

Platform* installedPlatform = nullptr;
Clock* installedClock = nullptr;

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
