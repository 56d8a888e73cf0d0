#include "console/platform/render.hpp"
// Stub: replaced by the diff renderer.
namespace console::platform {
std::string Renderer::start() { return {}; }
std::string Renderer::frame(const TextScreen&) { return {}; }
void Renderer::invalidate(WindowSize) { valid_ = false; }
std::string Renderer::tooSmallNotice(WindowSize) { return {}; }
std::string Renderer::restore(int, int) const { return {}; }
}  // namespace console::platform
