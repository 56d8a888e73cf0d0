/*
 * Runs the qod program on the fixture's fake clock and fake terminal and compares what it leaves
 * on the text screen, or in redirected output, with the expected rows. The date and the input are
 * set up before run(), because the program reads both while it runs. The date text is also tested
 * by itself, since its length goes together with the verdict shown below it. The remaining tests
 * cover the prompt: a plain Enter, a wrong answer and input that ends.
 */
#include "qod/qod.hpp"

#include <string>
#include <vector>

#include "console/screen.hpp"
#include "support/test_support.hpp"

namespace {

using testing_support::ConsoleTest;

class Qod : public ConsoleTest {};

// No date is set here, so the expected 12-31-1999 is the one the fake clock starts with.
TEST_F(Qod, AllClearOnTheLastDayOf1999) {
  fake->terminal().type("<enter>");
  EXPECT_EQ(run(qod::run), 0);
  EXPECT_EQ(row(1), "ZOL QOD COMPUTER PROBLEM ANALYZER v1.02.01");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "12-31-1999");
  EXPECT_EQ(row(4), "");
  EXPECT_EQ(row(5), "");
  EXPECT_EQ(row(6), "YOUR COMPUTER IS FINE. CONTACT YOUR SOFTWARE MANUFACTURER(S) FOR YEAR 2000");
  EXPECT_EQ(row(7), "INFORMATION RELATED TO YOUR SOFTWARE.");
  EXPECT_EQ(row(8), "Press <ENTER> to continue...?");
  EXPECT_EQ(row(9), "");
  // Colours are read from the cells of the screen model, as row() gives only text.
  const auto& s = console::textScreen();
  EXPECT_EQ(s.cell(1, 1).attribute, 4);  // red title
  EXPECT_EQ(s.cell(3, 1).attribute, 3);  // cyan date
  EXPECT_EQ(s.cell(6, 1).attribute, 7);  // light grey verdict
  EXPECT_EQ(s.cell(8, 1).attribute, 7);  // and prompt
}

TEST_F(Qod, FirstDayOf2000) {
  fake->clock().date = {2000, 1, 1};
  fake->terminal().type("<enter>");
  run(qod::run);
  EXPECT_EQ(row(3), "01-01-2000");
  EXPECT_EQ(row(8), "Press <ENTER> to continue...?");
}

// Month and day are padded to two digits: 3 and 5 in 1998 become 03-05-1998.
TEST_F(Qod, DateTextCoversTheCenturies) {
  struct Case {
    console::platform::Clock::Date date;
    const char* text;
  };
  for (const Case& c : {Case{{1900, 1, 1}, "01-01-1900"}, Case{{1998, 3, 5}, "03-05-1998"},
                        Case{{2000, 2, 29}, "02-29-2000"}, Case{{2099, 12, 31}, "12-31-2099"},
                        Case{{2026, 12, 31}, "12-31-2026"}}) {
    SCOPED_TRACE(c.text);
    fake->clock().date = c.date;
    EXPECT_EQ(qod::dateText(), c.text);
  }
}

TEST_F(Qod, YearsBeyondTheCenturiesShowTheirOwnDigits) {
  struct Case {
    console::platform::Clock::Date date;
    const char* text;
  };
  // Month, day and two dashes take 6 characters and the year adds its own digits without padding:
  // 999 gives 9 characters and 10000 gives 11. Zero and negative years add none, which leaves 6.
  const Case cases[] = {
      // four digits from 1000 to 9999
      {{2100, 3, 1}, "03-01-2100"},
      {{2150, 7, 4}, "07-04-2150"},
      {{1899, 12, 31}, "12-31-1899"},
      {{9999, 12, 31}, "12-31-9999"},
      {{1000, 1, 1}, "01-01-1000"},
      // more or fewer: a length other than 10
      {{10000, 1, 1}, "01-01-10000"},
      {{999, 12, 31}, "12-31-999"},
      {{1, 1, 1}, "01-01-1"},
      {{0, 1, 1}, "01-01-"},
      {{-44, 3, 15}, "03-15-"},
      {{0, 0, 0}, "00-00-"},  // a clock without a calendar date
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fake->clock().date = c.date;
    EXPECT_EQ(qod::dateText(), c.text);
  }
}

