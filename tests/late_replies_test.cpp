// A far-away terminal, whose replies come after the start's wait: they are applied when
// they come, the end waits for those still due, and an Enter typed before the terminal
// saw the program is Enter even when it comes as LF.
#include <gmock/gmock.h>

#include "console/graphics.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"
#include "console/session.hpp"
#include "support/test_support.hpp"

namespace {

using console::Number;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ConsoleTest;
using testing_support::runInProgram;

class LateReplies : public ConsoleTest {
 protected:
  // A terminal that says nothing in the start's wait; its replies come when the test sends them.
  void SetUp() override {
    ConsoleTest::SetUp();
    fake->terminal().answer = nullptr;
  }
  std::size_t mark() const { return fake->terminal().output.size(); }
  std::string since(std::size_t at) const { return fake->terminal().output.substr(at); }
};

const std::string kittyReplies = "\x1b[?0u\x1b[?2026;2$y\x1b_Gi=31;OK\x1b\\\x1b[6;18;9t\x1b[?62;c";

// kitty's replies at a prompt: its keyboard is pushed (and popped at the end), the
// screen repainted in exact colours, and the keys it then sends in its own form read.
TEST_F(LateReplies, KittysRepliesAtAPromptTakeEffectThere) {
  std::size_t atReplies = 0;
  int waits = 0;
  fake->terminal().onWait = [&] {
    if (++waits == 1) {
      atReplies = mark();
      fake->terminal().send(kittyReplies);
    } else if (waits == 2) {
      fake->terminal().send("\x1b[57399u\x1b[57400u\r");  // keypad 0 and 1 as kitty reports them
    }
  };
  Number n;
  runInProgram([&] {
    console::setColor(6);
    printItem("AMOUNT", console::PrintEnd::Stay);
    console::inputLine("", n);
  });
  EXPECT_EQ(n.value(), 1.0f);
  const std::string after = since(atReplies);
  EXPECT_THAT(after, HasSubstr("\x1b[>1u"));
  EXPECT_THAT(after, HasSubstr("38;2;170;85;0"));  // brown, exactly
  EXPECT_THAT(after, HasSubstr("AMOUNT"));         // the whole picture again
  EXPECT_THAT(fake->terminal().restoreSequence, HasSubstr("\x1b[<u"));
  EXPECT_TRUE(console::detail::session().features().kittyGraphics);
}

// The pixel screen shown as the mosaic until the replies say sixel: from then on the
// picture is a sixel image.
TEST_F(LateReplies, TheMosaicMakesWayForSixelWhenTheRepliesCome) {
  std::size_t atReplies = 0;
  int waits = 0;
  fake->terminal().onWait = [&] {
    ++waits;
    if (waits == 1) {
      atReplies = mark();
      fake->terminal().send("\x1b[?1;0;1024S\x1b[?63;1;2;4;6;9;15;16;22;28c");
    } else if (waits == 2) {
      fake->terminal().type("x");
    }
  };
  runInProgram([] {
    console::setScreenMode(1);
    console::drawCommands("U2");
    while (console::pollKey().empty()) console::waitForInput();
  });
  EXPECT_THAT(fake->terminal().output.substr(0, atReplies), Not(HasSubstr("\x1bP")));
  EXPECT_THAT(since(atReplies), HasSubstr("\x1bP"));
}

// The program ends before the replies are back: it reads them before it gives the
// terminal back, so they never reach the shell.
TEST_F(LateReplies, TheEndWaitsForTheRepliesStillDue) {
  fake->terminal().type("<enter>");
  bool answered = false;
  fake->terminal().onWait = [&] {
    if (fake->terminal().restores == 0 && !std::exchange(answered, true))
      fake->terminal().send(kittyReplies);
  };
  Number n;
  runInProgram([&] { console::inputLine("", n); });
  EXPECT_TRUE(answered);
  EXPECT_TRUE(fake->terminal().inputEmpty());
  EXPECT_EQ(fake->terminal().restores, 1);
  // Too late to be used: nothing of kitty's keyboard was pushed, so nothing is popped.
  EXPECT_THAT(fake->terminal().output, Not(HasSubstr("\x1b[>1u")));
}

// Once the replies' time is up the end does not wait: a terminal that never answers
// costs that time at most, once.
TEST_F(LateReplies, AnEndAfterTheRepliesTimeDoesNotWait) {
  int waits = 0;
  fake->terminal().onWait = [&] {
    if (++waits == 1) {
      fake->clock().steady += 3000;
      fake->terminal().type("<enter>");
    }
  };
  Number n;
  runInProgram([&] { console::inputLine("", n); });
  EXPECT_EQ(waits, 1);
}

// An Enter that came as LF before the terminal's replies (typed while it was still in
// line mode, before it saw the program) is Enter; a LF after them is Ctrl+J again.
TEST_F(LateReplies, ALineFeedBeforeTheRepliesIsEnter) {
  fake->terminal().send("7\n");
  fake->terminal().send("\x1b[?62;22c");
  fake->terminal().send("8\n9\r");
  Number first, second;
  runInProgram([&] {
    console::inputLine("A", first);
    console::inputLine("B", second);
  });
  EXPECT_EQ(first.value(), 7.0f);
  EXPECT_EQ(second.value(), 89.0f);
}

}  // namespace
