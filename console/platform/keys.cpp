#include "console/platform/keys.hpp"
// Stub: replaced by the decoder.
namespace console::platform {
void KeyDecoder::feed(std::string_view bytes) {
  for (unsigned char c : bytes) keys_.push_back(Key::character(c == 0x7f ? 8 : c));
}
void KeyDecoder::elapse(int) {}
void KeyDecoder::finish() {}
std::optional<Key> KeyDecoder::next() {
  if (keys_.empty()) return std::nullopt;
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}
void KeyDecoder::decode(bool) {}
}  // namespace console::platform
