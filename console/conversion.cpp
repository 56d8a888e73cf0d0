// Typed lines converted to numbers and texts.
#include "console/conversion.hpp"

#include <algorithm>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <string>

namespace console::conversion {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' '; }

int hexDigit(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// What the scan of a number found, before its value is judged.
struct Scanned {
  bool valid = true;
  bool whole = true;      // written without decimal point and exponent
  bool overflow = false;  // beyond the range of its form
  double integer = 0;     // the value of a whole number (exact up to 2^53)
  float value = 0;
};

// &H and &O numbers, and & with octal digits: 16 bits, read as two's complement.
// More than 16 bits is Overflow, as any out-of-range typed number is.
std::size_t scanRadix(const Text& s, std::size_t i, Scanned& out) {
  int base = 8;
  if (i < s.size() && (s[i] == 'H' || s[i] == 'h')) {
    base = 16;
    ++i;
  } else if (i < s.size() && (s[i] == 'O' || s[i] == 'o')) {
    ++i;
  }
  long value = 0;
  for (; i < s.size(); ++i) {
    const int d = hexDigit(s[i]);
    if (d < 0 || d >= base) break;
    value = value * base + d;
    if (value > 0xFFFF) {
      out.overflow = true;
      value = 0xFFFF;  // keeps reading the digits without growing
    }
  }
  if (value >= 0x8000) value -= 0x10000;
  out.integer = static_cast<double>(value);
  out.value = static_cast<float>(value);
  return i;
}

// The parts of a decimal number as typed: the sign, the mantissa's digits without the
// point, and the exponent.
struct DecimalParts {
  bool negative = false;
  std::string digits;
  std::size_t beforePoint = 0;  // digits before the point
  bool point = false;
  bool hasExponent = false;
  long exponent = 0;
};

// Blanks anywhere inside a decimal number are ignored.
std::size_t skipBlanks(const Text& s, std::size_t i) {
  while (i < s.size() && isBlank(s[i])) ++i;
  return i;
}

std::size_t scanSign(const Text& s, std::size_t i, bool& negative) {
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  return i;
}

std::size_t scanMantissa(const Text& s, std::size_t i, DecimalParts& d) {
  for (;; ++i) {
    i = skipBlanks(s, i);
    if (i >= s.size()) break;
    if (isDigit(s[i])) {
      d.digits += s[i];
      if (!d.point) ++d.beforePoint;
    } else if (s[i] == '.' && !d.point) {
      d.point = true;
    } else {
      break;
    }
  }
  return i;
}

// E, e, D or d and the power of ten.
std::size_t scanExponent(const Text& s, std::size_t i, DecimalParts& d) {
  if (i >= s.size() || (s[i] != 'E' && s[i] != 'e' && s[i] != 'D' && s[i] != 'd')) return i;
  d.hasExponent = true;
  bool negative = false;
  i = scanSign(s, skipBlanks(s, i + 1), negative);
  for (;; ++i) {
    i = skipBlanks(s, i);
    if (i >= s.size() || !isDigit(s[i])) break;
    // Far beyond any float either way; the cap keeps the sum from overflowing.
    d.exponent = std::min(d.exponent * 10 + (s[i] - '0'), 1000000L);
  }
  if (negative) d.exponent = -d.exponent;
  return i;
}

// The value of the parts: the digits gathered into one clean string and rounded once,
// straight to float.
void decimalValue(const DecimalParts& d, Scanned& out) {
  out.whole = !d.point && !d.hasExponent;
  const std::size_t firstSignificant = d.digits.find_first_not_of('0');
  if (firstSignificant == std::string::npos) return;  // no digit, or only zeros: 0, never -0
  for (char c : d.digits) {
    out.integer = out.integer * 10 + (c - '0');
    if (out.integer > 1e18) out.integer = 1e18;  // far beyond 32 bits already
  }
  if (d.negative) out.integer = -out.integer;

  // The decimal exponent of the first significant digit tells overflow from underflow.
  const long lead =
      static_cast<long>(d.beforePoint) - static_cast<long>(firstSignificant) - 1 + d.exponent;
  if (lead > 40) {
    out.overflow = true;
    return;
  }
  if (lead < -50) return;  // far below the smallest float: 0
  std::string clean = d.negative ? "-" : "";
  clean += d.digits.substr(firstSignificant);
  clean += 'e';
  clean += std::to_string(lead - static_cast<long>(d.digits.size() - firstSignificant - 1));
  float value = 0;
  const auto result = std::from_chars(clean.data(), clean.data() + clean.size(), value,
                                      std::chars_format::scientific);
  if (result.ec == std::errc::result_out_of_range) {
    if (lead >= 0) out.overflow = true;
    return;
  }
  if (std::isinf(value)) {
    out.overflow = true;
    return;
  }
  // Below the smallest normal float the value is taken as 0 without an error: a typed
  // amount that small means nothing, and subnormals would carry only a few digits.
  if (std::fabs(value) < FLT_MIN) value = 0;
  out.value = value;
}

// The decimal form: sign, mantissa, exponent.
std::size_t scanDecimal(const Text& s, std::size_t i, Scanned& out) {
  DecimalParts parts;
  i = scanSign(s, skipBlanks(s, i), parts.negative);
  i = scanExponent(s, scanMantissa(s, i, parts), parts);
  decimalValue(parts, out);
  return i;
}

}  // namespace

NumberResult toNumber(const Text& line) {
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  Scanned n;
  i = i < line.size() && line[i] == '&' ? scanRadix(line, i + 1, n) : scanDecimal(line, i, n);

  bool mismatch = false;
  if (i < line.size()) {
    switch (line[i]) {
      case '!':
      case '#': ++i; break;
      case '%':
        mismatch = !n.whole || n.integer < -32768 || n.integer > 32767;
        ++i;
        break;
      case '&':
        mismatch = !n.whole || n.integer < -2147483648.0 || n.integer > 2147483647.0;
        ++i;
        break;
      default: break;
    }
  }
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i < line.size()) return {Outcome::Invalid, Number()};
  if (mismatch) return {Outcome::TypeMismatch, Number()};
  if (n.overflow) return {Outcome::Overflow, Number()};
  return {Outcome::Valid, Number(n.value == 0 ? 0.0f : n.value)};
}

TextResult toText(const Text& line) {
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i < line.size() && line[i] == '"') {
    const std::size_t close = line.find('"', i + 1);
    if (close == Text::npos) return {Outcome::Valid, line.substr(i + 1)};
    for (std::size_t j = close + 1; j < line.size(); ++j)
      if (!isBlank(line[j])) return {Outcome::Invalid, Text()};
    return {Outcome::Valid, line.substr(i + 1, close - i - 1)};
  }
  if (line.find(',', i) != Text::npos) return {Outcome::Invalid, Text()};
  Text value = line.substr(i);
  value.erase(value.find_last_not_of(' ') + 1);
  return {Outcome::Valid, value};
}

}  // namespace console::conversion
