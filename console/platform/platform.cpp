#include "console/platform/platform.hpp"

namespace console::platform {

// Read on every clock reading: on a cache line of its own, away from what a program
// writes meanwhile.
alignas(64) PlatformSlot platformSlot;

Platform& installPosixPlatform() {
  install(makePosixPlatform());
  return *platformSlot.platform;
}

void install(std::unique_ptr<Platform> platform) {
  platformSlot.owned = std::move(platform);
  platformSlot.platform = platformSlot.owned.get();
  platformSlot.clock = platformSlot.platform ? &platformSlot.platform->clock() : nullptr;
}

}  // namespace console::platform
