#include "fiscora/fiscora.hpp"

#include <string_view>

#include "console/input.hpp"
#include "console/picture.hpp"
#include "console/printer.hpp"
#include "console/screen.hpp"

namespace fiscora {

using namespace console;

Number amounts[16][5];
Text descriptions[16];
Number weekTotals[5];
Number salary;
Number expenseNumber;

namespace {

Number pauseValue;  // typed at the title screen's pause prompt; never read
Number week;        // as typed, fraction and all
Number row;
Number column;
Text answer;

const Text amountPicture = "$###.##";
const Text firstBlankRun(37, ' ');
const Text secondBlankRun(42, ' ');
const Text shortBlankRun(18, ' ');
const Number lastExpense = 14;
const Number reportLines = 15;  // one more than can be entered: the last is always empty
const Number firstWeek = 1;
const Number lastWeek = 4;
const Number weekColumnWidth = 8;
const Number firstExpenseRow = 3;  // expense n stands on row 3 + n
const Number totalRow = 19;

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
static_assert(emblem[0].size() == 40 && emblem[1].size() == 40 && emblem[2].size() == 35 &&
              emblem[3].size() == 35 && emblem[4].size() == 37 && emblem[5].size() == 38 &&
              emblem[6].size() == 35 && emblem[7].size() == 35 && emblem[8].size() == 35 &&
              emblem[9].size() == 35);
static_assert(makerCredit.size() == 35 && authorCredit.size() == 32 && testerCredit1.size() == 31 &&
              testerCredit2.size() == 31 && closingCredit.size() == 33);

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
  for (auto& expense : amounts)
    for (Number& amount : expense) amount = 0;
  for (Text& description : descriptions) description.clear();
  for (Number& total : weekTotals) total = 0;
  pauseValue = 0;
  salary = 0;
  expenseNumber = 0;
  week = 0;
  row = 0;
  column = 0;
  answer.clear();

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
  inputLine("Press <ENTER> to continue...", pauseValue);

