/*
 * Drives the budget program through a fake terminal and printer and checks what it draws, stores
 * and prints. A test sets up the platform first (redirected output, a printer failure), then hands
 * scripted keys to the fixture, which can pause the run at a chosen prompt, inspect the live
 * screen there and type the rest. Checks made inside the pause see a worksheet that later screens
 * replace; those after the run read fiscora::budget, the printer's bytes and the final screen.
 * Tests that loop over cases install a new fake platform before each run.
 */
#include "fiscora/fiscora.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <vector>

#include "console/screen.hpp"
#include "support/test_support.hpp"

namespace {

using console::platform::PrinterStatus;
using testing_support::ConsoleTest;
using testing_support::reportLine;

// Keys up to the worksheet: the title's pause prompt and the salary.
std::string toWorksheet(const std::string& salary) { return "<enter>" + salary + "<enter>"; }
// Keys for one whole entry, in the order the program asks: description, week, amount. Nothing is
// quoted or checked, so a description with a comma has to bring its own quotes.
std::string expense(const std::string& description, const std::string& week,
                    const std::string& amount) {
  return description + "<enter>" + week + "<enter>" + amount + "<enter>";
}

// Compared with the whole row, so it matches only while the question is still unanswered; an
// echoed answer makes the row differ.
const std::string reportQuestion = "WOULD YOU LIKE TO PRINT THE REPORT OUT (Y/N)?";

class Fiscora : public ConsoleTest {
 protected:
  // Runs FISCORA with `keys`. At the first wait for more keys at which row `r` reads
  // `text`, `check` looks at the screen and `more` is typed.
  int runWith(const std::string& keys, int r = 0, std::string text = "",
              std::function<void()> check = nullptr, std::string more = "") {
    // Typed at the first prompt, so that no key is taken for a reply to the start-up queries.
    bool typed = false;
    // Set once the awaited prompt has been seen: it limits check and more to a single use and lets
    // the end of the run tell whether the checks ran at all.
    bool reached = false;
    // The arguments are copied into the callback, but typed and reached are locals of this call
    // held by reference, so the callback is good only for waits that happen during the run below.
    fake->terminal().onWait = [=, this, &typed, &reached] {
      if (!typed) {
        typed = true;
        fake->terminal().type(keys);
        // With keys just typed, this wait is answered and the screen is not examined yet. With no
        // keys, the very first wait goes on to the row test, which is how the title screen is
        // caught before anything is pressed.
        if (!keys.empty()) return;
      }
      // Row 0 means no stop was asked for. Otherwise the row must equal the text exactly, so a
      // prompt that already has typed characters behind it does not count.
      if (reached || r == 0 || row(r) != text) return;
      reached = true;
      if (check) check();
      fake->terminal().type(more);
    };
    const int status = run(fiscora::run);
    // Without this, a prompt that never appeared would skip check altogether and the test would
    // pass with nothing examined.
    if (r != 0) {
      EXPECT_TRUE(reached) << "never waited with row " << r << " reading " << text;
    }
    return status;
  }
  // Rows and columns count from 1, so an index into a row's string needs 1 added to name the same
  // cell.
  int attribute(int r, int c) const { return console::textScreen().cell(r, c).attribute; }
};

TEST_F(Fiscora, TitleScreen) {
  runWith("", 23, "Press <ENTER> to continue...?", [this] {
    const auto& s = console::textScreen();
    EXPECT_EQ(row(1), "");
    const int lengths[10] = {40, 40, 35, 35, 37, 38, 35, 35, 35, 35};
    for (int r = 2; r <= 11; ++r) {
      SCOPED_TRACE(r);
      const std::string text = row(r);
      ASSERT_EQ(static_cast<int>(text.size()), lengths[r - 2]);
      EXPECT_EQ(text.find_first_not_of(' '),
                static_cast<std::size_t>(11 - r));  // 9 blanks down to 0
      for (std::size_t c = text.find_first_not_of(' '); c < text.size(); ++c) {
        const auto glyph = static_cast<unsigned char>(text[c]);
        EXPECT_TRUE(glyph == 176 || glyph == 177 || glyph == ' ') << c;
        EXPECT_EQ(s.cell(r, static_cast<int>(c) + 1).attribute, 4);
      }
    }
    EXPECT_EQ(row(12), "");
    EXPECT_EQ(row(13), "");
    // The 22 characters are 4 blanks, 16 of text and 2 blanks, so the blanks after the version are
    // compared too.
    EXPECT_EQ(s.rowText(14).substr(0, 22), "    Pecunor v1.02.01  ");
    EXPECT_EQ(attribute(14, 5), 7);
    EXPECT_EQ(row(15), "");
    struct Credit {
      int row, length, indent, colour;
    };
    for (const Credit& c :
         {Credit{16, 35, 3, 2}, Credit{17, 32, 6, 2}, Credit{19, 31, 7, 1}, Credit{20, 31, 7, 1}}) {
      SCOPED_TRACE(c.row);
      EXPECT_EQ(static_cast<int>(row(c.row).size()), c.length);
      EXPECT_EQ(row(c.row).find_first_not_of(' '), static_cast<std::size_t>(c.indent));
      EXPECT_EQ(attribute(c.row, c.indent + 1), c.colour);
    }
    EXPECT_NE(row(16).find(testing_support::makerName), std::string::npos);
    EXPECT_EQ(row(18), "");
    EXPECT_EQ(row(21), "");
    EXPECT_EQ(row(22), "");
    EXPECT_EQ(row(23), "Press <ENTER> to continue...?");
    EXPECT_EQ(attribute(23, 1), 7);
  });
}

TEST_F(Fiscora, ExplanationScreen) {
  runWith("<enter>", 6, "WEEKLY SALARY?", [this] {
    EXPECT_EQ(row(1), "THIS PROGRAM WILL HELP YOU TO CREATE A");
    EXPECT_EQ(row(2), "WEEK TO WEEK BUDGET THAT WILL WORK FOR");
    EXPECT_EQ(console::textScreen().rowText(3).substr(0, 6), "YOU.  ");
    EXPECT_EQ(row(4), "");
    EXPECT_EQ(row(5), "");
    EXPECT_EQ(row(6), "WEEKLY SALARY?");
    EXPECT_EQ(attribute(1, 1), 7);
  });
}

// Weeks 1, 2.5 and 4, two expenses in week 1, and a description that runs under the amount.
const std::string fourExpenses = expense("RENT", "1", "300") + expense("FOOD", "2.5", "50.5") +
                                 expense("GAS", "4", "20") + expense("SCHOOLBOOKS", "1", "12.5");

// The run pauses at the fifth description; the keys typed afterwards end the entry with an empty
// one and decline the report. An amount stands at column 8 times the week, which is why
// SCHOOLBOOKS keeps just its first seven letters in week 1.
TEST_F(Fiscora, WorksheetAfterFourExpenses) {
  runWith(
      toWorksheet("500") + fourExpenses, 20, "EXPENSE  5  DESCRIPTION",
      [this] {
        EXPECT_EQ(row(1), "       WEEK 1  WEEK 2  WEEK 3  WEEK 4");
        EXPECT_EQ(row(2), "INCOME $500.00 $500.00 $500.00 $500.00");
        EXPECT_EQ(row(3), "");
        EXPECT_EQ(row(4), "RENT   $300.00");
        EXPECT_EQ(row(5), "FOOD               $ 50.50");  // 8 x 2.5: column 20
        EXPECT_EQ(row(6), "GAS                            $ 20.00");
        EXPECT_EQ(row(7), "SCHOOLB$ 12.50");
        EXPECT_EQ(row(8), "");
        EXPECT_EQ(row(18), "");
        // Each week's balance as last refreshed; week 2.5 counts in week 2 but shows at column 20.
        EXPECT_EQ(row(19), "TOTAL  $187.50     $449.50     $480.00");
        EXPECT_EQ(row(20), "EXPENSE  5  DESCRIPTION");
        // The description is typed on this row, below its prompt.
        EXPECT_EQ(row(21), "?");
        EXPECT_EQ(row(22), "");
        EXPECT_EQ(row(23), "");
        EXPECT_EQ(attribute(1, 8), 2);
        EXPECT_EQ(attribute(2, 1), 4);
        EXPECT_EQ(attribute(2, 8), 7);
        EXPECT_EQ(attribute(4, 1), 1);
        EXPECT_EQ(attribute(4, 8), 7);
        EXPECT_EQ(attribute(19, 1), 9);
        EXPECT_EQ(attribute(19, 8), 3);
        EXPECT_EQ(attribute(20, 1), 7);
      },
      "<enter>n<enter>");
  // The second expense was entered for week 2.5, which is stored in cell 2.
  EXPECT_EQ(fiscora::budget.amounts[2][2], 50.5f);
  // The stored totals are what was spent, not the balance on the screen: 300 + 12.5 = 312.5 here,
  // shown as 500 - 312.5 = 187.50.
  EXPECT_EQ(fiscora::budget.weekTotals[1], 312.5f);
  EXPECT_EQ(fiscora::budget.weekTotals[2], 50.5f);
  EXPECT_EQ(fiscora::budget.weekTotals[3], 0.0f);
  EXPECT_EQ(fiscora::budget.weekTotals[4], 20.0f);
}

// Row 21, where the description was typed, has become the payment line by the time the amount is
// asked for.
TEST_F(Fiscora, PromptAreaDuringAnExpense) {
  runWith(
      toWorksheet("500") + expense("RENT", "1", "300") + "FOOD<enter>2<enter>", 22, "AMOUNT?",
      [this] {
        EXPECT_EQ(row(20), "EXPENSE  2  DESCRIPTION");
        EXPECT_EQ(row(21), "PAYMENT  2");
        EXPECT_EQ(row(22), "AMOUNT?");
      },
      "1<enter><enter>n<enter>");
}

// The value is judged as typed, not as rounded: 4.5 would round to the valid cell 4 and is still
// refused. The 4 typed at the second question is then accepted, and the amount 1 lands in its
// cell.
TEST_F(Fiscora, AWeekOutsideOneToFourIsAskedForAgainOnTheNextRow) {
  for (const char* week : {"0", "0.5", "4.5", "5", "-1"}) {
    SCOPED_TRACE(week);
    fake = &console::fake::install();
    runWith(
        toWorksheet("500") + "RENT<enter>" + week + "<enter>", 23, "WEEK (1 - 4)?",
        [this] {
          EXPECT_EQ(row(23), "WEEK (1 - 4)?");  // no message between the two
        },
        "4<enter>1<enter><enter>n<enter>");
    EXPECT_EQ(fiscora::budget.amounts[1][4], 1.0f);
  }
}

// The cell comes from the rounded week, with halves going to the even number: 1.5 and 2.4 give 2,
// 3.5 gives 4. The column comes from 8 times the unrounded week: 12, 19.2 taken as 19, and 28.
TEST_F(Fiscora, RoundedWeekCellAndColumn) {
  struct Case {
    const char* week;
    int cell;
    int column;
  };
  for (const Case& c : {Case{"1.5", 2, 12}, Case{"2.4", 2, 19}, Case{"3.5", 4, 28}}) {
    SCOPED_TRACE(c.week);
    fake = &console::fake::install();
    runWith(
        toWorksheet("100") + expense("X", c.week, "10"), 20, "EXPENSE  2  DESCRIPTION",
        [&] {
          // The column counts from 1 and substr from 0. Seven characters are the full width of a
          // formatted amount with its dollar sign.
          EXPECT_EQ(
              console::textScreen().rowText(4).substr(static_cast<std::size_t>(c.column - 1), 7),
              "$ 10.00");
          EXPECT_EQ(
              console::textScreen().rowText(19).substr(static_cast<std::size_t>(c.column - 1), 7),
              "$ 90.00");
        },
        "<enter>n<enter>");
    EXPECT_EQ(fiscora::budget.amounts[1][c.cell], 10.0f);
    EXPECT_EQ(fiscora::budget.weekTotals[c.cell], 10.0f);
  }
}

// The unquoted X,Y is not accepted and leaves no trace: the quoted text typed next becomes
// description 1. The entry then stops at number 2, which the counter keeps although nothing was
// stored for it.
TEST_F(Fiscora, DescriptionsAsTyped) {
  // A comma needs quotes; blanks alone are the empty description and end the entry.
  runWith(toWorksheet("100") + "X,Y<enter>" + "\"A,B\"<enter>1<enter>5<enter>" +
          "   <enter>n<enter>");
  EXPECT_EQ(fiscora::budget.descriptions[1], "A,B");
  EXPECT_EQ(fiscora::budget.descriptions[2], "");
  EXPECT_EQ(fiscora::budget.expenseNumber, 2.0f);
  EXPECT_EQ(fiscora::budget.weekTotals[1], 5.0f);
}

TEST_F(Fiscora, ADescriptionLongerThanARowContinuesOnTheNext) {
  runWith(
      toWorksheet("100") + expense(std::string(85, 'L'), "1", "5"), 20, "EXPENSE  2  DESCRIPTION",
      [this] {
        // The 85 letters fill row 4 and put 5 on row 5. The amount then covers columns 8 to 14,
        // leaving 7 + 7 + 66 = 80 characters.
        EXPECT_EQ(row(4), std::string(7, 'L') + "$  5.00" + std::string(66, 'L'));
        EXPECT_EQ(row(5), "LLLLL");
      },
      "<enter>n<enter>");
}

TEST_F(Fiscora, FourteenExpensesEndTheEntry) {
  fake->terminal().outputTerminal =
      false;  // each screen is written out as text when it is replaced
  std::string keys = toWorksheet("100");
  // No empty description follows the fourteenth expense: the next key typed is already the answer
  // to the report question.
  for (int i = 1; i <= 14; ++i) keys += expense("E" + std::to_string(i), "3", "1");
  keys += "n<enter>";
  EXPECT_EQ(runWith(keys), 0);
  const std::string& out = fake->terminal().output;
  const std::size_t question = out.find("WOULD YOU LIKE TO PRINT THE REPORT OUT (Y/N)? n\n");
  ASSERT_NE(question, std::string::npos);
  // A form feed and line end directly before the question would start at question - 2. Searching
  // back from question - 3 passes over that pair and finds the one that opens the worksheet before
  // it.
  const std::size_t worksheet = out.rfind("\f\n", question - 3);
  const std::string sheet = out.substr(worksheet, question - worksheet);
  // Week 3 puts both amounts at column 24: 3 letters and 20 blanks, or 5 letters and 18 blanks,
  // come before them. The balance is 100 - 14 = 86.
  const std::string lastRows =
      "\nE14" + std::string(20, ' ') + "$  1.00\n\nTOTAL" + std::string(18, ' ') + "$ 86.00\n";
  EXPECT_NE(sheet.find(lastRows), std::string::npos) << sheet;
  EXPECT_EQ(sheet.find("EXPENSE  15"), std::string::npos);
  EXPECT_EQ(fiscora::budget.weekTotals[3], 14.0f);
  EXPECT_EQ(fiscora::budget.descriptions[15], "");
}

TEST_F(Fiscora, AnEmptyFirstDescriptionGoesStraightToTheQuestion) {
  runWith(toWorksheet("500") + "<enter>", 1, reportQuestion, nullptr, "N<enter>");
  for (int w = 1; w <= 4; ++w) EXPECT_EQ(fiscora::budget.weekTotals[w], 0.0f);
  // The counter stays at the number of the expense that was being asked for, so 1 here means none
  // was entered.
  EXPECT_EQ(fiscora::budget.expenseNumber, 1.0f);
  // The closing screen, and nothing printed.
  EXPECT_EQ(row(1), "ZOL Pecunor v1.02.01");
  EXPECT_EQ(row(2).size(), 33u);
  EXPECT_NE(row(2).find(testing_support::makerName), std::string::npos);
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(attribute(1, 1), 9);
  EXPECT_EQ(attribute(2, 1), 9);
  EXPECT_EQ(fake->printer().opens, 0);
}

// A number too wide for its picture is printed in full after a percent sign. The income then takes
// 9 characters in columns 8 apart, so the next week covers its last digit and only week 4 shows
// 1234.50. A negative expense raises the balance: 1234.5 + 150.25 = 1384.75.
TEST_F(Fiscora, PictureOverflowOnTheWorksheet) {
  runWith(
      toWorksheet("1234.5") + expense("BIG", "2", "-150.25"), 20, "EXPENSE  2  DESCRIPTION",
      [this] {
        EXPECT_EQ(row(2), "INCOME $%1234.5$%1234.5$%1234.5$%1234.50");
        EXPECT_EQ(row(4), "BIG            $%-150.25");
        EXPECT_EQ(row(19), "TOTAL          $%1384.75");
      },
      "<enter>n<enter>");
}

// Both typed numbers fit a float, whose limit is about 3.4E38; the balance, -3E38 - 3E38 = -6E38,
// does not.
TEST_F(Fiscora, ArithmeticBeyondTheNumberRangeIsOverflow) {
  fake->terminal().outputTerminal = false;
  runWith(toWorksheet("-3E38") + expense("A", "1", "3E38"));
  EXPECT_THAT(row(20), reportLine("Overflow", "FISCORA"));
  EXPECT_EQ(fake->printer().opens, 0);
}

// The printed report of the four expenses and one description of exactly 14 characters,
// whose full first zone pushes the amounts one zone on: the fourth starts a line of its own.
std::string expectedReport() {
  // FOOD is listed under week 2 because 2.5 rounds to it. The balances are the salary less each
  // week's spending: 500 - 312.5, 500 - 50.5, 500 - 40 and 500 - 20.
  return testing_support::printerBytes(
      testing_support::fiscoraPrintout(" 500 ",
                                       {{"RENT", 1, " 300 "},
                                        {"FOOD", 2, " 50.5 "},
                                        {"GAS", 4, " 20 "},
                                        {"SCHOOLBOOKS", 1, " 12.5 "},
                                        {"PHONE AND WIFI", 3, " 40 "}},
                                       {" 187.5 ", " 449.5 ", " 460 ", " 480 "}));
}
// The last Enter is the empty sixth description, which brings the run to the report question.
// fourExpenses must stay defined above this line, since constants in one source file are
// initialised in order.
const std::string reportExpenses = fourExpenses + expense("PHONE AND WIFI", "3", "40") + "<enter>";

TEST_F(Fiscora, PrintedReport) {
  runWith(
      toWorksheet("500") + reportExpenses, 1, reportQuestion,
      [this] {
        EXPECT_EQ(fake->printer().opens, 0);  // not before the answer
      },
      "y<enter>");
  EXPECT_EQ(fake->printer().bytes, expectedReport());
  EXPECT_EQ(fake->printer().opens, 1);
  EXPECT_TRUE(fake->printer().closed);
  EXPECT_EQ(row(1), "ZOL Pecunor v1.02.01");
}

// The whole answer is compared, not its first letter, so NO prints, as does an empty answer. Even
// a budget without expenses gives a report of 20 lines.
TEST_F(Fiscora, OnlyNSkipsTheReport) {
  struct Case {
    const char* answer;
    bool prints;
  };
  for (const Case& c : {Case{"n", false}, Case{"N", false}, Case{"Y", true}, Case{"", true},
                        Case{"NO", true}, Case{"x", true}}) {
    SCOPED_TRACE(c.answer);
    fake = &console::fake::install();
    runWith(toWorksheet("500") + "<enter>" + c.answer + "<enter>");
    EXPECT_EQ(fake->printer().opens, c.prints ? 1 : 0);
    EXPECT_EQ(std::count(fake->printer().bytes.begin(), fake->printer().bytes.end(), '\n'),
              c.prints ? 20 : 0);
    EXPECT_EQ(row(1), "ZOL Pecunor v1.02.01");
  }
}

// The failure shows only after the question is answered, and the report takes the place of the
// closing screen. The run still returns 0.
TEST_F(Fiscora, APrinterThatIsNotReadyEndsTheRunWithTheReport) {
  fake->printer().openStatus = PrinterStatus::NotReady;
  fake->printer().failStatus = PrinterStatus::NotReady;
  EXPECT_EQ(runWith(toWorksheet("500") + "<enter>", 1, reportQuestion, nullptr, "Y<enter>"), 0);
  EXPECT_EQ(row(1), "WOULD YOU LIKE TO PRINT THE REPORT OUT (Y/N)? Y");
  EXPECT_EQ(row(2), "");
  EXPECT_THAT(row(3), reportLine("Device timeout", "FISCORA"));
  EXPECT_EQ(row(5), "Hit any key to return to system");
  EXPECT_EQ(fake->printer().bytes, "");
}

TEST_F(Fiscora, APrinterThatFailsMidReportKeepsWhatWasSent) {
  fake->terminal().outputTerminal = false;
  fake->printer().failAfter = 100;
  fake->printer().failStatus = PrinterStatus::OutOfPaper;
  runWith(toWorksheet("500") + reportExpenses + "Y<enter>");
  // The bytes taken before the failure must be exactly the start of the full report, with nothing
  // added afterwards.
  EXPECT_EQ(fake->printer().bytes, expectedReport().substr(0, 100));
  EXPECT_TRUE(fake->printer().closed);
  EXPECT_THAT(row(3), reportLine("Out of paper", "FISCORA"));
  EXPECT_EQ(fake->terminal().output.find("ZOL Pecunor v1.02.01"),
            std::string::npos);  // no closing screen
}

}  // namespace