TEST_F(Qod, TheVerdictFollowsTheLengthOutsideTheCenturies) {
  struct Case {
    const char* name;
    console::platform::Clock::Date date;
    std::vector<std::string> rows;  // rows 3 and 6 on
  };
  const std::string warning[] = {
      "IF YOU DID NOT SEE THE DATE DISPLAYED IN THE FORMAT OF MM/DD/YYYY THEN YOU",
      "WILL HAVE TO EITHER 1. CONTACT YOUR COMPUTER MANUFACTURER FOR A BIOS UPDATE",
      "OR 2. PURCHASE A NEW COMPUTER BEFORE THE YEAR 2000."};
  const std::string fine =
      "YOUR COMPUTER IS FINE. CONTACT YOUR SOFTWARE MANUFACTURER(S) FOR YEAR 2000";
  const std::string prompt = "Press <ENTER> to continue...?";
  // A text of 10 characters brings the all-clear, the 9 of year 999 the warning, and the 11 of
  // year 10000 neither, so its prompt moves up to row 6.
  const Case cases[] = {
      {"2100: the all-clear",
       {2100, 3, 1},
       {"03-01-2100", fine, "INFORMATION RELATED TO YOUR SOFTWARE.", prompt}},
      {"999: the warning",
       {999, 12, 31},
       {"12-31-999", warning[0], warning[1], warning[2], prompt}},
      {"10000: no verdict", {10000, 1, 1}, {"01-01-10000", prompt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case runs the program again, so it gets a newly installed fake. The fixture's pointer
    // must follow, because the clock and the input are set through it.
    fake = &console::fake::install();
    fake->clock().date = c.date;
    fake->terminal().type("<enter>");
    EXPECT_EQ(run(qod::run), 0);
    EXPECT_EQ(row(3), c.rows[0]);
    // Entry 0 is the date on row 3. Entry 1 belongs on row 6, hence 5 + i.
    for (std::size_t i = 1; i < c.rows.size(); ++i)
      EXPECT_EQ(row(5 + static_cast<int>(i)), c.rows[i]);
    // The row after the last expected one must be empty: with 4 entries the prompt is on row 8 and
    // this checks row 9.
    EXPECT_EQ(row(6 + static_cast<int>(c.rows.size()) - 1), "");
  }
}

TEST_F(Qod, RedirectedOutputIsTheScreenAsText) {
  fake->terminal().inputTerminal = false;
  fake->terminal().outputTerminal = false;
  // With no terminal on the input side, the answer is sent as a plain line end instead of a key.
  fake->terminal().send("\n");
  EXPECT_EQ(run(qod::run), 0);
  EXPECT_EQ(fake->terminal().output,
            "ZOL QOD COMPUTER PROBLEM ANALYZER v1.02.01\n"
            "\n"
            "12-31-1999\n"
            "\n"
            "\n"
            "YOUR COMPUTER IS FINE. CONTACT YOUR SOFTWARE MANUFACTURER(S) FOR YEAR 2000\n"
            "INFORMATION RELATED TO YOUR SOFTWARE.\n"
            "Press <ENTER> to continue...?\n");
  EXPECT_FALSE(fake->terminal().raw);
}

// Nothing is queued, so the read at the prompt meets the end of the input. The program still
// returns 0.
TEST_F(Qod, InputThatEndsAtThePromptIsABreak) {
  fake->terminal().inputTerminal = false;
  fake->terminal().outputTerminal = false;
  EXPECT_EQ(run(qod::run), 0);
  EXPECT_EQ(row(8), "Press <ENTER> to continue...? *Break*");
  EXPECT_NE(fake->terminal().output.find("Press <ENTER> to continue...? *Break*\n"),
            std::string::npos);
}

TEST_F(Qod, AnInvalidAnswerIsAskedAgain) {
  fake->terminal().type("abc<enter>");
  fake->terminal().onWait = [this] {
    // The callback can run before the wrong answer has been handled. Until the second prompt
    // stands on row 11 there is nothing to check and no key to add.
    if (row(11).empty()) return;
    EXPECT_EQ(row(8), "Press <ENTER> to continue...? abc");
    EXPECT_EQ(row(9), "");
    EXPECT_EQ(row(10), "Redo from start");
    EXPECT_EQ(row(11), "Press <ENTER> to continue...?");
    fake->terminal().type("<enter>");
    // Cleared after use, so a further wait would not queue another <enter>.
    fake->terminal().onWait = nullptr;
  };
  EXPECT_EQ(run(qod::run), 0);
  EXPECT_EQ(row(12), "");
  EXPECT_EQ(console::textScreen().cursorRow(), 12);
}

}  // namespace
