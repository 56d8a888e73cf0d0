#include "console/graphics.hpp"
#include "console/state.hpp"

namespace console {
int screenMode() { return 0; }
namespace detail {
void resetGraphics() {}
bool clearPixelScreenIfShown() { return false; }
}
}  // namespace console
