// The line editor driven by random key streams, held against a reference model of
// its keys: after every key the same line, edit position and insert mode, a line of
// at most 255 bytes, and a screen that shows exactly that line where it began.
//
// One program runs for the whole fuzzing process and each input is a new line on a
// cleared screen, as a program asks one prompt after another: starting and ending a
// program for every input cost more than the keys themselves. The fake window is too
// small for the picture, so no frame is drawn either; the checks read the screen model.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "console/input.hpp"
#include "console/platform/fake/fake.hpp"
#include "console/platform/keys.hpp"
#include "console/screen.hpp"
#include "fuzz_input.hpp"

using console::editing::LineEditor;
using console::platform::Key;

namespace {

struct Model {
  std::string line;
  std::size_t pos = 0;
  bool insert = false;

  static bool word(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  }
  bool type(char c) {
    if (!insert && pos < line.size())
      line[pos] = c;
    else if (line.size() >= 255)
      return false;
    else
      line.insert(pos, 1, c);
    ++pos;
    return true;
  }
  void erase(std::size_t from, std::size_t to) {
    if (from < to) line.erase(from, to - from);
    if (pos > line.size()) pos = line.size();
  }
  enum Named { None, Left, Right, Home, End, WordLeft, WordRight, CutEnd, Del, Ins };
  // Returns false when the key ends the line (Enter or Ctrl+C).
  bool feed(const Key& k) {
    Named n = None;
    if (k.refused) return true;
    if (k.code == 0) {
      switch (k.scan) {
        case 75: n = Left; break;
        case 77: n = Right; break;
        case 71: n = Home; break;
        case 79: n = End; break;
        case 115: n = WordLeft; break;
        case 116: n = WordRight; break;
        case 117: n = CutEnd; break;
        case 83: n = Del; break;
        case 82: n = Ins; break;
        default: return true;
      }
    } else {
      const unsigned char c = k.code;
      switch (c) {
        case 13: insert = false; return false;
        case 3: return false;
        case 8:
          if (pos > 0) {
            --pos;
            erase(pos, pos + 1);
          } else
            erase(0, line.empty() ? 0 : 1);
          return true;
        case 29: n = Left; break;
        case 28: n = Right; break;
        case 11: n = Home; break;
        case 14: n = End; break;
        case 2: n = WordLeft; break;
        case 6: n = WordRight; break;
        case 5: n = CutEnd; break;
        case 27:
        case 21:
          insert = false;
          line.clear();
          pos = 0;
          return true;
        case 9:
          do {
            if (!type(' ')) break;
          } while (pos % 8 != 0);
          return true;
        case 18: n = Ins; break;
        default:
          if (c >= 32 || c == 1 || c == 4 || c == 15 || c == 16 || c == 17 || c == 19 ||
              (c >= 22 && c <= 26))
            type(static_cast<char>(c));
          return true;
      }
    }
    switch (n) {
      case Left:
        insert = false;
        if (pos > 0) --pos;
        break;
      case Right:
        insert = false;
        if (pos < line.size())
          ++pos;
        else
          type(' ');
        break;
      case Home:
        insert = false;
        pos = 0;
        break;
      case End:
        insert = false;
        pos = line.size();
        break;
      case WordLeft:
        insert = false;
        while (pos > 0 && !word(line[pos - 1])) --pos;
        while (pos > 0 && word(line[pos - 1])) --pos;
        break;
      case WordRight:
        insert = false;
        while (pos < line.size() && word(line[pos])) ++pos;
        while (pos < line.size() && !word(line[pos])) ++pos;
        break;
      case CutEnd:
        insert = false;
        erase(pos, line.size());
        break;
      case Del: erase(pos, pos + 1 > line.size() ? line.size() : pos + 1); break;
      case Ins: insert = !insert; break;
      case None: break;
    }
    return true;
  }
};

// Keys drawn from the input: mostly characters, with the editing keys, the refused
// keys and a few extended codes mixed in.
Key nextKey(fuzzing::Input& in) {
  const std::uint8_t b = in.byte();
  if (b < 0xE0) return Key::character(b == 0 ? 'x' : b);
  if (b < 0xF0) {
    static const std::uint8_t scans[] = {75, 77, 71, 79, 115, 116, 117, 83,
                                         82, 72, 80, 73, 81,  59,  15,  30};
    return Key::extended(scans[b - 0xE0]);
  }
  if (b < 0xFE) return Key::extended(in.byte());
  if (b == 0xFE) return Key::character(static_cast<std::uint8_t>(0xE0 + in.byte() % 32));
  return Key::refusal();
}

fuzzing::Input* input = nullptr;
int promptLength = 0;
int startRow = 1;

// Row 1 keeps the prompt; from there on the cells read as the line, then blanks, all in
// colour 7, and the cursor stands at the edit position in the mode's shape. It runs
// after every key over 320 cells, so it stays out of the coverage feedback and the
// sanitizers (its loops say nothing about the editor, and their hooks cost most of a
// run), and it builds and compares without a branch per cell.
__attribute__((no_sanitize("coverage", "address", "undefined"), flatten)) void checkLineShown(
    const console::TextScreen& s, const Model& model, bool goesOn) {
  constexpr int cells = 4 * 80;
  static_assert(sizeof(console::Cell) == 2);
  unsigned char want[cells];
  const auto prompt = static_cast<std::size_t>(promptLength);
  const std::size_t shown = std::min(model.line.size(), cells - prompt);
  std::memset(want, 'P', prompt);
  std::memcpy(want + prompt, model.line.data(), shown);
  std::memset(want + prompt + shown, ' ', cells - prompt - shown);
  unsigned difference = 0;
  for (int r = 1; r <= 4; ++r) {
    // A row's cells lie side by side: character, attribute.
    const auto* row = reinterpret_cast<const unsigned char*>(&s.cell(r, 1));
    const unsigned char* expected = want + 80 * (r - 1);
    for (int c = 0; c < 80; ++c) difference |= (row[2 * c] ^ expected[c]) | (row[2 * c + 1] ^ 7u);
  }
  if (difference != 0) {
    for (int i = 0; i < cells; ++i) {
      const console::Cell shownCell = s.cell(1 + i / 80, 1 + i % 80);
      if (shownCell.character == want[i] && shownCell.attribute == 7) continue;
      if (i < promptLength) fuzzing::fail("the prompt was overwritten");
      fuzzing::fail("the screen does not show the line at character " +
                    std::to_string(i - promptLength));
    }
  }
  if (!goesOn) return;
  const int cell = promptLength + static_cast<int>(model.pos);
  int row = 1 + cell / 80, column = cell % 80 + 1;
  if (cell > 0 && cell % 80 == 0 && model.pos == model.line.size()) row -= 1, column = 81;
  if (s.cursorRow() != row || s.cursorColumn() != column)
    fuzzing::fail("the cursor is not at the edit position");
  const auto shape =
      model.insert ? console::CursorShape::HalfBlock : console::CursorShape::Underline;
  if (s.cursorShape() != shape) fuzzing::fail("the cursor shape does not show the mode");
}

void editLine() {
  console::clearScreen();
  console::moveCursor(startRow, 1);
  console::printItem(std::string(static_cast<std::size_t>(promptLength), 'P'),
                     console::PrintEnd::Stay);
  const bool checkScreen = startRow == 1;  // from the top the whole line stays in view
  LineEditor editor;
  Model model;
  while (!input->empty()) {
    const Key key = nextKey(*input);
    const LineEditor::Step step = editor.feed(key);
    const bool goesOn = model.feed(key);
    if ((step == LineEditor::Step::Done || step == LineEditor::Step::Break) == goesOn)
      fuzzing::fail("the editor and the model disagree on the end of the line");
    if (editor.line() != model.line)
      fuzzing::fail("the line differs: '" + editor.line() + "' against '" + model.line + "'");
    if (editor.line().size() > 255) fuzzing::fail("the line grew beyond 255 bytes");
    if (editor.position() != model.pos) fuzzing::fail("the edit position differs");
    if (editor.insertMode() != model.insert && goesOn) fuzzing::fail("insert mode differs");
    const console::TextScreen& s = console::textScreen();
    if (checkScreen) checkLineShown(s, model, goesOn);
    if (s.cursorRow() < 1 || s.cursorRow() > 25 || s.cursorColumn() < 1 || s.cursorColumn() > 81)
      fuzzing::fail("the cursor left the screen");
    if (!goesOn) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The set-up bytes and a line of up to 128 keys: enough to fill the 255 bytes (Tab
  // types up to 8 blanks) and edit them, while a run stays short however long the input.
  constexpr std::size_t keysPerLine = 128;
  fuzzing::Input in(data, std::min(size, keysPerLine + 2));
  const std::uint8_t setup = in.byte();
  promptLength = setup % 80;
  startRow = (setup & 0x80) ? 20 + in.byte() % 6 : 1;  // near the bottom the window scrolls
  input = &in;
  static const bool started = [] {
    console::fake::FakePlatform& fake = console::fake::install();
    fake.terminal().inputTerminal = false;
    fake.terminal().size = {24, 79, 0, 0};
    console::startProgram("EDITFUZZ");
    return true;
  }();
  (void)started;
  editLine();
  return 0;
}
