/*
 * Tests line input from the bottom up: conversion of typed text, the line editor fed key by key,
 * whole prompts on a fake terminal, the key poll and the text operations. Conversions, case
 * changes and comparisons run as plain tests; the rest runs inside runInProgram on a fixture whose
 * fake terminal supplies keys and collects output. Results are read back from the editor's state,
 * the text screen model and the terminal's output bytes. Keys for a prompt are queued before the
 * program body starts, or added by the onWait callback once the queued ones are used up. Tests
 * that run one program per case install a new fake for each.
 */
#include "console/input.hpp"

#include <gmock/gmock.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "console/platform/keys.hpp"
#include "console/screen.hpp"
#include "support/test_support.hpp"

namespace {

using console::CursorShape;
using console::Number;
using console::Text;
using console::conversion::Outcome;
using console::editing::LineEditor;
using console::platform::Key;
using testing_support::ConsoleTest;
using testing_support::runInProgram;
using Step = LineEditor::Step;

class Input : public ConsoleTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, so that the setting below is made on top of it. A test that
    // installs a new fake and then prompts has to repeat that setting.
    ConsoleTest::SetUp();
    // No start-up queries, so that typed keys wait for the prompt that reads them.
    fake->terminal().same = false;
  }
  std::string screenText() const { return console::textScreen().dump(); }
};

// ---- Conversion to a Number ----

struct NumberCase {
  const char* line;
  Outcome outcome;
  // Compared only when the outcome is Valid; in the other rows the 0 is a filler.
  float value;
};

TEST(NumberConversion, Values) {
  // Hexadecimal and octal values above 32767 have 65536 taken off: &H8000 is 32768 - 65536 =
  // -32768. Leading zeros do not count towards the 16 bits, and & without a letter means octal, so
  // &17 is 8 + 7 = 15. The marks % and & ask for plain digits after a decimal number: 1E2% is a
  // mismatch although 100 would fit. Stray text outranks the range, so 12abc1E39 is Invalid and
  // not Overflow.
  const NumberCase cases[] = {
      // no digit at all: 0, never -0
      {"", Outcome::Valid, 0},
      {"    ", Outcome::Valid, 0},
      {"-", Outcome::Valid, 0},
      {"+", Outcome::Valid, 0},
      {".", Outcome::Valid, 0},
      {"-.", Outcome::Valid, 0},
      {"-0", Outcome::Valid, 0},
      {"-0.000", Outcome::Valid, 0},
      // decimal forms, blanks inside ignored
      {"12 34", Outcome::Valid, 1234},
      {"1E3", Outcome::Valid, 1000},
      {".5", Outcome::Valid, 0.5f},
      {"1 000", Outcome::Valid, 1000},
      {"- 5", Outcome::Valid, -5},
      {"  42  ", Outcome::Valid, 42},
      {"+7", Outcome::Valid, 7},
      {"1.5D2", Outcome::Valid, 150},
      {"25e-1", Outcome::Valid, 2.5f},
      {"1 E 3", Outcome::Valid, 1000},
      {"1E", Outcome::Valid, 1},
      {"2E+", Outcome::Valid, 2},
      {"0.1", Outcome::Valid, 0.1f},
      {"000123.4500", Outcome::Valid, 123.45f},
      {"3.4028235E38", Outcome::Valid, FLT_MAX},
      {"-3.4028235E38", Outcome::Valid, -FLT_MAX},
      {"1.2E-38", Outcome::Valid, 1.2e-38f},
      // rounded once to float: via double this would tie at 1 + 2^-24 and go to 1
      {"1.0000000596046447753906251", Outcome::Valid, 1.00000011920928955078125f},
      {"1.0000000596046447753906249", Outcome::Valid, 1.0f},
      // too small for a float: 0 without an error
      {"1E-39", Outcome::Valid, 0},
      {"-1E-45", Outcome::Valid, 0},
      {"1E-99999", Outcome::Valid, 0},
      {"0E99999", Outcome::Valid, 0},
      // hexadecimal and octal, 16-bit two's complement
      {"&HFF", Outcome::Valid, 255},
      {"&hffff", Outcome::Valid, -1},
      {"&H8000", Outcome::Valid, -32768},
      {"&H7FFF", Outcome::Valid, 32767},
      {"&H0000FFFF", Outcome::Valid, -1},
      {"&O17", Outcome::Valid, 15},
      {"&o177777", Outcome::Valid, -1},
      {"&17", Outcome::Valid, 15},
      {"&H", Outcome::Valid, 0},
      {"  &H10  ", Outcome::Valid, 16},
      {"&HFF%", Outcome::Valid, 255},
      // type marks
      {"25%", Outcome::Valid, 25},
      {"-32768%", Outcome::Valid, -32768},
      {"32767%", Outcome::Valid, 32767},
      {"3.5#", Outcome::Valid, 3.5f},
      {"3.5!", Outcome::Valid, 3.5f},
      {"1E3#", Outcome::Valid, 1000},
      {"70000&", Outcome::Valid, 70000},
      {"-2147483648&", Outcome::Valid, -2147483648.0f},
      {"25 %", Outcome::Valid, 25},
      {"25%  ", Outcome::Valid, 25},
      // a type mark that does not fit
      {"2.5%", Outcome::TypeMismatch, 0},
      {"1E2%", Outcome::TypeMismatch, 0},
      {"32768%", Outcome::TypeMismatch, 0},
      {"-32769%", Outcome::TypeMismatch, 0},
      {"1.0&", Outcome::TypeMismatch, 0},
      {"2147483648&", Outcome::TypeMismatch, 0},
      // beyond the Number range
      {"1E39", Outcome::Overflow, 0},
      {"-1E39", Outcome::Overflow, 0},
      {"3.5E38", Outcome::Overflow, 0},
      {"1D400", Outcome::Overflow, 0},
      {"1E99999999999", Outcome::Overflow, 0},
      {"123456789012345678901234567890123456789012", Outcome::Overflow, 0},
      {"1E39#", Outcome::Overflow, 0},
      {"&H10000", Outcome::Overflow, 0},
      {"&O200000", Outcome::Overflow, 0},
      // anything else after the number
      {"12abc", Outcome::Invalid, 0},
      {"12,13", Outcome::Invalid, 0},
      {"12,5", Outcome::Invalid, 0},
      {"abc", Outcome::Invalid, 0},
      {"1.2.3", Outcome::Invalid, 0},
      {"25%%", Outcome::Invalid, 0},
      {"25% x", Outcome::Invalid, 0},
      {"&H1 2", Outcome::Invalid, 0},
      {"&HG", Outcome::Invalid, 0},
      {"+-5", Outcome::Invalid, 0},
      {"1E3E", Outcome::Invalid, 0},
      {"\"5\"", Outcome::Invalid, 0},
      {"12abc1E39", Outcome::Invalid, 0},
      {"5\t", Outcome::Invalid, 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.line);
    const auto result = console::conversion::toNumber(c.line);
    EXPECT_EQ(result.outcome, c.outcome);
    if (c.outcome == Outcome::Valid) {
      // The comparison is exact, without a tolerance, because the rounding to the nearest float is
      // itself under test.
      EXPECT_EQ(result.value.value(), c.value);
      // The comparison above cannot tell -0 from 0, as the two are equal; only the sign bit shows
      // the difference.
      EXPECT_FALSE(std::signbit(result.value.value()) && result.value.value() == 0) << "-0";
    }
  }
}

