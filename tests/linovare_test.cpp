/*
 * Runs the whole program against a fake terminal and checks what it leaves on the text and pixel
 * screens. Keys for the first screens are queued before the run; an onWait callback then fires
 * when the program waits for more input, inspects the screen and types the next keys. Because run
 * returns only when the program ends, each scenario has to finish with q, Q or the end of input.
 * The final test feeds byte sequences straight to the key decoder, without the program.
 */
#include "linovare/linovare.hpp"

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "console/graphics.hpp"
#include "console/platform/keys.hpp"
#include "support/answers.hpp"
#include "support/test_support.hpp"

namespace {

using console::pixelScreen;
using testing_support::ConsoleTest;

using testing_support::litPixels;
using testing_support::Pixels;

class Linovare : public ConsoleTest {
 protected:
  // A terminal that answers the start-up queries at once, so that keys typed ahead
  // stay for the program.
  void SetUp() override {
    ConsoleTest::SetUp();
    answerQueries();
  }
  // The answer is stored in the terminal object, so a test that installs a new fake must call this
  // again before it runs the program.
  void answerQueries() { fake->terminal().answer = testing_support::answerAttributes("\x1b[?6c"); }
  // Answers the title, ends the instruction wait with `startKey`, types `keys` in the
  // sketch loop and runs `check` once they are handled; then q ends the program.
  void sketch(const std::string& startKey, const std::string& keys,
              const std::function<void()>& check) {
    fake->terminal().type("\r" + startKey + keys);
    bool checked = false;
    // The callback captures this function's locals by reference, so it is valid only while run
    // below is executing.
    fake->terminal().onWait = [&] {
      if (checked) return;
      checked = true;
      EXPECT_EQ(console::screenMode(), 1);
      check();
      fake->terminal().type("q");
    };
    EXPECT_EQ(run(linovare::run), 0);
    // Without this, a program that ended before its first wait would pass with none of the checks
    // made.
    EXPECT_TRUE(checked);
  }
  void expectEmptyTextScreenOf80Columns() {
    const console::TextScreen& text = console::textScreen();
    EXPECT_EQ(console::screenMode(), 0);
    EXPECT_EQ(text.width(), 80);
    // Each of the 25 rows adds just its line end to the dump, so any leftover character shows up
    // here.
    EXPECT_EQ(text.dump(), std::string(25, '\n'));
    EXPECT_EQ(text.cursorRow(), 1);
    EXPECT_EQ(text.cursorColumn(), 1);
  }
};

TEST_F(Linovare, TitleAndInstructionScreens) {
  // Counts the waits: 1 is the title, 2 the instructions, 3 the sketch loop. Each stage must type
  // something, or the program gets no further.
  int stage = 0;
  fake->terminal().onWait = [&] {
    ++stage;
    if (stage == 1) {
      EXPECT_EQ(row(1), "");
      for (int r = 2; r <= 11; ++r) {
        SCOPED_TRACE(r);
        const std::string text = console::textScreen().rowText(r);
        // The left edge slants: the first mark is at index 9 in row 2 and moves one place left per
        // row, down to index 0 in row 11.
        EXPECT_EQ(text.find_first_not_of(' '), static_cast<std::size_t>(11 - r));
        EXPECT_EQ(text.find_first_not_of(std::string(" \xB0\xB1")), std::string::npos);
        EXPECT_EQ(console::textScreen().cell(r, 12).attribute, 4);
      }
      EXPECT_EQ(row(2).find('\xB1'), std::string::npos);  // the first row is light shade only
      EXPECT_EQ(console::textScreen().rowText(2).find_last_not_of(' '), 37u);  // 40, two blanks
      EXPECT_THAT(row(14), ::testing::HasSubstr("1.01"));
      EXPECT_EQ(row(14).size(), 38u);
      EXPECT_EQ(row(15).size(), 38u);
      EXPECT_THAT(row(15), ::testing::HasSubstr(testing_support::makerName));
      EXPECT_EQ(console::textScreen().cell(14, 1).attribute, 2);
      for (int r : {17, 18}) {
        EXPECT_EQ(row(r).size(), 31u);
        // String indexes count from 0 and cell columns from 1, so index 7 here is column 8 in the
        // attribute check below.
        EXPECT_EQ(row(r).find_first_not_of(' '), 7u);
        EXPECT_EQ(console::textScreen().cell(r, 8).attribute, 3);
      }
      EXPECT_EQ(row(16), "");
      EXPECT_EQ(row(19), "");
      EXPECT_EQ(row(20), "Press ENTER to continue...?");
      fake->terminal().type("anything at all\r");
    } else if (stage == 2) {
      EXPECT_EQ(row(1), "Use the cursor movement keys to draw lines.");
      EXPECT_EQ(row(2), "Press the spacebar to toggle line drawing on and off.");
      EXPECT_EQ(row(3), "Press <ENTER> to begin. Press q to end the program.");
      EXPECT_EQ(console::textScreen().cell(1, 1).attribute, 7);
      EXPECT_EQ(console::screenMode(), 0);
      fake->terminal().type("\r");
    } else if (stage == 3) {
      EXPECT_EQ(console::screenMode(), 1);
      fake->terminal().type("q");
    }
  };
  EXPECT_EQ(run(linovare::run), 0);
  // Exactly three waits also shows that q ended the program without another one.
  EXPECT_EQ(stage, 3);
  expectEmptyTextScreenOf80Columns();
}

TEST_F(Linovare, TheKeyThatEndsTheInstructionWaitIsNotDrawn) {
  sketch("<up>", "", [] {
    EXPECT_EQ(litPixels(), Pixels{});
    // The pen starts at (160, 100); had the key been taken as a stroke, penY would be 98.
    EXPECT_EQ(pixelScreen().penY, 100);
  });
}

TEST_F(Linovare, StrokeKeysInTheirColoursAndDirections) {
  struct Case {
    const char* keys;
    Pixels lit;
    int penX, penY;
  };
  // A stroke moves the pen two pixels and lights three, its starting point included. Vertical
  // strokes use colour 1, horizontal 2 and diagonal 3. In the first case the right stroke starts
  // at (160, 98), where the up stroke ended, and repaints that pixel from 1 to 2. A space switches
  // drawing off while the pen still moves, so " <up> <up>" lights only 98 to 96. The last case
  // holds keys that neither draw nor move.
  const Case cases[] = {
      {"<up><right>",
       {{{160, 100}, 1}, {{160, 99}, 1}, {{160, 98}, 2}, {{161, 98}, 2}, {{162, 98}, 2}},
       162,
       98},
      {"<down>", {{{160, 100}, 1}, {{160, 101}, 1}, {{160, 102}, 1}}, 160, 102},
      {"<left>", {{{160, 100}, 2}, {{159, 100}, 2}, {{158, 100}, 2}}, 158, 100},
      {"<home>", {{{160, 100}, 3}, {{159, 99}, 3}, {{158, 98}, 3}}, 158, 98},
      {"<pgup>", {{{160, 100}, 3}, {{161, 99}, 3}, {{162, 98}, 3}}, 162, 98},
      {"<end>", {{{160, 100}, 3}, {{159, 101}, 3}, {{158, 102}, 3}}, 158, 102},
      {"<pgdn>", {{{160, 100}, 3}, {{161, 101}, 3}, {{162, 102}, 3}}, 162, 102},
      {" <up> <up>", {{{160, 98}, 1}, {{160, 97}, 1}, {{160, 96}, 1}}, 160, 96},
      {"  <up>", {{{160, 100}, 1}, {{160, 99}, 1}, {{160, 98}, 1}}, 160, 98},
      {"<enter><esc>a1Z<f1><ins><del><c-left><c-pgup><tab><bksp><s-tab>", {}, 160, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    // Each case runs the program from its start on a fresh fake, so neither keys nor callback
    // carry over from the case before.
    fake = &console::fake::install();
    answerQueries();
    sketch("\r", c.keys, [&] {
      EXPECT_EQ(litPixels(), c.lit);
      EXPECT_EQ(pixelScreen().penX, c.penX);
      EXPECT_EQ(pixelScreen().penY, c.penY);
    });
  }
}

TEST_F(Linovare, StrokesOverAnEdgeAreCutAndDrawAgainOnTheWayBack) {
  std::string out, back;
  // Ninety strokes of two pixels move the pen 180, from 160 to -20 and then on to -200.
  for (int i = 0; i < 90; ++i) out += "<left>";
  for (int i = 0; i < 90; ++i) back += "<right>";
  sketch("\r", " " + out + " " + out + back, [] {
    // The pen went to -20 without drawing, then to -200 drawing, then back to -20.
    EXPECT_EQ(pixelScreen().penX, -20);
    // Drawing was on only between -20 and -200, wholly off the screen, so nothing may be lit, not
    // even at the edge.
    EXPECT_EQ(litPixels(), Pixels{});
  });
  fake = &console::fake::install();
  answerQueries();
  std::string further;
  // Ten more strokes take the pen from -20 to 0. The last one covers -2 to 0, and only its end at
  // x = 0 is on the screen.
  for (int i = 0; i < 10; ++i) further += "<right>";
  sketch("\r", " " + out + " " + out + back + further, [] {
    EXPECT_EQ(pixelScreen().penX, 0);
    EXPECT_EQ(litPixels(), (Pixels{{{0, 100}, 2}}));
  });
}

TEST_F(Linovare, CapitalQEndsLikeQ) {
  fake->terminal().type("\r\r<up>");
  bool typed = false;
  fake->terminal().onWait = [&] {
    // Keys are typed at the first wait only. If Q did not end the program, a later wait would find
    // no input and end like a break, which the check for the missing report catches.
    if (!typed) fake->terminal().type("Q<up>");
    typed = true;
  };
  EXPECT_EQ(run(linovare::run), 0);
  EXPECT_THAT(console::textScreen().dump(), ::testing::Not(::testing::HasSubstr("*Break*")));
  expectEmptyTextScreenOf80Columns();
}

// A burst of keys already waiting costs one frame, not one per stroke.
TEST_F(Linovare, AFloodOfKeysIsDrawnInOneFrame) {
  std::string flood;
  // Odd turns go right, so 200 of the 400 strokes move the pen 2 each: 160 + 400 = 560. The pen is
  // not held at the screen's edge.
  for (int i = 0; i < 400; ++i) flood += i % 2 ? "<right>" : "<up>";
  int writesAtStart = -1;
  fake->terminal().type("\r\r");
  int stage = 0;
  fake->terminal().onWait = [&] {
    ++stage;
    if (stage == 1) {
      // Taken at the first wait of the sketch loop, so writes for the earlier screens do not
      // count.
      writesAtStart = fake->terminal().writes;
      fake->terminal().send(console::fake::keyBytes(flood));
    } else if (stage == 2) {
      EXPECT_LE(fake->terminal().writes - writesAtStart, 1);  // the picture of the sketch start
      EXPECT_EQ(pixelScreen().penX, 160 + 400);
      fake->terminal().type("q");
    }
  };
  run(linovare::run);
  EXPECT_EQ(stage, 2);
}

TEST_F(Linovare, InputThatEndsInTheSketchLoopEndsLikeBreak) {
  // With no callback to type more, the input runs out after the stroke. The program still returns
  // 0, but reports the break and gives the terminal back.
  fake->terminal().type("\r\r<up>");
  EXPECT_EQ(run(linovare::run), 0);
  EXPECT_THAT(console::textScreen().dump(), ::testing::HasSubstr("*Break*"));
  EXPECT_GT(fake->terminal().restores, 0);
}

// The eight drawing keys from the bytes terminals send, in both cursor-key modes.
TEST(LinovareKeys, DecoderGivesTheEightKeysInBothCursorKeyModes) {
  struct Case {
    const char* bytes;
    std::uint8_t scan;
  };
  const Case cases[] = {
      {"\x1b[A", 72},  {"\x1bOA", 72},  {"\x1b[B", 80},  {"\x1bOB", 80}, {"\x1b[D", 75},
      {"\x1bOD", 75},  {"\x1b[C", 77},  {"\x1bOC", 77},  {"\x1b[H", 71}, {"\x1bOH", 71},
      {"\x1b[1~", 71}, {"\x1b[7~", 71}, {"\x1b[F", 79},  {"\x1bOF", 79}, {"\x1b[4~", 79},
      {"\x1b[8~", 79}, {"\x1b[5~", 73}, {"\x1b[6~", 81},
  };
  for (const Case& c : cases) {
    // PrintToString escapes the ESC byte, which would otherwise go raw into the failure message.
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    console::platform::KeyDecoder decoder;
    decoder.feed(c.bytes);
    const auto key = decoder.next();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*key, console::platform::Key::extended(c.scan));
    // A second key here would mean that part of the sequence was left over and taken as typing.
    EXPECT_FALSE(decoder.next().has_value());
  }
}

}  // namespace
