#include "linovare/linovare.hpp"

#include <string_view>

#include "console/graphics.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"

namespace linovare {

using namespace console;

namespace {

// The module-level variables, every Text empty at start; each run begins with a fresh set.
struct Sketch {
  Text titleAnswer;  // the answer to the title prompt; never used
  Text keyLead;      // the first byte of every cursor or page key the poll returns
  Text penPrefix;    // put before every command string: "B " while the pen is up
  Text polledKey;    // the latest result of the key poll
  Text currentKey;   // the key handled in this pass of the sketch loop
};
Sketch sketch;

// The eight drawing keys in the order they are tested: scan code and command string.
struct StrokeKey {
  Number scanCode;
  const char* commands;
};
const StrokeKey strokeKeys[8] = {
    {scan::up, "C1 U2"},        // cyan, up
    {scan::down, "C1 D2"},      // cyan, down
    {scan::left, "C2 L2"},      // magenta, left
    {scan::right, "C2 R2"},     // magenta, right
    {scan::home, "C3 H2"},      // white, up and left
    {scan::pageUp, "C3 E2"},    // white, up and right
    {scan::end, "C3 G2"},       // white, down and left
    {scan::pageDown, "C3 F2"},  // white, down and right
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
  sketch = {};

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
  inputLine("Press ENTER to continue...", sketch.titleAnswer);

  // Instruction screen: any key begins, and is not drawn.
  clearScreen();
  sketch.keyLead = charFromCode(0);
  sketch.penPrefix = "";
  printItem("Use the cursor movement keys to draw lines.", PrintEnd::NewLine);
  printItem("Press the spacebar to toggle line drawing on and off.", PrintEnd::NewLine);
  printItem("Press <ENTER> to begin. Press q to end the program.", PrintEnd::NewLine);
  // An empty poll yields until input arrives, so the wait costs no processor time.
  while (compareText(pollKey(), "") == 0) waitForInput();

  // The sketch loop on the pixel screen: each pass handles the key the pass before it
  // polled, until q.
  setScreenMode(1);
  clearScreen();
  for (;;) {
    sketch.currentKey = sketch.polledKey;
    // A drawing key draws its stroke (the first in the table that it equals); a blank,
    // which no drawing key is, lifts or lowers the pen.
    for (const StrokeKey& key : strokeKeys) {
      if (compareText(sketch.currentKey, concatText(sketch.keyLead, charFromCode(key.scanCode))) ==
          0) {
        drawCommands(concatText(sketch.penPrefix, key.commands));
        break;
      }
    }
    if (compareText(sketch.currentKey, " ") == 0) {
      sketch.penPrefix = compareText(sketch.penPrefix, "") == 0 ? penUp : Text();
    }
    sketch.polledKey = pollKey();
    if (compareText(toLower(sketch.polledKey), "q") == 0) break;
    if (compareText(sketch.polledKey, "") == 0) waitForInput();
  }

  // Back to the empty 80-column text screen.
  setScreenMode(0, 0);
  setWidth(80);
  endProgram();
}

}  // namespace linovare
