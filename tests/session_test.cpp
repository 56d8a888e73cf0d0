// The terminal session: what reaches the terminal around resizes, queries and redirection.
#include "console/session.hpp"

#include <gmock/gmock.h>

#include "console/clock.hpp"
#include "console/graphics.hpp"
#include "console/input.hpp"
#include "console/screen.hpp"
#include "support/answers.hpp"
#include "support/test_support.hpp"

namespace {

using console::PrintEnd;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;
using testing_support::ConsoleTest;
using testing_support::runInProgram;

class Session : public ConsoleTest {};

TEST_F(Session, AResizeDuringAPromptShowsTheNoticeThenRepaints) {
  std::size_t atResize = 0, atNotice = 0;
  int waits = 0;
  fake->terminal().onWait = [&] {
    ++waits;
    if (waits == 1) {
      fake->terminal().resize(10, 60);
      fake->terminal().type("12");
      atResize = fake->terminal().output.size();
    } else if (waits == 2) {
      atNotice = fake->terminal().output.size();
      fake->terminal().resize(25, 80);
    } else if (waits == 3) {
      fake->terminal().type("3<enter>");
    }
  };
  console::Number value;
  runInProgram([&] {
    console::clearScreen();
    printItem("before", PrintEnd::Stay);  // a statement still open when the window changes
    console::inputLine(" AMOUNT", value);
  });
  EXPECT_EQ(value.value(), 123.0f);
  // The notice, and nothing typed meanwhile echoed on it.
  const std::string small = fake->terminal().output.substr(atResize, atNotice - atResize);
  EXPECT_THAT(small, HasSubstr("Please enlarge the window to 80x25 (it is 60x10)."));
  EXPECT_THAT(small, Not(HasSubstr("AMOUNT")));
  EXPECT_THAT(small, Not(HasSubstr("12")));
  // Room again: the whole picture comes back from the model, then the keys are read.
  const std::string repaint = fake->terminal().output.substr(atNotice);
  EXPECT_LT(repaint.find("before AMOUNT? "), repaint.find("12"));
  EXPECT_EQ(row(1), "before AMOUNT? 123");
}

// The keys typed while the notice hides the program wait, in order, for the picture:
// none answers a prompt blind, Ctrl+C brings the break and its key prompt once shown,
// and that prompt takes no key typed before it could be seen.
TEST_F(Session, KeysTypedWhileTheWindowIsTooSmallWaitForThePicture) {
  std::string atBreak;
  int waits = 0;
  fake->terminal().onWait = [&] {
    ++waits;
    if (waits == 1) {
      fake->terminal().resize(20, 60);
      fake->terminal().type("Bus<enter><c-c>x");
    } else if (waits == 2) {
      EXPECT_EQ(row(1), "DESCRIPTION?");  // the model: nothing typed has reached it
      fake->terminal().resize(25, 80);
    } else if (waits == 3) {
      atBreak = row(2);
      fake->terminal().resize(20, 60);  // hidden again at the key prompt
      fake->terminal().type("y");
    } else if (waits == 4) {
      fake->terminal().resize(25, 80);
    } else if (waits == 5) {
      fake->terminal().type("z");
    }
  };
  console::Text first, second;
  runInProgram([&] {
    console::clearScreen();
    console::inputLine("DESCRIPTION", first);
    console::inputLine("WEEK", second);
  });
  EXPECT_EQ(first, "Bus");
  EXPECT_EQ(atBreak, "WEEK? *Break*");
  EXPECT_EQ(row(3), "Hit any key to return to system");
  // The key prompt waited for a key typed while it could be seen.
  EXPECT_GE(waits, 5);
  EXPECT_TRUE(fake->terminal().inputEmpty());
  EXPECT_THAT(fake->terminal().output, HasSubstr("(it is 60x20)"));
}

// The notice says how to leave what it hides, in whatever fits the window.
TEST_F(Session, TheNoticeNamesTheWayOutOfWhatItHides) {
  std::string atPrompt, atKeyPrompt;
  std::size_t shrunkAt = std::string::npos;
  fake->terminal().size = {20, 60, 0, 0};
  // Each step waits for what the screen shows, not for a count of waits: the session may
  // also wait for the terminal's replies.
  fake->terminal().onWait = [&] {
    const std::string& out = fake->terminal().output;
    if (atPrompt.empty()) {
      atPrompt = out;
      fake->terminal().resize(25, 80);
      fake->terminal().type("<c-c>");
    } else if (shrunkAt == std::string::npos) {
      if (out.find("Hit any key to return to system") == std::string::npos) return;
      shrunkAt = out.size();
      fake->terminal().resize(20, 60);
    } else if (atKeyPrompt.empty()) {
      if (out.find("Please enlarge", shrunkAt) == std::string::npos) return;
      atKeyPrompt = out.substr(shrunkAt);
      fake->terminal().type("x");
      fake->terminal().resize(25, 80);
    } else {
      fake->terminal().type("x");
    }
  };
  runInProgram([] {
    console::Number n;
    console::inputLine("", n);
  });
  EXPECT_THAT(atPrompt, HasSubstr("Please enlarge the window to 80x25 (it is 60x20)."));
  EXPECT_THAT(atPrompt, HasSubstr("Ctrl+C, then any key, ends the program."));
  EXPECT_THAT(atPrompt, HasSubstr("Keys typed meanwhile are kept until then."));
  EXPECT_THAT(atKeyPrompt, HasSubstr("Then any key returns to the system."));
  EXPECT_THAT(atKeyPrompt, Not(HasSubstr("kept")));
}

// At the end the rows below the last text are erased in the terminal's own colours
// before the shell goes on there; a window that only shows the notice is erased whole.
TEST_F(Session, TheRestoreErasesBelowTheLastText) {
  for (bool small : {false, true}) {
    SCOPED_TRACE(small ? "too small" : "80x25");
    fake = &console::fake::install();
    if (small) fake->terminal().size = {20, 60, 0, 0};
    runInProgram([] {
      console::clearScreen();
      printItem("one", PrintEnd::NewLine);
      printItem("", PrintEnd::NewLine);
      printItem("three", PrintEnd::NewLine);
    });
    const std::string& restore = fake->terminal().restoreSequence;
    EXPECT_EQ(restore.rfind(small ? "\x1b[0m\x1b[H\x1b[J" : "\x1b[0m\x1b[4H\x1b[J", 0), 0u)
        << restore;
    EXPECT_TRUE(restore.ends_with(small ? "\x1b[H" : "\x1b[4H")) << restore;
  }
}

TEST_F(Session, A24RowWindowIsTakenAsItIs) {
  fake->terminal().size = {24, 80, 0, 0};
  fake->terminal().type("<enter>");
  runInProgram([] {
    console::clearScreen();
    printItem("visible", PrintEnd::NewLine);
    console::Number n;
    console::inputLine("", n);
  });
  EXPECT_THAT(fake->terminal().output, Not(HasSubstr("enlarge")));
  EXPECT_THAT(fake->terminal().output, Not(HasSubstr("\x1b[8;25;80t")));
  EXPECT_THAT(fake->terminal().output, HasSubstr("visible"));
}

TEST_F(Session, ASmallWindowIsAskedOnceToGrow) {
  fake->terminal().size = {20, 70, 0, 0};
  fake->terminal().type("<enter>");
  runInProgram([] {
    console::Number n;
    console::inputLine("", n);
  });
  const std::string& out = fake->terminal().output;
  EXPECT_THAT(out, HasSubstr("\x1b[8;25;80t"));
  EXPECT_EQ(out.find("\x1b[8;25;80t"), out.rfind("\x1b[8;25;80t"));
  EXPECT_THAT(out, HasSubstr("enlarge"));
}

TEST_F(Session, QueriesOnlyWhenInputAndOutputAreTheSameTerminal) {
  fake->terminal().same = false;
  fake->terminal().type("<enter>");
  runInProgram([] {
    console::Number n;
    console::inputLine("", n);
  });
  EXPECT_THAT(fake->terminal().output, Not(HasSubstr("\x1b[c")));
}

TEST_F(Session, KittyKeyboardIsPushedAndPoppedWhenTheTerminalAnswers) {
  fake->terminal().answer = [](std::string_view written) -> std::string {
    return written.find("\x1b[?u") != std::string_view::npos ? "\x1b[?0u\x1b[?62;c" : "";
  };
  fake->terminal().send("\x1b[99;5u");  // Ctrl+C as the protocol sends it
  runInProgram([] {
    console::Number n;
    console::inputLine("", n);
  });
  const std::string& out = fake->terminal().output;
  EXPECT_THAT(out, HasSubstr("\x1b[>1u"));
  EXPECT_THAT(console::textScreen().rowText(1, true), "? *Break*");
  EXPECT_NE(out.rfind("\x1b[<u"), std::string::npos);
  EXPECT_GT(out.rfind("\x1b[<u"), out.find("\x1b[>1u"));
}

TEST_F(Session, RedirectedOutputSeparatesScreensWithAFormFeed) {
  fake->terminal().outputTerminal = false;
  fake->terminal().inputTerminal = false;
  runInProgram([] {
    console::clearScreen();  // nothing written yet: no empty screen goes out
    printItem("first", PrintEnd::NewLine);
    console::clearScreen();
    console::setColor(4);
    printItem("\xB0\xB1 second", PrintEnd::NewLine);
  });
  EXPECT_EQ(fake->terminal().output, "first\n\f\n\u2591\u2592 second\n");
}

// A prompt that reads the 5 typed among reply-shaped bytes, none of which is taken as a
// reply: the terminal's features stay unknown.
void expectFiveAndNoReply() {
  console::Number n;
  runInProgram([&] { console::inputLine("", n); });
  EXPECT_EQ(n.value(), 5.0f);
  const auto& replies = console::detail::session().replies();
  EXPECT_FALSE(replies.primaryAttributes);
  EXPECT_FALSE(replies.kittyGraphics);
  EXPECT_EQ(replies.cellWidth, 0);
}

// A terminal that never answered: the same bytes typed once the replies' time is up
// are no reply.
TEST_F(Session, RepliesTypedAfterTheStartChangeNothing) {
  fake->terminal().answer = nullptr;
  bool typed = false;
  fake->terminal().onWait = [&] {
    if (std::exchange(typed, true)) return;
    fake->clock().steady += 3000;
    fake->terminal().send("\x1b[6;16;8t\x1b_Gi=31;OK\x1b\\\x1b[?2026;2$y\x1b[?62;4c");
    fake->terminal().type("5<enter>");
  };
  expectFiveAndNoReply();
}

// Bytes typed before the program started came before any query: no reply either.
TEST_F(Session, RepliesTypedBeforeTheStartChangeNothing) {
  const std::string typed = "\x1b[6;16;8t\x1b_Gi=31;OK\x1b\\\x1b[?62;4c5\n";
  fake->terminal().answer = nullptr;
  fake->terminal().send(typed);
  fake->terminal().typedBeforeRaw = typed.size();
  expectFiveAndNoReply();
}

// A resize of the pixel screen in a window without a pixel size asks the cell size
// again, and takes the answer; the same report typed later is not taken.
TEST_F(Session, AResizeOfThePixelScreenAsksTheCellSizeAgain) {
  fake->terminal().answer = [](std::string_view written) -> std::string {
    if (written.find("\x1b[c") != std::string_view::npos) return "\x1b[6;16;8t\x1b[?62;4c";
    if (written == "\x1b[16t") return "\x1b[6;20;10t";
    return "";
  };
  int waits = 0;
  std::size_t beforeResize = 0;
  fake->terminal().onWait = [&] {
    ++waits;
    if (waits == 1) {
      beforeResize = fake->terminal().output.size();
      fake->terminal().resize(30, 100);
    } else if (waits == 2) {
      fake->terminal().send("\x1b[6;40;20t");
      fake->terminal().type("x");
    }
  };
  runInProgram([] {
    console::setScreenMode(1);
    while (console::pollKey().empty()) console::waitForInput();
  });
  EXPECT_EQ(fake->terminal().output.find("\x1b[16t", fake->terminal().output.find("\x1b[c")),
            beforeResize);
  EXPECT_EQ(console::detail::session().replies().cellWidth, 10);
  EXPECT_EQ(console::detail::session().replies().cellHeight, 20);
}

// A terminal with synchronized output: the clear and the redraw after it are one frame.
TEST_F(Session, AClearAndTheRedrawAfterItAreOneSynchronizedFrame) {
  fake->terminal().answer = testing_support::answerAttributes("\x1b[?2026;2$y\x1b[?62c");
  fake->terminal().type("<enter>");
  std::size_t atClear = 0;
  bool waited = false;
  fake->terminal().onWait = [&] {
    if (!std::exchange(waited, true)) fake->terminal().type("<enter>");
  };
  runInProgram([&] {
    console::Number n;
    for (int r = 0; r < 20; ++r) printItem(std::string(60, '#'), PrintEnd::NewLine);
    printItem("YOUR BET", PrintEnd::Stay);
    console::inputLine("", n);
    atClear = fake->terminal().output.size();
    console::clearScreen();
    for (int r = 0; r < 5; ++r) printItem("YOUR CARDS  KING OF HEARTS", PrintEnd::NewLine);
    console::inputLine("", n);
  });
  const std::string after = fake->terminal().output.substr(atClear);
  const std::size_t clear = after.find("\x1b[2J");
  ASSERT_NE(clear, std::string::npos);
  const std::size_t begin = after.rfind("\x1b[?2026h", clear);
  const std::size_t end = after.find("\x1b[?2026l", clear);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(after.substr(0, begin).find_first_not_of("\r\n"), std::string::npos)
      << "nothing before the frame but the Enter's line end";
  EXPECT_THAT(after.substr(clear, end - clear), HasSubstr("YOUR CARDS  KING OF HEARTS"));
  EXPECT_THAT(after.substr(end), Not(HasSubstr("YOUR CARDS")));
}

// A clear followed by a timing loop without output: the loop's first clock reading
// shows the blank screen, and the clear by itself writes nothing. A program before it
// whose last reading was the same one does not hide it: each program starts afresh.
TEST_F(Session, AClearShowsAtTheFirstClockReadingAfterIt) {
  runInProgram([] { static_cast<void>(console::timerSeconds()); });
  fake->terminal().type("<enter>");
  std::size_t atClear = 0, afterClear = 0, afterReading = 0;
  runInProgram([&] {
    console::Number n;
    printItem("Press <Enter> to continue...", PrintEnd::Stay);
    console::inputLine("", n);
    atClear = fake->terminal().output.size();
    console::clearScreen();
    afterClear = fake->terminal().output.size();
    static_cast<void>(console::timerSeconds());
    afterReading = fake->terminal().output.size();
  });
  EXPECT_EQ(afterClear, atClear);
  // The prompt's row erased, or the whole screen.
  EXPECT_THAT(fake->terminal().output.substr(atClear, afterReading - atClear),
              AnyOf(HasSubstr("\x1b[2J"), HasSubstr("\r\x1b[K")));
}

}  // namespace