// ---- Conversion to a Text ----

TEST(TextConversion, Values) {
  struct Case {
    const char* line;
    Outcome outcome;
    const char* value;
  };
  // A quote has a meaning only as the first character after leading blanks. Inside quotes blanks
  // and commas are kept, even up to the end of the line when the closing quote is absent; after a
  // closing quote only blanks may follow. Without quotes the outer blanks are dropped and a comma
  // makes the line invalid.
  const Case cases[] = {
      {"", Outcome::Valid, ""},
      {"     ", Outcome::Valid, ""},
      {"  abc  ", Outcome::Valid, "abc"},
      {"Rent May", Outcome::Valid, "Rent May"},
      {"ab\"c\"", Outcome::Valid, "ab\"c\""},          // quotes inside stay
      {"\"Rent, May\"", Outcome::Valid, "Rent, May"},  // quoted: the comma is text
      {"  \" a b \"   ", Outcome::Valid, " a b "},
      {"\"open to the end ", Outcome::Valid, "open to the end "},
      {"\"\"", Outcome::Valid, ""},
      {"Rent, May", Outcome::Invalid, ""},
      {"a,", Outcome::Invalid, ""},
      {",", Outcome::Invalid, ""},
      {"\"x\" y", Outcome::Invalid, ""},
      {"\"x\",", Outcome::Invalid, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto result = console::conversion::toText(c.line);
    EXPECT_EQ(result.outcome, c.outcome);
    if (c.outcome == Outcome::Valid) {
      EXPECT_EQ(result.value, c.value);
    }
  }
}

// ---- The line editor, key by key ----

// Feeds a script to a new editor at the cursor; returns the step of the last key.
Step feedAll(LineEditor& editor, std::string_view script) {
  // An empty script returns this value, as no key replaces it.
  Step last = Step::Editing;
  // Feeding goes on after a refused key, and only the last key's step is returned. A test for a
  // refusal therefore has to put the refused key at the end of its script.
  for (const Key& k : console::fake::keys(script)) last = editor.feed(k);
  return last;
}

struct EditCase {
  const char* script;
  const char* line;
  // Counted from 0, so it is 3 after typing "abc"; it can equal the line's length.
  std::size_t position;
  // The mode after the last key, not the mode in which the text was typed.
  bool insert;
  Step last;
};

TEST_F(Input, EditorKeys) {
  // In "one, two  three" the words start at 0, 5 and 10, so Ctrl+Left from the end at 15 goes to
  // 10, then 5, then 0. Tab in the overwriting case starts at position 1 and writes 7 blanks over
  // b to h, which leaves "ijk" from position 8. In "abc<left><ins><bksp>X" Backspace takes the b,
  // and the X then goes in before the c, giving "aXc".
  const EditCase cases[] = {
      // typing: overwrite by default, insert after Ins or Ctrl+R
      {"abc", "abc", 3, false, Step::Editing},
      {"abc<home>X", "Xbc", 1, false, Step::Editing},
      {"abc<home><ins>X", "Xabc", 1, true, Step::Editing},
      {"abc<home><c-r>XY", "XYabc", 2, true, Step::Editing},
      {"abc<ins><ins><home>X", "Xbc", 1, false, Step::Editing},
      {"<#1><#4><#15><#22><#26><#127><#255><#176>", "\x01\x04\x0f\x16\x1a\x7f\xff\xb0", 8, false,
       Step::Editing},
      // deleting
      {"abc<bksp>", "ab", 2, false, Step::Editing},
      {"abc<left><bksp>", "ac", 1, false, Step::Editing},
      {"abc<home><bksp>", "bc", 0, false, Step::Editing},  // at 0 it takes the first
      {"<bksp>", "", 0, false, Step::Editing},
      {"abc<c-h>", "ab", 2, false, Step::Editing},
      {"abc<home><del>", "bc", 0, false, Step::Editing},
      {"abc<del>", "abc", 3, false, Step::Editing},
      {"abcdef<home><right><right><c-end>", "ab", 2, false, Step::Editing},
      {"abcdef<left><left><c-e>", "abcd", 4, false, Step::Editing},
      {"abc<esc>", "", 0, false, Step::Editing},
      {"abc<left><c-u>", "", 0, false, Step::Editing},
      // moving
      {"abc<left><left><left><left>", "abc", 0, false, Step::Editing},
      {"abc<home><right>", "abc", 1, false, Step::Editing},
      {"abc<home><end>", "abc", 3, false, Step::Editing},
      {"abc<c-k>", "abc", 0, false, Step::Editing},
      {"abc<c-k><c-n>", "abc", 3, false, Step::Editing},
      {"abc<#29><#29>", "abc", 1, false, Step::Editing},   // Ctrl+] is Left
      {"abc<home><#28>", "abc", 1, false, Step::Editing},  // Ctrl+\ is Right
      {"ab<right>", "ab ", 3, false, Step::Editing},       // Right at the end types a blank
      {"ab<#28><#28>", "ab  ", 4, false, Step::Editing},
      // word moves: word characters are digits and letters
      {"one, two  three<c-left>", "one, two  three", 10, false, Step::Editing},
      {"one, two  three<c-left><c-left>", "one, two  three", 5, false, Step::Editing},
      {"one, two  three<c-left><c-left><c-left><c-left>", "one, two  three", 0, false,
       Step::Editing},
      {"one, two  three  <c-b>", "one, two  three  ", 10, false, Step::Editing},
      {"one, two  three<home><c-right>", "one, two  three", 5, false, Step::Editing},
      {"one, two  three<home><c-right><c-right>", "one, two  three", 10, false, Step::Editing},
      {"one, two  three<home><c-right><c-right><c-f>", "one, two  three", 15, false, Step::Editing},
      {"a1_b2<home><c-right>", "a1_b2", 3, false, Step::Editing},
      // Tab: blanks to the next multiple of 8
      {"<tab>", "        ", 8, false, Step::Editing},
      {"abc<tab>", "abc     ", 8, false, Step::Editing},
      {"abcdefgh<tab>", "abcdefgh        ", 16, false, Step::Editing},
      {"abc<home><ins><tab>", "        abc", 8, true, Step::Editing},
      {"abcdefghijk<home><right><c-i>", "a       ijk", 8, false, Step::Editing},  // overwrites
      // which keys switch insert mode off
      {"ab<ins><left>X", "aX", 2, false, Step::Editing},
      {"ab<ins><home>X", "Xb", 1, false, Step::Editing},
      {"abc<left><ins><bksp>X", "aXc", 2, true, Step::Editing},  // Backspace keeps it
      {"abc<home><ins><del>X", "Xbc", 1, true, Step::Editing},   // and so does Del
      {"ab<ins><esc>X", "X", 1, false, Step::Editing},
      {"ab<ins><enter>", "ab", 2, false, Step::Done},
      // keys that do nothing
      {"ab<c-j><f1><f10><f11><f12><c-t><c-2><kp5><a-minus>", "ab", 2, false, Step::Editing},
      // keys that beep and change nothing
      {"ab<up>", "ab", 2, false, Step::Refused},
      {"ab<down>", "ab", 2, false, Step::Refused},
      {"ab<pgup>", "ab", 2, false, Step::Refused},
      {"ab<pgdn>", "ab", 2, false, Step::Refused},
      {"ab<c-home>", "ab", 2, false, Step::Refused},
      {"ab<c-pgup>", "ab", 2, false, Step::Refused},
      {"ab<c-pgdn>", "ab", 2, false, Step::Refused},
      {"ab<c-g>", "ab", 2, false, Step::Refused},
      {"ab<c-l>", "ab", 2, false, Step::Refused},
      {"ab<a-q>", "ab", 2, false, Step::Refused},
      {"ab<a-a>", "ab", 2, false, Step::Refused},
      {"ab<a-m>", "ab", 2, false, Step::Refused},
      {"ab<a-1>", "ab", 2, false, Step::Refused},
      {"ab<a-0>", "ab", 2, false, Step::Refused},
      {"ab<s-tab>", "ab", 2, false, Step::Refused},
      {"ab<s-f1>", "ab", 2, false, Step::Refused},
      {"ab<c-f1>", "ab", 2, false, Step::Refused},
      {"ab<a-f1>", "ab", 2, false, Step::Refused},
      {"ab<c-f12>", "ab", 2, false, Step::Refused},
      {"ab<a-f12>", "ab", 2, false, Step::Refused},
      {"ab<refused>", "ab", 2, false, Step::Refused},
      {"ab<ins><up>", "ab", 2, true, Step::Refused},  // a beep leaves insert mode alone
      // the end of the input
      {"abc<left><enter>", "abc", 2, false, Step::Done},
      {"<c-m>", "", 0, false, Step::Done},
      {"ab<c-c>", "ab", 2, false, Step::Break},
  };
  runInProgram([&] {
    for (const EditCase& c : cases) {
      SCOPED_TRACE(c.script);
      // The clear comes before the editor is made, because the editor starts its line at the
      // cursor. The checks below count on that being row 1, column 1, and on no text left from the
      // case before.
      console::clearScreen();
      LineEditor editor;
      EXPECT_EQ(feedAll(editor, c.script), c.last);
      EXPECT_EQ(editor.line(), c.line);
      EXPECT_EQ(editor.position(), c.position);
      EXPECT_EQ(editor.insertMode(), c.insert);
      // The screen shows the line and nothing after it; the cursor waits at the edit position.
      const console::TextScreen& screen = console::textScreen();
      // The whole row of 80 is compared, padded with blanks, so a character left behind by a
      // deletion is caught: after "abc<bksp>" the row must be "ab" and 78 blanks.
      EXPECT_EQ(screen.rowText(1), Text(c.line) + Text(80 - std::string(c.line).size(), ' '));
      EXPECT_EQ(screen.cursorRow(), 1);
      // Positions count from 0 and columns from 1, so position 8 is column 9.
      EXPECT_EQ(screen.cursorColumn(), static_cast<int>(c.position) + 1);
      // Only Done hides the cursor. After a Break or a refused key it keeps the shape of the
      // current mode.
      const CursorShape shape = c.last == Step::Done ? CursorShape::Hidden
                                : c.insert           ? CursorShape::HalfBlock
                                                     : CursorShape::Underline;
      EXPECT_EQ(screen.cursorShape(), shape);
    }
  });
}

TEST_F(Input, EditorWritesInTheCurrentColours) {
  runInProgram([] {
    console::clearScreen();
    // Set after the clear, so that a 14 found in a cell comes from the editor's writing and not
    // from the clearing.
    console::setColor(14);
    LineEditor editor;
    feedAll(editor, "ab<home><del>");
    EXPECT_EQ(console::textScreen().cell(1, 1).attribute, 14);
    EXPECT_EQ(console::textScreen().cell(1, 2).attribute, 14);  // the freed place
    EXPECT_EQ(console::textScreen().cell(1, 2).character, ' ');
  });
}

// ---- Lines over several rows ----

TEST_F(Input, LineWrapsAtTheRightEdgeAndDeletionsPullItBack) {
  runInProgram([] {
    console::clearScreen();
    // From column 75 to the edge at 80 there is room for 6 characters, so of the ten typed
    // "abcdef" stays on row 3, "ghij" goes to row 4 and the cursor ends in column 5.
    console::moveCursor(3, 75);
    LineEditor editor;
    feedAll(editor, "abcdefghij");
    const console::TextScreen& screen = console::textScreen();
    EXPECT_EQ(screen.rowText(3, true), std::string(74, ' ') + "abcdef");
    EXPECT_EQ(screen.rowText(4, true), "ghij");
    EXPECT_EQ(screen.cursorRow(), 4);
    EXPECT_EQ(screen.cursorColumn(), 5);
    // Deleting on the first row moves the second row's characters back over the edge.
    feedAll(editor, "<home><del><del><del>");
    // Seven characters are left, "defghij": six fill row 3 again and the j is alone on row 4,
    // where the three cells after it must have been blanked.
    EXPECT_EQ(screen.rowText(3, true), std::string(74, ' ') + "defghi");
    EXPECT_EQ(screen.rowText(4, true), "j");
    // The end is position 7; two steps back give position 5, which is column 75 + 5 = 80, the last
    // cell of the first row.
    feedAll(editor, "<end><left><left>");
    EXPECT_EQ(screen.cursorRow(), 3);
    EXPECT_EQ(screen.cursorColumn(), 80);
    EXPECT_EQ(editor.cursorRow(), 3);
    // Inserting pushes the text over onto the next row.
    feedAll(editor, "<home><ins>XYZ");
    // Three inserted characters make the line ten long again, so the split is once more six and
    // four.
    EXPECT_EQ(screen.rowText(3, true), std::string(74, ' ') + "XYZdef");
    EXPECT_EQ(screen.rowText(4, true), "ghij");
  });
}

TEST_F(Input, LineThatReachesTheWindowBottomScrollsIt) {
  runInProgram([] {
    console::clearScreen();
    console::moveCursor(1, 1);
    console::printItem("top", console::PrintEnd::NewLine);
    // Row 24 is the bottom of the scrolling window, so the first character that needs another row
    // forces a scroll.
    console::moveCursor(24, 1);
    const console::TextScreen& screen = console::textScreen();
    // Taken before typing, so that only scrolls caused by the editor are counted below.
    const auto scrolls = screen.scrollCount();
    LineEditor editor;
    feedAll(editor, std::string(85, 'x'));
    EXPECT_EQ(screen.scrollCount(), scrolls + 1);
    // 85 characters need two rows. The scroll moves the line's start from row 24 to row 23, and
    // the editor has to move its own record along, or Home would put the cursor on the wrong row.
    EXPECT_EQ(editor.firstRow(), 23);
    EXPECT_EQ(screen.rowText(23), std::string(80, 'x'));
    EXPECT_EQ(screen.rowText(24, true), "xxxxx");
    EXPECT_EQ(screen.rowText(1, true), "");  // "top" scrolled away
    EXPECT_EQ(screen.cursorRow(), 24);
    EXPECT_EQ(screen.cursorColumn(), 6);
    // Going back over the edge moves the cursor up with the scrolled line.
    feedAll(editor, "<home>");
    EXPECT_EQ(screen.cursorRow(), 23);
    EXPECT_EQ(screen.cursorColumn(), 1);
  });
}

TEST_F(Input, LineThatFillsTheRowExactlyLeavesTheBreakPending) {
  runInProgram([] {
    console::clearScreen();
    console::moveCursor(24, 1);
    const console::TextScreen& screen = console::textScreen();
    LineEditor editor;
    feedAll(editor, std::string(80, 'y'));
    EXPECT_EQ(screen.scrollCount(), 0u);  // no row is needed yet
    EXPECT_EQ(editor.cursorRow(), 24);
    // Column 81 on an 80-column screen marks a break that is still pending. The next character
    // carries it out: the window scrolls once, the z goes to column 1 and the cursor to column 2.
    EXPECT_EQ(screen.cursorColumn(), 81);
    feedAll(editor, "z");
    EXPECT_EQ(screen.scrollCount(), 1u);
    EXPECT_EQ(screen.rowText(24, true), "z");
    EXPECT_EQ(screen.cursorColumn(), 2);
  });
}

// After a prompt the line starts in column 3, not 1: Tab stops are counted from the
// line's start, and the row edges fall where the line's own characters do.
TEST_F(Input, TabStopsAndRowEdgesOfALineAfterAPrompt) {
  runInProgram([] {
    const console::TextScreen& screen = console::textScreen();
    console::clearScreen();
    console::printItem("? ", console::PrintEnd::Stay);
    {
      // The inner block ends this editor before the screen is cleared and another one starts on
      // the new prompt.
      LineEditor editor;
      feedAll(editor, "ab<tab>c");
      EXPECT_EQ(editor.line(), "ab      c");  // six blanks: to position 8 of the line
      EXPECT_EQ(screen.rowText(1, true), "? ab      c");
    }
    console::clearScreen();
    console::printItem("? ", console::PrintEnd::Stay);
    LineEditor editor;
    feedAll(editor, std::string(100, 'x') + "<home>");
    // 78 characters fill row 1 after the prompt; the 79th is the first of row 2. Inside
    // the line, no break waits at the edge: the cursor is on the next row.
    for (int i = 0; i < 78; ++i) feedAll(editor, "<right>");
    // The prompt's 2 columns and 78 characters make 80, so position 78 falls on the first cell of
    // row 2, and one step left goes back to column 80 of row 1.
    EXPECT_EQ(editor.position(), 78u);
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorColumn(), 1);
    feedAll(editor, "<left>");
    EXPECT_EQ(screen.cursorRow(), 1);
    EXPECT_EQ(screen.cursorColumn(), 80);
  });
}

