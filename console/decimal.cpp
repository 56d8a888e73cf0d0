/*
 * Turns a float into decimal digits with a power of ten, then rounds a chosen span of them by
 * looking up digits by power.
 */
#include "console/decimal.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace console::detail {

Expansion expand(float v) {
  if (v == 0.0f) return Expansion{std::string(1, '0'), 0};
  Expansion x;
  char buffer[64];
  // One digit before the point and 15 after make 16: 0.1f gives digits 1000000014901161 and
  // exponent -1.
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(static_cast<double>(v)),
                    std::chars_format::scientific, 15);
  const std::string_view s(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = s.find('e');
  for (char c : s.substr(0, e))
    if (c != '.') x.digits += c;
  std::size_t at = e + 1;
  if (s[at] == '+') ++at;  // from_chars takes a minus sign only
  std::from_chars(s.data() + at, s.data() + s.size(), x.exponent);
  return x;
}

std::string roundedDigits(const Expansion& x, int high, int low) {
  std::string digits;
  for (int power = high; power >= low; --power) digits += static_cast<char>('0' + x.at(power));
  // For 9.96 with high 0 and low -1, "99" is followed by 6, so both nines turn to 0 and the result
  // is "100", its first digit now at power high + 1. With high below low the digits start empty,
  // and rounding up gives "1".
  if (x.at(low - 1) >= 5) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9')
      digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0)
      digits.insert(digits.begin(), '1');
    else
      ++digits[static_cast<std::size_t>(i)];
  }
  return digits;
}

Text exponentText(int exponent) {
  const int magnitude = std::abs(exponent);
  Text text = exponent >= 0 ? "E+" : "E-";
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
  return text;
}

}  // namespace console::detail
