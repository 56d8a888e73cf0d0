// FISCORA printing through a real print spooler: a private scheduler of its own, with
// a raw queue that writes its jobs to a file.
#include <cups/cups.h>
#include <gmock/gmock.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "console/platform/fake/fake.hpp"
#include "console/screen.hpp"
#include "fiscora/fiscora.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;
using testing_support::ConsoleTest;

const fs::path serverScript = fs::path(__FILE__).parent_path() / "cups_server.sh";

// The fake terminal, clock and files, with the real printer of this system.
class SpoolerPlatform final : public console::platform::Platform {
 public:
  console::fake::FakePlatform fake;
  std::unique_ptr<console::platform::Printer> printer_ = console::platform::makePosixPrinter();
  console::platform::Terminal& terminal() override { return fake.terminal(); }
  console::platform::Clock& clock() override { return fake.clock(); }
  console::platform::Printer& printer() override { return *printer_; }
  console::platform::Files& files() override { return fake.files(); }
};

class Spooler : public ConsoleTest {
 protected:
  void SetUp() override {
    ConsoleTest::SetUp();
    if (fs::exists("/dev/lp0") || fs::exists("/dev/usb/lp0"))
      GTEST_SKIP() << "a printer device is attached; it would be used before the spooler";
    char pattern[] = "/tmp/zolcups.XXXXXX";
    spool_ = mkdtemp(pattern);
    const int status = shell("start " + spool_ + " " + std::to_string(getpid()));
    if (status == 3) GTEST_SKIP() << "no print spooler installed (packages cups, cups-client)";
    ASSERT_EQ(status, 0) << "the private print spooler did not start";
    socket_ = spool_ + "/cups.sock";
    pointAt(socket_);
    auto owned = std::make_unique<SpoolerPlatform>();
    platform_ = owned.get();
    console::platform::install(std::move(owned));
    fake = &platform_->fake;
  }
  void TearDown() override {
    if (!spool_.empty()) {
      shell("stop " + spool_);
      std::error_code ignored;
      fs::remove_all(spool_, ignored);
    }
    ConsoleTest::TearDown();
  }

  // Clients find the server the usual way; nothing of the user's or system's setup counts.
  static void pointAt(const std::string& server) {
    setenv("CUPS_SERVER", server.c_str(), 1);
    unsetenv("LPDEST");
    unsetenv("PRINTER");
    cupsSetServer(nullptr);  // forget a server taken from an earlier test
  }
  int shell(const std::string& arguments) {
    const int status = std::system(("sh " + serverScript.string() + " " + arguments).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void admin(const std::string& command) {
    ASSERT_EQ(std::system(("CUPS_SERVER=" + socket_ + " " + command + " report").c_str()), 0) << command;
  }
  // The spooled bytes once the job has been printed (or what there is after a while).
  std::string printed(std::size_t expectedSize) {
    const std::string file = spool_ + "/out/report.out";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::string bytes;
    for (;;) {
      std::ifstream in(file, std::ios::binary);
      std::stringstream content;
      content << in.rdbuf();
      bytes = content.str();
      if (bytes.size() >= expectedSize || std::chrono::steady_clock::now() > deadline) return bytes;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void runFiscora(const std::string& keys) {
    fake->term.outputTerminal = false;  // the report without the key prompt
    fake->term.type(keys);
    EXPECT_EQ(console::fake::runProgram(fiscora::run), 0);
  }

  std::string spool_;
  std::string socket_;
  SpoolerPlatform* platform_ = nullptr;
};

const std::string keysToReport = "<enter>500<enter>RENT<enter>1<enter>300<enter>FOOD<enter>2.5<enter>50.5<enter><enter>";

std::string expectedReport() {
  const auto zones = testing_support::zoneLine;
  std::string report = zones({"", "WEEK1", "WEEK2", "WEEK3", "WEEK4"}) + "\r\n" +
                       zones({"SALARY", " 500 ", " 500 ", " 500 ", " 500 "}) + "\r\n" +
                       zones({"RENT", " 300 ", " 0 ", " 0 ", " 0 "}) + zones({"FOOD", " 0 ", " 50.5 ", " 0 ", " 0 "});
  for (int i = 3; i <= 15; ++i) report += zones({"", " 0 ", " 0 ", " 0 ", " 0 "});
  return report + zones({"TOTAL", " 200 ", " 449.5 ", " 500 ", " 500 "});
}

TEST_F(Spooler, TheReportIsSpooledByteForByte) {
  runFiscora(keysToReport + "Y<enter>");
  EXPECT_EQ(console::textScreen().rowText(1, true), "ZOL Pecunor v1.02.01");
  const std::string expected = expectedReport();
  EXPECT_EQ(printed(expected.size()), expected);
}

TEST_F(Spooler, AStoppedQueueIsNotReady) {
  admin("cupsdisable");
  runFiscora(keysToReport + "Y<enter>");
  EXPECT_THAT(console::textScreen().rowText(3, true),
              MatchesRegex("Device timeout in module FISCORA  at address [0-9A-F]{4}:[0-9A-F]{4}"));
  // The check comes before the job: a stopped queue would hold one for good.
  cups_job_t* jobs = nullptr;
  EXPECT_EQ(cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, "report", 0, CUPS_WHICHJOBS_ALL), 0);
  cupsFreeJobs(0, jobs);
}

TEST_F(Spooler, ARejectingQueueIsPermissionDenied) {
  admin("cupsreject");
  runFiscora(keysToReport + "Y<enter>");
  EXPECT_THAT(console::textScreen().rowText(3, true),
              MatchesRegex("Permission denied in module FISCORA  at address [0-9A-F]{4}:[0-9A-F]{4}"));
}

TEST_F(Spooler, NoServerIsDeviceUnavailable) {
  pointAt(spool_ + "/no-such.sock");
  runFiscora(keysToReport + "Y<enter>");
  EXPECT_THAT(console::textScreen().rowText(3, true),
              MatchesRegex("Device unavailable in module FISCORA  at address [0-9A-F]{4}:[0-9A-F]{4}"));
}

}  // namespace