TEST_F(Input, LineStopsAt255Characters) {
  runInProgram([] {
    console::clearScreen();
    LineEditor editor;
    EXPECT_EQ(feedAll(editor, std::string(255, 'a')), Step::Editing);
    EXPECT_EQ(feedAll(editor, "b"), Step::Refused);
    EXPECT_EQ(feedAll(editor, "<right>"), Step::Refused);  // its blank cannot be typed either
    EXPECT_EQ(feedAll(editor, "<tab>"), Step::Refused);
    // Home and Ins are accepted; the refusal belongs to the last key, because an insertion would
    // make the line longer than 255.
    EXPECT_EQ(feedAll(editor, "<home><ins>c"), Step::Refused);
    EXPECT_EQ(editor.line(), std::string(255, 'a'));
    // Overwriting keeps the length and is allowed.
    EXPECT_EQ(feedAll(editor, "<home>dd"), Step::Editing);
    EXPECT_EQ(editor.line(), "dd" + std::string(253, 'a'));
    // A Tab stops at the limit: 3 blanks fit after 252 characters.
    feedAll(editor, "<esc>" + std::string(252, 'e'));
    // Here a refusal does not mean that nothing changed. The next stop after 252 is 256, which
    // asks for four blanks; three are typed and the fourth does not fit.
    EXPECT_EQ(feedAll(editor, "<tab>"), Step::Refused);
    EXPECT_EQ(editor.line(), std::string(252, 'e') + "   ");
    // Three rows of 80 hold 240 characters, so row 4 has the last 12. The 15 characters the
    // earlier line had on this row must be gone, which also checks that Esc wipes every row of a
    // long line.
    EXPECT_EQ(console::textScreen().rowText(4), std::string(12, 'e') + std::string(68, ' '));
  });
}

