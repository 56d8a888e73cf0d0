/*
 * Checks how the console programs treat their command line. commandLineAnswer yields the text to
 * print when help or version is asked for, and nothing when the program should run. The first
 * tests call it directly and look at which argument wins and how each help text is laid out.
 * Another builds folder layouts to see which manual command is named. The last two go through
 * console::run and use the fake terminal to tell a printed answer from a started program.
 */
#include "console/command_line.hpp"

#include <gmock/gmock.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calibro/calibro.hpp"
#include "fiscora/fiscora.hpp"
#include "kartos/kartos.hpp"
#include "linovare/linovare.hpp"
#include "qod/qod.hpp"
#include "support/test_support.hpp"

namespace {

using testing_support::ConsoleTest;

// The order matters: answer() and the console::run tests take programs[4], which must stay qod.
const console::Program programs[] = {
    {fiscora::run, "fiscora", fiscora::helpText},
    {linovare::run, "linovare", linovare::helpText},
    {kartos::run, "kartos", kartos::helpText},
    {calibro::run, "calibro", calibro::helpText},
    {qod::run, "qod", qod::helpText},
};

char argHelp[] = "--help";

// The arguments come without the program name, unlike the argv given to console::run. They are
// taken by value so that data() gives writable pointers that live through the call.
std::optional<std::string> answer(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  return console::commandLineAnswer(programs[4], argv);
}

TEST(CommandLine, TheFirstOfHelpOrVersionIsAnsweredAndEverythingElseIgnored) {
  // An empty version would still match the expected text built from it below, so it is ruled out
  // first.
  ASSERT_FALSE(console::suiteVersion.empty());
  const std::string help = *answer({"--help"});
  const std::string version =
      "qod (ZOL console suite) " + std::string(console::suiteVersion) + "\n";
  struct Case {
    std::vector<std::string> arguments;
    std::optional<std::string> expected;  // nothing: the program runs
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--help"}, help},
      {{"--version"}, version},
      {{"extra", "--version", "--help"}, version},
      {{"--help", "--version"}, help},
      {{"-h"}, help},
      {{"-V", "--hel", "--help=x", "help", "version", ""}, std::nullopt},
      {{"--", "--help"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::string name;
    // The brackets make an empty argument visible in a failure message, as "[]".
    for (const std::string& a : c.arguments) name += "[" + a + "]";
    SCOPED_TRACE(name);
    EXPECT_EQ(answer(c.arguments), c.expected);
  }
}

TEST(CommandLine, EachHelpSaysHowToUseAndLeaveTheProgramInEightyColumns) {
  for (const console::Program& p : programs) {
    const std::string name(p.name);
    SCOPED_TRACE(name);
    const std::string help = *console::commandLineAnswer(p, std::vector<char*>{argHelp});
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(help.rfind("Usage: " + name + " [--help | --version]\n" + std::string(p.help), 0),
              0u);
    EXPECT_NE(help.find("Keys and ways out:"), std::string::npos);
    EXPECT_NE(help.find("Ctrl+C"), std::string::npos);
    EXPECT_NE(help.find("--version"), std::string::npos);
    // Either form of the manual line passes, since the one chosen depends on where the test's own
    // executable lies.
    EXPECT_THAT(help, ::testing::ContainsRegex("\nManual: man (" + name + "|/.*/doc/man/" + name +
                                               "\\.1)\n"));
    EXPECT_EQ(help.find("\n\n\n"), std::string::npos);
    size_t start = 0;
    // The length leaves out the line feed: a line of 79 bytes passes and one of 80 fails.
    for (size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
      EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
  }
  EXPECT_NE(std::string(calibro::helpText).find("ondl.dat"), std::string::npos);
  EXPECT_NE(std::string(fiscora::helpText).find("comma must be\ntyped between double quotes"),
            std::string::npos);
  EXPECT_NE(std::string(linovare::helpText).find("q or Q"), std::string::npos);
}

// From a build of the source tree the page beside the sources, once installed `man NAME`
// (real folders: the page is looked for where each layout keeps it).
TEST(CommandLine, TheManualIsNamedAsItCanBeOpened) {
  namespace fs = std::filesystem;
  // mkdtemp writes the folder's name over the X's, so this must be a writable array.
  char pattern[] = "/tmp/zolman.XXXXXX";
  const fs::path root = mkdtemp(pattern);
  fs::create_directories(root / "tree/build/default/qod");
  fs::create_directories(root / "tree/doc/man");
  std::ofstream(root / "tree/doc/man/qod.1") << ".TH QOD 1\n";
  fs::create_directories(root / "usr/bin");
  fs::create_directories(root / "usr/share/man/man1");
  std::ofstream(root / "usr/share/man/man1/qod.1.gz") << "";
  struct Case {
    const char* name;
    fs::path executable;
    std::string expected;
  };
  // The executables are not created, only named. For the build, the page lies three levels above
  // the executable's folder, under doc/man.
  const Case cases[] = {
      {"a build of the tree", root / "tree/build/default/qod/qod",
       "man " + (root / "tree/doc/man/qod.1").string()},
      {"installed", root / "usr/bin/qod", "man qod"},
      {"elsewhere", root / "qod", "man qod"},
      {"unknown", "", "man qod"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(console::manualCommand("qod", c.executable.string()), c.expected);
  }
  fs::remove_all(root);
}

class CommandLineRun : public ConsoleTest {};

TEST_F(CommandLineRun, HelpPrintsOnStandardOutputWithoutStartingTheProgram) {
  std::string arg0 = "qod", arg1 = "--help";
  char* argv[] = {arg0.data(), arg1.data(), nullptr};
  // Help goes to the real standard output, not to the fake terminal, whose counters must stay at
  // zero.
  testing::internal::CaptureStdout();
  const int status = console::run(programs[4], 2, argv);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), *answer({"--help"}));
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(fake->terminal().raw);
  EXPECT_EQ(fake->terminal().writes, 0);
  EXPECT_EQ(fake->terminal().restores, 0);
  EXPECT_EQ(row(1), "");
}

TEST_F(CommandLineRun, OtherArgumentsRunTheProgramAsWithoutThem) {
  std::string arg0 = "qod", arg1 = "-x", arg2 = "file";
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
  // The key is queued before the run, which does not return until the program has ended.
  fake->terminal().type("<enter>");
  EXPECT_EQ(console::run(programs[4], 3, argv), 0);
  EXPECT_GT(fake->terminal().writes, 0);
  EXPECT_EQ(row(3), "12-31-1999");
  EXPECT_EQ(row(8), "Press <ENTER> to continue...?");
}

}  // namespace
