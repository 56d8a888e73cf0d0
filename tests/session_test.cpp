// The terminal session: what reaches the terminal around resizes, queries and redirection.
#include <gmock/gmock.h>

#include "console/input.hpp"
#include "console/screen.hpp"
#include "support/test_support.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using console::PrintEnd;
using testing_support::ConsoleTest;
using testing_support::runInProgram;

class Session : public ConsoleTest {};

TEST_F(Session, AResizeDuringAPromptShowsTheNoticeThenRepaints) {
  std::size_t atResize = 0, atNotice = 0;
  int waits = 0;
  fake->term.onWait = [&] {
    ++waits;
    if (waits == 1) {
      fake->term.type("12");
      fake->term.resize(10, 40);
      atResize = fake->term.output.size();
    } else if (waits == 2) {
      atNotice = fake->term.output.size();
      fake->term.resize(25, 80);
    } else if (waits == 3) {
      fake->term.type("3<enter>");
    }
  };
  console::Number value;
  runInProgram([&] {
    console::clearScreen();
    printItem("before", PrintEnd::Stay);  // a statement still open when the window changes
    console::inputLine(" AMOUNT", value);
  });
  EXPECT_EQ(value.value(), 123.0f);
  const std::string small = fake->term.output.substr(atResize, atNotice - atResize);
  EXPECT_THAT(small, HasSubstr("enlarge"));
  EXPECT_THAT(small, Not(HasSubstr("AMOUNT")));
  // Room again: the whole picture comes back from the model.
  const std::string repaint = fake->term.output.substr(atNotice);
  EXPECT_THAT(repaint, HasSubstr("before AMOUNT? 12"));
  EXPECT_EQ(row(1), "before AMOUNT? 123");
}

TEST_F(Session, A24RowWindowIsTakenAsItIs) {
  fake->term.size = {24, 80, 0, 0};
  fake->term.type("<enter>");
  runInProgram([] {
    console::clearScreen();
    printItem("visible", PrintEnd::NewLine);
    console::Number n;
    console::inputLine("", n);
  });
  EXPECT_THAT(fake->term.output, Not(HasSubstr("enlarge")));
  EXPECT_THAT(fake->term.output, Not(HasSubstr("\x1b[8;25;80t")));
  EXPECT_THAT(fake->term.output, HasSubstr("visible"));
}

TEST_F(Session, ASmallWindowIsAskedOnceToGrow) {
  fake->term.size = {20, 70, 0, 0};
  fake->term.type("<enter>");
  runInProgram([] {
    console::Number n;
    console::inputLine("", n);
  });
  const std::string& out = fake->term.output;
  EXPECT_THAT(out, HasSubstr("\x1b[8;25;80t"));
  EXPECT_EQ(out.find("\x1b[8;25;80t"), out.rfind("\x1b[8;25;80t"));
  EXPECT_THAT(out, HasSubstr("enlarge"));
}

TEST_F(Session, QueriesOnlyWhenInputAndOutputAreTheSameTerminal) {
  fake->term.same = false;
  fake->term.type("<enter>");
  runInProgram([] {
    console::Number n;
    console::inputLine("", n);
  });
  EXPECT_THAT(fake->term.output, Not(HasSubstr("\x1b[c")));
}

TEST_F(Session, KittyKeyboardIsPushedAndPoppedWhenTheTerminalAnswers) {
  fake->term.answer = [](std::string_view written) -> std::string {
    return written.find("\x1b[?u") != std::string_view::npos ? "\x1b[?0u\x1b[?62;c" : "";
  };
  fake->term.send("\x1b[99;5u");  // Ctrl+C as the protocol sends it
  runInProgram([] {
    console::Number n;
    console::inputLine("", n);
  });
  const std::string& out = fake->term.output;
  EXPECT_THAT(out, HasSubstr("\x1b[>1u"));
  EXPECT_THAT(console::textScreen().rowText(1, true), "? *Break*");
  EXPECT_NE(out.rfind("\x1b[<u"), std::string::npos);
  EXPECT_GT(out.rfind("\x1b[<u"), out.find("\x1b[>1u"));
}

TEST_F(Session, RedirectedOutputSeparatesScreensWithAFormFeed) {
  fake->term.outputTerminal = false;
  fake->term.inputTerminal = false;
  runInProgram([] {
    console::clearScreen();  // nothing written yet: no empty screen goes out
    printItem("first", PrintEnd::NewLine);
    console::clearScreen();
    console::setColor(4);
    printItem("\xB0\xB1 second", PrintEnd::NewLine);
  });
  EXPECT_EQ(fake->term.output, "first\n\f\n\u2591\u2592 second\n");
}

}  // namespace