// The session on its own: the models it is given, the terminal of the fake platform, and
// what it meets returned as a status, with no program around it.
namespace {

using console::PixelScreen;
using console::TextScreen;
using console::detail::Status;
using console::platform::Key;

class SessionAlone : public ConsoleTest {
 protected:
  TextScreen text;
  PixelScreen pixels;
  console::detail::Session session{text, pixels};

  void write(int row, const std::string& s) {
    for (std::size_t i = 0; i < s.size(); ++i)
      text.put(row, static_cast<int>(i) + 1, {static_cast<std::uint8_t>(s[i]), 7});
  }
};

TEST_F(SessionAlone, DrawsWhatItIsGivenOnceAndRestoresAtTheEnd) {
  ASSERT_EQ(session.begin("TEST"), Status::Ok);
  write(3, "HELLO");
  const std::size_t before = fake->terminal().output.size();
  EXPECT_EQ(session.flush(), Status::Ok);
  EXPECT_THAT(fake->terminal().output.substr(before), HasSubstr("HELLO"));
  const std::size_t drawn = fake->terminal().output.size();
  EXPECT_EQ(session.flush(), Status::Ok);
  EXPECT_EQ(fake->terminal().output.size(), drawn);  // nothing changed, nothing sent
  EXPECT_EQ(session.finish(), Status::Ok);
  EXPECT_EQ(fake->terminal().restores, 1);
  EXPECT_FALSE(fake->terminal().raw);
}

// A loss is told by the call that meets it and by every call after it, and nothing more
// is written; the terminal's mode still comes back at the end.
TEST_F(SessionAlone, ALostOutputIsToldByEveryCallAndNothingMoreIsWritten) {
  struct Case {
    const char* name;
    std::errc error;
    bool toTerminal;
    Status expected;
  };
  const Case cases[] = {
      {"a closed pipe", std::errc::broken_pipe, false, Status::OutputGone},
      {"a vanished terminal", std::errc::io_error, true, Status::TerminalGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = &console::fake::install();
    fake->terminal().outputTerminal = c.toTerminal;
    fake->terminal().same = c.toTerminal;
    TextScreen screen;
    console::detail::Session alone(screen, pixels);
    ASSERT_EQ(alone.begin("TEST"), Status::Ok);
    fake->terminal().writeFailure = std::make_error_code(c.error);
    fake->terminal().writeFailsAfter = fake->terminal().writes;
    screen.put(1, 1, {'X', 7});
    const Status met = c.toTerminal ? alone.flush() : alone.screenReplaced();
    EXPECT_EQ(met, c.expected);
    const int writes = fake->terminal().writes;
    EXPECT_EQ(alone.beep(), c.expected);
    EXPECT_EQ(alone.flush(), c.expected);
    EXPECT_EQ(alone.finish(), c.expected);
    EXPECT_EQ(fake->terminal().writes, writes);
    EXPECT_EQ(fake->terminal().restores, 1);
    EXPECT_TRUE(fake->terminal().errorOutput.empty());  // a loss is no failure to tell
  }
}

TEST_F(SessionAlone, AHangUpWhileWaitingForAKeyIsTold) {
  ASSERT_EQ(session.begin("TEST"), Status::Ok);
  fake->terminal().endStatus = console::platform::ReadStatus::HungUp;
  Key key;
  EXPECT_EQ(session.waitKey(key), Status::TerminalGone);
  std::optional<Key> polled;
  EXPECT_EQ(session.takeKey(polled), Status::TerminalGone);
  EXPECT_FALSE(polled);
}

// Input that has ended: a prompt reads Ctrl+C, which the editor takes as the break; a
// wait for input is told that it has ended.
TEST_F(SessionAlone, InputThatHasEndedReadsAsABreak) {
  fake->terminal().type("a");
  ASSERT_EQ(session.begin("TEST"), Status::Ok);
  Key key;
  ASSERT_EQ(session.waitKey(key), Status::Ok);
  EXPECT_EQ(key, Key::character('a'));
  ASSERT_EQ(session.waitKey(key), Status::Ok);
  EXPECT_EQ(key, Key::character(3));
  EXPECT_EQ(session.waitForInput(200), Status::InputEnded);
}

// Redirected output gets each screen as text when it is replaced, the screens apart by a
// form feed, and the last one at the end; an unchanged screen is not written again.
TEST_F(SessionAlone, RedirectedOutputGetsTheScreensAsText) {
  fake->terminal().outputTerminal = false;
  fake->terminal().same = false;
  ASSERT_EQ(session.begin("TEST"), Status::Ok);
  write(1, "FIRST");
  EXPECT_EQ(session.screenReplaced(), Status::Ok);
  EXPECT_EQ(session.screenReplaced(), Status::Ok);
  text.clear(7);
  write(2, "SECOND");
  EXPECT_EQ(session.finish(), Status::Ok);
  EXPECT_EQ(fake->terminal().output, "FIRST\n\f\n\nSECOND\n");
}

// Once an end is under way the frames show the text screen, over where the picture was.
TEST_F(SessionAlone, AnEndShowsTheTextOverThePicture) {
  ASSERT_EQ(session.begin("TEST"), Status::Ok);
  session.showPixels();
  pixels.pixels[0] = 3;
  ++pixels.changes;
  ASSERT_EQ(session.flush(), Status::Ok);
  write(1, "*Break*");
  const std::size_t before = fake->terminal().output.size();
  ASSERT_EQ(session.flush(), Status::Ok);
  EXPECT_THAT(fake->terminal().output.substr(before), Not(HasSubstr("*Break*")));
  session.beginEnd();
  ASSERT_EQ(session.flush(), Status::Ok);
  EXPECT_THAT(fake->terminal().output.substr(before), HasSubstr("*Break*"));
}

}  // namespace
