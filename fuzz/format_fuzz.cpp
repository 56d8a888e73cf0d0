// The free-format number text and the amount picture held against a reference that
// works on the float's bits with exact decimal arithmetic (no library conversion):
// every 4 bytes of the input are one float's bit pattern, up to 8 floats a run. Each
// float is checked on its own, so a longer input would make a run slower without
// making the search any deeper.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "console/picture.hpp"
#include "console/screen.hpp"
#include "fuzz_input.hpp"

namespace {

// The exact decimal value of a finite float: digits (no leading zero) with the power
// of ten of the first digit. Zero has the digits "0".
struct Decimal {
  std::string digits;
  int exponent = 0;
  // The digit at a power of ten, 0 outside the digits.
  int at(int power) const {
    const long i = static_cast<long>(exponent) - power;
    return i >= 0 && i < static_cast<long>(digits.size())
               ? digits[static_cast<std::size_t>(i)] - '0'
               : 0;
  }
};

// A whole number in base 10^9, least significant limb first: m * 2^k below 2^128, and
// m * 5^149 below 10^112, fit in 13 limbs.
struct Big {
  static constexpr std::uint32_t base = 1000000000;
  std::uint32_t limb[16] = {};
  int used = 1;
  void multiply(std::uint32_t factor) {  // a limb times any 32-bit factor fits in 64 bits
    std::uint64_t carry = 0;
    for (int i = 0; i < used; ++i) {
      const std::uint64_t v = static_cast<std::uint64_t>(limb[i]) * factor + carry;
      limb[i] = static_cast<std::uint32_t>(v % base);
      carry = v / base;
    }
    while (carry) {
      limb[used++] = static_cast<std::uint32_t>(carry % base);
      carry /= base;
    }
  }
  std::string digits() const {
    char text[16 * 9];
    std::size_t n = 0;
    for (int i = used - 1; i >= 0; --i) {
      char part[9];
      std::uint32_t v = limb[i];
      for (int k = 8; k >= 0; --k, v /= 10) part[k] = static_cast<char>('0' + v % 10);
      int from = 0;
      if (i == used - 1)
        while (from < 8 && part[from] == '0') ++from;  // no leading zeros
      for (int k = from; k < 9; ++k) text[n++] = part[k];
    }
    return std::string(text, n);
  }
};

Decimal exact(std::uint32_t bits) {
  const std::uint32_t field = (bits >> 23) & 0xFF, fraction = bits & 0x7FFFFF;
  std::uint32_t m = field == 0 ? fraction : (fraction | 0x800000);
  int k = field == 0 ? -149 : static_cast<int>(field) - 150;  // |v| = m * 2^k
  Decimal d;
  if (m == 0) {
    d.digits = "0";
    return d;
  }
  Big n;
  n.limb[0] = m;  // below 2^24, one limb
  int scale = 0;  // |v| = n * 10^-scale
  if (k >= 0) {
    for (; k >= 29; k -= 29) n.multiply(1u << 29);
    n.multiply(1u << k);
  } else {
    scale = -k;                                             // m * 2^k = m * 5^-k / 10^-k
    for (k = -k; k >= 13; k -= 13) n.multiply(1220703125);  // 5^13
    std::uint32_t rest = 1;
    while (k-- > 0) rest *= 5;
    n.multiply(rest);
  }
  d.digits = n.digits();
  d.exponent = static_cast<int>(d.digits.size()) - 1 - scale;
  return d;
}

// Rounded to n significant digits, to nearest, ties to even (a tie needs every later
// digit 0), keeping the exponent right when a carry adds a digit.
Decimal significant(Decimal d, std::size_t n) {
  if (d.digits.size() <= n) return d;
  const char first = d.digits[n];  // the first digit cut off
  bool up = first > '5';
  if (first == '5') {
    const bool rest = d.digits.find_first_not_of('0', n + 1) != std::string::npos;
    up = rest || ((d.digits[n - 1] - '0') % 2 == 1);
  }
  d.digits.resize(n);
  if (up) {
    int i = static_cast<int>(n) - 1;
    while (i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9')
      d.digits[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.digits.pop_back();
      ++d.exponent;
    } else {
      ++d.digits[static_cast<std::size_t>(i)];
    }
  }
  return d;
}

std::string twoDigits(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

std::string referenceNumber(float v, const Decimal& sixteen) {
  if (v == 0.0f) return " 0";
  std::string out = v < 0 ? "-" : " ";
  // Cut to 7 by the 8th digit alone.
  std::string seven;
  for (int i = 0; i < 7; ++i) seven += static_cast<char>('0' + sixteen.at(sixteen.exponent - i));
  int first = sixteen.exponent;
  if (sixteen.at(sixteen.exponent - 7) >= 5) {
    int i = 6;
    while (i >= 0 && seven[static_cast<std::size_t>(i)] == '9')
      seven[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) {
      seven = "1000000";
      ++first;
    } else {
      ++seven[static_cast<std::size_t>(i)];
    }
  }
  while (seven.size() > 1 && seven.back() == '0') seven.pop_back();
  const int n = static_cast<int>(seven.size());
  const int e = first - (n - 1);
  const int p = n + e;
  if (e >= -7 && e <= 7 && p <= 7) {
    if (p >= 1) {
      std::string whole = seven.substr(0, static_cast<std::size_t>(std::min(n, p)));
      while (static_cast<int>(whole.size()) < p) whole += '0';
      out += whole;
      if (n > p) out += "." + seven.substr(static_cast<std::size_t>(p));
    } else {
      out += "." + std::string(static_cast<std::size_t>(-p), '0') + seven;
    }
  } else {
    out += seven.substr(0, 1);
    if (n > 1) out += "." + seven.substr(1);
    out += p - 1 >= 0 ? "E+" : "E-";
    out += twoDigits(std::abs(p - 1));
  }
  return out;
}

// Digits from power `high` down to `low`, rounded up when the digit below is 5 or more.
std::string digitsRounded(const Decimal& d, int high, int low) {
  std::string s;
  for (int power = high; power >= low; --power) s += static_cast<char>('0' + d.at(power));
  if (d.at(low - 1) >= 5) {
    int i = static_cast<int>(s.size()) - 1;
    while (i >= 0 && s[static_cast<std::size_t>(i)] == '9') s[static_cast<std::size_t>(i--)] = '0';
    if (i < 0)
      s.insert(s.begin(), '1');
    else
      ++s[static_cast<std::size_t>(i)];
  }
  return s;
}

std::string referencePicture(float v, const Decimal& sixteen) {
  const bool negative = v < 0;
  const int top = std::max(sixteen.exponent, 0);
  std::string cents = digitsRounded(sixteen, top, -2);
  std::string whole = cents.substr(0, cents.size() - 2), decimals = cents.substr(cents.size() - 2);
  while (!whole.empty() && whole[0] == '0') whole.erase(0, 1);
  const int p = static_cast<int>(whole.size());
  const int needed = (p == 0 ? 1 : p) + (negative ? 1 : 0);
  std::string out = "$";
  if (needed <= 3) {
    out += std::string(static_cast<std::size_t>(3 - needed), ' ') + (negative ? "-" : "") +
           (p == 0 ? "0" : whole) + "." + decimals;
  } else if (needed - 3 <= 4) {
    out += "%" + std::string(negative ? "-" : "") + whole + "." + decimals;
  } else {
    // Four significant digits, the first two before the point.
    std::string m = digitsRounded(sixteen, sixteen.exponent, sixteen.exponent - 3);
    int shown = sixteen.exponent - 1;
    if (m.size() > 4) {
      m.resize(4);
      ++shown;
    }
    out += "%" + std::string(negative ? "-" : " ") + m.substr(0, 2) + "." + m.substr(2) + "E" +
           (shown >= 0 ? "+" : "-") + twoDigits(std::abs(shown));
  }
  return out;
}

// The float's bits and value, for a failure message.
std::string described(std::uint32_t bits, float v) {
  char shown[64];
  std::snprintf(shown, sizeof shown, "%08X (%.9g)", bits, static_cast<double>(v));
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t floatsPerRun = 8;
  size = std::min(size, 4 * floatsPerRun);
  for (std::size_t at = 0; at + 4 <= size; at += 4) {
    std::uint32_t bits;
    std::memcpy(&bits, data + at, 4);
    float v;
    std::memcpy(&v, &bits, 4);
    if (!std::isfinite(v)) continue;  // a Number never holds them
    const Decimal sixteen = significant(exact(bits), 16);
    const std::string number = console::formatNumber(console::Number(v));
    const std::string expectedNumber = referenceNumber(v, sixteen);
    if (number != expectedNumber)
      fuzzing::fail("formatNumber of " + described(bits, v) + ": '" + number + "', expected '" +
                    expectedNumber + "'");
    const std::string picture = console::formatPicture("$###.##", console::Number(v));
    const std::string expectedPicture = referencePicture(v, sixteen);
    if (picture != expectedPicture)
      fuzzing::fail("picture of " + described(bits, v) + ": '" + picture + "', expected '" +
                    expectedPicture + "'");
  }
  return 0;
}