  // Explanation screen.
  clearScreen();
  printItem("THIS PROGRAM WILL HELP YOU TO CREATE A", PrintEnd::NewLine);
  printItem("WEEK TO WEEK BUDGET THAT WILL WORK FOR", PrintEnd::NewLine);
  printItem("YOU. ", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  inputLine("WEEKLY SALARY", salary);
  expenseNumber = 0;

  // Worksheet.
  clearScreen();
  setColor(2);
  moveCursor(1, 8);
  printItem("WEEK 1", PrintEnd::NewLine);
  moveCursor(1, 16);
  printItem("WEEK 2", PrintEnd::NewLine);
  moveCursor(1, 24);
  printItem("WEEK 3", PrintEnd::NewLine);
  moveCursor(1, 32);
  printItem("WEEK 4", PrintEnd::NewLine);
  setColor(4);
  moveCursor(2, 1);
  printItem("INCOME", PrintEnd::NewLine);
  setColor(7);
  moveCursor(2, 8);
  printPicture(amountPicture, salary, PrintEnd::NewLine);
  moveCursor(2, 16);
  printPicture(amountPicture, salary, PrintEnd::NewLine);
  moveCursor(2, 24);
  printPicture(amountPicture, salary, PrintEnd::NewLine);
  moveCursor(2, 32);
  printPicture(amountPicture, salary, PrintEnd::NewLine);

  // Expense loop: one expense a pass, up to the fourteenth or an empty description.
  for (;;) {
    expenseNumber = expenseNumber + 1;
    const int entry = toIndex(expenseNumber, 0, 15);
    moveCursor(20, 1);
    printItem(firstBlankRun, PrintEnd::NewLine);
    printItem(secondBlankRun, PrintEnd::NewLine);
    moveCursor(20, 1);
    setColor(7);
    printItem("EXPENSE ", PrintEnd::Stay);
    printItem(expenseNumber, PrintEnd::Stay);
    printItem(" DESCRIPTION", PrintEnd::NewLine);
    inputLine("", descriptions[entry]);
    if (descriptions[entry].empty()) break;

    do {
      inputLine("WEEK (1 - 4)", week);
    } while (week < firstWeek || week > lastWeek);
    // The cell is the rounded week; the screen column is 8 x week, rounded on its own.
    const int weekCell = toIndex(week, 0, 4);

    moveCursor(21, 1);
    printItem(firstBlankRun, PrintEnd::NewLine);
    printItem(secondBlankRun, PrintEnd::NewLine);
    moveCursor(21, 1);
    printItem("PAYMENT ", PrintEnd::Stay);
    printItem(expenseNumber, PrintEnd::NewLine);
    inputLine("AMOUNT", amounts[entry][weekCell]);
    moveCursor(21, 1);
    printItem(shortBlankRun, PrintEnd::NewLine);
    printItem(shortBlankRun, PrintEnd::NewLine);

    row = firstExpenseRow + expenseNumber;
    column = week * weekColumnWidth;
    setColor(1);
    moveCursor(row, 1);
    printItem(descriptions[entry], PrintEnd::NewLine);
    setColor(7);
    moveCursor(row, column);
    printPicture(amountPicture, amounts[entry][weekCell], PrintEnd::NewLine);
    weekTotals[weekCell] = weekTotals[weekCell] + amounts[entry][weekCell];
    row = totalRow;
    setColor(9);
    moveCursor(row, 1);
    printItem("TOTAL", PrintEnd::NewLine);
    setColor(3);
    moveCursor(row, column);
    printPicture(amountPicture, salary - weekTotals[weekCell], PrintEnd::NewLine);

    if (expenseNumber == lastExpense) break;
  }

  // Report question.
  clearScreen();
  inputLine("WOULD YOU LIKE TO PRINT THE REPORT OUT (Y/N)", answer);
  if (toUpper(answer) != "N") {
    selectPrinter();
    printItem("", PrintEnd::NextZone);
    printItem("WEEK1", PrintEnd::NextZone);
    printItem("WEEK2", PrintEnd::NextZone);
    printItem("WEEK3", PrintEnd::NextZone);
    printItem("WEEK4", PrintEnd::NewLine);
    selectPrinter();
    printItem("", PrintEnd::NewLine);
    selectPrinter();
    printItem("SALARY", PrintEnd::NextZone);
    printItem(salary, PrintEnd::NextZone);
    printItem(salary, PrintEnd::NextZone);
    printItem(salary, PrintEnd::NextZone);
    printItem(salary, PrintEnd::NewLine);
    selectPrinter();
    printItem("", PrintEnd::NewLine);
    expenseNumber = 0;
    do {
      expenseNumber = expenseNumber + 1;
      const int entry = toIndex(expenseNumber, 0, 15);
      selectPrinter();
      printItem(descriptions[entry], PrintEnd::NextZone);
      printItem(amounts[entry][1], PrintEnd::NextZone);
      printItem(amounts[entry][2], PrintEnd::NextZone);
      printItem(amounts[entry][3], PrintEnd::NextZone);
      printItem(amounts[entry][4], PrintEnd::NewLine);
    } while (expenseNumber < reportLines);
    selectPrinter();
    printItem("TOTAL", PrintEnd::NextZone);
    printItem(salary - weekTotals[1], PrintEnd::NextZone);
    printItem(salary - weekTotals[2], PrintEnd::NextZone);
    printItem(salary - weekTotals[3], PrintEnd::NextZone);
    printItem(salary - weekTotals[4], PrintEnd::NewLine);
  }

  // Closing screen.
  clearScreen();
  setColor(9);
  printItem("ZOL Pecunor v1.02.01", PrintEnd::NewLine);
  printItem(Text(closingCredit), PrintEnd::NewLine);
  endProgram();
}

}  // namespace fiscora
