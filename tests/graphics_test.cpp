#include "console/graphics.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

#include "console/input.hpp"
#include "console/screen.hpp"
#include "console/session.hpp"
#include "support/answers.hpp"
#include "support/test_support.hpp"

namespace {

using console::drawCommands;
using console::pixelScreen;
using console::setScreenMode;
using testing_support::ConsoleTest;
using testing_support::runInProgram;

using testing_support::litPixels;
using testing_support::Pixels;

// The screen as one string without blanks or line ends: a report wrapped on the
// 40-column grid still reads as one line.
std::string screenWords() {
  std::string s = console::textScreen().dump();
  s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }),
          s.end());
  return s;
}

class Graphics : public ConsoleTest {
 protected:
  // Runs the command strings one call each on a freshly shown and cleared pixel screen.
  void draw(const std::vector<std::string>& calls) {
    runInProgram([&] {
      setScreenMode(1);
      console::clearScreen();
      for (const std::string& c : calls) drawCommands(c);
    });
  }
  bool endedWithIllegalFunctionCall() const {
    return screenWords().find("Illegalfunctioncallinmodule") != std::string::npos;
  }
};

TEST_F(Graphics, CommandsAgainstThePixelModel) {
  struct Case {
    const char* name;
    std::vector<std::string> calls;
    Pixels lit;
    int penX, penY, colour;
  };
  const Pixels upStroke = {{{160, 100}, 1}, {{160, 99}, 1}, {{160, 98}, 1}};
  const Case cases[] = {
      {"up stroke", {"C1 U2"}, upStroke, 160, 98, 1},
      {"lower case", {"c1 u2"}, upStroke, 160, 98, 1},
      {"no blank between commands", {"C1U2"}, upStroke, 160, 98, 1},
      {"blanks and tabs around digits", {"C 1 U\t2"}, upStroke, 160, 98, 1},
      {"semicolons end numbers", {"C1;U2;"}, upStroke, 160, 98, 1},
      {"B survives C until the move", {"B C1 U2"}, {}, 160, 98, 1},
      {"B does not carry to the next call", {"C1 B", "U2"}, upStroke, 160, 98, 1},
      {"B applies to one move only", {"BU2 C1 U1"}, {{{160, 98}, 1}, {{160, 97}, 1}}, 160, 97, 1},
      {"diagonal up and right",
       {"C3 E2"},
       {{{160, 100}, 3}, {{161, 99}, 3}, {{162, 98}, 3}},
       162,
       98,
       3},
      {"diagonal down and left", {"C3 G1"}, {{{160, 100}, 3}, {{159, 101}, 3}}, 159, 101, 3},
      {"U without number moves 1", {"U"}, {{{160, 100}, 3}, {{160, 99}, 3}}, 160, 99, 3},
      {"U; moves 0 and draws the pen's pixel", {"U;"}, {{{160, 100}, 3}}, 160, 100, 3},
      {"sign without digits is 0", {"C2 R-"}, {{{160, 100}, 2}}, 160, 100, 2},
      {"negative length moves the other way",
       {"C1 U-2"},
       {{{160, 100}, 1}, {{160, 101}, 1}, {{160, 102}, 1}},
       160,
       102,
       1},
      {"plus sign", {"C2 R+1"}, {{{160, 100}, 2}, {{161, 100}, 2}}, 161, 100, 2},
      {"digits split by blanks", {"BU9 0"}, {}, 160, 10, 3},
      {"empty text", {""}, {}, 160, 100, 3},
      {"blanks only", {" \t "}, {}, 160, 100, 3},
      {"C7 is colour 3", {"C1 C7 U0"}, {{{160, 100}, 3}}, 160, 100, 3},
      {"C256 is colour 0 (low 8 bits)", {"C1 U0 C256 U0"}, {}, 160, 100, 0},
      {"C-1 is colour 3", {"C1 C-1"}, {}, 160, 100, 3},
      {"five digits at the end", {"BU12345"}, {}, 160, 100 - 12345, 3},
      {"clipped at the left edge, pen moves on",
       {"BL159", "C2 L2"},
       {{{1, 100}, 2}, {{0, 100}, 2}},
       -1,
       100,
       2},
      {"coming back from beyond the edge draws again",
       {"BL159 BU50", "C2 L2", "C2 R2"},
       {{{1, 50}, 2}, {{0, 50}, 2}},
       1,
       50,
       2},
      {"lines wholly off the screen set nothing", {"BL200", "C1 U50 D50"}, {}, -40, 100, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = &console::fake::install();
    draw(c.calls);
    EXPECT_FALSE(endedWithIllegalFunctionCall());
    EXPECT_EQ(litPixels(), c.lit);
    EXPECT_EQ(pixelScreen().penX, c.penX);
    EXPECT_EQ(pixelScreen().penY, c.penY);
    EXPECT_EQ(pixelScreen().colour, c.colour);
  }
}

TEST_F(Graphics, APenFarOffTheScreenComesBackDrawing) {
  draw({"C1 R30000", "C2 L30000"});
  // The way out drew 160..319 in cyan; the way back overdrew them in magenta.
  Pixels expected;
  for (int x = 160; x < console::pixelWidth; ++x) expected[{x, 100}] = 2;
  EXPECT_EQ(litPixels(), expected);
  EXPECT_EQ(pixelScreen().penX, 160);
}

// The pen's place is 16-bit: past 32767 it wraps to the far left and comes in from there.
TEST_F(Graphics, PenPositionWrapsAtTheSixteenBitRange) {
  draw({"BR32000", "BR32000", "C1 R1400"});
  EXPECT_EQ(pixelScreen().penX, 24);  // 160 + 64000 - 65536 + 1400
  Pixels expected;
  for (int x = 0; x <= 24; ++x) expected[{x, 100}] = 1;
  EXPECT_EQ(litPixels(), expected);
}

TEST_F(Graphics, EveryFailureIsIllegalFunctionCallAfterTheCommandsBefore) {
  struct Case {
    const char* commands;
    bool upStrokeDone;  // "C1 U2" before the failure was carried out
  };
  const Case cases[] = {
      {"C1 U2 X", true},       {"C1 U2 B;", true},      {"C1 U2 ,", true},
      {"C1 U2 U,", true},      {"C1 U2 C", true},       {"C1 U2 C U", true},
      {"C1 U2 U123456", true}, {"C1 U2 U12345 ", true}, {"C1 U2 U12345;", true},
      {"C1 U2 M", true},       {"C1 U2 U--1", true},    {"\x01", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands);
    fake = &console::fake::install();
    draw({c.commands});
    EXPECT_TRUE(endedWithIllegalFunctionCall());
    EXPECT_EQ(pixelScreen().at(160, 98) == 1, c.upStrokeDone);
  }
}

TEST_F(Graphics, ModeChecks) {
  struct Case {
    const char* name;
    void (*body)();
  };
  const Case cases[] = {
      {"draw on the text screen", [] { drawCommands("U2"); }},
      {"draw after going back to text",
       [] {
         setScreenMode(1);
         setScreenMode(0, 0);
         drawCommands("U2");
       }},
      {"mode 2", [] { setScreenMode(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = &console::fake::install();
    runInProgram(c.body);
    EXPECT_TRUE(endedWithIllegalFunctionCall());
  }
}

TEST_F(Graphics, PixelScreenNeedsATerminalOnStandardOutput) {
  fake->terminal().outputTerminal = false;
  fake->terminal().inputTerminal = false;
  runInProgram([] {
    setScreenMode(1);
    console::printItem("not reached", console::PrintEnd::NewLine);
  });
  EXPECT_THAT(fake->terminal().output,
              testing_support::containsReportLine("Illegal function call", "TEST"));
  EXPECT_THAT(fake->terminal().output, ::testing::Not(::testing::HasSubstr("not reached")));
}

TEST_F(Graphics, ScreenSwitchesTextGridAndPenReset) {
  runInProgram([] {
    console::printItem("some text", console::PrintEnd::NewLine);
    setScreenMode(1);
    const console::TextScreen& text = console::textScreen();
    EXPECT_EQ(console::screenMode(), 1);
    EXPECT_EQ(text.width(), 40);
    EXPECT_EQ(text.rowText(1, true), "");
    EXPECT_EQ(text.cursorRow(), 1);
    EXPECT_EQ(text.cursorColumn(), 1);
    drawCommands("C1 U5 R5");
    setScreenMode(1);  // already shown: nothing happens
    EXPECT_EQ(pixelScreen().at(165, 95), 1);
    console::clearScreen();
    EXPECT_EQ(litPixels(), Pixels{});
    EXPECT_EQ(pixelScreen().penX, 160);
    EXPECT_EQ(pixelScreen().penY, 100);
    EXPECT_EQ(pixelScreen().colour, 3);
    drawCommands("U1");
    setScreenMode(0, 0);
    EXPECT_EQ(console::screenMode(), 0);
    EXPECT_EQ(text.width(), 40);
    EXPECT_EQ(text.cursorRow(), 1);
    EXPECT_EQ(text.cursorColumn(), 1);
    console::setWidth(80);
    EXPECT_EQ(text.width(), 80);
    setScreenMode(1);  // the picture was discarded with the switch
    EXPECT_EQ(litPixels(), Pixels{});
  });
  EXPECT_FALSE(endedWithIllegalFunctionCall());
}

// The picture goes out at flush points only; going back to text removes it first.
TEST_F(Graphics, StrokesReachTheTerminalAtTheNextFlush) {
  runInProgram([this] {
    setScreenMode(1);
    console::clearScreen();
    drawCommands("C1 U2");
    EXPECT_EQ(fake->terminal().output.find("\x1b[13;41H"), std::string::npos);
    console::detail::session().flush();
    // The stroke's quadrant cell: column 160 / 4 + 1, row 100 / 8 + 1, cyan.
    EXPECT_THAT(fake->terminal().output, ::testing::HasSubstr("\x1b[13;41H\x1b[96m"));
  });
}

// A new window size repaints the picture for the new window.
TEST_F(Graphics, AResizeRepaintsThePicture) {
  runInProgram([this] {
    setScreenMode(1);
    drawCommands("C1 U2");
    console::detail::session().flush();
    const std::size_t before = fake->terminal().output.size();
    fake->terminal().resize(30, 100);
    console::waitForInput();
    console::detail::session().flush();
    const std::string after = fake->terminal().output.substr(before);
    EXPECT_THAT(after, ::testing::HasSubstr("\x1b[2J"));
    // 100x30 cells: quadrants of 1.6 by 3.33 pixels; the stroke's cell is column 51.
    EXPECT_THAT(after, ::testing::HasSubstr(";51H"));
  });
}

// A sixel terminal whose window grows (foot at 111x35 cells of 9x18): the picture comes
// again whole, three times the size, with the whole window as the scroll region, so the
// 34 rows it takes move nothing.
TEST_F(Graphics, AResizeIntoALargerWindowRedrawsTheWholeSixel) {
  fake->terminal().answer = testing_support::answerAttributes("\x1b[?62;4c");
  fake->terminal().size = {25, 80, 640, 400};
  runInProgram([this] {
    setScreenMode(1);
    drawCommands("C1 U2");
    console::detail::session().flush();
    EXPECT_THAT(fake->terminal().output, ::testing::HasSubstr("\x1bP0;1;0q\"1;1;320;200"));
    const std::size_t before = fake->terminal().output.size();
    fake->terminal().size.pixelWidth = 999;
    fake->terminal().size.pixelHeight = 630;
    fake->terminal().resize(35, 111);
    console::waitForInput();
    console::detail::session().flush();
    const std::string after = fake->terminal().output.substr(before);
    const std::size_t region = after.find("\x1b[r");
    ASSERT_NE(region, std::string::npos) << after;
    EXPECT_LT(region, after.find("\x1bP0;1;0q\"1;1;960;600"));
  });
}

// The pixel screen makes the whole window scroll; the text screen after it, even in a
// program that showed no text before, sets its rows 1-24 again before it draws. Where
// the picture was the first thing shown, that also places the text anew (the region
// homes the cursor), not where the picture left the terminal's cursor.
TEST_F(Graphics, TextAfterThePixelScreenSetsItsScrollRegionAgain) {
  struct Case {
    const char* name;
    const char* commands;  // drawn on the pixel screen
    bool moveCursor;       // to 1,1 before the text
    const char* text;
    console::PrintEnd end;
  };
  for (const Case& c : {Case{"an empty picture", "", false, "back", console::PrintEnd::NewLine},
                        Case{"a stroke", "C1 U2", true, "HELLO", console::PrintEnd::Stay}}) {
    SCOPED_TRACE(c.name);
    fake = &console::fake::install();
    runInProgram([this, &c] {
      setScreenMode(1);
      if (*c.commands) drawCommands(c.commands);
      console::detail::session().flush();
      const std::size_t before = fake->terminal().output.size();
      setScreenMode(0);
      if (c.moveCursor) console::moveCursor(1, 1);
      console::printItem(c.text, c.end);
      console::detail::session().flush();
      const std::string after = fake->terminal().output.substr(before);
      const std::size_t text = after.find(c.text);
      ASSERT_NE(text, std::string::npos) << after;
      const std::size_t region = after.find("\x1b[1;24r");
      ASSERT_NE(region, std::string::npos) << after;
      EXPECT_LT(region, text);
    });
  }
}

// A failure while the picture is shown: the report is what the terminal shows.
TEST_F(Graphics, TheFatalReportReplacesThePicture) {
  runInProgram([] {
    setScreenMode(1);
    drawCommands("C1 U2");
    console::detail::session().flush();
    drawCommands("X");
  });
  EXPECT_TRUE(endedWithIllegalFunctionCall());
  EXPECT_THAT(fake->terminal().output, ::testing::HasSubstr("Illegal function call"));
}

}  // namespace
