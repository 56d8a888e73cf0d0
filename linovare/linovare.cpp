#include "linovare/linovare.hpp"

#include <string_view>

#include "console/graphics.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"

namespace linovare {

using namespace console;

namespace {
Text titleAnswer;  // the answer to the title prompt; never used
Text keyLead;      // the first byte of every cursor or page key the poll returns
Text penPrefix;    // put before every command string: "B " while the pen is up
Text polledKey;    // the latest result of the key poll
Text currentKey;   // the key handled in this pass of the sketch loop

// The eight drawing keys in the order they are tested: scan code and command string.
struct StrokeKey {
  Number scanCode;
  const char* commands;
};
const StrokeKey strokeKeys[8] = {
    {72, "C1 U2"},  // Up
    {80, "C1 D2"},  // Down
    {75, "C2 L2"},  // Left
    {77, "C2 R2"},  // Right
    {71, "C3 H2"},  // Home
    {73, "C3 E2"},  // Page Up
    {79, "C3 G2"},  // End
    {81, "C3 F2"},  // Page Down
};
const Text penUp = "B ";

// The emblem, a row a line: '.' is the light shade (176), '#' the medium shade (177).
// clang-format off
constexpr std::string_view emblem[10] = {
    "         .............................  ",
    "        ############################### ",
    "       ..##.........##...##....... ",
    "      ..##.........##...###......# ",
    "     ..##..........##.##..####.##..# ",
    "    ..##...........###...##.##.##..## ",
    "   ..#######.......#....##..####.. ",
    "  ################################ ",
    " #.#.#.#.#.#.#.#.#.#.#.#.#.#.#.#.# ",
    ".................................. ",
};
// clang-format on
constexpr std::string_view versionCredit = "LINOVARE Line Sketcher -- Version 1.01";
constexpr std::string_view makerCredit = "(C) Copyright ZOL Software Inc., 1991.";
constexpr std::string_view designCredit = "       Design by Ilka Sandvoss.";
constexpr std::string_view testCredit = "       Tested by Ruben Aalders.";
static_assert(emblem[0].size() == 40 && emblem[1].size() == 40 && emblem[2].size() == 35 &&
              emblem[3].size() == 35 && emblem[4].size() == 37 && emblem[5].size() == 38 &&
              emblem[6].size() == 35 && emblem[7].size() == 35 && emblem[8].size() == 35 &&
              emblem[9].size() == 35);
static_assert(versionCredit.size() == 38 && makerCredit.size() == 38 && designCredit.size() == 31 &&
              testCredit.size() == 31);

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
  titleAnswer.clear();
  keyLead.clear();
  penPrefix.clear();
  polledKey.clear();
  currentKey.clear();

  startProgram("LINOVARE");

  // Title screen.
  clearScreen();
  setColor(4);
  printItem("", PrintEnd::NewLine);
  for (std::string_view pattern : emblem) printItem(emblemRow(pattern), PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  printItem("", PrintEnd::NewLine);
  setColor(2);
  printItem(Text(versionCredit), PrintEnd::NewLine);
  printItem(Text(makerCredit), PrintEnd::NewLine);
  setColor(3);
  printItem("", PrintEnd::NewLine);
  printItem(Text(designCredit), PrintEnd::NewLine);
  printItem(Text(testCredit), PrintEnd::NewLine);
  setColor(7);
  printItem("", PrintEnd::NewLine);
  inputLine("Press ENTER to continue...", titleAnswer);

  // Instruction screen: any key begins, and is not drawn.
  clearScreen();
  keyLead = charFromCode(0);
  penPrefix = "";
  printItem("Use the cursor movement keys to draw lines.", PrintEnd::NewLine);
  printItem("Press the spacebar to toggle line drawing on and off.", PrintEnd::NewLine);
  printItem("Press <ENTER> to begin. Press q to end the program.", PrintEnd::NewLine);
  // An empty poll yields until input arrives, so the wait costs no processor time.
  while (compareText(pollKey(), "") == 0) waitForInput();

  // The sketch loop on the pixel screen.
  setScreenMode(1);
  clearScreen();
  for (;;) {
    currentKey = polledKey;
    for (const StrokeKey& key : strokeKeys) {
      if (compareText(currentKey, concatText(keyLead, charFromCode(key.scanCode))) == 0) {
        drawCommands(concatText(penPrefix, key.commands));
        goto poll;
      }
    }
    if (compareText(currentKey, " ") == 0) {
      penPrefix = compareText(penPrefix, "") == 0 ? penUp : Text();
    }
  poll:
    polledKey = pollKey();
    if (compareText(toLower(polledKey), "q") == 0) break;
    if (compareText(polledKey, "") == 0) waitForInput();
  }

  // Back to the empty 80-column text screen.
  setScreenMode(0, 0);
  setWidth(80);
  endProgram();
}

}  // namespace linovare
