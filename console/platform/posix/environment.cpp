// What the environment says of the terminal.
#include <cstdlib>

#include "console/platform/platform.hpp"

namespace console::platform {

namespace {
std::string_view environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

std::string_view terminalType() { return environment("TERM"); }
std::string_view colourTerminal() { return environment("COLORTERM"); }

}  // namespace console::platform
