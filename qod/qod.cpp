#include "qod/qod.hpp"

#include <string>

#include "console/clock.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"

namespace qod {

using namespace console;

namespace {
// The module-level variables, every Number 0 at start; each run begins with a fresh set.
struct DateCheck {
  Number dateLength;   // the length of a freshly built date text
  Number pauseAnswer;  // the value typed at the final prompt; never used
};
DateCheck check;

const Number verdictLength = 10;

// Two decimal digits, with a leading zero below 10.
Text twoDigits(int value) {
  return Text{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// The year's own digits: four from 1000 to 9999 (so 1900 to 2099 read as always), more
// from 10000 on, fewer below 1000, with no leading zeros, and none for a year before 1,
// which the form cannot show without a sign. A clock that far off gets a text of
// another length than 10, so the verdict is never the all-clear.
Text yearDigits(int year) { return year >= 1 ? std::to_string(year) : Text{}; }
}  // namespace

Text dateText() {
  const Date date = currentDate();
  return twoDigits(date.month) + "-" + twoDigits(date.day) + "-" + yearDigits(date.year);
}

void run() {
  check = {};

  startProgram("QOD");
  clearScreen();
  setColor(4);
  printItem("ZOL QOD COMPUTER PROBLEM ANALYZER v1.02.01", PrintEnd::NewLine);
  setColor(3);
  printItem("", PrintEnd::NewLine);
  printItem(dateText(), PrintEnd::NewLine);
  setColor(7);
  printItem("", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  check.dateLength = static_cast<int>(dateText().size());
  if (check.dateLength < verdictLength) {
    printItem("IF YOU DID NOT SEE THE DATE DISPLAYED IN THE FORMAT OF MM/DD/YYYY THEN YOU",
              PrintEnd::NewLine);
    printItem("WILL HAVE TO EITHER 1. CONTACT YOUR COMPUTER MANUFACTURER FOR A BIOS UPDATE",
              PrintEnd::NewLine);
    printItem("OR 2. PURCHASE A NEW COMPUTER BEFORE THE YEAR 2000.", PrintEnd::NewLine);
  } else if (check.dateLength == verdictLength) {
    printItem("YOUR COMPUTER IS FINE. CONTACT YOUR SOFTWARE MANUFACTURER(S) FOR YEAR 2000",
              PrintEnd::NewLine);
    printItem("INFORMATION RELATED TO YOUR SOFTWARE.", PrintEnd::NewLine);
  }
  inputLine("Press <ENTER> to continue...", check.pauseAnswer);
  endProgram();
}

}  // namespace qod
