/*
 * Runs the weekly budget planner from title screen to closing screen, in one pass. Nearly all its
 * working values live in the global budget: the expense loop stores each description and amount
 * there, adds the amount to its week's total and draws both on the worksheet straight away. The
 * report then prints from the same arrays, so nothing is computed twice except the balances, which
 * are salary minus week total in both places. The screen work stands between startProgram and
 * endProgram, and budget is reset before either.
 */
#include "fiscora/fiscora.hpp"

#include <string_view>

#include "console/input.hpp"
#include "console/picture.hpp"
#include "console/printer.hpp"
#include "console/screen.hpp"

namespace fiscora {

using namespace console;

Budget budget;

namespace {

const Text amountPicture = "$###.##";
// Blanks that overprint old prompts and answers, because clearing the screen would lose the
// worksheet. The first two are used as a pair on two rows: 20 and 21 when a pass begins, 21 and 22
// before the payment.
const Text firstBlankRun(37, ' ');
const Text secondBlankRun(42, ' ');
const Text shortBlankRun(18, ' ');
const Number lastExpense = 14;
const Number reportLines = 15;  // one more than can be entered: the last is always empty
constexpr int firstWeek = 1;
constexpr int lastWeek = 4;

// The worksheet: the headings, the income, expense n on row 3 + n, the balances, then
// the prompt area. Week w's column is 8 x w, the labels' column 1.
const Number headingRow = 1;
const Number incomeRow = 2;
// The base the expense number is added to, not a row that receives an expense: number 1 goes to
// row 4 and number 14 to row 17, so row 3 stays empty and row 18 separates the list from the
// totals.
const Number firstExpenseRow = 3;
const Number totalRow = 19;
const Number descriptionRow = 20;  // "EXPENSE n DESCRIPTION", the answer on the row below
const Number paymentRow = 21;      // "PAYMENT n", the amount on the row below
const Number labelColumn = 1;
const Number weekColumnWidth = 8;
// Entry 0 is a filler, so that a week number from 1 to 4 is the index itself.
const Text weekHeadings[5] = {"", "WEEK 1", "WEEK 2", "WEEK 3", "WEEK 4"};

// A report line: a label, then the four weeks, each item in a zone of its own.
const Text reportHeadings[5] = {"", "WEEK1", "WEEK2", "WEEK3", "WEEK4"};
// Indexed like the items of a report line: 0 follows the label, 1 to 3 follow the first weeks, and
// 4 ends the line after the last week.
const PrintEnd zoneEnds[5] = {PrintEnd::NextZone, PrintEnd::NextZone, PrintEnd::NextZone,
                              PrintEnd::NextZone, PrintEnd::NewLine};

// The emblem, a row a line: '.' is the light shade (176), '#' the medium shade (177).
// clang-format off
constexpr std::string_view emblem[10] = {
    "         ...............................",
    "        ################################",
    "       .. #####   ###   #     .....",
    "      ..    #   #   #  #     ......",
    "     ..   #    #   #  #     .........",
    "    ..  #     #   #  #     ...........",
    "   .. #####   ###   ##### .........",
    "  #################################",
    " ..................................",
    "#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#",
};
// clang-format on
constexpr std::string_view makerCredit = "   Distributed by ZOL Software Inc.";
constexpr std::string_view authorCredit = "      Programmed by Mara Ellison";
constexpr std::string_view testerCredit1 = "       Tested by Ivo Brandt and";
constexpr std::string_view testerCredit2 = "       Lena Voss and Tam Rourke";
constexpr std::string_view closingCredit = "Copyright 1991, ZOL Software Inc.";
// The drawing depends on its exact widths; a blank lost or added while editing stops the build
// here.
static_assert(emblem[0].size() == 40 && emblem[1].size() == 40 && emblem[2].size() == 35 &&
              emblem[3].size() == 35 && emblem[4].size() == 37 && emblem[5].size() == 38 &&
              emblem[6].size() == 35 && emblem[7].size() == 35 && emblem[8].size() == 35 &&
              emblem[9].size() == 35);
static_assert(makerCredit.size() == 35 && authorCredit.size() == 32 && testerCredit1.size() == 31 &&
              testerCredit2.size() == 31 && closingCredit.size() == 33);

// Keeps the drawing plain ASCII in the source: the two marker characters become the shade bytes
// and blanks pass through.
Text emblemRow(std::string_view pattern) {
  Text text(pattern);
  for (char& c : text) {
    if (c == '.')
      c = '\xB0';
    else if (c == '#')
      c = '\xB1';
  }
  return text;
}

}  // namespace

void run() {
  // Without this a second run in the same process would add to the first one's week totals and
  // show its old descriptions in the report.
  budget = {};

  startProgram("FISCORA");

  // Title screen.
  clearScreen();
  setColor(4);
  printItem("", PrintEnd::NewLine);
  for (std::string_view pattern : emblem) printItem(emblemRow(pattern), PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  setColor(7);
  printItem("    Pecunor v1.02.01 ", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  setColor(2);
  printItem(Text(makerCredit), PrintEnd::NewLine);
  printItem(Text(authorCredit), PrintEnd::NewLine);
  setColor(1);
  printItem("", PrintEnd::NewLine);
  printItem(Text(testerCredit1), PrintEnd::NewLine);
  printItem(Text(testerCredit2), PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  setColor(7);
  inputLine("Press <ENTER> to continue...", budget.pauseValue);

  // Explanation screen.
  clearScreen();
  printItem("THIS PROGRAM WILL HELP YOU TO CREATE A", PrintEnd::NewLine);
  printItem("WEEK TO WEEK BUDGET THAT WILL WORK FOR", PrintEnd::NewLine);
  printItem("YOU. ", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  inputLine("WEEKLY SALARY", budget.salary);
  budget.expenseNumber = 0;

  // Worksheet.
  clearScreen();
  setColor(2);
  for (int w = firstWeek; w <= lastWeek; ++w) {
    moveCursor(headingRow, weekColumnWidth * w);
    printItem(weekHeadings[w], PrintEnd::NewLine);
  }
  setColor(4);
  moveCursor(incomeRow, labelColumn);
  printItem("INCOME", PrintEnd::NewLine);
  setColor(7);
  for (int w = firstWeek; w <= lastWeek; ++w) {
    moveCursor(incomeRow, weekColumnWidth * w);
    printPicture(amountPicture, budget.salary, PrintEnd::NewLine);
  }

  // Expense loop: one expense a pass, up to the fourteenth or an empty description.
  for (;;) {
    // Counted before use, so the first expense is number 1 and entry 0 of the arrays stays unused.
    budget.expenseNumber = budget.expenseNumber + 1;
    const int entry = toIndex(budget.expenseNumber, 0, 15);
    moveCursor(descriptionRow, labelColumn);
    printItem(firstBlankRun, PrintEnd::NewLine);
    printItem(secondBlankRun, PrintEnd::NewLine);
    // The two blank lines have moved the cursor down, so it has to return before the prompt is
    // written.
    moveCursor(descriptionRow, labelColumn);
    setColor(7);
    printItem("EXPENSE ", PrintEnd::Stay);
    printItem(budget.expenseNumber, PrintEnd::Stay);
    printItem(" DESCRIPTION", PrintEnd::NewLine);
    inputLine("", budget.descriptions[entry]);
    // The number has already been counted, but its entry holds only an empty description and zero
    // amounts, so the report needs no special case for it.
    if (budget.descriptions[entry].empty()) break;

    do {
      // Asked again until the value lies within 1 to 4, bounds included. A fraction such as 2.6
      // passes, and rounding it cannot leave that range.
      inputLine("WEEK (1 - 4)", budget.week);
    } while (budget.week < firstWeek || budget.week > lastWeek);
    // The cell is the rounded week; the screen column is 8 x week, rounded on its own.
    const int weekCell = toIndex(budget.week, 0, 4);

    // Row 21 still shows the typed description and row 22 the week question; both are blanked
    // before the payment prompt takes their place.
    moveCursor(paymentRow, labelColumn);
    printItem(firstBlankRun, PrintEnd::NewLine);
    printItem(secondBlankRun, PrintEnd::NewLine);
    moveCursor(paymentRow, labelColumn);
    printItem("PAYMENT ", PrintEnd::Stay);
    printItem(budget.expenseNumber, PrintEnd::NewLine);
    inputLine("AMOUNT", budget.amounts[entry][weekCell]);
    moveCursor(paymentRow, labelColumn);
    // The next pass blanks only rows 20 and 21, so the amount prompt on row 22 has to be removed
    // here.
    printItem(shortBlankRun, PrintEnd::NewLine);
    printItem(shortBlankRun, PrintEnd::NewLine);

    budget.row = firstExpenseRow + budget.expenseNumber;
    // Uses the week as typed: 2.6 counts in cell 3 but gives 20.8, so the amount appears at column
    // 21 and not at week 3's column 24.
    budget.column = budget.week * weekColumnWidth;
    setColor(1);
    moveCursor(budget.row, labelColumn);
    printItem(budget.descriptions[entry], PrintEnd::NewLine);
    setColor(7);
    moveCursor(budget.row, budget.column);
    printPicture(amountPicture, budget.amounts[entry][weekCell], PrintEnd::NewLine);
    // Collects what is spent, while the TOTAL row shows what is left: with a salary of 500 and
    // payments of 120 and 80 in one week, this reaches 200 and the row shows 300.
    budget.weekTotals[weekCell] = budget.weekTotals[weekCell] + budget.amounts[entry][weekCell];
    budget.row = totalRow;
    setColor(9);
    moveCursor(budget.row, labelColumn);
    printItem("TOTAL", PrintEnd::NewLine);
    setColor(3);
    moveCursor(budget.row, budget.column);
    printPicture(amountPicture, budget.salary - budget.weekTotals[weekCell], PrintEnd::NewLine);

    // Tested after the drawing, so the fourteenth expense is shown and totalled before the loop
    // ends without another prompt.
    if (budget.expenseNumber == lastExpense) break;
  }

  // Report question; every answer but N prints the report, a print statement a line.
  clearScreen();
  inputLine("WOULD YOU LIKE TO PRINT THE REPORT OUT (Y/N)", budget.answer);
  // A small n counts as N, but the whole answer has to match: NO or an empty answer still prints.
  if (toUpper(budget.answer) != "N") {
    selectPrinter();
    // The empty item uses up the label's zone, so that WEEK1 stands above the first week's
    // figures.
    printItem("", zoneEnds[0]);
    for (int w = firstWeek; w <= lastWeek; ++w) printItem(reportHeadings[w], zoneEnds[w]);
    // The selection holds for one print statement only, so each line of the report, even an empty
    // one, selects the printer again.
    selectPrinter();
    printItem("", PrintEnd::NewLine);
    selectPrinter();
    printItem("SALARY", zoneEnds[0]);
    for (int w = firstWeek; w <= lastWeek; ++w) printItem(budget.salary, zoneEnds[w]);
    selectPrinter();
    printItem("", PrintEnd::NewLine);
    // The counter is reused for the report's lines. It starts over whatever number the entry loop
    // stopped at, and all fifteen lines are printed, those without an expense included.
    budget.expenseNumber = 0;
    do {
      budget.expenseNumber = budget.expenseNumber + 1;
      const int entry = toIndex(budget.expenseNumber, 0, 15);
      selectPrinter();
      printItem(budget.descriptions[entry], zoneEnds[0]);
      for (int w = firstWeek; w <= lastWeek; ++w) printItem(budget.amounts[entry][w], zoneEnds[w]);
    } while (budget.expenseNumber < reportLines);
    selectPrinter();
    printItem("TOTAL", zoneEnds[0]);
    // Covers all four weeks, whereas the worksheet shows a balance only for weeks that had a
    // payment; a week without one prints the full salary.
    for (int w = firstWeek; w <= lastWeek; ++w)
      printItem(budget.salary - budget.weekTotals[w], zoneEnds[w]);
  }

  // Closing screen.
  clearScreen();
  setColor(9);
  printItem("ZOL Pecunor v1.02.01", PrintEnd::NewLine);
  printItem(Text(closingCredit), PrintEnd::NewLine);
  endProgram();
}

}  // namespace fiscora
