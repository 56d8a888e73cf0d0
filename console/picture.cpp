#include "console/picture.hpp"

#include <algorithm>
#include <string>

#include "console/decimal.hpp"
#include "console/ending.hpp"
#include "console/print_item.hpp"
#include "console/printer.hpp"
#include "console/session.hpp"

namespace console {

namespace {

constexpr int fieldBefore = 3;      // positions before the decimal point in "###.##"
constexpr int maxMarkedExcess = 4;  // beyond this the "%" form switches to the exponent form

}  // namespace

Text formatPicture(const Text& picture, Number value) {
  // The suite uses this one picture; any other is refused rather than guessed at.
  if (picture != "$###.##") fatalError(5);
  const float v = value.value();
  const bool negative = v < 0.0f;
  const detail::Expansion x = detail::expand(v);

  // The amount in hundredths, then split into its whole part and two decimals.
  std::string hundredths = detail::roundedDigits(x, std::max(x.exponent, 0), -2);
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
    std::string mantissa = detail::roundedDigits(x, x.exponent, x.exponent - 3);
    int shown = x.exponent - 1;
    if (mantissa.size() > 4) {
      mantissa.pop_back();
      ++shown;
    }
    text += '%';
    text += negative ? '-' : ' ';
    text += mantissa.substr(0, 2) + '.' + mantissa.substr(2, 2) + detail::exponentText(shown);
  }
  return text;
}

void printPicture(const Text& picture, Number value, PrintEnd end) {
  // A picture has no fit rule: it starts where the channel stands.
  detail::placeItem(detail::statementChannel(), formatPicture(picture, value), end, false);
  detail::act(detail::session().tick());
}

}  // namespace console
