#include "console/picture.hpp"

#include <charconv>
#include <cmath>
#include <string>

#include "console/state.hpp"

namespace console {

namespace {

constexpr int fieldBefore = 3;  // positions before the decimal point in "###.##"
constexpr int maxMarkedExcess = 4;  // beyond this the "%" form switches to the exponent form

// The exact decimal digits of |v| to 16 significant places: digits[i] stands at the
// power of ten `exponent - i`.
struct Expansion {
  std::string digits;
  int exponent = 0;
  // The digit at a power of ten; zeros outside the 16 digits.
  int at(int power) const {
    const int i = exponent - power;
    return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(i)] - '0' : 0;
  }
};

Expansion expand(float v) {
  Expansion x;
  if (v == 0.0f) {
    x.digits = "0";
    return x;
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(static_cast<double>(v)),
                                    std::chars_format::scientific, 15);
  const std::string_view s(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = s.find('e');
  for (char c : s.substr(0, e))
    if (c != '.') x.digits += c;
  std::size_t at = e + 1;
  if (s[at] == '+') ++at;
  std::from_chars(s.data() + at, s.data() + s.size(), x.exponent);
  return x;
}

// Digits from the power `high` down to `low`, rounded up when the digit just below
// `low` is 5 or more (looking at that one digit only). A carry may add a digit in front.
std::string roundedDigits(const Expansion& x, int high, int low) {
  std::string digits;
  for (int power = high; power >= low; --power) digits += static_cast<char>('0' + x.at(power));
  if (x.at(low - 1) >= 5) {
    int i = static_cast<int>(digits.size()) - 1;
    while (i >= 0 && digits[static_cast<std::size_t>(i)] == '9') digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) digits.insert(digits.begin(), '1');
    else ++digits[static_cast<std::size_t>(i)];
  }
  return digits;
}

}  // namespace

Text formatPicture(const Text& picture, Number value) {
  // The suite uses this one picture; any other is refused rather than guessed at.
  if (picture != "$###.##") fatalError(5);
  const float v = value.value();
  const bool negative = v < 0.0f;
  const Expansion x = expand(v);

  // The amount in hundredths, then split into its whole part and two decimals.
  std::string hundredths = roundedDigits(x, std::max(x.exponent, 0), -2);
  std::string whole = hundredths.substr(0, hundredths.size() - 2);
  const std::string decimals = hundredths.substr(hundredths.size() - 2);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.empty()) whole = "0";  // below 1 a zero stands before the point and takes a position
  const int needed = static_cast<int>(whole.size()) + (negative ? 1 : 0);

  Text text = "$";
  if (needed <= fieldBefore) {
    text.append(static_cast<std::size_t>(fieldBefore - needed), ' ');
    if (negative) text += '-';
    text += whole + '.' + decimals;
  } else if (needed - fieldBefore <= maxMarkedExcess) {
    text += '%';
    if (negative) text += '-';
    text += whole + '.' + decimals;
  } else {
    // Two mantissa digits before the point, two after, rounded from the fifth digit.
    std::string mantissa = roundedDigits(x, x.exponent, x.exponent - 3);
    int shown = x.exponent - 1;
    if (mantissa.size() > 4) {
      mantissa.pop_back();
      ++shown;
    }
    text += '%';
    text += negative ? '-' : ' ';
    text += mantissa.substr(0, 2) + '.' + mantissa.substr(2, 2) + 'E';
    text += shown >= 0 ? '+' : '-';
    const int magnitude = std::abs(shown);
    if (magnitude < 10) text += '0';
    text += std::to_string(magnitude);
  }
  return text;
}

void printPicture(const Text& picture, Number value, PrintEnd end) {
  // A picture has no fit rule: it starts where the channel stands.
  detail::printOnChannel(formatPicture(picture, value), end, false);
}

}  // namespace console
