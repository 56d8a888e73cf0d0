// The conversions of a typed line, held against a reference scanner written from the
// rules of the prompted input: the same outcome, and for a valid Number the same bits
// (rounded once, straight to float, by the C library's strtof).
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/input.hpp"
#include "fuzz_input.hpp"

using console::conversion::Outcome;

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The defaults are the answer for an empty or blank line: Valid with value 0, compared strictly.
struct Expected {
  Outcome outcome = Outcome::Valid;
  float value = 0;
  bool loose =
      false;  // a form whose outcome is the library's choice (beyond 16 bits, below FLT_MIN)
};

// Moves one index through the line: leading blanks, a based or decimal number, an optional type
// suffix, trailing blanks. Whatever is left over then makes the line Invalid.
Expected referenceNumber(const std::string& s) {
  Expected x;
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool whole = true, overflow = false;
  double integer = 0;
  if (i < s.size() && s[i] == '&') {
    ++i;
    int base = 8;
    if (i < s.size() && (s[i] == 'H' || s[i] == 'h'))
      base = 16, ++i;
    else if (i < s.size() && (s[i] == 'O' || s[i] == 'o'))
      ++i;
    unsigned long v = 0;
    for (; i < s.size(); ++i) {
      const char c = s[i];
      int d = digit(c)                 ? c - '0'
              : (c >= 'A' && c <= 'F') ? c - 'A' + 10
              : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                                       : 99;
      // Stops at the first character that is no digit of the base, so &18 leaves the 8 behind and
      // ends as Invalid.
      if (d >= base) break;
      v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
      // Holding v at 16 bits also keeps it from wrapping, however many digits follow.
      if (v > 0xFFFF) x.loose = true, v = 0xFFFF;
    }
    // Reads the 16 bits as two's complement: &H7FFF is 32767, &H8000 is -32768 and &HFFFF is -1.
    const long signedValue = v >= 0x8000 ? static_cast<long>(v) - 0x10000 : static_cast<long>(v);
    integer = static_cast<double>(signedValue);
    x.value = static_cast<float>(signedValue);
  } else {
    // The decimal form with every blank inside it dropped.
    std::string clean;
    // Called before each character is examined, so "1 2 . 5" reads as 12.5.
    auto blanks = [&] {
      while (i < s.size() && s[i] == ' ') ++i;
    };
    blanks();
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) clean += s[i++];
    bool point = false, anyDigit = false;
    std::string mantissa;
    for (;;) {
      blanks();
      if (i < s.size() && digit(s[i])) {
        mantissa += s[i++];
        // A second point ends the mantissa: 1.2.3 leaves ".3" over and is Invalid.
        anyDigit = true;
      } else if (i < s.size() && s[i] == '.' && !point) {
        point = true;
        mantissa += s[i++];
      } else
        break;
    }
    clean += mantissa;
    std::string exponent;
    bool hasExponent = false;
    // The zero test is needed because strchr also finds the string's own terminator, and a fuzzed
    // line can hold zero bytes.
    if (i < s.size() && s[i] != 0 && std::strchr("EeDd", s[i])) {
      hasExponent = true;
      ++i;
      blanks();
      if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent += s[i++];
      for (;;) {
        blanks();
        if (i < s.size() && digit(s[i]))
          exponent += s[i++];
        else
          break;
      }
    }
    whole = !point && !hasExponent;
    bool nonzero = false;
    for (char c : mantissa) nonzero |= c >= '1' && c <= '9';
    // Zero mantissas skip strtof, so -0 gives plain 0 and 0E999 is no overflow. A lone sign or
    // point also stays a Valid 0.
    if (anyDigit && nonzero) {
      // Long exponents are cut to a size strtof still reads: far beyond any float either way.
      std::string e = exponent;
      // Leading zeros go before the cut; otherwise the eight digits of 1E00000005 would be taken
      // for a huge exponent.
      std::size_t start = !e.empty() && (e[0] == '+' || e[0] == '-') ? 1 : 0;
      while (e.size() > start + 1 && e[start] == '0') e.erase(start, 1);
      if (e.size() > start + 7) e = e.substr(0, start) + "9999999";
      // Writes "e" for a typed D, which strtof does not know, and drops an exponent without
      // digits: 1E+ reads as 1.
      const std::string text = clean + (e.size() > start ? "e" + e : "");
      errno = 0;
      const float v = std::strtof(text.c_str(), nullptr);
      if (std::isinf(v))
        overflow = true;
      else if (std::fabs(v) < FLT_MIN)
        x.loose = true, x.value = 0;
      else
        x.value = v;
      // Kept as double for the suffix limits: as floats, 2147483647 and 2147483648 would be the
      // same number.
      if (whole) integer = std::strtod(clean.c_str(), nullptr);
    }
  }
  // A suffix brings its own range: 32768% and 1.5% are mismatches, while ! and # accept any
  // number.
  bool mismatch = false;
  if (i < s.size() && (s[i] == '!' || s[i] == '#'))
    ++i;
  else if (i < s.size() && s[i] == '%')
    mismatch = !whole || integer < -32768 || integer > 32767, ++i;
  else if (i < s.size() && s[i] == '&')
    mismatch = !whole || integer < -2147483648.0 || integer > 2147483647.0, ++i;
  while (i < s.size() && s[i] == ' ') ++i;
  // The order decides between several faults: 1E99X is Invalid, 1E99% is TypeMismatch and 1E99
  // alone is Overflow.
  if (i < s.size())
    x.outcome = Outcome::Invalid;
  else if (mismatch)
    x.outcome = Outcome::TypeMismatch;
  else if (overflow)
    x.outcome = Outcome::Overflow;
  return x;
}

