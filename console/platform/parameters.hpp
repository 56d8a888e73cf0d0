// The parameters of a control sequence, as the key decoder and the reply reader read
// them. Pure.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace console::platform {

// Parameters of a control sequence: fields split by ';', the first two sub-parameters
// of each (split by ':'); -1 where a field is empty.
struct Parameters {
  static constexpr int maxValue = 65535;  // what one number of a sequence may grow to
  // kitty adds Caps Lock and Num Lock to every key's modifiers.
  static constexpr unsigned lockBits = 64 | 128;

  static constexpr std::size_t capacity = 16;
  std::array<int, capacity> value{};
  std::array<int, capacity> sub{};
  std::size_t count = 0;

  explicit Parameters(std::string_view text) {
    value.fill(-1);
    sub.fill(-1);
    if (text.empty()) return;
    std::size_t field = 0, part = 0;
    count = 1;
    for (char c : text) {
      if (c == ';') {
        if (++field >= capacity) break;
        count = field + 1;
        part = 0;
      } else if (c == ':') {
        ++part;
      } else if (c >= '0' && c <= '9' && part < 2) {
        int& v = part == 0 ? value[field] : sub[field];
        // Saturates: no key or reply means more (a window's pixels fit 16 bits, a key
        // beyond U+FFFF has no code-page-437 glyph either way), and nothing overflows.
        v = v < 0 ? c - '0' : std::min(v * 10 + (c - '0'), maxValue);
      }
    }
  }
  int operator[](std::size_t i) const { return i < count ? value[i] : -1; }
  // The modifier bits of the field at i (xterm's m, kitty's mods): 0 when absent.
  unsigned mods(std::size_t i) const {
    const int m = (*this)[i];
    return m > 1 ? static_cast<unsigned>(m - 1) & ~lockBits : 0;
  }
};

}  // namespace console::platform