// ---- inputLine on the fake terminal ----

TEST_F(Input, NumberAndTextLinesAreConvertedAndTheCursorGoesToTheNextRow) {
  // One line for each of the four prompts below, in their order; the second and the fourth are
  // empty.
  fake->terminal().type("12<bksp>3<enter><enter>  abc  <enter><enter>");
  Number amount = 99;
  // The values set here and below must not survive: an empty line is a valid answer that stores 0
  // or an empty text.
  Number empty = 99;
  Text description = "old";
  Text nothing = "old";
  runInProgram([&] {
    console::clearScreen();
    console::inputLine("AMOUNT", amount);
    console::inputLine("Press <ENTER> to continue...", empty);
    console::inputLine("", description);
    console::inputLine("", nothing);
  });
  EXPECT_EQ(amount, Number(13));
  EXPECT_EQ(empty, Number(0));
  EXPECT_EQ(description, "abc");
  EXPECT_EQ(nothing, "");
  EXPECT_EQ(row(1), "AMOUNT? 13");
  EXPECT_EQ(row(2), "Press <ENTER> to continue...?");
  // row() gives the row without its trailing blanks, so the blank after the question mark has to
  // be checked on the full row.
  EXPECT_EQ(console::textScreen().rowText(2).substr(0, 30), "Press <ENTER> to continue...? ");
  // The typed blanks stay on the screen, although the stored text is trimmed to "abc".
  EXPECT_EQ(row(3), "?   abc");
  EXPECT_EQ(row(4), "?");
  EXPECT_EQ(console::textScreen().cursorRow(), 5);
  EXPECT_EQ(console::textScreen().cursorColumn(), 1);
  EXPECT_EQ(console::textScreen().cursorShape(), CursorShape::Hidden);
}

