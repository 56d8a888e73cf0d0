/*
 * Checks how a program ends when an error or a break stops it: the message chosen for an error
 * number, the report line carrying the program's name, and the key prompt shown at a terminal. The
 * tests prepare the fake terminal, run a short routine through runInProgram, then compare screen
 * rows or the output written. The fake has to be prepared before the run, because the routine ends
 * inside it.
 */
#include <gmock/gmock.h>

#include "console/input.hpp"
#include "console/number.hpp"
#include "console/printer.hpp"
#include "console/screen.hpp"
#include "support/test_support.hpp"

namespace {

using console::PrintEnd;
using ::testing::MatchesRegex;
using testing_support::ConsoleTest;
using testing_support::runInProgram;

class Report : public ConsoleTest {};

TEST_F(Report, MessageTable) {
  struct Case {
    int number;
    const char* message;
  };
  // Numbers without a message of their own, here 1, 8, 200 and 255, share one fallback text.
  for (const Case& c :
       {Case{5, "Illegal function call"}, Case{6, "Overflow"}, Case{24, "Device timeout"},
        Case{61, "Disk full"}, Case{75, "Path/File access error"}, Case{76, "Path not found"},
        Case{255, "Unprintable error"}, Case{1, "Unprintable error"}, Case{8, "Unprintable error"},
        Case{200, "Unprintable error"}}) {
    SCOPED_TRACE(c.number);
    EXPECT_STREQ(console::errorMessage(c.number), c.message);
  }
}

TEST_F(Report, LayoutAtTheTerminal) {
  int waits = 0;
  fake->terminal().onWait = [&] {
    // A key held during the brief pause is thrown away; the next one answers the prompt.
    if (++waits <= 2) fake->terminal().type("x");
  };
  runInProgram(
      [] {
        console::clearScreen();
        printItem("last line", PrintEnd::NewLine);
        console::fatalError(24);
      },
      "FISCORA");
  EXPECT_EQ(row(1), "last line");
  // The text ended on row 1, so a blank row sets the report apart from it.
  EXPECT_EQ(row(2), "");
  EXPECT_THAT(row(3), testing_support::reportLine("Device timeout", "FISCORA"));
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(row(5), "Hit any key to return to system");
  EXPECT_EQ(console::textScreen().cursorRow(), 6);
  EXPECT_GE(fake->terminal().discards, 1);  // keys typed before the prompt are thrown away
  EXPECT_FALSE(fake->terminal().raw);
}

TEST_F(Report, RedirectedOutputSkipsTheKeyPrompt) {
  fake->terminal().outputTerminal = false;
  runInProgram(
      [] {
        console::clearScreen();
        console::fatalError(61);
      },
      "CALIBRO");
  // MatchesRegex must match the whole output, so a key prompt after the report would fail here.
  EXPECT_THAT(
      fake->terminal().output,
      MatchesRegex("\n" + testing_support::reportLinePattern("Disk full", "CALIBRO") + "\n"));
}

TEST_F(Report, BreakAtAPrompt) {
  fake->terminal().type("12<c-c>");
  fake->terminal().onWait = [this] {
    fake->terminal().type("k");
    fake->terminal().onWait = nullptr;
  };
  runInProgram([] {
    console::clearScreen();
    console::Number n;
    console::inputLine("AMOUNT", n);
    printItem("not reached", PrintEnd::NewLine);
  });
  // The break follows the typed 12 on the same row, and the amount is never returned to the
  // routine.
  EXPECT_EQ(row(1), "AMOUNT? 12*Break*");
  EXPECT_EQ(row(2), "Hit any key to return to system");
}

TEST_F(Report, InputThatEndsMidLineBreaksAfterTheTypedText) {
  fake->terminal().inputTerminal = false;
  // Two left arrows leave the position after the "a", yet the break must not overwrite "bc".
  fake->terminal().send("abc\x1b[D\x1b[D");  // the edit position left inside the line
  runInProgram([] {
    console::clearScreen();
    console::Text t;
    console::inputLine("NAME", t);
  });
  EXPECT_EQ(row(1), "NAME? abc*Break*");
}

TEST_F(Report, ModuleNamesArePaddedToEight) {
  for (const char* name : {"LINOVARE", "KARTOS", "QOD"}) {
    SCOPED_TRACE(name);
    // A fresh fake for each name keeps earlier reports out of the output, so its redirection must
    // be set again.
    fake = &console::fake::install();
    fake->terminal().outputTerminal = false;
    runInProgram([] { console::fatalError(5); }, name);
    EXPECT_THAT(fake->terminal().output,
                testing_support::containsReportLine("Illegal function call", name));
  }
}

}  // namespace
