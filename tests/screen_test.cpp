#include "console/screen.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

#include "support/test_support.hpp"

namespace {

using console::formatNumber;
using console::Number;
using console::PrintEnd;
using console::printItem;
using testing_support::ConsoleTest;
using testing_support::runInProgram;

TEST(FormatNumber, Table) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {5.0f, " 5"},
      {-5.0f, "-5"},
      {100.0f, " 100"},
      {0.5f, " .5"},
      {-0.25f, "-.25"},
      {123.45f, " 123.45"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {0.0001f, " .0001"},
      {1234567.0f, " 1234567"},
      {1234567.5f, " 1234568"},
      {12345678.0f, " 1.234568E+07"},
      {10000000.0f, " 1E+07"},
      {9999999.0f, " 9999999"},
      {0.00000001f, " 1E-08"},
      {1.5e-10f, " 1.5E-10"},
      {16777216.0f, " 1.677722E+07"},
      {0.0000001f, " .0000001"},
      {1e38f, " 1E+38"},
      {-3.402823e38f, "-3.402823E+38"},
      {86399.99f, " 86399.99"},
      {9999999.5f, " 1E+07"},  // seven nines carry to one digit more
      {1.401298e-45f, " 1.401298E-45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formatNumber(Number(c.value)), c.text);
  }
}

class Screen : public ConsoleTest {};

TEST_F(Screen, FitRuleAndThePendingBreak) {
  runInProgram([] {
    console::clearScreen();
    printItem(std::string(80, 'a'), PrintEnd::NewLine);  // fills row 1, no blank row after
    printItem(std::string(81, 'b'), PrintEnd::NewLine);  // last character on the next row
    console::moveCursor(10, 60);
    printItem(std::string(40, 'c'), PrintEnd::Stay);  // does not fit: a new row first
    console::moveCursor(20, 78);
    printItem(Number(123), PrintEnd::Stay);  // needs 5 columns, 3 remain
    console::moveCursor(22, 76);
    printItem(Number(123), PrintEnd::Stay);  // fits and leaves the break pending
  });
  EXPECT_EQ(row(1), std::string(80, 'a'));
  EXPECT_EQ(row(2), std::string(80, 'b'));
  EXPECT_EQ(row(3), "b");
  EXPECT_EQ(row(10), "");
  EXPECT_EQ(row(11), std::string(40, 'c'));
  EXPECT_EQ(row(20), "");
  EXPECT_EQ(row(21), " 123");
  EXPECT_EQ(row(22).substr(75), " 123");
  EXPECT_EQ(console::textScreen().cursorRow(), 22);
  EXPECT_EQ(console::textScreen().cursorColumn(), 81);
}

TEST_F(Screen, PrintZones) {
  runInProgram([] {
    console::clearScreen();
    printItem("", PrintEnd::NextZone);
    printItem("WEEK1", PrintEnd::NextZone);
    printItem("WEEK2", PrintEnd::NextZone);
    EXPECT_EQ(console::textScreen().cursorColumn(), 43);
    console::moveCursor(3, 1);
    for (int i = 1; i <= 6; ++i) printItem(Number(i), PrintEnd::NextZone);
    console::moveCursor(6, 1);
    printItem(std::string(14, 'x'), PrintEnd::NextZone);  // at a zone start: a whole zone on
    printItem("y", PrintEnd::NewLine);
  });
  EXPECT_EQ(row(1), "              WEEK1         WEEK2");
  EXPECT_EQ(row(3), " 1             2             3             4             5");
  EXPECT_EQ(row(4), " 6");
  EXPECT_EQ(row(6), std::string(14, 'x') + std::string(14, ' ') + "y");
}

// On 40 columns the fit, the zones and the pending break all take that width: two
// zones a line.
TEST_F(Screen, FortyColumnsKeepTheRulesAtTheirWidth) {
  runInProgram([] {
    console::setWidth(40);
    printItem("a", PrintEnd::NextZone);
    printItem("b", PrintEnd::NextZone);  // from column 16 a next zone leaves too little
    printItem(std::string(30, 'c'), PrintEnd::Stay);
    printItem("0123456789X", PrintEnd::Stay);         // 11 do not fit in the 10 left
    printItem(std::string(29, 'd'), PrintEnd::Stay);  // just fits: the break is pending
    EXPECT_EQ(console::textScreen().cursorColumn(), 41);
    printItem("", PrintEnd::NextZone);
  });
  EXPECT_EQ(row(1), "a             b");
  EXPECT_EQ(row(2), std::string(30, 'c'));
  EXPECT_EQ(row(3), "0123456789X" + std::string(29, 'd'));
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(console::textScreen().cursorRow(), 4);
  EXPECT_EQ(console::textScreen().cursorColumn(), 1);
}

TEST_F(Screen, ScrollingKeepsRow25) {
  runInProgram([] {
    console::clearScreen();
    console::moveCursor(25, 1);
    printItem("status", PrintEnd::Stay);
    console::moveCursor(1, 1);
    for (int i = 1; i <= 24; ++i) printItem(Number(i), PrintEnd::NewLine);
    EXPECT_EQ(console::textScreen().cursorRow(), 24);
    console::moveCursor(25, 10);
    printItem("x", PrintEnd::NewLine);  // a new line on row 25 scrolls and lands on row 24
  });
  EXPECT_EQ(row(1), " 3");
  EXPECT_EQ(row(22), " 24");
  EXPECT_EQ(row(23), "");
  EXPECT_EQ(row(25), "status   x");
  EXPECT_EQ(console::textScreen().cursorRow(), 24);
  EXPECT_EQ(console::textScreen().cursorColumn(), 1);
}

TEST_F(Screen, ColoursAndAttributes) {
  runInProgram([] {
    console::setColor(4);
    console::clearScreen();
    printItem("red", PrintEnd::NewLine);
    console::setColor(18);  // green, blinking
    printItem("g", PrintEnd::Stay);
  });
  const auto& s = console::textScreen();
  EXPECT_EQ(s.cell(1, 1).attribute, 4);
  EXPECT_EQ(s.cell(25, 80).attribute, 4);  // cleared in the current attribute
  EXPECT_EQ(s.cell(2, 1).attribute, 0x82);
}

// Every failure of these operations ends the program with the report of its error.
TEST_F(Screen, ArgumentChecks) {
  struct Case {
    const char* name;
    void (*call)();
    const char* message;
  };
  const Case cases[] = {
      {"row 26", [] { console::moveCursor(26, 1); }, "Illegal function call"},
      {"column 81", [] { console::moveCursor(1, 81); }, "Illegal function call"},
      {"row 0", [] { console::moveCursor(0, 1); }, "Illegal function call"},
      {"row 40000", [] { console::moveCursor(40000, 1); }, "Overflow"},
      {"colour 32", [] { console::setColor(32); }, "Illegal function call"},
      {"colour -1", [] { console::setColor(-1); }, "Illegal function call"},
      {"huge sum", [] { (void)(Number(3e38f) + Number(3e38f)); }, "Overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = &console::fake::install();
    runInProgram(
        [&] {
          console::clearScreen();
          c.call();
          printItem("not reached", PrintEnd::NewLine);
        },
        "QOD");
    EXPECT_THAT(row(2), testing_support::reportLine(c.message, "QOD"));
    EXPECT_EQ(row(1), "");
  }
}

// The other side of the edges above: row 25, column 80 and colour 31 are taken.
TEST_F(Screen, MoveCursorAcceptsRow25AndRoundsHalfToEven) {
  bool reachedEnd = false;
  runInProgram([&] {
    console::clearScreen();
    console::moveCursor(25, 80);
    EXPECT_EQ(console::textScreen().cursorRow(), 25);
    EXPECT_EQ(console::textScreen().cursorColumn(), 80);
    console::setColor(31);
    printItem("x", PrintEnd::Stay);
    EXPECT_EQ(console::textScreen().cell(25, 80).attribute, 0x8F);  // bright white, blinking
    console::moveCursor(2.5, 3.5);
    EXPECT_EQ(console::textScreen().cursorRow(), 2);
    EXPECT_EQ(console::textScreen().cursorColumn(), 4);
    reachedEnd = true;
  });
  EXPECT_TRUE(reachedEnd) << "the program ended early: " << row(2);
}

}  // namespace