TEST_F(Input, RejectedLinesAreAskedForAgain) {
  struct Case {
    const char* typed;
    std::vector<std::string> rows;  // from the first prompt on
  };
  // Each refusal leaves an empty row before its message. Overflow and a type mismatch name their
  // reason on a row of its own ahead of "Redo from start".
  const Case cases[] = {
      {"abc", {"AMOUNT? abc", "", "Redo from start", "AMOUNT? 7"}},
      {"12,13", {"AMOUNT? 12,13", "", "Redo from start", "AMOUNT? 7"}},
      {"1E39", {"AMOUNT? 1E39", "", "Overflow", "Redo from start", "AMOUNT? 7"}},
      {"2.5%", {"AMOUNT? 2.5%", "", "Type mismatch", "Redo from start", "AMOUNT? 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    fake = &console::fake::install();
    // The new fake does not have the setting made in SetUp, so it is made again here.
    fake->terminal().same = false;
    fake->terminal().type(std::string(c.typed) + "<enter>");
    Number amount = 5;
    // Called when the first line is used up, so the program has already refused it and is waiting
    // at the second prompt.
    fake->terminal().onWait = [&] {
      // The rejected line left the target as it was; the prompt waits on a fresh line.
      EXPECT_EQ(amount, Number(5));
      // "AMOUNT? " takes 8 columns, so the empty answer starts in column 9.
      EXPECT_EQ(console::textScreen().cursorColumn(), 9);
      EXPECT_EQ(console::textScreen().cursorShape(), CursorShape::Underline);
      fake->terminal().type("7<enter>");
      fake->terminal().onWait = nullptr;
    };
    runInProgram([&] {
      console::clearScreen();
      // Takes up row 1, so the first prompt stands on row 2; hence the + 2 in the row checks
      // below.
      console::printItem("above", console::PrintEnd::NewLine);
      console::inputLine("AMOUNT", amount);
    });
    EXPECT_EQ(amount, Number(7));
    for (std::size_t r = 0; r < c.rows.size(); ++r)
      EXPECT_EQ(row(static_cast<int>(r) + 2), c.rows[r]);
    EXPECT_EQ(row(static_cast<int>(c.rows.size()) + 2), "");
  }
}

// The waiting cursor carries the prompt's colours, for terminals that draw it in the
// colours of its cell (the blank under it was cleared in others).
TEST_F(Input, TheWaitingCursorHasThePromptsColours) {
  std::vector<int> seen;
  fake->terminal().onWait = [&] {
    // Each prompt waits once, so the first entry belongs to "BET" and the second to "AGAIN".
    seen.push_back(console::textScreen().cursorAttribute());
    fake->terminal().type(seen.size() == 1 ? "x<enter>" : "<enter>");
  };
  Text answer;
  runInProgram([&] {
    console::setColor(7);
    console::clearScreen();
    // Changed after the clear, so the cells under the prompt hold 7 while the cursor must report
    // 3.
    console::setColor(3);
    console::inputLine("BET", answer);
    console::setColor(10);
    console::inputLine("AGAIN", answer);
  });
  EXPECT_EQ(seen, (std::vector<int>{3, 10}));
}

TEST_F(Input, TextWithACommaIsRefusedAndAcceptedInQuotes) {
  fake->terminal().type("Rent, May<enter>\"Rent, May\"<enter>");
  Text description;
  runInProgram([&] {
    console::clearScreen();
    console::inputLine("", description);
  });
  EXPECT_EQ(description, "Rent, May");
  EXPECT_EQ(row(1), "? Rent, May");
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "Redo from start");
  // The quotes show on the screen as typed but are not part of the stored text.
  EXPECT_EQ(row(4), "? \"Rent, May\"");
}

TEST_F(Input, InsertModeIsOffAgainAfterRedoFromStart) {
  // The x makes the line invalid as a number, and Ins leaves insert mode on at the moment Enter is
  // pressed.
  fake->terminal().type("x<ins><enter>");
  int waits = 0;
  fake->terminal().onWait = [&] {
    if (++waits == 1) {
      EXPECT_EQ(console::textScreen().cursorShape(), CursorShape::Underline);
      // The 9 tells the modes apart: overwriting the 1 gives 923, inserting would give 9123.
      fake->terminal().type("123<home>9<enter>");
    }
  };
  Number n;
  runInProgram([&] {
    console::clearScreen();
    console::inputLine("N", n);
  });
  EXPECT_EQ(n, Number(923));  // overwritten, not inserted
}

TEST_F(Input, CursorShapeFollowsTheModeWhileWaiting) {
  fake->terminal().type("ab");
  std::vector<CursorShape> shapes;
  fake->terminal().onWait = [&] {
    // Every wait records the shape left by the keys before it and then queues the next ones:
    // underline after "ab", half block after Ins. The third entry is taken after the prompt has
    // returned.
    shapes.push_back(console::textScreen().cursorShape());
    if (shapes.size() == 1) fake->terminal().type("<ins>");
    if (shapes.size() == 2) fake->terminal().type("<left><enter>");
  };
  Text t;
  runInProgram([&] {
    console::clearScreen();
    console::inputLine("", t);
    shapes.push_back(console::textScreen().cursorShape());
  });
  EXPECT_THAT(shapes, ::testing::ElementsAre(CursorShape::Underline, CursorShape::HalfBlock,
                                             CursorShape::Hidden));
}

TEST_F(Input, EnterCountsTheNewLineFromTheRowOfTheEditingCursor) {
  // "P? " takes 3 columns, so 77 characters fall on row 1 and 13 on row 2. Home puts the cursor
  // back on row 1, and Enter moves down from there, not from the end of the text; the answer is
  // still the whole line.
  fake->terminal().type(std::string(90, 'x') + "<home><enter>");
  Text t;
  runInProgram([&] {
    console::clearScreen();
    console::inputLine("P", t);
    EXPECT_EQ(console::textScreen().cursorRow(), 2);  // the typed text's second row
    EXPECT_EQ(console::textScreen().cursorColumn(), 1);
  });
  EXPECT_EQ(t, std::string(90, 'x'));
}

TEST_F(Input, ExactlyFullRowIsFollowedByTheNextRow) {
  // The prompt's 3 columns and 77 characters fill the row exactly, with the break still pending.
  // Enter must use that break and not add a second one, which would end on row 3.
  fake->terminal().type(std::string(77, 'x') + "<enter>");
  Text t;
  runInProgram([&] {
    console::clearScreen();
    console::inputLine("P", t);
    EXPECT_EQ(console::textScreen().cursorRow(), 2);
  });
  EXPECT_EQ(row(1), "P? " + std::string(77, 'x'));
}

TEST_F(Input, CtrlCEndsTheProgramAfterTheTypedText) {
  fake->terminal().type("xy<left><c-c>");
  bool after = false;
  runInProgram([&] {
    console::clearScreen();
    Number n;
    console::inputLine("AB", n);
    after = true;
  });
  EXPECT_FALSE(after);
  // The cursor stood on the y, yet the message follows the whole text and overwrites nothing.
  EXPECT_EQ(row(1), "AB? xy*Break*");
  EXPECT_EQ(console::textScreen().cursorShape(), CursorShape::Hidden);
}

TEST_F(Input, PasteOfThousandsOfBytesKeeps255AndRingsOnce) {
  // The escape sequences around the text are the terminal's marks for the start and end of a
  // bracketed paste; the carriage return after them is the Enter that ends the line.
  fake->terminal().send("\x1b[200~" + std::string(3000, 'p') + "\x1b[201~\r");
  Text t;
  runInProgram([&] {
    console::clearScreen();
    console::inputLine("", t);
  });
  EXPECT_EQ(t, std::string(255, 'p'));
  EXPECT_EQ(row(1), "? " + std::string(78, 'p'));
  // Row 1 holds 78 characters after the prompt and rows 2 and 3 hold 80 each, so 255 - 78 - 160 =
  // 17 are left for row 4.
  EXPECT_EQ(row(4), std::string(255 - 78 - 160, 'p'));
  EXPECT_EQ(row(5), "");
  // 2745 of the 3000 characters find no room, but together they ring the bell a single time.
  EXPECT_EQ(std::count(fake->terminal().output.begin(), fake->terminal().output.end(), '\a'), 1);
}

TEST_F(Input, RefusedKeysBeepAgainAfterAWhile) {
  fake->terminal().type("<up>");
  int waits = 0;
  fake->terminal().onWait = [&] {
    if (++waits > 2) return;
    // The steady clock is moved on between the two refused keys, so the second rings the bell
    // again instead of being joined to the first.
    fake->clock().steady += 1000;
    fake->terminal().type(waits == 1 ? "<up>" : "<enter>");
  };
  Text t;
  runInProgram([&] {
    console::clearScreen();
    console::inputLine("", t);
  });
  EXPECT_EQ(std::count(fake->terminal().output.begin(), fake->terminal().output.end(), '\a'), 2);
}

// ---- The key poll ----

TEST_F(Input, PollKeyReportsCharactersAndTheListedKeysWithoutACode) {
  // Keypad 5, Ctrl+2 and a character without a glyph are dropped as if not pressed.
  fake->terminal().send(console::fake::keyBytes("<up>q<f1><c-f1><a-a><s-tab><del><c-pgup><f12>") +
                        "\x1b[E" + std::string("\0", 1) + "\xe2\x82\xac" + "\r\x7f\x01 Q" +
                        "\x1b[E");
  std::vector<Text> polled;
  runInProgram([&] {
    // Fourteen of the keys sent are reported. The two polls after them return an empty text at
    // once and do not wait.
    for (int i = 0; i < 16; ++i) polled.push_back(console::pollKey());
  });
  using namespace std::string_literals;
  // A key without a character comes as two characters, a zero and a code. The s suffix keeps the
  // zero, at which a plain literal would end. The byte 7F is reported as a backspace.
  EXPECT_THAT(polled, ::testing::ElementsAre("\0\x48"s, "q", "\0\x3b"s, "\0\x5e"s, "\0\x1e"s,
                                             "\0\x0f"s, "\0\x53"s, "\0\x84"s, "\0\x86"s, "\r", "\b",
                                             "\x01", " ", "Q", "", ""));
  EXPECT_EQ(console::textScreen().cursorShape(), CursorShape::Hidden);
}

TEST_F(Input, WaitForInputReturnsWithoutTakingTheKey) {
  fake->terminal().type("k");
  Text polled;
  runInProgram([&] {
    // If the wait took the key, the poll after it would come back empty.
    console::waitForInput();
    polled = console::pollKey();
  });
  EXPECT_EQ(polled, "k");
}

// ---- Text operations ----

TEST(TextOperations, Case) {
  EXPECT_EQ(console::toUpper("n"), "N");
  // The characters next to the letter ranges must stay: the backquote and { on either side of a-z,
  // and @ just before A.
  EXPECT_EQ(console::toUpper("az{`@AZ09"), "AZ{`@AZ09");
  EXPECT_EQ(console::toUpper("\x81\xa4x\xff"), "\x81\xa4X\xff");  // code-page-437 letters stay
  EXPECT_EQ(console::toLower("Q"), "q");
  EXPECT_EQ(console::toLower("AZ[@az\x9a"), "az[@az\x9a");
  EXPECT_EQ(console::toUpper(""), "");
  EXPECT_EQ(console::toLower(""), "");
}

TEST(TextOperations, Compare) {
  struct Case {
    Text a, b;
    int sign;
  };
  using namespace std::string_literals;
  // Characters compare as unsigned bytes: 80 hex is 128 and so comes after a, which is 97, where a
  // signed char would put it first. Zero characters count like others, so the strings that differ
  // only after a zero are still told apart, and a single zero is greater than the empty text.
  for (const Case& c :
       {Case{"", "", 0}, Case{"abc", "abc", 0}, Case{"ab", "abc", -1}, Case{"abc", "ab", 1},
        Case{"abd", "abc", 1}, Case{"b", "abc", 1}, Case{"\x80", "a", 1}, Case{"a", "\xff", -1},
        Case{"\0"s, "", 1}, Case{"a\0b"s, "a\0c"s, -1}}) {
    SCOPED_TRACE(c.a + "|" + c.b);
    const int r = console::compareText(c.a, c.b);
    // Only the sign of the result is compared; a result of 5 would become 1 - 0 = 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
  }
}

TEST_F(Input, ConcatAndCharFromCode) {
  runInProgram([] {
    EXPECT_EQ(console::concatText("ab", "cd"), "abcd");
    // 32000 + 767 = 32767 is the longest text allowed; the next test goes one character further.
    EXPECT_EQ(console::concatText(Text(32000, 'a'), Text(767, 'b')).size(), 32767u);
    EXPECT_EQ(console::charFromCode(65), "A");
    EXPECT_EQ(console::charFromCode(0), Text(1, '\0'));
    EXPECT_EQ(console::charFromCode(255), "\xff");
    // 65.5 rounds up to the even 66 and 66.5 rounds down to it, so both give B.
    EXPECT_EQ(console::charFromCode(65.5f), "B");  // half to even
    EXPECT_EQ(console::charFromCode(66.5f), "B");
  });
}

TEST_F(Input, TextOperationsOutOfRangeEndTheProgram) {
  struct Case {
    const char* name;
    void (*operation)();
    const char* message;
  };
  // 256 and -1 fit a 16-bit integer but lie outside the codes 0 to 255, so the call is illegal.
  // 40000 is above 32767 and is reported as an overflow instead.
  const Case cases[] = {
      {"concat beyond 32767", [] { console::concatText(Text(32767, 'a'), "b"); },
       "Illegal function call"},
      {"code 256", [] { console::charFromCode(256); }, "Illegal function call"},
      {"code -1", [] { console::charFromCode(-1); }, "Illegal function call"},
      {"code 40000", [] { console::charFromCode(40000); }, "Overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = &console::fake::install();
    fake->terminal().outputTerminal = false;
    bool after = false;
    runInProgram([&] {
      c.operation();
      after = true;
    });
    // A failing operation does not return to its caller: the program ends inside the call, so the
    // line after it must not have run.
    EXPECT_FALSE(after);
    EXPECT_THAT(fake->terminal().output, testing_support::containsReportLine(c.message, "TEST"));
  }
}

}  // namespace
