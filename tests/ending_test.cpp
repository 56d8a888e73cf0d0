// Every way a program ends, on the fake platform: where the shell goes on, failures met
// while closing at the end, a lost output, what a person is told on standard error, and
// the terminal's state around the run (type-ahead, a stop and continue).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>

#include "console/clock.hpp"
#include "console/datafile.hpp"
#include "console/graphics.hpp"
#include "console/input.hpp"
#include "console/printer.hpp"
#include "console/screen.hpp"
#include "support/test_support.hpp"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using namespace console;
using testing_support::ConsoleTest;
using testing_support::fileBytes;
using testing_support::runInProgram;

// A file name whose writes meet a full medium.
void fullFile(const char* name) { std::filesystem::create_symlink("/dev/full", name); }

class Ending : public ConsoleTest {
 protected:
  std::string screen() const { return textScreen().dump(); }
};

// The restore sequence, written on every way out (a signal included), leaves the cursor
// at the start of the row below the program's last output.
TEST_F(Ending, TheShellGoesOnAtTheStartOfTheRowBelowTheLastOutput) {
  struct Case {
    const char* name;
    std::function<void(fake::FakePlatform&)> prepare;
    std::function<void()> body;
    const char* ending;  // the end of the restore sequence
  };
  std::string atWait;  // the restore sequence while the program waits for a key
  const Case cases[] = {
      // The line end after the key prompt moves only the hidden cursor: an empty frame.
      {"after the break end's key prompt",
       [](fake::FakePlatform& f) {
         f.terminal().type("<c-c>");
         f.terminal().onWait = [&f] {
           f.terminal().type("k");
           f.terminal().onWait = nullptr;
         };
       },
       [] {
         clearScreen();
         Number n;
         inputLine("AMOUNT", n);
       },
       "\x1b[3H"},
      {"after the fatal report's key prompt",
       [](fake::FakePlatform& f) {
         f.terminal().onWait = [&f, waits = 0]() mutable {
           if (++waits <= 2) f.terminal().type("x");
         };
       },
       [] {
         clearScreen();
         printItem("last line", PrintEnd::NewLine);
         fatalError(24);
       },
       "\x1b[6H"},
      {"endProgram with text before the cursor on its row", nullptr,
       [] {
         clearScreen();
         printItem("abc", PrintEnd::Stay);
       },
       "\x1b[;4H\r\n"},
      {"a prompt that waits, as a signal finds it",
       [&atWait](fake::FakePlatform& f) {
         f.terminal().onWait = [&f, &atWait] {
           atWait = f.terminal().restoreSequence;
           f.terminal().onWait = nullptr;
           f.terminal().type("<enter>");
         };
       },
       [] {
         clearScreen();
         Number n;
         inputLine("AMOUNT", n);
       },
       "\x1b[;9H\r\n"},
      {"the pixel screen, as a signal finds it", nullptr,
       [&] {
         setScreenMode(1);
         fake->terminal().type("q");
         waitForInput();  // a flush point
         atWait = fake->terminal().restoreSequence;
       },
       "\x1b[25;80H\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake = &fake::install();
    atWait.clear();
    if (c.prepare) c.prepare(*fake);
    EXPECT_EQ(runInProgram(c.body), 0);
    const std::string& restore = atWait.empty() ? fake->terminal().restoreSequence : atWait;
    EXPECT_THAT(restore, HasSubstr("\x1b[?25h"));
    ASSERT_GE(restore.size(), std::string(c.ending).size());
    EXPECT_EQ(restore.substr(restore.size() - std::string(c.ending).size()), c.ending) << screen();
  }
}

// Files and the printer closed at the end report their first failure; once a report or
// a break end runs, its own stands, and the program still ends.
TEST_F(Ending, FailuresWhileClosingAtTheEndAreReportedOnce) {
  struct Case {
    const char* name;
    bool printerFailsToClose;
    std::function<void()> body;
    ::testing::Matcher<const std::string&> shown;  // on the screen
    const char* notShown;
  };
  auto openFull = [] {
    openOutputFile("full.dat", 1);
    writeItems(1, {Text("lost")});
  };
  const Case cases[] = {
      {"a record that cannot be written out at endProgram", false, openFull,
       testing_support::containsReportLine("Disk full", "TEST"), "Device fault"},
      {"the printer failing as it closes", true,
       [] {
         selectPrinter();
         printItem("x", PrintEnd::NewLine);
       },
       testing_support::containsReportLine("Device fault", "TEST"), "Disk full"},
      {"both: the files are closed first", true,
       [&] {
         openFull();
         selectPrinter();
         printItem("x", PrintEnd::NewLine);
       },
       testing_support::containsReportLine("Disk full", "TEST"), "Device fault"},
      {"a report already running", false,
       [&] {
         openFull();
         fatalError(24);
       },
       testing_support::containsReportLine("Device timeout", "TEST"), "Disk full"},
      {"a break end running", false,
       [&] {
         openFull();
         Number n;
         inputLine("AMOUNT", n);
       },
       HasSubstr("AMOUNT? *Break*"), "Disk full"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("full.dat");
    fullFile("full.dat");
    fake = &fake::install();
    fake->terminal().inputTerminal = false;  // no key prompt: the run ends by itself
    if (c.printerFailsToClose) fake->printer().closeStatus = platform::PrinterStatus::Fault;
    EXPECT_EQ(runInProgram(c.body), 0);
    EXPECT_THAT(screen(), c.shown);
    EXPECT_THAT(screen(), Not(HasSubstr(c.notShown)));
    EXPECT_EQ(fake->printer().closed, c.printerFailsToClose);
  }
}

TEST_F(Ending, RedirectedOutputTellsAPersonOnStandardError) {
  auto failing = [] {
    clearScreen();
    fatalError(61);
  };
  // Redirected: the report's own text is unchanged, its message line goes to stderr too.
  fake->terminal().outputTerminal = false;
  EXPECT_EQ(runInProgram(failing), 0);
  EXPECT_THAT(fake->terminal().output,
              MatchesRegex("\n" + testing_support::reportLinePattern("Disk full", "TEST") + "\n"));
  EXPECT_EQ(fake->terminal().errorOutput, fake->terminal().output.substr(1));

  // Standard error is that very file (2>&1): the line is there once already.
  fake = &fake::install();
  fake->terminal().outputTerminal = false;
  fake->terminal().errorSameAsOutput = true;
  runInProgram(failing);
  EXPECT_EQ(fake->terminal().errorOutput, "");

  // On a terminal nothing changes.
  fake = &fake::install();
  fake->terminal().inputTerminal = false;
  runInProgram(failing);
  EXPECT_EQ(fake->terminal().errorOutput, "");

  // Output lost on a full medium: told once, and the program runs to its end.
  fake = &fake::install();
  fake->terminal().outputTerminal = false;
  fake->terminal().writeFailure = std::make_error_code(std::errc::no_space_on_device);
  bool ranToTheEnd = false;
  EXPECT_EQ(runInProgram([&] {
              for (const char* screenText : {"first", "second", "third"}) {
                clearScreen();
                printItem(screenText, PrintEnd::NewLine);
              }
              ranToTheEnd = true;
            }),
            0);
  EXPECT_TRUE(ranToTheEnd);
  EXPECT_EQ(fake->terminal().errorOutput,
            "TEST: output could not be written: No space left on device\n");
}

// A closed pipe or a vanished terminal ends the program at once, as a hang-up does:
// files closed with what was written, nothing more tried, the end by the signal.
TEST_F(Ending, ALostOutputEndsTheProgramAsAHangUpDoes) {
  struct Case {
    const char* name;
    bool terminalOutput;
    platform::ReadStatus whileWaiting;  // what the wait for a key meets
    std::error_code writeFailure;       // what the first frame or screen meets
    int signal;
  };
  const std::error_code none;
  const Case cases[] = {
      {"the pipe's reader gone, seen while waiting", false, platform::ReadStatus::OutputClosed,
       none, SIGPIPE},
      {"the pipe's reader gone, met by a write", false, platform::ReadStatus::Ended,
       std::make_error_code(std::errc::broken_pipe), SIGPIPE},
      {"the terminal hung up, seen while waiting", true, platform::ReadStatus::HungUp, none,
       SIGHUP},
      {"the terminal gone, met by a write", true, platform::ReadStatus::Ended,
       std::make_error_code(std::errc::io_error), SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove("kept.dat");
    fake = &fake::install();
    fake->terminal().outputTerminal = c.terminalOutput;
    fake->terminal().endStatus = c.whileWaiting;
    fake->terminal().writeFailure = c.writeFailure;
    // A terminal's first writes are its queries and start modes; then the first frame.
    fake->terminal().writeFailsAfter = c.terminalOutput ? 2 : 0;
    bool reached = false;
    EXPECT_EQ(runInProgram([&] {
                openOutputFile("kept.dat", 1);
                writeItems(1, {Text("kept")});
                clearScreen();
                printItem("a screen", PrintEnd::NewLine);
                clearScreen();
                Number n;
                inputLine("AMOUNT", n);
                reached = true;
              }),
              128 + c.signal);
    EXPECT_EQ(fake->terminal().endSignal, c.signal);
    EXPECT_FALSE(reached);
    EXPECT_EQ(fileBytes("kept.dat"), "\"kept\"\r\n");
    EXPECT_FALSE(fake->terminal().raw);  // the mode is given back all the same
    EXPECT_THAT(screen(), Not(HasSubstr("Hit any key")));
    EXPECT_EQ(fake->terminal().errorOutput, "");
  }
}

// Redirected output is written when the program ends: a closed pipe met there, in the
// end already under way, ends the program by SIGPIPE all the same.
TEST_F(Ending, ALostOutputMetByTheLastScreenStillEndsBySignal) {
  for (bool report : {false, true}) {
    SCOPED_TRACE(report ? "the screen of a fatal report" : "the screen at endProgram");
    std::filesystem::remove("kept.dat");
    fake = &fake::install();
    fake->terminal().outputTerminal = false;
    fake->terminal().writeFailure = std::make_error_code(std::errc::broken_pipe);
    EXPECT_EQ(runInProgram([report] {
                openOutputFile("kept.dat", 1);
                writeItems(1, {Text("kept")});
                printItem("the only screen", PrintEnd::NewLine);
                if (report) fatalError(5);
              }),
              128 + SIGPIPE);
    EXPECT_EQ(fileBytes("kept.dat"), "\"kept\"\r\n");
    // The report's line still reached a person.
    EXPECT_EQ(fake->terminal().errorOutput.empty(), !report);
  }
}

// An Enter typed before the program took the terminal came as LF; a Ctrl+J typed later
// is still Ctrl+J, which the editor ignores.
TEST_F(Ending, EnterTypedBeforeTheProgramTookTheTerminalIsEnter) {
  fake->terminal().send("7\n");
  fake->terminal().typedBeforeRaw = 2;
  fake->terminal().send("8\n9\r");
  Number first, second;
  runInProgram([&] {
    inputLine("A", first);
    inputLine("B", second);
  });
  EXPECT_EQ(first.value(), 7.0f);
  EXPECT_EQ(second.value(), 89.0f);
}

// Stopped and continued, the terminal shows whatever the shell left: the next frame
// paints the whole picture again, after the resume sequence put the modes back.
TEST_F(Ending, AContinueRepaintsTheWholePicture) {
  std::size_t atContinue = 0;
  int waits = 0;
  fake->terminal().onWait = [&] {
    if (++waits == 1) {
      atContinue = fake->terminal().output.size();
      fake->terminal().resumed = true;
      fake->terminal().type("1");
    } else {
      fake->terminal().type("<enter>");
    }
  };
  runInProgram([] {
    clearScreen();
    printItem("above", PrintEnd::NewLine);
    Number n;
    inputLine("AMOUNT", n);
  });
  const std::string after = fake->terminal().output.substr(atContinue);
  EXPECT_THAT(after, HasSubstr("\x1b[1;24r"));
  EXPECT_THAT(after, HasSubstr("\x1b[2J"));
  EXPECT_THAT(after, HasSubstr("above"));
  EXPECT_THAT(after, HasSubstr("AMOUNT? 1"));
  const std::string& resume = fake->terminal().resumeSequence;
  for (const char* mode : {"\x1b[1;24r", "\x1b[?7l", "\x1b[?2004h", "\x1b[?25l", "\x1b[2J"})
    EXPECT_THAT(resume, HasSubstr(mode));
}

// A program that did not end through the library (an exception out of its routine)
// leaves nothing to the next one: its open file is closed without writing, and the
// printer, the generator and the screen mode start afresh.
TEST_F(Ending, TheNextProgramStartsAfreshAfterOneThatDidNotEnd) {
  const float firstDraw = [] {
    float draw = 0;
    runInProgram([&] { draw = randomNumber().value(); });
    return draw;
  }();
  EXPECT_THROW(runInProgram([] {
                 openOutputFile("A.DAT", 1);
                 writeItems(1, {Text("first")});
                 setScreenMode(1);
                 selectPrinter();
                 printItem("P", PrintEnd::Stay);
                 randomNumber();
                 throw std::runtime_error("out of the routine");
               }),
               std::runtime_error);
  EXPECT_EQ(runInProgram([firstDraw] {
              EXPECT_EQ(screenMode(), 0);
              EXPECT_EQ(randomNumber().value(), firstDraw);
              printItem("on the screen", PrintEnd::NewLine);
              openOutputFile("A.DAT", 1);
              writeItems(1, {Text("second")});
            }),
            0);
  EXPECT_THAT(screen(), HasSubstr("on the screen"));
  EXPECT_EQ(fileBytes("A.DAT"), "\"second\"\r\n");
  EXPECT_EQ(fake->printer().bytes, "P");
}

// Memory that runs out while a program runs: no report can be made, so the terminal is
// given back and one line on standard error says why; the status says it did not end well.
TEST_F(Ending, MemoryThatRunsOutGivesTheTerminalBackAndSaysSo) {
  std::fflush(stderr);
  const int savedError = dup(2);
  const std::string errorFile = folder + "/stderr";
  const int capture = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(capture, 0);
  dup2(capture, 2);
  ::close(capture);
  const int status = runInProgram([] {
    clearScreen();
    printItem("drawn", PrintEnd::NewLine);
    throw std::bad_alloc();
  });
  dup2(savedError, 2);
  ::close(savedError);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(fileBytes(errorFile), std::string(program_invocation_short_name) + ": Out of memory\n");
  EXPECT_FALSE(fake->terminal().raw);
  EXPECT_EQ(fake->terminal().restores, 1);
  EXPECT_THAT(fake->terminal().output, HasSubstr("drawn"));  // the last frame went out
}

}  // namespace
