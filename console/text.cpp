// The Text operations.
#include "console/text.hpp"

#include <algorithm>

#include "console/printer.hpp"

namespace console {

Text toUpper(const Text& text) {
  Text result = text;
  // Only ASCII letters change; every other byte, accented letters included, is kept as it is.
  for (char& c : result)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return result;
}

Text toLower(const Text& text) {
  Text result = text;
  for (char& c : result)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return result;
}

int compareText(const Text& a, const Text& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Where char is signed, byte 128 would otherwise compare below a blank.
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // All shared bytes are equal here, so the shorter text ranks first: "AB" before "ABC".
  return a.size() < b.size() ? -1 : 1;
}

Text concatText(const Text& a, const Text& b) {
  // Checked before joining; a sum of exactly maxTextLength is still accepted.
  if (a.size() + b.size() > maxTextLength) fatalError(5);
  return a + b;
}

Text charFromCode(Number code) { return Text(1, static_cast<char>(toIndex(code, 0, 255))); }

}  // namespace console
