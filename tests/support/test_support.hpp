// Helpers shared by the tests: a fresh fake platform per test and screen reading.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/screen.hpp"
#include "console/testing/program.hpp"

namespace testing_support {

// A fixture that installs a fresh fake platform and works in an empty temporary folder.
// The maker, named the same on every title and closing screen of the suite.
inline constexpr const char* makerName = "ZOL Software Inc.";

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Runs a routine in-process; returns its exit status.
  int run(void (*routine)());
  // The row's text with trailing blanks cut.
  std::string row(int r) const { return console::textScreen().rowText(r, true); }
  std::string folder;  // the temporary working folder
  console::fake::FakePlatform* fake = nullptr;

 private:
  std::string previousFolder_;
};

// The lit pixels of the pixel screen: (x, y) -> colour.
using Pixels = std::map<std::pair<int, int>, int>;
Pixels litPixels();

// The whole content of a file, as bytes; empty when it cannot be read.
std::string fileBytes(const std::string& path);

// The fatal error report's line as a regular expression: the message, the module padded
// to 8 characters, and any address ("Overflow in module QOD      at address 0F3A:1C20").
std::string reportLinePattern(std::string_view message, std::string_view module);
// Text that is that line, whole; text that holds it somewhere.
::testing::Matcher<const std::string&> reportLine(std::string_view message,
                                                  std::string_view module);
::testing::Matcher<const std::string&> containsReportLine(std::string_view message,
                                                          std::string_view module);

// One printed line of items in 14-column zones, ended by CR LF; an item that leaves no
// whole zone after it on the 80-column line ends it, and the next item starts the next.
std::string zoneLine(const std::vector<std::string>& items);

// FISCORA's printout, as the items of each line: the headings, the salary in every week,
// fifteen expense lines (an expense's amount in its week and 0 in the others, then empty
// ones) and the balance of each week. Numbers are given as printed (" 50.5 ").
struct PrintedExpense {
  std::string description;
  int week;  // the week the amount counts in: the typed week rounded
  std::string amount;
};
using PrintedLines = std::vector<std::vector<std::string>>;
PrintedLines fiscoraPrintout(const std::string& salary, const std::vector<PrintedExpense>& expenses,
                             const std::vector<std::string>& balances);
// The bytes the printer gets for those lines; a line without items is an empty one.
std::string printerBytes(const PrintedLines& lines);

// Runs a lambda as a program, between startProgram and endProgram; its exit status.
int runInProgram(const std::function<void()>& body, const char* module = "TEST");

}  // namespace testing_support