console::conversion::TextResult referenceText(const std::string& s) {
  std::size_t i = s.find_first_not_of(' ');
  if (i == std::string::npos) return {Outcome::Valid, ""};
  if (s[i] == '"') {
    const std::size_t close = s.find('"', i + 1);
    // Without a closing quote the rest of the line is the value, trailing blanks included.
    if (close == std::string::npos) return {Outcome::Valid, s.substr(i + 1)};
    if (s.find_first_not_of(' ', close + 1) != std::string::npos) return {Outcome::Invalid, ""};
    // Commas and blanks between the quotes are kept: "Rent, May" comes back whole.
    return {Outcome::Valid, s.substr(i + 1, close - i - 1)};
  }
  const std::size_t comma = s.find(',', i);
  if (comma != std::string::npos) return {Outcome::Invalid, ""};
  // Only an unquoted value loses its trailing blanks; a quote further inside is an ordinary
  // character.
  std::string v = s.substr(i);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return {Outcome::Valid, v};
}

const char* name(Outcome o) {
  switch (o) {
    case Outcome::Valid: return "Valid";
    case Outcome::Invalid: return "Invalid";
    case Outcome::Overflow: return "Overflow";
    case Outcome::TypeMismatch: return "TypeMismatch";
  }
  return "?";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 255) return 0;  // a typed line holds at most 255 bytes
  // Built with the explicit size, so zero bytes stay in the line.
  const std::string line(reinterpret_cast<const char*>(data), size);

  const auto number = console::conversion::toNumber(line);
  const Expected want = referenceNumber(line);
  // Needs signbit, because -0 equals 0 and the value comparison below would let it pass. This
  // check and the next also cover loose forms.
  if (number.outcome == Outcome::Valid && std::signbit(number.value.value()) &&
      number.value.value() == 0)
    fuzzing::fail("a valid Number is -0 for '" + line + "'");
  if (number.outcome == Outcome::Valid && !std::isfinite(number.value.value()))
    fuzzing::fail("a valid Number is not finite for '" + line + "'");
  if (!want.loose) {
    if (number.outcome != want.outcome)
      fuzzing::fail("toNumber(" + fuzzing::hex(line) + ") is " + name(number.outcome) +
                    ", expected " + name(want.outcome));
    if (want.outcome == Outcome::Valid && number.value.value() != want.value) {
      char text[96];
      // Nine significant digits tell any two different floats apart.
      std::snprintf(text, sizeof text, "%.9g, expected %.9g",
                    static_cast<double>(number.value.value()), static_cast<double>(want.value));
      fuzzing::fail("toNumber(" + fuzzing::hex(line) + ") is " + text);
    }
  }

  const auto text = console::conversion::toText(line);
  const auto wantText = referenceText(line);
  // Values are compared whatever the outcome, so a rejected line must come back with an empty
  // text.
  if (text.outcome != wantText.outcome || text.value != wantText.value)
    fuzzing::fail("toText('" + line + "') is " + name(text.outcome) + " '" + text.value +
                  "', expected " + name(wantText.outcome) + " '" + wantText.value + "'");
  return 0;
}
