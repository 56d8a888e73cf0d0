// Stub: replaced by the feature queries and their reading.
#include "console/platform/render.hpp"

namespace console::platform {
std::string featureQueries() { return "\x1b[c"; }
TerminalFeatures featuresFromReplies(const Replies&) { return {}; }
}  // namespace console::platform
